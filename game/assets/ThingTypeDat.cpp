// The legacy thing-type file side of ThingType: one record's attributes, frame groups and sprites.
#include "game/assets/ThingType.h"

#include "engine/core/Exception.h"
#include "engine/resources/FileStream.h"
#include "game/assets/Animator.h"

#include <algorithm>

namespace {

// Applies twice in this file: to the sprites as read and to the list after smaller groups are
// padded.
constexpr size_t MaxSprites = 4096;
// The attribute that brings the count to 255 ends the load, so a record may hold at most 254
// before its terminator. This stops the loop on data where the terminator never comes.
constexpr int MaxAttributes = 255;

// The file stores these values as 16-bit words while the members hold 8 bits; the high byte is
// dropped, so 300 becomes 44.
uint8_t low8(uint16_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

// The attribute number a raw byte of the file stands for in the client version's band. 252 and 253
// stand for attributes without a flag or payload.
uint8_t remapAttribute(uint8_t attr, uint16_t version)
{
    // Byte 16 has no counterpart here, so the numbers above it move down by one: 17 becomes 16 and
    // 36 becomes 35. Bytes 254 and 35 must be picked out before that shift, which would turn them
    // into 253 and 34.
    if (version >= 1000) {
        if (attr == 16)
            return 253;
        if (attr == 254)
            return static_cast<uint8_t>(ThingAttr::Usable);
        if (attr == 35)
            return static_cast<uint8_t>(ThingAttr::DefaultAction);
        return attr > 16 ? attr - 1 : attr;
    }
    if (version >= 860)
        return attr;
    // From 780 to 859 byte 8 is Chargeable and the later numbers lie one too high, so 9 becomes 8.
    if (version >= 780) {
        if (attr == 8)
            return static_cast<uint8_t>(ThingAttr::Chargeable);
        return attr > 8 ? attr - 1 : attr;
    }
    if (version >= 755)
        return attr == 23 ? 252 : attr;
    // From 740 to 754 bytes 1 to 15 lie one too low, so 4 becomes 5, except that 5 and 6 are
    // mapped by name. Bytes 16 to 28 follow no fixed offset and are listed singly; 0, 21 and those
    // above 28 stay as they are.
    if (version >= 740) {
        if (attr >= 1 && attr <= 15) {
            if (attr == 5)
                return static_cast<uint8_t>(ThingAttr::MultiUse);
            if (attr == 6)
                return static_cast<uint8_t>(ThingAttr::ForceUse);
            return attr + 1;
        }
        switch (attr) {
        case 16:
            return static_cast<uint8_t>(ThingAttr::Light);
        case 17:
            return 252;
        case 18:
            return static_cast<uint8_t>(ThingAttr::FullGround);
        case 19:
            return static_cast<uint8_t>(ThingAttr::Elevation);
        case 20:
            return static_cast<uint8_t>(ThingAttr::Displacement);
        case 22:
            return static_cast<uint8_t>(ThingAttr::MinimapColor);
        case 23:
            return static_cast<uint8_t>(ThingAttr::Rotateable);
        case 24:
            return static_cast<uint8_t>(ThingAttr::LyingCorpse);
        case 25:
            return static_cast<uint8_t>(ThingAttr::Hangable);
        case 26:
            return static_cast<uint8_t>(ThingAttr::HookSouth);
        case 27:
            return static_cast<uint8_t>(ThingAttr::HookEast);
        case 28:
            return static_cast<uint8_t>(ThingAttr::AnimateAlways);
        default:
            return attr;
        }
    }
    return attr;
}

// The animator of a group's animation block; its minimum duration follows the phases' minimums.
std::unique_ptr<Animator> readAnimator(FileStream& fin, uint8_t phases)
{
    // A zero byte means asynchronous.
    const bool async = fin.getU8() == 0;
    // The loop count takes four bytes in the file though only eight bits are kept; a narrower read
    // would shift everything after it.
    const auto loopCount = static_cast<int8_t>(fin.get32());
    const auto startPhase = static_cast<int8_t>(fin.getU8());
    std::vector<Animator::PhaseDuration> durations;
    durations.reserve(phases);
    uint16_t minDuration = 0;
    for (int phase = 0; phase < phases; ++phase) {
        const auto minimum = static_cast<uint16_t>(fin.getU32());
        const auto maximum = static_cast<uint16_t>(fin.getU32());
        durations.emplace_back(minimum, maximum);
        // Zero stands for no minimum so far, so the first phase's value is taken as it is.
        // Minimums of 100, 50 and 80 give 50.
        minDuration = minDuration == 0 ? minimum : std::min(minDuration, minimum);
    }
    auto animator = std::make_unique<Animator>(std::move(durations), async, loopCount, startPhase);
    animator->setMinDuration(minDuration);
    return animator;
}

} // namespace

// Reads one record from the stream's current position: attributes up to the terminator, then the
// frame groups, then a pass that brings groups of different size to one size. The record carries
// no lengths, so each read must match the layout for the version and features exactly, or all
// later reads are shifted. Sprites are appended to m_spritesIndex, which should be empty at the
// start.
void ThingType::unserializeDat(uint16_t id, ThingCategory category, FileStream& fin, const DatFormat& format)
{
    m_null = false;
    m_category = category;
    m_id = id;

    const uint16_t version = format.clientVersion;
    int count = 0;
    uint8_t attr = 0;
    for (;;) {
        const uint8_t byte = fin.getU8();
        // The terminator is compared as the raw byte, before remapping, so no version band can
        // move it.
        if (byte == static_cast<uint8_t>(ThingAttr::LastAttr))
            break;
        attr = remapAttribute(byte, version);
        m_flags |= thingAttrFlag(static_cast<ThingAttr>(attr));

        // Only attributes with a payload have a case. One that carries data but lacks a case would
        // leave its bytes to be read as the next attributes.
        switch (static_cast<ThingAttr>(attr)) {
        case ThingAttr::Ground:
            m_groundSpeed = fin.getU16();
            break;
        case ThingAttr::Writable:
        case ThingAttr::WritableOnce:
            m_maxTextLength = fin.getU16();
            break;
        case ThingAttr::Light: {
            const uint16_t intensity = fin.getU16();
            const uint16_t color = fin.getU16();
            m_light = Light(low8(intensity), low8(color));
            break;
        }
        case ThingAttr::Displacement:
            // Before 755 the file holds no offset: the thing is drawn 8 pixels up and left.
            if (version < 755) {
                m_displacement = Point(8, 8);
            } else if (format.signedDisplacement) {
                // The x offset is read in its own statement because the order in which function
                // arguments are evaluated is not fixed; two reads inside the call could swap x and
                // y.
                const int16_t x = fin.get16();
                m_displacement = Point(x, fin.get16());
            } else {
                // The same two bytes mean different offsets in the two branches: 0xFFF8 is 65528
                // here and -8 in the signed one.
                const uint16_t x = fin.getU16();
                m_displacement = Point(x, fin.getU16());
            }
            break;
        case ThingAttr::Elevation:
            m_elevation = low8(fin.getU16());
            break;
        case ThingAttr::MinimapColor:
            m_minimapColor = low8(fin.getU16());
            break;
        case ThingAttr::LensHelp:
            m_lensHelp = low8(fin.getU16());
            break;
        case ThingAttr::Cloth:
            m_clothSlot = low8(fin.getU16());
            break;
        // The reads follow the order of the fields in the file and must not be rearranged.
        case ThingAttr::Market:
            m_marketData.category = low8(fin.getU16());
            m_marketData.tradeAs = fin.getU16();
            m_marketData.showAs = fin.getU16();
            m_marketData.name = fin.getString();
            m_marketData.restrictVocation = fin.getU16();
            m_marketData.requiredLevel = fin.getU16();
            break;
        case ThingAttr::DefaultAction:
            m_defaultAction = low8(fin.getU16());
            break;
        default:
            break;
        }
        if (++count == MaxAttributes)
            throw stdext::exception("corrupt data (id: {}, category: {}, count: {}, lastAttr: {})", id,
                                    static_cast<int>(category), count, static_cast<int>(attr));
    }

    // Only creatures in a format with outfit groups store a group count and a type byte per group.
    // Everything else is read as a single group of type 0.
    const bool hasFrameGroups = category == ThingCategory::Creature && format.outfitFrameGroups;
    const uint8_t groupCount = hasFrameGroups ? fin.getU8() : 1;
    m_animationPhases = 0;

    // Remembers how each group was cut, since m_spritesIndex is one flat list and m_size keeps
    // just the last group's size.
    struct GroupShape
    {
        Size size;
        size_t sprites;
    };
    std::vector<GroupShape> shapes;
    shapes.reserve(groupCount);
    std::unique_ptr<Animator> animator;
    std::unique_ptr<Animator> idleAnimator;
    for (int group = 0; group < groupCount; ++group) {
        const uint8_t groupType = hasFrameGroups ? fin.getU8() : 0;
        const uint8_t width = fin.getU8();
        const uint8_t height = fin.getU8();
        m_size = Size(width, height);
        // This byte is in the file only when the group is larger than one tile; the largest value
        // over the groups is kept.
        if (width > 1 || height > 1)
            m_realSize = std::max(m_realSize, fin.getU8());
        m_layers = fin.getU8();
        m_numPatternX = fin.getU8();
        m_numPatternY = fin.getU8();
        m_numPatternZ = version >= 755 ? fin.getU8() : 1;
        const uint8_t phases = fin.getU8();
        m_animationPhases = static_cast<uint8_t>(m_animationPhases + phases);

        // The animation block exists only under this condition. It is read for every group type to
        // keep the stream in step, but kept just for types 1 and 0, so a thing without frame
        // groups gets an idle animator.
        if (phases > 1 && format.timedAnimationPhases) {
            auto groupAnimator = readAnimator(fin, phases);
            if (groupType == 1)
                animator = std::move(groupAnimator);
            else if (groupType == 0)
                idleAnimator = std::move(groupAnimator);
        }

        // A group of 2 by 2 tiles with 1 layer, 4 by 1 by 1 patterns and 3 phases has 48 sprites.
        // The limit is tested before the reserve, so a corrupt header cannot ask for a huge block.
        const size_t sprites = size_t(width) * height * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ * phases;
        if (m_spritesIndex.size() + sprites > MaxSprites)
            throw stdext::exception("a thing type has more than 4096 sprites");
        m_spritesIndex.reserve(m_spritesIndex.size() + sprites);
        for (size_t i = 0; i < sprites; ++i)
            m_spritesIndex.push_back(format.spriteIdU32 ? fin.getU32() : fin.getU16());
        shapes.push_back({m_size, sprites});
    }
    // Either pointer may be null here, when no group supplied that animation.
    setAnimators(std::move(animator), std::move(idleAnimator));

    if (shapes.size() < 2)
        return;
    // Takes the largest width and the largest height separately, so groups of 1 by 2 and 2 by 1
    // give 2 by 2, a size that neither group has itself.
    Size full = shapes.front().size;
    bool allEqual = true;
    for (const GroupShape& shape : shapes) {
        allEqual = allEqual && shape.size == full;
        full = Size(std::max(full.width(), shape.size.width()), std::max(full.height(), shape.size.height()));
    }
    if (allEqual)
        return;
    m_size = full;
    const size_t fullArea = size_t(full.width()) * full.height();
    // The length the list would have if every group were of full size, using the last group's
    // layers and patterns and the phases of all groups. A list already that long is left as it is.
    const size_t expected =
        fullArea * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ * size_t(m_animationPhases);
    if (expected == m_spritesIndex.size())
        return;

    // Each block of a smaller group becomes a block of the full size; a sprite keeps its own column
    // and row, the cells beyond the group's width and height are empty.
    std::vector<uint32_t> padded;
    // Position of the current group in the unpadded list; it advances by the group's own sprite
    // count, not the padded one.
    size_t at = 0;
    for (const GroupShape& shape : shapes) {
        const auto width = static_cast<size_t>(shape.size.width());
        const auto height = static_cast<size_t>(shape.size.height());
        const size_t area = width * height;
        // A block is the width by height cells of one layer, pattern position and phase. A group
        // with no area has no blocks, which also avoids a division by zero.
        const size_t blocks = area == 0 ? 0 : shape.sprites / area;
        // The same bound as the file's own: a tiny group beside a huge one must not multiply memory.
        const bool fullSize = shape.size == full;
        if (padded.size() + (fullSize ? shape.sprites : blocks * fullArea) > MaxSprites)
            throw stdext::exception("a thing type has more than 4096 sprites");
        if (fullSize) {
            padded.insert(padded.end(), m_spritesIndex.begin() + static_cast<std::ptrdiff_t>(at),
                          m_spritesIndex.begin() + static_cast<std::ptrdiff_t>(at + shape.sprites));
        } else {
            for (size_t block = 0; block < blocks; ++block) {
                // For a group of 1 by 2 holding a, b and a full size of 2 by 2, the block becomes
                // a, 0, b, 0.
                const size_t base = at + block * area;
                for (int y = 0; y < full.height(); ++y)
                    for (int x = 0; x < full.width(); ++x)
                        padded.push_back(size_t(x) < width && size_t(y) < height ? m_spritesIndex[base + y * width + x] : 0);
            }
        }
        at += shape.sprites;
    }
    // The old list is the source of every copy above, so it can be replaced only after the last
    // group.
    m_spritesIndex = std::move(padded);
}
