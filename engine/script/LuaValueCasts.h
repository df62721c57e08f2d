#pragma once

// Conversions of native values to script values and back, the four entry points of every value that
// crosses between the two: push_luavalue, luavalue_cast, LuaInterface::castValue and
// LuaInterface::polymorphicPop. They act on the one state of g_lua, on the thread that runs scripts.
// Include this where values are pushed or read; the binding templates build on it.

#include "engine/core/Cast.h"
#include "engine/core/Color.h"
#include "engine/core/Logger.h"
#include "engine/core/LuaObject.h"
#include "engine/core/Platform.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaInterface.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace luavalue_detail {

// Integers up to 32 bits and enumerations go to scripts as integer pushes; wider and unsigned
// 32-bit types as numbers (doubles).
template<typename T>
inline constexpr bool pushedAsInteger =
    std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4 && !std::is_same_v<T, unsigned int>;

template<typename T>
inline constexpr bool readByIntegerRule = (std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 4 &&
                                           !std::is_same_v<T, unsigned int>) ||
                                          std::is_enum_v<T>;

template<typename T>
inline constexpr bool readByNumberRule = std::is_same_v<T, unsigned int> || std::is_same_v<T, unsigned long> ||
                                         std::is_same_v<T, float> || std::is_same_v<T, double>;

template<typename T> struct is_shared_lua_object : std::false_type
{
};
template<typename T> struct is_shared_lua_object<std::shared_ptr<T>> : std::is_base_of<LuaObject, T>
{
};

} // namespace luavalue_detail

// ---------------------------------------------------------------------------------------------
// Pushes. Each fills exactly one stack slot and returns 1.

template<typename T>
requires std::is_arithmetic_v<T> || std::is_enum_v<T>
int push_luavalue(T value)
{
    if constexpr (std::is_same_v<T, bool>)
        g_lua.pushBoolean(value);
    else if constexpr (std::is_enum_v<T>)
        g_lua.pushInteger(static_cast<int64_t>(value));
    else if constexpr (luavalue_detail::pushedAsInteger<T>)
        g_lua.pushInteger(static_cast<int64_t>(value));
    else
        g_lua.pushNumber(static_cast<double>(value));
    return 1;
}

inline int push_luavalue(std::string_view text)
{
    g_lua.pushString(text);
    return 1;
}
inline int push_luavalue(const std::string& text)
{
    return push_luavalue(std::string_view(text));
}
inline int push_luavalue(const char* text)
{
    return push_luavalue(std::string_view(text));
}

int push_luavalue(const Color& color);
int push_luavalue(const TPoint<int>& point);
int push_luavalue(const TSize<int>& size);
int push_luavalue(const TRect<int>& rect);
// The device record as {type = ..., os = ...}; scripts never hand one in.
int push_luavalue(const Platform::Device& device);

template<typename T>
requires std::is_base_of_v<LuaObject, T> int push_luavalue(
                                              const std::shared_ptr<T>& object)
{
    if (!object)
        g_lua.pushNil();
    else
        g_lua.pushObject(std::static_pointer_cast<LuaObject>(object));
    return 1;
}

template<typename T> int push_luavalue(const std::vector<T>& sequence);
template<typename T> int push_luavalue(const std::deque<T>& sequence);
template<typename T> int push_luavalue(const std::list<T>& sequence);
template<typename... T> int push_luavalue(const std::tuple<T...>& tuple);
template<typename K, typename V> int push_luavalue(const std::map<K, V>& map);
template<typename K, typename V> int push_luavalue(const std::unordered_map<K, V>& map);

// ---------------------------------------------------------------------------------------------
// Reads. True when the value at `index` is acceptable for the type and `out` was set; never pops.

bool luavalue_cast(int index, int& out);
bool luavalue_cast(int index, double& out);
bool luavalue_cast(int index, bool& out);
bool luavalue_cast(int index, std::string& out);
// Points into the script string, measured up to its first zero byte.
bool luavalue_cast(int index, std::string_view& out);
bool luavalue_cast(int index, Color& out);
bool luavalue_cast(int index, TPoint<int>& out);
bool luavalue_cast(int index, TSize<int>& out);
bool luavalue_cast(int index, TRect<int>& out);
bool luavalue_cast(int index, LuaObjectPtr& out);

template<typename T>
requires luavalue_detail::readByIntegerRule<T> &&(!std::is_same_v<T, int>)bool luavalue_cast(int index, T& out)
{
    int value = 0;
    const bool accepted = luavalue_cast(index, value);
    if constexpr (std::is_enum_v<T>)
        out = static_cast<T>(static_cast<std::underlying_type_t<T>>(value));
    else
        out = static_cast<T>(value);
    return accepted;
}

template<typename T>
requires luavalue_detail::readByNumberRule<T> &&(!std::is_same_v<T, double>)bool luavalue_cast(int index, T& out)
{
    double value = 0;
    const bool accepted = luavalue_cast(index, value);
    if constexpr (std::is_same_v<T, float>) {
        out = static_cast<float>(value);
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        // Through a signed 64-bit integer, of which the low 32 bits remain; out of range gives the lowest.
        const int64_t wide = (value >= 9.2233720368547758e18 || value < -9.2233720368547758e18 || value != value)
                                 ? INT64_MIN
                                 : static_cast<int64_t>(value);
        out = static_cast<unsigned int>(static_cast<uint64_t>(wide));
    } else {
        if (value >= 1.8446744073709552e19)
            out = static_cast<T>(UINT64_MAX);
        else if (value >= 9.2233720368547758e18)
            out = static_cast<T>(static_cast<uint64_t>(value - 9.2233720368547758e18) + (uint64_t(1) << 63));
        else if (value < 0 && value >= -9.2233720368547758e18)
            out = static_cast<T>(static_cast<uint64_t>(static_cast<int64_t>(value)));
        else if (value >= 0)
            out = static_cast<T>(value);
        else
            out = 0;
    }
    return accepted;
}

template<typename T>
requires std::is_base_of_v<LuaObject, T> &&
    (!std::is_same_v<T, LuaObject>)bool luavalue_cast(int index, std::shared_ptr<T>& out)
{
    LuaObjectPtr object;
    const bool accepted = luavalue_cast(index, object);
    out = std::dynamic_pointer_cast<T>(object);
    return accepted;
}

template<typename T> bool luavalue_cast(int index, std::vector<T>& out);
template<typename K, typename V> bool luavalue_cast(int index, std::map<K, V>& out);
template<typename... Args> bool luavalue_cast(int index, std::function<void(Args...)>& out);

// ---------------------------------------------------------------------------------------------
// Container and function templates.

namespace luavalue_detail {
// Pushes any sequence as a table with its elements at 1..n.
template<typename Sequence> int pushSequence(const Sequence& sequence)
{
    g_lua.createTable(static_cast<int>(sequence.size()), 0);
    int i = 1;
    for (const auto& element : sequence) {
        push_luavalue(element);
        g_lua.rawSeti(i++);
    }
    return 1;
}
} // namespace luavalue_detail

template<typename T> int push_luavalue(const std::vector<T>& sequence) { return luavalue_detail::pushSequence(sequence); }
template<typename T> int push_luavalue(const std::deque<T>& sequence) { return luavalue_detail::pushSequence(sequence); }
template<typename T> int push_luavalue(const std::list<T>& sequence) { return luavalue_detail::pushSequence(sequence); }

namespace luavalue_detail {
template<size_t N, typename Tuple> void pushTupleElements(const Tuple& tuple)
{
    if constexpr (N > 0) {
        push_luavalue(std::get<N - 1>(tuple));
        g_lua.rawSeti(static_cast<int>(N));
        pushTupleElements<N - 1>(tuple);
    }
}
} // namespace luavalue_detail

template<typename... T> int push_luavalue(const std::tuple<T...>& tuple)
{
    g_lua.newTable();
    luavalue_detail::pushTupleElements<sizeof...(T)>(tuple);
    return 1;
}

namespace luavalue_detail {
// Pushes any key-value container as a table of its pairs.
template<typename Map> int pushMap(const Map& map)
{
    g_lua.newTable();
    for (const auto& [key, value] : map) {
        push_luavalue(key);
        push_luavalue(value);
        g_lua.rawSet();
    }
    return 1;
}
} // namespace luavalue_detail

template<typename K, typename V> int push_luavalue(const std::map<K, V>& map) { return luavalue_detail::pushMap(map); }
template<typename K, typename V> int push_luavalue(const std::unordered_map<K, V>& map)
{
    return luavalue_detail::pushMap(map);
}

template<typename T> bool luavalue_cast(int index, std::vector<T>& out)
{
    if (!g_lua.isTable(index))
        return false;
    out.clear();
    g_lua.pushNil();
    const int tableIndex = index < 0 ? index - 1 : index;
    while (g_lua.next(tableIndex)) {
        T element{};
        if (!luavalue_cast(-1, element)) {
            g_lua.pop(2);
            return false;
        }
        out.push_back(std::move(element));
        g_lua.pop();
    }
    return true;
}

template<typename K, typename V> bool luavalue_cast(int index, std::map<K, V>& out)
{
    if (!g_lua.isTable(index))
        return false;
    out.clear();
    g_lua.pushNil();
    const int tableIndex = index < 0 ? index - 1 : index;
    while (g_lua.next(tableIndex)) {
        V value{};
        K key{};
        // The key is read from a copy, so that reading it as text never changes the traversal key.
        g_lua.pushValue(-2);
        const bool accepted = luavalue_cast(-2, value) && luavalue_cast(-1, key);
        g_lua.pop();
        if (!accepted) {
            g_lua.pop(2);
            return false;
        }
        out[std::move(key)] = std::move(value);
        g_lua.pop();
    }
    return true;
}

namespace luavalue_detail {
constexpr std::string_view kExpiredFunction =
    "attempt to call an expired lua function from C++,did you forget to hold a reference for that function?";
} // namespace luavalue_detail

// A script function held by native code. The callable keeps only a weak reference: the script must
// hold the function itself for as long as the callable may run. Call it where scripts may run.
template<typename... Args> bool luavalue_cast(int index, std::function<void(Args...)>& out)
{
    if (g_lua.isFunction(index)) {
        g_lua.pushValue(index);
        const int64_t functionId = g_lua.weakRef();
        out = [functionId](Args... args) {
            // A callable that outlives the script state has nothing left to call.
            if (!g_lua.hasState())
                return;
            try {
                g_lua.getWeakRef(functionId);
                if (!g_lua.isFunction()) {
                    g_lua.pop();
                    throw LuaException(luavalue_detail::kExpiredFunction, 0);
                }
                int numArgs = 0;
                ((numArgs += push_luavalue(args)), ...);
                const int rets = g_lua.safeCall(numArgs);
                g_lua.pop(rets);
            } catch (const LuaException& e) {
                g_logger.error("lua function callback failed: {}", e.what());
            }
        };
        return true;
    }
    if (g_lua.isNil(index)) {
        out = nullptr;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// The typed entry points.

template<typename T> T LuaInterface::castValue(int index)
{
    T value{};
    if (!luavalue_cast(index, value))
        throw LuaBadValueCastException(typeName(index), stdext::demangle_type<T>());
    return value;
}

template<typename T> T LuaInterface::polymorphicPop()
{
    T value = castValue<T>(-1);
    pop(1);
    return value;
}
