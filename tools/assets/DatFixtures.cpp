/*
 * Serialises a Dat into the byte string of a legacy thing-type file. write puts the header down
 * first, then hands the records category by category to writeRecord, which passes frame groups on
 * to writeGroup; the bytes go onto one string in file order. Nothing written names the layout, so
 * a reader must be given the same version and features as the Layout used here.
 */
#include "tools/assets/DatFixtures.h"

namespace datfixtures {

namespace {

constexpr size_t CreatureCategory = 1;

void writeGroup(std::string& out, const FrameGroup& group, const Layout& layout)
{
    out += u8(group.width);
    out += u8(group.height);
    // A 1 x 1 group has no size byte, so its realSize is not written.
    if (group.width > 1 || group.height > 1)
        out += u8(group.realSize);
    out += u8(group.layers);
    out += u8(group.patternX);
    out += u8(group.patternY);
    if (layout.clientVersion >= 755)
        out += u8(group.patternZ);
    out += u8(group.phases);
    if (group.phases > 1 && layout.timedAnimationPhases) {
        out += u8(group.animation.mode);
        out += u32(static_cast<uint32_t>(group.animation.loopCount));
        out += u8(static_cast<uint8_t>(group.animation.startPhase));
        for (size_t phase = 0; phase < group.phases; ++phase) {
            // A phase without a duration of its own gets 0 and 0, so the block keeps two u32 per
            // phase.
            const auto duration =
                phase < group.animation.durations.size() ? group.animation.durations[phase] : std::pair<uint32_t, uint32_t>{};
            out += u32(duration.first);
            out += u32(duration.second);
        }
    }
    // A 2 x 1 group with 4 x-patterns and 3 phases, the rest 1, needs 2 * 4 * 3 = 24 ids. patternZ
    // counts only where its byte was written, or the number of ids would not match the fields
    // before them.
    const size_t count = size_t(group.width) * group.height * group.layers * group.patternX * group.patternY *
                         (layout.clientVersion >= 755 ? group.patternZ : 1) * group.phases;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t sprite = i < group.sprites.size() ? group.sprites[i] : 0;
        out += layout.spriteIdU32 ? u32(sprite) : u16(static_cast<uint16_t>(sprite));
    }
}

void writeRecord(std::string& out, const Record& record, size_t category, const Layout& layout)
{
    for (const Attribute& attribute : record.attributes) {
        out += u8(attribute.byte);
        out += attribute.payload;
    }
    if (record.terminated)
        out += u8(255);
    // Only creatures under outfitFrameGroups carry a group count and type bytes; elsewhere groups
    // after the first are not written.
    if (category == CreatureCategory && layout.outfitFrameGroups) {
        out += u8(static_cast<uint8_t>(record.groups.size()));
        for (const FrameGroup& group : record.groups) {
            out += u8(group.type);
            writeGroup(out, group, layout);
        }
        return;
    }
    writeGroup(out, record.groups.empty() ? FrameGroup{} : record.groups.front(), layout);
}

} // namespace

std::string u8(uint8_t value)
{
    return std::string(1, static_cast<char>(value));
}

std::string u16(uint16_t value)
{
    // The braces build the string from its two characters, so a zero byte is kept: 100 gives 64 00
    // in hex.
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string u32(uint32_t value)
{
    return u16(static_cast<uint16_t>(value & 0xFFFF)) + u16(static_cast<uint16_t>(value >> 16));
}

std::string text(const std::string& value)
{
    return u16(static_cast<uint16_t>(value.size())) + value;
}

std::string write(const Dat& dat, const Layout& layout)
{
    std::string out = u32(dat.signature);
    for (size_t category = 0; category < 4; ++category) {
        const size_t first = category == 0 ? 100 : 1;
        // Twenty items give 100 + 20 - 1 = 119.
        const size_t highest = first + dat.records[category].size() - 1;
        out += u16(dat.highestIds[category].value_or(static_cast<uint16_t>(highest)));
    }
    for (size_t category = 0; category < 4; ++category)
        for (const Record& record : dat.records[category])
            writeRecord(out, record, category, layout);
    return out;
}

std::string generated(int count, const Layout& layout, int phases)
{
    Dat dat;
    FrameGroup group;
    group.phases = static_cast<uint8_t>(phases);
    group.animation.durations.assign(static_cast<size_t>(phases), {100, 200});
    for (int i = 0; i < count; ++i) {
        Record record;
        record.attributes = {{0, u16(static_cast<uint16_t>(100 + i % 50))}, {3, ""}};
        // The minimap colour is raw 29 from version 1000 on (the band shifts the numbers above 16).
        if (layout.clientVersion >= 1000)
            record.attributes.push_back({29, u16(static_cast<uint16_t>(i % 215))});
        // Every phase of item i uses sprite i + 1; `phases` must lie in 1 to 255 to fit the byte
        // set above.
        group.sprites.assign(static_cast<size_t>(phases), static_cast<uint32_t>(i + 1));
        record.groups = {group};
        dat.records[0].push_back(record);
    }
    for (size_t category = 1; category < 4; ++category)
        for (int i = 0; i < 10; ++i)
            dat.records[category].push_back(Record{});
    return write(dat, layout);
}

} // namespace datfixtures
