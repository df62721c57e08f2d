#pragma once

// The script push that a record's field list (RecordFields.h) drives: one fresh table with each
// present field under its key, in list order. Integers go as integers (or, marked AsNumber, as
// numbers), floating point as numbers, texts with their exact length, booleans as booleans, lists
// as arrays indexed from 1 (empty ones as empty tables), described records as their own tables and
// any other value through its push_luavalue. Acts on g_lua, on the thread that runs scripts; the
// rest of the stack is left alone. Include it only where records are pushed.
#include "game/assets/RecordFields.h"

#include "engine/script/LuaInterface.h"
#include "engine/script/LuaValueCasts.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

template<DescribedRecord Record> int pushRecord(const Record& record);

namespace recordpush_detail {

template<typename T> struct IsVector : std::false_type
{
};
template<typename T> struct IsVector<std::vector<T>> : std::true_type
{
};

// Pushes one value as the field list's rules say.
template<typename T> void pushValue(const T& value, FieldPush how = FieldPush::ByType)
{
    if constexpr (std::is_same_v<T, bool>) {
        g_lua.pushBoolean(value);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        if (how == FieldPush::AsNumber)
            g_lua.pushNumber(static_cast<double>(value));
        else
            g_lua.pushInteger(static_cast<int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        g_lua.pushNumber(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        g_lua.pushString(value);
    } else if constexpr (IsVector<T>::value) {
        g_lua.createTable(static_cast<int>(value.size()), 0);
        int n = 0;
        for (const auto& element : value) {
            pushValue(element, how);
            g_lua.rawSeti(++n);
        }
    } else if constexpr (DescribedRecord<T>) {
        pushRecord(value);
    } else {
        push_luavalue(value);
    }
}

// Field I of the list as a constant, so that its member, its test and its key are known to the
// compiler: a conditional field costs a direct call, an unconditional one nothing.
template<typename Record, size_t I> void setField(const Record& record)
{
    constexpr auto field = std::get<I>(RecordFields<Record>::list);
    if constexpr (field.present != nullptr) {
        if (!field.present(record))
            return;
    }
    pushValue(record.*field.member, field.push);
    g_lua.setField(field.key);
}

template<typename Record, size_t... I> void setFields(const Record& record, std::index_sequence<I...>)
{
    (setField<Record, I>(record), ...);
}

} // namespace recordpush_detail

template<DescribedRecord Record> int pushRecord(const Record& record)
{
    constexpr size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<Record>::list)>>;
    g_lua.createTable(0, static_cast<int>(count));
    recordpush_detail::setFields(record, std::make_index_sequence<count>());
    return 1;
}
