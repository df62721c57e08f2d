/*
 * The tests drive g_things.loadAppearances with small catalogues and compare the exact log text,
 * the returned flag and the state left behind. The helpers build a JSON index and an appearances
 * message, write both into the fixture's mounted directory and load them from there. Results are
 * then read from two globals, g_things for the types and g_spriteAppearances for the sheets, so
 * setup and teardown have to restore both around a test. The last test takes the other route,
 * where the path names a single file whose flags are merged into types that already exist.
 */
#include "game/assets/ThingTypeManager.h"

#include "game/assets/Animator.h"
#include "tests/game/base/TestProfile.h"
#include "game/assets/ThingType.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tools/assets/AssetFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace assetfixtures;

// One frame group of a 1 x 1 x 1 pattern, `phases` phases and these sprite ids.
std::string group(const std::string& fixed, int layers, int phases, const std::string& sprites)
{
    std::string animation;
    // With 0 phases the group gets no animation block at all. Otherwise the start phase 3 and the
    // loop count 2 are fixed, and the knight's assertions rely on these two numbers.
    if (phases > 0) {
        animation = " animation { default_start_phase: 3 loop_count: 2";
        for (int i = 0; i < phases; ++i)
            animation += " sprite_phase { duration_min: 100 duration_max: 200 }";
        animation += " }";
    }
    // All patterns are 1, so a group holds layers x phases sprites: 2 layers and 3 phases make 6,
    // however many ids the text lists.
    return "frame_group { fixed_frame_group: " + fixed + " sprite_info { pattern_width: 1 pattern_height: 1 "
           "pattern_depth: 1 layers: " + std::to_string(layers) + " is_opaque: true " + sprites + animation + " } }";
}

// Adds the lifetime of g_things to the mounted directory and emptied sheets of the base fixture.
class AppearancesLoader : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        g_things.init();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse, so g_things ends while the resource directory is still mounted.
        g_things.terminate();
        // The flag sits in a global that outlives the test. Clearing it here keeps a successful
        // load from satisfying or breaking the isDatLoaded checks of the next test.
        g_things.setDatLoaded(false);
        CatalogueFixture::TearDown();
    }

    // Writes the catalogue under /cat/ and loads it; answers what was logged.
    std::string load(const std::string& index, const std::string& appearances, bool& loaded)
    {
        m_dir.write("cat/catalog-content.json", index);
        m_dir.write("cat/appearances.dat", appearances);
        // The capture starts after both files are written and is taken right after the load, so
        // the answer holds only what the load logged.
        LogCapture log;
        loaded = g_things.loadAppearances("/cat/");
        return log.take();
    }
    // The sheets text goes straight in front of the appearances entry, so it must be empty or end
    // with a comma; otherwise the index is no valid JSON and the load fails for the wrong reason.
    std::string loadText(const std::string& sheets, const std::string& text, bool& loaded)
    {
        return load("[" + sheets + appearancesEntry("appearances.dat") + "]", appearancesFromText(text), loaded);
    }

    static const ThingType& type(uint16_t id, ThingCategory category)
    {
        // at() throws for an id past the end of the list, which fails the test instead of reading
        // beyond it. The reference does not keep the type alive, so do not use it after another
        // load.
        return *g_things.getThingTypes(category).at(id);
    }
};

TEST_F(AppearancesLoader, LoadsTypesSheetsAndAnimators)
{
    // The first sheet claims ids 1 to 200, more than it can hold; the second claims 300 to 335 and
    // leaves a gap between the two.
    const std::string sheets =
        spriteEntry("a.lzma", 0, 1, 200) + ", " + spriteEntry("b.lzma", 3, 300, 335) + ", ";
    const std::string outfit = "outfit { id: 3 name: \"knight\" description: \"armoured\" " +
                               group("FIXED_FRAME_GROUP_OUTFIT_IDLE", 1, 2, "sprite_id: 300 sprite_id: 301") + " " +
                               group("FIXED_FRAME_GROUP_OUTFIT_MOVING", 2, 3,
                                     "sprite_id: 310 sprite_id: 311 sprite_id: 312 sprite_id: 313") +
                               " }";
    bool loaded = false;
    // Id 5 comes twice and before id 2, so the list can depend neither on ascending nor on unique
    // ids.
    const std::string log = loadText(sheets,
                                     "object { id: 5 name: \"old\" } object { id: 5 name: \"stone\" flags { bank {} } "
                                     "frame_group { sprite_info { sprite_id: 7 } } } object { id: 2 } " +
                                         outfit + " effect { id: 1 flags { top: false } }",
                                     loaded);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(log, ""); // the clamp's line is at debug level
    EXPECT_TRUE(g_things.isDatLoaded());

    // The 32 x 32 sheet holds 144 sprites: clamped, and the count follows the clamped ids.
    ASSERT_EQ(g_spriteAppearances.getSheets().size(), 2u);
    // Counting 144 sprites from first id 1 gives 1 + 144 - 1 = 144 instead of the 200 written.
    EXPECT_EQ(g_spriteAppearances.getSheets()[0]->lastId, 144);
    // Neither sheet file was written to the directory, so the load can only succeed by registering
    // the sheets without opening them.
    EXPECT_EQ(g_spriteAppearances.getSheets()[0]->loadingState.load(), SpriteSheet::NotLoaded);
    // The highest last id is 335, and the count is that plus one.
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 336);
    EXPECT_EQ(g_spriteAppearances.getPath(), "/cat/");

    const auto& items = g_things.getThingTypes(ThingCategory::Item);
    // The highest id is 5, so slots 0 to 5 exist. Ids that no object claims share the one null
    // type.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[1], g_things.getNullThingType());
    EXPECT_EQ(items[0], g_things.getNullThingType());
    const ThingType& stone = *items[5];
    EXPECT_EQ(stone.getName(), "stone"); // the later one of the same id
    EXPECT_FALSE(stone.isNull());
    EXPECT_EQ(stone.getCategory(), ThingCategory::Item);
    EXPECT_TRUE(stone.isGround());
    EXPECT_EQ(stone.getSize(), Size(1, 1));
    EXPECT_EQ(stone.getSprites(), std::vector<uint32_t>{}); // no layers or patterns: no sprites
    // 0 means that sprite info was present without the opaque flag; the type without frame groups
    // below keeps -1.
    EXPECT_EQ(stone.getOpaque(), 0);
    // Without frame groups: nothing of the geometry.
    EXPECT_EQ(items[2]->getSize(), Size(-1, -1));
    EXPECT_EQ(items[2]->getAnimationPhases(), 0);
    EXPECT_EQ(items[2]->getOpaque(), -1);
    EXPECT_FALSE(items[2]->getAnimator());

    const ThingType& knight = type(3, ThingCategory::Creature);
    EXPECT_EQ(knight.getName(), "knight");
    EXPECT_EQ(knight.getDescription(), "armoured");
    // No group states this size. The knight's ids 300 to 313 lie in the second sheet, written with
    // sprite type 3, while the stone's id 7 lies in the first, written with type 0, and the stone
    // reads 1 x 1.
    EXPECT_EQ(knight.getSize(), Size(2, 2));
    EXPECT_EQ(knight.getOpaque(), 1);
    // The idle group has one layer and the moving group two, so this number does not describe the
    // idle sprites at the front of the list.
    EXPECT_EQ(knight.getLayers(), 2);
    ASSERT_TRUE(knight.getIdleAnimator() && knight.getAnimator());
    EXPECT_EQ(knight.getIdleAnimator()->getAnimationPhases(), 2);
    EXPECT_EQ(knight.getAnimator()->getAnimationPhases(), 3);
    // The start phase is stored as written, although three phases only run from 0 to 2.
    EXPECT_EQ(knight.getAnimator()->getStartPhase(), 3);
    EXPECT_EQ(knight.getAnimator()->getLoopCount(), 2);
    EXPECT_TRUE(knight.getAnimator()->isAsync());
    EXPECT_EQ(knight.getAnimator()->getPhaseDurations()[0], (Animator::PhaseDuration{100, 200}));
    // Idle: 1 layer x 2 phases; moving: 2 layers x 3 phases, the ids beyond the list 0.
    EXPECT_EQ(knight.getSprites(), (std::vector<uint32_t>{300, 301, 310, 311, 312, 313, 0, 0}));
    EXPECT_EQ(knight.getAnimationPhases(), 3); // the moving animator's
    // The flag was written with the value false and still counts: its presence decides, not its
    // value.
    EXPECT_TRUE(type(1, ThingCategory::Effect).isOnTop());
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Missile).size(), 1u);
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Missile)[0], g_things.getNullThingType());
}

// The index is a JSON object here instead of an array, and its entries are still found. The
// numeric file of the other entry does no harm because its type is neither sprites nor
// appearances, and an empty appearances file is a valid message without types.
TEST_F(AppearancesLoader, WithoutSheetsCountsOneSprite)
{
    bool loaded = false;
    EXPECT_EQ(load("{\"b\": {\"type\": \"staticdata\", \"file\": 3}, \"a\": " + appearancesEntry("appearances.dat") + "}", "",
                   loaded),
              "");
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(g_spriteAppearances.getSheets().empty());
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 1);
}

TEST_F(AppearancesLoader, FourThousandNinetySixSpritesLoadAndOneMoreFails)
{
    // 255 x 16 + 16 = 4096 sprites in two groups.
    bool loaded = false;
    // The groups hold 16 x first and 1 x second sprites; without an animation each counts as one
    // phase.
    const auto outfitOfLayers = [](int first, int second) {
        return "outfit { id: 1 frame_group { sprite_info { pattern_width: 16 pattern_height: 1 pattern_depth: 1 layers: " +
               std::to_string(first) + " } } frame_group { sprite_info { pattern_width: 1 pattern_height: 1 "
               "pattern_depth: 1 layers: " + std::to_string(second) + " } } }";
    };
    EXPECT_EQ(loadText("", outfitOfLayers(255, 16), loaded), "");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(type(1, ThingCategory::Creature).getSprites().size(), 4096u);
    // 4080 + 17 = 4097. Neither group exceeds the bound alone, so the check has to run on the sum
    // over the groups.
    EXPECT_EQ(loadText("", outfitOfLayers(255, 17), loaded),
              "ERROR: Failed to load '/cat/' (Appearances): a thing type has more than 4096 sprites\n");
    EXPECT_FALSE(loaded);
}

TEST_F(AppearancesLoader, FailuresAreLoggedWithTheirTexts)
{
    const std::string appearances = appearancesFromText("object { id: 1 }");
    struct Case
    {
        const char* name;
        std::string index;
        std::string appearances;
        std::string text;
    };
    // Where the index itself is at fault, a valid appearances file is passed so that nothing else
    // can fail. The case with the absent file still writes appearances.dat, which shows that the
    // name is taken from the index.
    const Case cases[] = {
        {"numeric file", "[{\"type\": \"sprite\", \"file\": 5, \"spritetype\": 0, \"firstspriteid\": 1, \"lastspriteid\": 2}]",
         appearances, "[json.exception.type_error.302] type must be string, but is number"},
        {"entry not an object", "[3]", appearances,
         "[json.exception.type_error.305] cannot use operator[] with a string argument with number"},
        {"syntax", "[{", appearances,
         "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing object key - "
         "unexpected end of input; expected string literal"},
        {"parse", "[" + appearancesEntry("appearances.dat") + "]", std::string("\xFF\xFF\xFF", 3),
         "Couldn't parse appearances lib."},
        {"missing appearances", "[" + appearancesEntry("absent.dat") + "]", appearances,
         "unable to open file '/cat/absent.dat': not found"},
        {"unsafe appearances name", "[" + appearancesEntry("../appearances.dat") + "]", appearances,
         "unsafe file name '../appearances.dat' in the catalogue index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as true, so the false expected below has to come from the loader.
        bool loaded = true;
        EXPECT_EQ(load(c.index, c.appearances, loaded), "ERROR: Failed to load '/cat/' (Appearances): " + c.text + "\n");
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(g_things.isDatLoaded());
    }
}

// The sheet numbers are whole numbers of 32 bits, the ids at most one below the largest (the sprite
// count is the last id plus one); anything else ends the load with the member and the value as
// written (1e300 and 2^31 are not converted to int, and a first id near the top cannot overflow).
TEST_F(AppearancesLoader, SheetNumbersOutsideTheirRangeEndTheLoad)
{
    struct Case
    {
        // The numbers are kept as text so that they reach the JSON parser exactly as written; a
        // C++ integer could not carry 1e300 or 2147483647.5.
        const char* spriteType;
        const char* firstId;
        const char* lastId;
        std::string error;
    };
    const std::string range = " is out of range (-2147483648 to 2147483646)";
    const Case cases[] = {
        {"0", "1e300", "2", "firstspriteid 1e+300" + range},
        {"0", "1", "2147483647", "lastspriteid 2147483647" + range},
        {"0", "2147483648", "2", "firstspriteid 2147483648" + range},
        {"0", "-2147483649", "2", "firstspriteid -2147483649" + range},
        {"0", "1", "18446744073709551615", "lastspriteid 18446744073709551615" + range},
        {"0", "1", "2147483647.5", "lastspriteid 2147483647.5" + range},
        {"-1e10", "1", "2", "spritetype -10000000000.0 is out of range (-2147483648 to 2147483647)"},
        {"2147483648", "1", "2", "spritetype 2147483648 is out of range (-2147483648 to 2147483647)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Doubled braces are literal braces for fmt, so the closing run of three is a placeholder
        // and the end of the object. The trailing comma is what loadText needs.
        const std::string sheet = fmt::format(R"({{"type": "sprite", "file": "s.lzma", "spritetype": {}, )"
                                              R"("firstspriteid": {}, "lastspriteid": {}}}, )",
                                              c.spriteType, c.firstId, c.lastId);
        bool loaded = true;
        EXPECT_EQ(loadText(sheet, "", loaded),
                  "ERROR: Failed to load '/cat/' (Appearances): Sprite sheet 's.lzma': " + c.error + "\n");
        EXPECT_FALSE(loaded);
    }

    // The largest ids load; the capacity's end lies beyond the 32 bits and clamps nothing. A fraction
    // is cut toward zero.
    bool loaded = false;
    // With 144 sprites, the capacity would end at 2147483646 + 143 = 2147483789, which no 32-bit
    // int holds. The fractions 0.9 and 2147483646.9 become 0 and 2147483646.
    EXPECT_EQ(loadText(R"({"type": "sprite", "file": "s.lzma", "spritetype": 0.9, "firstspriteid": 2147483646, )"
                       R"("lastspriteid": 2147483646.9}, )",
                       "", loaded),
              "");
    EXPECT_TRUE(loaded);
    ASSERT_EQ(g_spriteAppearances.getSheets().size(), 1u);
    const SpriteSheet& sheet = *g_spriteAppearances.getSheets()[0];
    EXPECT_EQ(sheet.spriteType, 0);
    EXPECT_EQ(sheet.firstId, 2147483646);
    EXPECT_EQ(sheet.lastId, 2147483646);
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 2147483647);
}

TEST_F(AppearancesLoader, SheetNamesThatAreNotPlainAreSkipped)
{
    // After C++ escaping, the last name contains two backslashes.
    for (const char* name : {"/abs.lzma", "a/../b.lzma", "a\\\\b.lzma"})
        EXPECT_FALSE(ThingTypeManager::isSafeCatalogueFileName(std::string(name))) << name;
    // The explicit length keeps the NUL inside the name; built from the literal alone, the string
    // would end after the first letter.
    EXPECT_FALSE(ThingTypeManager::isSafeCatalogueFileName(std::string("a\0b", 3)));
    EXPECT_TRUE(ThingTypeManager::isSafeCatalogueFileName("sheets/sprites-1.bmp.lzma"));

    bool loaded = false;
    // A bad sheet name costs only that sheet and the load goes on, whereas a bad name for the
    // appearances file ends the load.
    EXPECT_EQ(loadText(spriteEntry("/etc/passwd", 0, 1, 10) + ", " + spriteEntry("ok.lzma", 0, 20, 30) + ", ", "", loaded),
              "ERROR: Sprite sheet with unsafe file name '/etc/passwd' skipped\n");
    EXPECT_TRUE(loaded);
    ASSERT_EQ(g_spriteAppearances.getSheets().size(), 1u);
    EXPECT_EQ(g_spriteAppearances.getSheets()[0]->file, "ok.lzma");
    EXPECT_EQ(g_spriteAppearances.getSpritesCount(), 31);
}

// An id above 65535 would wrap onto another type, here the null type's slot 0.
TEST_F(AppearancesLoader, IdsAboveSixteenBitsAreSkipped)
{
    bool loaded = false;
    EXPECT_EQ(loadText("", "object { id: 65536 name: \"wraps\" } object { id: 4 }", loaded),
              "ERROR: Appearance id 65536 in category 0 is above 65535; skipped\n");
    EXPECT_TRUE(loaded);
    const auto& items = g_things.getThingTypes(ThingCategory::Item);
    // The size follows id 4 alone, so the skipped id did not enlarge the list either.
    EXPECT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], g_things.getNullThingType());
}

TEST_F(AppearancesLoader, HybridModeMergesFlagsIntoLegacyItems)
{
    auto legacy = std::make_shared<ThingType>();
    legacy->setId(1);
    legacy->setFlag(ThingFlag::Chargeable);
    auto& items = g_things.thingTypes(ThingCategory::Item);
    // Stands in for a loaded legacy list: slot 1 holds a real item, slots 0 and 2 the shared null
    // type.
    items = {g_things.getNullThingType(), legacy, g_things.getNullThingType()};
    TestProfile profile;
    profile.set(Qmr::GameFeature::HybridAssets);

    // Id 1 meets the legacy item, id 2 a null slot, and id 9 lies past the three slots. The outfit
    // checks that the merge stays with items.
    m_dir.write("cat/hybrid.dat",
                appearancesFromText("object { id: 1 flags { cumulative: true } } object { id: 2 flags { take: true } } "
                                    "object { id: 9 flags { take: true } } outfit { id: 1 }"));
    LogCapture log;
    // The path has no extension, yet hybrid.dat is the file that gets read.
    EXPECT_TRUE(g_things.loadAppearances("/cat/hybrid"));
    EXPECT_EQ(log.take(), "ERROR: invalid thing type client id 9 in category 0\n");
    EXPECT_TRUE(legacy->isStackable());
    EXPECT_TRUE(legacy->isChargeable());
    // Id 2 carried the take flag. Merging it into the shared null type would make every empty slot
    // pickupable at once.
    EXPECT_FALSE(g_things.getNullThingType()->isPickupable());
    EXPECT_EQ(g_things.getThingTypes(ThingCategory::Creature).size(), 1u);
    // A merge succeeds without marking the dat as loaded.
    EXPECT_FALSE(g_things.isDatLoaded());

    m_dir.write("cat/broken.dat", "\xFF\xFF");
    LogCapture broken;
    EXPECT_FALSE(g_things.loadAppearances("/cat/broken.dat"));
    // The path in the message is the one passed in, while the reason names appearances.dat
    // whatever the file is called.
    EXPECT_EQ(broken.take(), "ERROR: Failed to load '/cat/broken.dat' (Appearances): Couldn't parse appearances.dat.\n");
}

} // namespace
