/*
 * Checks how the game configuration takes its settings from /data/setup.qmml, what it keeps when
 * the file is absent or bad, and how font names become fonts. The settings tests run init() on a
 * fresh GameConfig with the log captured, flatten the result into a map of texts and compare that
 * whole map with the defaults or a changed copy, so a key that also disturbs another setting fails
 * the test. PhysFS and the resource manager are process-wide, so the fixture mounts a temporary
 * directory before each test and undoes that afterwards. The font test has its own fixture with
 * real fonts, because init() stores names and loadFonts() resolves them later.
 */
#include "game/base/GameConfig.h"

#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/FontManager.h"
#include "engine/resources/ResourceManager.h"
#include "tests/engine/graphics/FontFixture.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <map>
#include <sstream>
#include <string>

namespace {

// Every setting by its key path, as text.
std::map<std::string, std::string> settingsOf(const GameConfig& config)
{
    // Turns a number or flag into the text the maps hold, so settings of different types can share
    // one map and one comparison.
    auto text = [](auto value) {
        std::ostringstream out;
        // The unary plus promotes narrow integers to int. Without it an 8-bit 48 would be streamed
        // as the character '0' instead of "48". A bool comes out as 0 or 1, and a floating-point
        // value passes through unchanged, so 2.5 stays "2.5".
        out << +value;
        return out.str();
    };
    // Width and height go into one entry, written as in the setup file: "8 6" is 8 wide and 6
    // high.
    const Size viewport = config.getMapViewport();
    return {
        {"game/sprite-size", text(config.getSpriteSize())},
        {"game/last-supported-version", text(config.getLastSupportedVersion())},
        {"game/draw-typing", text(config.isDrawingTyping())},
        {"game/typing-icon", config.getTypingIcon()},
        {"map/viewport", text(viewport.width()) + " " + text(viewport.height())},
        {"map/max-z", text(config.getMapMaxZ())},
        {"map/sea-floor", text(config.getMapSeaFloor())},
        {"map/underground-floor", text(config.getMapUndergroundFloor())},
        {"map/aware-underground-floor-range", text(config.getMapAwareUndergroundFloorRange())},
        {"tile/max-elevation", text(config.getTileMaxElevation())},
        {"tile/max-things", text(config.getTileMaxThings())},
        {"tile/transparent-floor-view-range", text(config.getTileTransparentFloorViewRange())},
        {"creature/draw-information-by-widget-beta", text(config.isDrawingInformationByWidget())},
        {"creature/force-new-walking-formula", text(config.isForcingNewWalkingFormula())},
        {"creature/adjust-creature-information-based-crop-size",
         text(config.isAdjustCreatureInformationBasedCropSize())},
        {"creature/use-crop-size-for-ui-draw", text(config.isUseCropSizeForUIDraw())},
        {"creature/shield-blink-ticks", text(config.getShieldBlinkTicks())},
        {"creature/volatile-square-duration", text(config.getVolatileSquareDuration())},
        {"creature/diagonal-walk-speed", text(config.getCreatureDiagonalWalkSpeed())},
        {"player/diagonal-walk-speed", text(config.getPlayerDiagonalWalkSpeed())},
        {"render/invisible-ticks-per-frame", text(config.getInvisibleTicksPerFrame())},
        {"render/item-ticks-per-frame", text(config.getItemTicksPerFrame())},
        {"render/effect-ticks-per-frame", text(config.getEffectTicksPerFrame())},
        {"render/missile-ticks-per-frame", text(config.getMissileTicksPerFrame())},
        {"render/animated-text-duration", text(config.getAnimatedTextDuration())},
        {"render/static-duration-per-character", text(config.getStaticDurationPerCharacter())},
        {"render/min-static-text-duration", text(config.getMinStaticTextDuration())},
        {"font/creature-text", config.getCreatureNameFontName()},
        {"font/animated-text", config.getAnimatedTextFontName()},
        {"font/static-text", config.getStaticTextFontName()},
        {"font/widget", config.getWidgetTextFontName()},
    };
}

// Must hold the same keys as the map settingsOf builds, since the two are compared whole: a
// setting added to one and not the other fails the comparison. The keys are labels for the tests,
// not full paths in the file, where the map, tile, creature, player and render blocks are nested
// under "game".
const std::map<std::string, std::string> Defaults = {
    {"game/sprite-size", "32"},
    {"game/last-supported-version", "1332"},
    {"game/draw-typing", "0"},
    {"game/typing-icon", "/images/game/console/typing"},
    {"map/viewport", "8 6"},
    {"map/max-z", "15"},
    {"map/sea-floor", "7"},
    {"map/underground-floor", "2"},
    {"map/aware-underground-floor-range", "2"},
    {"tile/max-elevation", "24"},
    {"tile/max-things", "10"},
    {"tile/transparent-floor-view-range", "2"},
    {"creature/draw-information-by-widget-beta", "0"},
    {"creature/force-new-walking-formula", "1"},
    {"creature/adjust-creature-information-based-crop-size", "0"},
    {"creature/use-crop-size-for-ui-draw", "1"},
    {"creature/shield-blink-ticks", "500"},
    {"creature/volatile-square-duration", "1000"},
    {"creature/diagonal-walk-speed", "3"},
    {"player/diagonal-walk-speed", "3"},
    {"render/invisible-ticks-per-frame", "500"},
    {"render/item-ticks-per-frame", "500"},
    {"render/effect-ticks-per-frame", "75"},
    {"render/missile-ticks-per-frame", "75"},
    {"render/animated-text-duration", "1000"},
    {"render/static-duration-per-character", "60"},
    {"render/min-static-text-duration", "3000"},
    {"font/creature-text", "verdana-11px-rounded"},
    {"font/animated-text", "verdana-11px-rounded"},
    {"font/static-text", "verdana-11px-rounded"},
    {"font/widget", "verdana-11px-antialised"},
};

// The game setup file lives in a temporary directory mounted as the resource root.
class GameConfigTest : public testing::Test
{
protected:
    // The assertions are fatal, so the test body does not run when the mount fails, which keeps a
    // test from passing or failing against the wrong files.
    void SetUp() override
    {
        // PhysFS has to be initialised before a search path can be added to it.
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.addSearchPath(m_dir.path().string() + "/", false));
    }

    // Undoes SetUp in reverse order. GoogleTest calls this even after a fatal failure in SetUp.
    void TearDown() override
    {
        // The path is spelled exactly as in SetUp, with its trailing slash, so that it names the
        // same mount.
        g_resources.removeSearchPath(m_dir.path().string() + "/");
        // Needed between tests: PHYSFS_init reports failure when the library is already
        // initialised, which would stop the next test's SetUp.
        PHYSFS_deinit();
    }

    // Reads `setup` as "/data/setup.qmml" into a fresh configuration; answers what was logged.
    std::string read(const std::string& setup, GameConfig& config)
    {
        // The file has to exist before init() runs, because init() is what reads it.
        m_dir.write("data/setup.qmml", setup);
        // Capturing starts before init() so that its error lines are caught. An empty answer
        // therefore means the setup was read without complaint.
        LogCapture log;
        config.init();
        return log.take();
    }

    // The defaults with the given settings changed.
    static std::map<std::string, std::string> defaultsWith(const std::map<std::string, std::string>& changes)
    {
        // Works on a copy, so the shared defaults stay as they are for the other tests. A mistyped
        // key would be inserted as a new entry, and the comparison with settingsOf would then fail
        // rather than pass unnoticed.
        auto expected = Defaults;
        for (const auto& [key, value] : changes)
            expected[key] = value;
        return expected;
    }

    // Created before SetUp and destroyed after TearDown, so the directory exists for as long as it
    // is mounted.
    testing_support::TempDir m_dir;
};

// Nothing is written into the mounted directory here, so init() finds no file. That is logged as
// an error, yet the configuration remains usable with its defaults.
TEST_F(GameConfigTest, WithoutSetupFileEverySettingKeepsItsDefault)
{
    GameConfig config;
    LogCapture log;
    config.init();
    const std::string logged = log.take();
    EXPECT_EQ(settingsOf(config), Defaults);
    // One line: the library's reason, then the apostrophe the message ends with.
    EXPECT_EQ(logged,
              "ERROR: Failed to read config qmml '/data/setup': unable to open file '/data/setup.qmml': not found'\n");
}

TEST_F(GameConfigTest, SpriteSizeAloneChangesOnlyTheSpriteSize)
{
    GameConfig config;
    EXPECT_EQ(read("game\n  sprite-size: 64\n", config), "");
    EXPECT_EQ(settingsOf(config), defaultsWith({{"game/sprite-size", "64"}}));
}

// Each value differs from its default, so a key that is not read shows up. The numbers also differ
// from one another, so two swapped keys show up as well, for example 501 and 502 for the invisible
// and item ticks, or 2.5 and 1.5 for the two diagonal walk speeds.
TEST_F(GameConfigTest, EveryKeyReachesItsOwnSetting)
{
    GameConfig config;
    EXPECT_EQ(read("game\n"
                   "  sprite-size: 48\n"
                   "  last-supported-version: 1100\n"
                   "  draw-typing: true\n"
                   "  typing-icon: /images/typing\n"
                   "  map\n"
                   "    viewport: 9 7\n"
                   "    max-z: 12\n"
                   "    sea-floor: 6\n"
                   "    underground-floor: 3\n"
                   "    aware-underground-floor-range: 4\n"
                   "  tile\n"
                   "    max-elevation: 20\n"
                   "    max-things: 11\n"
                   "    transparent-floor-view-range: 5\n"
                   "  creature\n"
                   "    draw-information-by-widget-beta: true\n"
                   "    force-new-walking-formula: false\n"
                   "    adjust-creature-information-based-crop-size: true\n"
                   "    use-crop-size-for-ui-draw: false\n"
                   "    shield-blink-ticks: 400\n"
                   "    volatile-square-duration: 900\n"
                   "    diagonal-walk-speed: 2.5\n"
                   "  player\n"
                   "    diagonal-walk-speed: 1.5\n"
                   "  render\n"
                   "    invisible-ticks-per-frame: 501\n"
                   "    item-ticks-per-frame: 502\n"
                   "    effect-ticks-per-frame: 76\n"
                   "    missile-ticks-per-frame: 77\n"
                   "    animated-text-duration: 1001\n"
                   "    static-duration-per-character: 61\n"
                   "    min-static-text-duration: 3001\n"
                   "font\n"
                   "  creature-text: a\n"
                   "  animated-text: b\n"
                   "  static-text: c\n"
                   "  widget: d\n",
                   config),
              "");
    // Written out in full instead of through defaultsWith, because no setting is expected to keep
    // its default.
    const std::map<std::string, std::string> expected = {
        {"game/sprite-size", "48"},
        {"game/last-supported-version", "1100"},
        {"game/draw-typing", "1"},
        {"game/typing-icon", "/images/typing"},
        {"map/viewport", "9 7"},
        {"map/max-z", "12"},
        {"map/sea-floor", "6"},
        {"map/underground-floor", "3"},
        {"map/aware-underground-floor-range", "4"},
        {"tile/max-elevation", "20"},
        {"tile/max-things", "11"},
        {"tile/transparent-floor-view-range", "5"},
        {"creature/draw-information-by-widget-beta", "1"},
        {"creature/force-new-walking-formula", "0"},
        {"creature/adjust-creature-information-based-crop-size", "1"},
        {"creature/use-crop-size-for-ui-draw", "0"},
        {"creature/shield-blink-ticks", "400"},
        {"creature/volatile-square-duration", "900"},
        {"creature/diagonal-walk-speed", "2.5"},
        {"player/diagonal-walk-speed", "1.5"},
        {"render/invisible-ticks-per-frame", "501"},
        {"render/item-ticks-per-frame", "502"},
        {"render/effect-ticks-per-frame", "76"},
        {"render/missile-ticks-per-frame", "77"},
        {"render/animated-text-duration", "1001"},
        {"render/static-duration-per-character", "61"},
        {"render/min-static-text-duration", "3001"},
        {"font/creature-text", "a"},
        {"font/animated-text", "b"},
        {"font/static-text", "c"},
        {"font/widget", "d"},
    };
    EXPECT_EQ(settingsOf(config), expected);
}

TEST_F(GameConfigTest, IntegersAreCutToTheirWidthAndMisplacedKeysIgnored)
{
    GameConfig config;
    // A key counts only inside its own block. Here max-z stands directly under "game", under an
    // unknown block and at the top level, and diagonal-walk-speed stands outside "creature" and
    // "player". All are passed over without a log line, so max-z stays 15 and both speeds stay 3.
    EXPECT_EQ(read("game\n"
                   "  sprite-size: 300\n"
                   "  max-z: 3\n"
                   "  diagonal-walk-speed: 9\n"
                   "  map\n"
                   "    sea-floor: -1\n"
                   "  render\n"
                   "    item-ticks-per-frame: 65537\n"
                   "  unknown\n"
                   "    max-z: 4\n"
                   "max-z: 5\n",
                   config),
              "");
    // Values wrap to the width of their setting: 300 - 256 = 44 and -1 becomes 255 in 8 bits, and
    // 65537 - 65536 = 1 in 16 bits.
    EXPECT_EQ(
        settingsOf(config),
        defaultsWith({{"game/sprite-size", "44"}, {"map/sea-floor", "255"}, {"render/item-ticks-per-frame", "1"}}));
}

// The sprite size, the frame ticks and the text durations divide; a 0 among them is refused.
TEST_F(GameConfigTest, ZeroForADividingKeyIsRefusedAndTheRestIsRead)
{
    GameConfig config;
    // The sprite size is given as 256, not 0: cut to 8 bits it becomes 0, so this also shows that
    // the check for zero looks at the value after the cut.
    const std::string logged = read("game\n"
                                    "  sprite-size: 256\n"
                                    "  last-supported-version: 1000\n"
                                    "  creature\n"
                                    "    volatile-square-duration: 0\n"
                                    "  render\n"
                                    "    invisible-ticks-per-frame: 0\n"
                                    "    item-ticks-per-frame: 0\n"
                                    "    effect-ticks-per-frame: 0\n"
                                    "    missile-ticks-per-frame: 0\n"
                                    "    animated-text-duration: 0\n"
                                    "    static-duration-per-character: 0\n"
                                    "    min-static-text-duration: 0\n",
                                    config);
    // One line per refused key, in the order of the file, each naming the value that stays. The
    // zeros for volatile-square-duration and static-duration-per-character are accepted and log
    // nothing.
    EXPECT_EQ(logged, "ERROR: Setup key 'sprite-size' must not be 0; it stays 32\n"
                      "ERROR: Setup key 'invisible-ticks-per-frame' must not be 0; it stays 500\n"
                      "ERROR: Setup key 'item-ticks-per-frame' must not be 0; it stays 500\n"
                      "ERROR: Setup key 'effect-ticks-per-frame' must not be 0; it stays 75\n"
                      "ERROR: Setup key 'missile-ticks-per-frame' must not be 0; it stays 75\n"
                      "ERROR: Setup key 'animated-text-duration' must not be 0; it stays 1000\n"
                      "ERROR: Setup key 'min-static-text-duration' must not be 0; it stays 3000\n");
    // The version follows the refused sprite size in the file and is still taken, so a refusal
    // does not end the reading, unlike a value that fails to convert.
    EXPECT_EQ(settingsOf(config), defaultsWith({{"game/last-supported-version", "1000"},
                                                {"creature/volatile-square-duration", "0"},
                                                {"render/static-duration-per-character", "0"}}));
}

// A value that does not convert ends the reading; what was read before it stays.
TEST_F(GameConfigTest, BadValueEndsTheReadingAndKeepsWhatWasRead)
{
    GameConfig config;
    const std::string logged = read("game\n"
                                    "  sprite-size: 16\n"
                                    "  map\n"
                                    "    max-z: 9\n"
                                    "    sea-floor: deep\n"
                                    "    underground-floor: 5\n"
                                    "font\n"
                                    "  widget: w\n",
                                    config);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The wording
    // of the reason after it is left open, apart from the offending value checked next.
    EXPECT_EQ(logged.rfind("ERROR: Failed to read config qmml '/data/setup': ", 0), 0u) << logged;
    EXPECT_NE(logged.find("deep"), std::string::npos) << logged;
    // The lines before "deep" count, while those after it do not: underground-floor stays 2
    // instead of 5, and the widget font keeps its default name although it belongs to another
    // block.
    EXPECT_EQ(settingsOf(config), defaultsWith({{"game/sprite-size", "16"}, {"map/max-z", "9"}}));

    // The other kind of failure: a tab in the indentation makes the text itself unreadable. No
    // setting is taken then, not even the sprite size of 16 written above the bad line.
    GameConfig broken;
    EXPECT_EQ(read("game\n  sprite-size: 16\n\tmap\n", broken).rfind("ERROR: Failed to read config qmml", 0), 0u);
    EXPECT_EQ(settingsOf(broken), Defaults);
}

// Fonts are real bitmap fonts, made with the window's GL context current.
class X11GameConfigFonts : public FontFilesTest
{
};

TEST_F(X11GameConfigFonts, LoadFontsLooksTheNamesUpAndSetsTheWidgetFont)
{
    const BitmapFontPtr small = importFont("small");
    const BitmapFontPtr widget = importFont("widget-font");
    // Without these checks a failed import would leave null pointers, and the later comparisons
    // could pass by matching null with null.
    ASSERT_NE(small, nullptr);
    ASSERT_NE(widget, nullptr);
    // Three cases in one file: a font used once, a font shared by two settings, and a name that no
    // font has.
    m_dir.write("data/setup.qmml", "font\n"
                                   "  creature-text: small\n"
                                   "  animated-text: widget-font\n"
                                   "  static-text: missing\n"
                                   "  widget: widget-font\n");
    GameConfig config;
    config.init();
    // After init() the names are known but no font has been looked up, so the pointer is still
    // null and the unknown name is given back as written.
    EXPECT_EQ(config.getCreatureNameFont(), nullptr);
    EXPECT_EQ(config.getStaticTextFontName(), "missing");

    LogCapture log;
    config.loadFonts();
    EXPECT_NE(log.take().find("font 'missing' not found"), std::string::npos);
    EXPECT_EQ(config.getCreatureNameFont(), small);
    EXPECT_EQ(config.getAnimatedTextFont(), widget);
    EXPECT_EQ(config.getWidgetTextFont(), widget);
    // An unknown name gets the font manager's default font, whose name the accessor then gives.
    ASSERT_NE(g_fonts.getDefaultFont(), nullptr);
    EXPECT_EQ(config.getStaticTextFont(), g_fonts.getDefaultFont());
    EXPECT_EQ(config.getStaticTextFontName(), g_fonts.getDefaultFont()->getName());
    EXPECT_EQ(config.getWidgetTextFontName(), "widget-font");
    // Loading also reaches outside the configuration: the font manager's default widget font is
    // now the one named by the "widget" key.
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), widget);

    // Terminating lets go of the font pointers but not of the configured name, which can still be
    // asked for afterwards.
    config.terminate();
    EXPECT_EQ(config.getCreatureNameFont(), nullptr);
    EXPECT_EQ(config.getWidgetTextFont(), nullptr);
    EXPECT_EQ(config.getCreatureNameFontName(), "small");
}

} // namespace
