#pragma once

// The reader that a record's field list (RecordFields.h) drives, for records whose wire order is
// the field order: each field read in list order by its type (u8, u16, u32, u64 little-endian, a
// text with its u16 length). A record with a conditional field, or a field of another type, has no
// such reader: it does not compile. Throws what InputMessage throws at the end of the message.
#include "game/assets/RecordFields.h"

#include "engine/net/InputMessage.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace recordread_detail {

template<typename T> T readValue(InputMessage& msg)
{
    if constexpr (std::is_same_v<T, uint8_t>)
        return msg.getU8();
    else if constexpr (std::is_same_v<T, uint16_t>)
        return msg.getU16();
    else if constexpr (std::is_same_v<T, uint32_t>)
        return msg.getU32();
    else if constexpr (std::is_same_v<T, uint64_t>)
        return msg.getU64();
    else if constexpr (std::is_same_v<T, std::string>)
        return msg.getString();
    else
        static_assert(!sizeof(T), "a field the wire order reader cannot read by its type");
}

template<typename Field> void readField(InputMessage& msg, typename Field::RecordType& record, const Field& field)
{
    record.*field.member = readValue<typename Field::MemberType>(msg);
}

template<typename Record> constexpr bool unconditional()
{
    return std::apply([](const auto&... field) { return ((field.present == nullptr) && ...); },
                      RecordFields<Record>::list);
}

} // namespace recordread_detail

template<DescribedRecord Record> Record readRecord(InputMessage& msg)
{
    static_assert(recordread_detail::unconditional<Record>(), "a record with conditional fields has no wire reader");
    Record record;
    std::apply([&](const auto&... field) { (recordread_detail::readField(msg, record, field), ...); },
               RecordFields<Record>::list);
    return record;
}
