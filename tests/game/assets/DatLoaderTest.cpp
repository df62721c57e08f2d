/*
 * The tests build legacy dat files in memory, write them into the mounted directory and read them
 * back through g_things.loadDat. A Layout describes how the writer lays out the bytes, and the
 * same values go into the session profile that the reader consults, so the two must agree before a
 * load. Checks then cover the thing lists, the signature, the log text and the Lua event. Some
 * tests depend on what a failed load leaves behind, others on how frame groups are padded, bounded
 * and animated. As g_things, g_lua and the published profile are global, the fixture sets them up
 * and clears them around a test.
 */
#include "game/assets/ThingTypeManager.h"

#include "engine/core/Clock.h"
#include "game/assets/Animator.h"
#include "tests/game/base/TestProfile.h"
#include "game/assets/ThingType.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tools/assets/DatFixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace datfixtures;
using Qmr::GameFeature;

uint64_t bit(ThingFlag flag)
{
    // The 1 is widened before the shift, because shifting a 32-bit int by 32 or more is undefined
    // and the result is compared with a 64-bit flag set.
    return uint64_t(1) << static_cast<uint8_t>(flag);
}

// Adds Lua, g_things and a session profile to the mounted directory. Lua has to be up before a
// load, since a successful one calls a Lua handler.
class DatLoader : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        g_lua.init();
        g_things.init();
        m_profile.setClientVersion(1098);
    }
    void TearDown() override
    {
        // Publishes an empty profile so that the version and features of this test do not carry
        // over into the next.
        ProtocolProfile::publish({});
        g_things.terminate();
        g_things.setDatLoaded(false);
        g_lua.closeState();
        CatalogueFixture::TearDown();
    }

    // Sets the session to the layout, writes the file as /legacy/things.dat (or the bytes given)
    // and loads it; answers what was logged.
    std::string load(const Dat& dat, const Layout& layout, bool& loaded, const std::string* bytes = nullptr)
    {
        m_profile.setClientVersion(layout.clientVersion);
        // Features of an earlier load are dropped before the layout's own are set. This also drops
        // any feature a test set beforehand, so a test that needs an extra one has to call loadDat
        // itself.
        m_profile.setFeatures({});
        m_profile.set(GameFeature::OutfitFrameGroups, layout.outfitFrameGroups);
        m_profile.set(GameFeature::TimedAnimationPhases, layout.timedAnimationPhases);
        m_profile.set(GameFeature::DatSpriteIdU32, layout.spriteIdU32);
        // When bytes are given they replace the written file and dat is ignored, but the layout
        // still decides how the reader takes them.
        m_dir.write("legacy/things.dat", bytes ? *bytes : write(dat, layout));
        LogCapture log;
        loaded = g_things.loadDat("/legacy/things");
        return log.take();
    }

    // One item (id 100) with these raw attributes, loaded under the version; the item or null.
    ThingTypePtr loadItem(uint16_t version, const std::vector<Attribute>& attributes, std::string& log)
    {
        Dat dat;
        Record record;
        record.attributes = attributes;
        // Item ids start at 100, so the only record becomes item 100.
        dat.records[0] = {record};
        bool loaded = false;
        // Only the version is given; the other layout fields keep their defaults.
        log = load(dat, Layout{version}, loaded);
        if (!loaded)
            return nullptr;
        return g_things.getThingTypes(ThingCategory::Item).at(100);
    }

    // Creature ids start at 1 because slot 0 is the null type, so the first record is creature(1).
    // An id past the end throws.
    static const ThingType& creature(uint16_t id) { return *g_things.getThingTypes(ThingCategory::Creature).at(id); }

    // The layout the reader takes.
    TestProfile m_profile;
};

TEST_F(DatLoader, LoadsEveryCategoryAndRaisesTheEvent)
{
    // Defines the handler the loader will call; it stores its argument in a global. The chunk must
    // run before the load, or the event would find no handler.
    g_lua.loadBuffer("g_things = { onLoadDat = function(file) loadedFile = file end }", "@/test.lua");
    g_lua.safeCall(0, 0);
    Dat dat;
    dat.signature = 0xABCD1234;
    Record ground;
    // Attribute 0 is the ground speed, 22 the light and 34 the market data: category, trade id,
    // shown id, name, vocation and level, in that order.
    ground.attributes = {{0, u16(150)}, {22, u16(0x1207) + u16(0x03D7)}, {34, u16(3) + u16(101) + u16(102) + text("sword") + u16(4) + u16(8)}};
    ground.groups[0].sprites = {7};
    // Two items, one creature, no effects and two missiles; the lists checked at the end are each
    // one slot longer than their last id.
    dat.records[0] = {ground, Record{}};
    dat.records[1] = {Record{}};
    dat.records[3] = {Record{}, Record{}};
    bool loaded = false;
    EXPECT_EQ(load(dat, Layout{1098}, loaded), "");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getDatSignature(), 0xABCD1234u);
    // The revision is the low 16 bits of the signature 0xABCD1234.
    EXPECT_EQ(g_things.getContentRevision(), 0x1234);
    g_lua.evaluateExpression("loadedFile");
    // The handler receives the path with the extension, although the load was started without it.
    EXPECT_EQ(g_lua.popString(), "/legacy/things.dat");

    const auto& items = g_things.getThingTypes(ThingCategory::Item);
    ASSERT_EQ(items.size(), 102u);
    EXPECT_EQ(items[99], g_things.getNullThingType());
    const ThingType& item = *items[100];
    EXPECT_FALSE(item.isNull());
    EXPECT_EQ(item.getId(), 100);
    EXPECT_EQ(item.getCategory(), ThingCategory::Item);
    // Compares the whole flag set, so a stray flag from a misread attribute fails as well.
    EXPECT_EQ(item.getFlags(), bit(ThingFlag::Ground) | bit(ThingFlag::Light) | bit(ThingFlag::Marketable));
    EXPECT_EQ(item.getGroundSpeed(), 150);
    // Both light values were written as 16 bits, 0x1207 and 0x03D7, and only their low bytes are
    // kept.
    EXPECT_EQ(item.getLight(), Light(0x07, 0xD7));
    EXPECT_EQ(item.getMarketData().category, 3);
    EXPECT_EQ(item.getMarketData().tradeAs, 101);
    EXPECT_EQ(item.getMarketData().showAs, 102);
    EXPECT_EQ(item.getMarketData().name, "sword");
    EXPECT_EQ(item.getMarketData().restrictVocation, 4);
    EXPECT_EQ(item.getMarketData().requiredLevel, 8);
    EXPECT_EQ(item.getSize(), Size(1, 1));
    EXPECT_EQ(item.getSprites(), std::vector<uint32_t>{7});
    EXPECT_EQ(item.getAnimationPhases(), 1);
    EXPECT_FALSE(item.getIdleAnimator());
    EXPECT_EQ(items[101]->getId(), 101);

    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Creature).size(), 2u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Effect).size(), 1u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Missile).size(), 3u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Missile)[2]->getCategory(), ThingCategory::Missile);
}

TEST_F(DatLoader, AnItemCountOf99GivesOnlyNullEntries)
{
    // The file stores the last item id, so without records it says 99. Slots 0 to 99 exist, all of
    // them null.
    Dat dat;
    bool loaded = false;
    EXPECT_EQ(load(dat, Layout{}, loaded), "");
    EXPECT_TRUE(loaded);
    const auto& items = g_things.getThingTypes(ThingCategory::Item);
    ASSERT_EQ(items.size(), 100u);
    for (const ThingTypePtr& item : items)
        EXPECT_EQ(item, g_things.getNullThingType());
}

// Each version band's remap: the flags it sets, the payload it reads (a following ground attribute
// is read right only when the payload was) and the values it stores.
TEST_F(DatLoader, AttributesAreRemappedByTheVersionBand)
{
    struct Case
    {
        uint16_t version;
        std::vector<Attribute> attributes;
        uint64_t flags;
        // The defaults are what an item holds when no attribute sets the value, so a case names
        // only what it changes.
        uint16_t defaultAction = 0;
        uint16_t textLength = 0;
        Point displacement{0, 0};
    };
    const uint64_t ground = bit(ThingFlag::Ground);
    // Placed last in each case as a probe: if an earlier attribute takes too many or too few
    // bytes, the speed no longer reads 77.
    const Attribute groundSpeed{0, u16(77)};
    // The same number changes meaning between versions. Attribute 8 carries the text length 40
    // under 910, but under 800 it is chargeable without a payload, and the text length moves to 9.
    // Reading two bytes for it there would swallow the start of the next attribute.
    const Case cases[] = {
        // 16 is nothing, 17 pickupable, 35 the default action with its payload, 254 usable.
        {1098, {{16, ""}, {17, ""}, {35, u16(9)}, {254, ""}, groundSpeed},
         bit(ThingFlag::Pickupable) | bit(ThingFlag::DefaultAction) | bit(ThingFlag::Usable) | ground, 9},
        {910, {{24, u16(3) + u16(4)}, {8, u16(40)}, groundSpeed},
         bit(ThingFlag::Displacement) | bit(ThingFlag::Writable) | ground, 0, 40, {3, 4}},
        // 8 is chargeable without a payload, 9 writable with the text length.
        {800, {{8, ""}, {9, u16(120)}, groundSpeed}, bit(ThingFlag::Chargeable) | bit(ThingFlag::Writable) | ground, 0, 120},
        {760, {{23, ""}, groundSpeed}, ground},
        // 20 is the displacement without a payload; 5 multi use, 6 force use.
        {750, {{20, ""}, {5, ""}, {6, ""}, {16, u16(1) + u16(2)}, groundSpeed},
         bit(ThingFlag::Displacement) | bit(ThingFlag::MultiUse) | bit(ThingFlag::ForceUse) | bit(ThingFlag::Light) | ground,
         0, 0, {8, 8}},
        {710, {{24, ""}, groundSpeed}, bit(ThingFlag::Displacement) | ground, 0, 0, {8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::string log;
        const ThingTypePtr item = loadItem(c.version, c.attributes, log);
        EXPECT_EQ(log, "");
        // Ends the test here, since the checks below dereference the item.
        ASSERT_TRUE(item);
        EXPECT_EQ(item->getFlags(), c.flags);
        EXPECT_EQ(item->getGroundSpeed(), 77);
        EXPECT_EQ(item->getDefaultAction(), c.defaultAction);
        EXPECT_EQ(item->getMaxTextLength(), c.textLength);
        EXPECT_EQ(item->getDisplacement(), c.displacement);
    }
}

TEST_F(DatLoader, SignedDisplacementReadsNegativeOffsets)
{
    m_profile.set(GameFeature::SignedDisplacement);
    Dat dat;
    Record record;
    // -4 is written as 65532 and -6 as 65530; with the feature set, the reader takes them back as
    // signed values.
    record.attributes = {{25, u16(static_cast<uint16_t>(-4)) + u16(static_cast<uint16_t>(-6))}};
    dat.records[0] = {record};
    // Written and loaded by hand, because load() would clear the SignedDisplacement feature set
    // above.
    m_dir.write("legacy/things.dat", write(dat, Layout{}));
    m_profile.setClientVersion(1098);
    ASSERT_TRUE(g_things.loadDat("/legacy/things.dat"));
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Item)[100]->getDisplacement(), Point(-4, -6));
}

TEST_F(DatLoader, FailuresAreLoggedAndKeepWhatWasRead)
{
    Dat dat;
    Record good;
    good.attributes = {{0, u16(5)}};
    Record endless;
    // The record is written without its end marker, so only the reader's own limit on attributes
    // can stop it.
    endless.terminated = false;
    // Attribute 3 has no payload here, so the 255 entries are single numbers, and the message
    // reports 3 as the last one.
    for (int i = 0; i < 255; ++i)
        endless.attributes.push_back({3, ""});
    dat.records[0] = {good, endless};
    bool loaded = true;
    EXPECT_EQ(load(dat, Layout{1098}, loaded),
              "ERROR: Failed to read dat '/legacy/things.dat': corrupt data (id: 101, category: 0, count: 255, lastAttr: 3)'\n");
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(g_things.isDatLoaded());
    // The signature was read before the corrupt record and stays, although the load failed.
    EXPECT_EQ(g_things.getDatSignature(), 0x12345678u);
    const auto& items = g_things.getThingTypes(ThingCategory::Item);
    // The list already has its full size of 102, so the unread item 101 is a null entry and not a
    // missing one.
    ASSERT_EQ(items.size(), 102u);
    EXPECT_EQ(items[100]->getGroundSpeed(), 5);
    EXPECT_EQ(items[101], g_things.getNullThingType());

    // Cut inside the second record: the first stays, the second and the other categories are null.
    dat.records[0] = {good, good};
    dat.records[2] = {Record{}};
    const std::string whole = write(dat, Layout{1098});
    const std::string cut = whole.substr(0, whole.size() - 12);
    EXPECT_EQ(load(dat, Layout{1098}, loaded, &cut),
              "ERROR: Failed to read dat '/legacy/things.dat': in file '/legacy/things.dat': read failed'\n");
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(g_things.isDatLoaded());
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Item)[100]->getGroundSpeed(), 5);
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Item)[101], g_things.getNullThingType());
    // The effect list is sized for its one record although the file ended before that record was
    // reached.
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Effect).size(), 2u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Effect)[1], g_things.getNullThingType());

    LogCapture missing;
    EXPECT_FALSE(g_things.loadDat("/legacy/absent"));
    EXPECT_EQ(missing.take(),
              "ERROR: Failed to read dat '/legacy/absent.dat': unable to open file '/legacy/absent.dat': not found'\n");
    // A file that cannot be opened resets the signature, so the one of the previous load does not
    // linger.
    EXPECT_EQ(g_things.getDatSignature(), 0u);
}

TEST_F(DatLoader, AThingTypeHoldsAtMost4096Sprites)
{
    Dat dat;
    Record record;
    // 2 x 2 x 4 layers x 4 x 4 x 4 patterns x 4 phases = 4096, exactly the bound, which still
    // loads.
    record.groups[0].width = 2;
    record.groups[0].height = 2;
    record.groups[0].layers = 4;
    record.groups[0].patternX = 4;
    record.groups[0].patternY = 4;
    record.groups[0].patternZ = 4;
    record.groups[0].phases = 4; // 4096
    dat.records[0] = {record};
    bool loaded = false;
    EXPECT_EQ(load(dat, Layout{}, loaded), "");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Item)[100]->getSprites().size(), 4096u);

    // A fifth phase adds 1024 sprites and makes 5120.
    dat.records[0][0].groups[0].phases = 5;
    EXPECT_EQ(load(dat, Layout{}, loaded),
              "ERROR: Failed to read dat '/legacy/things.dat': a thing type has more than 4096 sprites'\n");
    EXPECT_FALSE(loaded);
}

// A group of no sprites but the largest size would pad each 1 x 1 sprite of another group to 64 x 64
// cells: the padded list is held to the same bound instead of growing without one.
TEST_F(DatLoader, PaddingBeyond4096SpritesFails)
{
    Dat dat;
    Record record;
    FrameGroup huge;
    huge.width = 64;
    huge.height = 64;
    // Without layers the group holds no sprites, so it passes a count of sprites and matters only
    // through its size.
    huge.layers = 0;
    FrameGroup small;
    small.type = 1;
    // Two 1 x 1 sprites padded to 64 x 64 cells make 8192 entries. One phase would give 4096,
    // which is still within the bound.
    small.phases = 2;
    record.groups = {huge, small};
    dat.records[1] = {record};
    bool loaded = false;
    EXPECT_EQ(load(dat, Layout{1098, true}, loaded),
              "ERROR: Failed to read dat '/legacy/things.dat': a thing type has more than 4096 sprites'\n");
    EXPECT_FALSE(loaded);
}

TEST_F(DatLoader, SmallerGroupsArePaddedToTheLargestSize)
{
    Dat dat;
    FrameGroup idle; // 1 x 1, two phases
    idle.phases = 2;
    idle.sprites = {1, 2};
    FrameGroup moving;
    moving.type = 1;
    moving.width = 2;
    moving.height = 2;
    moving.realSize = 64;
    moving.sprites = {3, 4, 5, 6};
    FrameGroup tall; // 1 x 2, beside a 2 x 1: each sprite keeps its own column and row
    tall.height = 2;
    tall.realSize = 40;
    tall.sprites = {7, 8};
    FrameGroup wide;
    wide.type = 1;
    wide.width = 2;
    wide.sprites = {9, 10};
    Record square;
    square.groups = {idle, moving};
    Record oblong;
    oblong.groups = {tall, wide};
    Record none;
    // A record starts with one group, so the list is emptied explicitly.
    none.groups = {};
    dat.records[1] = {square, oblong, none};
    bool loaded = false;
    EXPECT_EQ(load(dat, Layout{1098, true}, loaded), "");
    ASSERT_TRUE(loaded);

    EXPECT_EQ(creature(1).getSize(), Size(2, 2));
    // A real size set by one group holds for the type whether that group comes second, as here, or
    // first, as in the next creature.
    EXPECT_EQ(creature(1).getRealSize(), 64);
    // Each idle sprite takes the first of four cells and leaves three zeros, so two phases fill 8
    // entries before the moving group's four.
    EXPECT_EQ(creature(1).getSprites(), (std::vector<uint32_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 4, 5, 6}));
    // The phases of both groups add up: 2 idle and 1 moving.
    EXPECT_EQ(creature(1).getAnimationPhases(), 3);

    // Width and height are maximised separately, giving 2 x 2 although neither group has that
    // size.
    EXPECT_EQ(creature(2).getSize(), Size(2, 2));
    EXPECT_EQ(creature(2).getRealSize(), 40);
    // Cells run row by row. The tall group keeps column 0 and fills cells 0 and 2; the wide one
    // keeps row 0 and fills cells 0 and 1.
    EXPECT_EQ(creature(2).getSprites(), (std::vector<uint32_t>{7, 0, 8, 0, 9, 10, 0, 0}));

    EXPECT_EQ(creature(3).getSize(), Size(-1, -1));
    EXPECT_EQ(creature(3).getAnimationPhases(), 0);
    EXPECT_TRUE(creature(3).getSprites().empty());
}

TEST_F(DatLoader, AnimationBlocksMakeTheGroupsAnimators)
{
    Dat dat;
    FrameGroup idle;
    idle.phases = 3;
    // The leading 0 makes the animator asynchronous, where the moving group's 1 does not. Loop
    // count and start phase follow, then one minimum and maximum per phase.
    idle.animation = {0, -1, -1, {{0, 10}, {30, 40}, {20, 25}}};
    idle.sprites = {1, 2, 3};
    FrameGroup moving;
    moving.type = 1;
    moving.phases = 2;
    moving.animation = {1, 300, 1, {{70000, 70001}, {50, 60}}};
    FrameGroup still; // one phase: no animation block even with timed phases
    still.type = 1;
    Record animated;
    animated.groups = {idle, moving};
    Record oneMoving;
    oneMoving.groups = {still};
    dat.records[1] = {animated, oneMoving};
    bool loaded = false;
    // All three optional layout features are on, so frame groups, timed phases and wide sprite ids
    // are read together.
    EXPECT_EQ(load(dat, Layout{1098, true, true, true}, loaded), "");
    ASSERT_TRUE(loaded);

    const Animator* idleAnimator = creature(1).getIdleAnimator();
    const Animator* animator = creature(1).getAnimator();
    ASSERT_TRUE(idleAnimator && animator);
    EXPECT_TRUE(idleAnimator->isAsync());
    EXPECT_EQ(idleAnimator->getLoopCount(), -1);
    EXPECT_EQ(idleAnimator->getStartPhase(), -1);
    EXPECT_EQ(idleAnimator->getPhaseDurations().size(), 3u);
    // The first minimum of 0 is replaced by the next one: 30, then the smaller 20.
    EXPECT_EQ(idleAnimator->getMinDuration(), 20);
    EXPECT_EQ(idleAnimator->getPhaseDurations()[1], (Animator::PhaseDuration{30, 40}));
    EXPECT_FALSE(animator->isAsync());
    // 300 - 256 = 44.
    EXPECT_EQ(animator->getLoopCount(), 44); // 300 kept as signed 8 bits
    // Durations keep 16 bits: 70000 - 65536 = 4464 and 70001 - 65536 = 4465. The smallest minimum
    // is therefore the second phase's 50.
    EXPECT_EQ(animator->getPhaseDurations()[0], (Animator::PhaseDuration{70000 & 0xFFFF, 70001 & 0xFFFF}));
    EXPECT_EQ(animator->getMinDuration(), 50);
    // The moving group lists no sprites, so its two phases appear as two zeros.
    EXPECT_EQ(creature(1).getSprites(), (std::vector<uint32_t>{1, 2, 3, 0, 0}));

    EXPECT_FALSE(creature(2).getAnimator());
    EXPECT_FALSE(creature(2).getIdleAnimator());
    EXPECT_EQ(creature(2).getSprites(), std::vector<uint32_t>{0});
}

// A random start phase lands in range whichever phase the generator draws; the clock stands at the
// animators' start, so each answers the phase it starts in.
TEST_F(DatLoader, StartPhasesLandInRange)
{
    g_clock.setMicros(0);
    Dat dat;
    Record record;
    record.groups[0].phases = 3;
    // The start phase -1 asks for a random one; the three equal durations keep the phases alike.
    record.groups[0].animation = {0, 0, -1, {{100, 100}, {100, 100}, {100, 100}}};
    dat.records[0].assign(200, record);
    bool loaded = false;
    EXPECT_EQ(load(dat, Layout{1098, false, true}, loaded), "");
    ASSERT_TRUE(loaded);
    std::set<int> phases;
    for (uint16_t id = 100; id < 300; ++id) {
        Animator* animator = g_things.getThingTypes(ThingCategory::Item)[id]->getIdleAnimator();
        ASSERT_TRUE(animator);
        const int phase = animator->getPhase();
        EXPECT_GE(phase, 0);
        EXPECT_LT(phase, 3);
        phases.insert(phase);
    }
    // All three phases must turn up among the 200 items. With even draws, the chance of missing
    // one is about 3 x (2/3)^200, which is practically nil.
    EXPECT_EQ(phases.size(), 3u);

    // A start phase past the phase count starts in the last phase instead of one the group lacks.
    dat.records[0].assign(1, record);
    dat.records[0][0].groups[0].animation.startPhase = 9;
    EXPECT_EQ(load(dat, Layout{1098, false, true}, loaded), "");
    ASSERT_TRUE(loaded);
    Animator* animator = g_things.getThingTypes(ThingCategory::Item)[100]->getIdleAnimator();
    ASSERT_TRUE(animator);
    // The start phase is stored as written; only the phase that getPhase answers is held to the
    // last one, 3 - 1 = 2.
    EXPECT_EQ(animator->getStartPhase(), 9);
    EXPECT_EQ(animator->getPhase(), 2);
}

TEST_F(DatLoader, VersionsBelow755HaveNoPatternZ)
{
    Dat dat;
    Record record;
    record.groups[0].patternX = 2;
    record.groups[0].patternZ = 9; // not written below 755
    record.groups[0].sprites = {5, 6};
    // The second record is the real check: if the reader took a Z pattern from the first,
    // everything after it would be shifted.
    dat.records[0] = {record, record};
    bool loaded = false;
    EXPECT_EQ(load(dat, Layout{750}, loaded), "");
    ASSERT_TRUE(loaded);
    const ThingType& second = *g_things.getThingTypes(ThingCategory::Item)[101];
    EXPECT_EQ(second.getNumPatternZ(), 1);
    EXPECT_EQ(second.getSprites(), (std::vector<uint32_t>{5, 6}));
}

} // namespace
