#pragma once

// The one description of a server record: its fields in order, each with the script key it goes
// under and the member it holds. A record gets it by specialising RecordFields beside its struct:
//
//   template<> struct RecordFields<ItemSummary> {
//       static constexpr auto list = std::tuple{field("itemId", &ItemSummary::itemId), ...};
//   };
//
// The list drives the record's script push (RecordPush.h) and, for records whose wire order is the
// field order and which have no conditional fields, its reader (RecordRead.h). Plain constants:
// usable on any thread.
#include <string_view>
#include <tuple>

template<typename Record> struct RecordFields;

// How a field's value becomes a script value.
enum class FieldPush
{
    // By its type: integers as integers, floating point as numbers, texts, booleans, lists, records.
    ByType,
    // An integer pushed as a Lua number (a double): the scripts read it as one.
    AsNumber,
};

template<typename Record, typename Member> struct RecordField
{
    using RecordType = Record;
    using MemberType = Member;

    std::string_view key;
    Member Record::*member;
    FieldPush push = FieldPush::ByType;
    // Null for a field every record has; otherwise the field is pushed only when it answers true.
    bool (*present)(const Record&) = nullptr;

    // The same field, present only in the records `test` accepts (a conditional field).
    constexpr RecordField when(bool (*test)(const Record&)) const { return {key, member, push, test}; }
};

template<typename Record, typename Member>
constexpr RecordField<Record, Member> field(std::string_view key, Member Record::*member)
{
    return {key, member};
}

template<typename Record, typename Member>
constexpr RecordField<Record, Member> numberField(std::string_view key, Member Record::*member)
{
    return {key, member, FieldPush::AsNumber};
}

// Whether `Record` has a field list.
template<typename Record>
concept DescribedRecord = requires { RecordFields<Record>::list; };
