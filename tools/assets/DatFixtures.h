#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Legacy thing-type files ("dat") made in code for the tests, the benchmarks and the fuzz seeds. The
// layout follows the client version and the game features the reader is given: the frame-group
// count and type of creatures, pattern z from version 755, the animation block of timed phases and
// 16- or 32-bit sprite ids. Attribute bytes are written raw, as the file holds them before the
// reader's version remap.
namespace datfixtures {

// What decides the layout of the file.
struct Layout
{
    uint16_t clientVersion = 1098;
    bool outfitFrameGroups = false;
    bool timedAnimationPhases = false;
    bool spriteIdU32 = false;
};

// One raw attribute byte and the payload bytes written after it.
struct Attribute
{
    uint8_t byte = 0;
    std::string payload;
};

struct Animation
{
    uint8_t mode = 0;
    int32_t loopCount = 0;
    int8_t startPhase = 0;
    // (minimum, maximum) milliseconds per phase; the writer pads or cuts to the group's phase count.
    std::vector<std::pair<uint32_t, uint32_t>> durations;
};

struct FrameGroup
{
    uint8_t type = 0;
    uint8_t width = 1;
    uint8_t height = 1;
    uint8_t realSize = 32;
    uint8_t layers = 1;
    uint8_t patternX = 1;
    uint8_t patternY = 1;
    uint8_t patternZ = 1;
    uint8_t phases = 1;
    Animation animation;
    // Padded with zeros or cut to width x height x layers x patterns x phases.
    std::vector<uint32_t> sprites;
};

struct Record
{
    std::vector<Attribute> attributes;
    // Written without the closing 255 when false.
    bool terminated = true;
    std::vector<FrameGroup> groups{FrameGroup{}};
};

// The records of the four categories in file order; item records start at id 100, the others at 1.
struct Dat
{
    uint32_t signature = 0x12345678;
    std::array<std::vector<Record>, 4> records;
    // The highest id written in the header per category; by default the last record's id (99 for no
    // items, 0 for no records of another category).
    std::array<std::optional<uint16_t>, 4> highestIds;
};

// Little-endian payload pieces for attributes.
std::string u8(uint8_t value);
std::string u16(uint16_t value);
std::string u32(uint32_t value);
// A u16 length and the bytes.
std::string text(const std::string& value);

// The whole file.
std::string write(const Dat& dat, const Layout& layout);

// A file of `count` items, each with a ground speed, the on-top flag (and from version 1000 a
// minimap colour) and one 1 x 1 group of `phases` phases, and 10 outfits, effects and missiles,
// for the benchmarks and the fuzz seeds.
std::string generated(int count, const Layout& layout, int phases = 1);

} // namespace datfixtures
