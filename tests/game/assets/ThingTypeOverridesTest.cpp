/*
 * Checks that an override file changes the thing types already in g_things. The fixture fills the
 * item and creature lists with plain records, writes a text file of categories, ids and keys,
 * loads it and compares the log and the records. A failing load is not rolled back: what was
 * applied before the bad node stays. The last test also follows image names, which are stored as
 * text and looked up in the resource search path when an image is read.
 */
#include "game/assets/ThingTypeManager.h"

#include "engine/core/Cast.h"
#include "engine/graphics/Image.h"
#include "game/assets/ThingType.h"
#include "tests/game/assets/CatalogueFixture.h"
#include "tools/assets/SprFixtures.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Items 0..100 and creatures 0..2 as records of their own; the override file is written as
// "/things/overrides.qmml".
class ThingTypeOverrides : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        g_things.init();
        // The lists are filled after init, which would otherwise leave just the shared null type
        // in them. The effects list is left that way on purpose for the first test.
        fill(ThingCategory::Item, 101);
        fill(ThingCategory::Creature, 3);
    }

    void TearDown() override
    {
        g_things.terminate();
        CatalogueFixture::TearDown();
    }

    static void fill(ThingCategory category, int count)
    {
        auto& list = g_things.thingTypes(category);
        list.clear();
        for (int id = 0; id < count; ++id) {
            // Each id gets a record of its own, so a change to one cannot show up in another.
            auto type = std::make_shared<ThingType>();
            type->setId(uint16_t(id));
            type->setCategory(category);
            type->setNull(false);
            list.push_back(type);
        }
    }

    // Writes the file and loads it by its name without extension; answers what was logged.
    std::string load(const std::string& text, bool& loaded)
    {
        m_dir.write("things/overrides.qmml", text);
        // Starts after the write, so the answer holds just what loadQmml logs.
        LogCapture log;
        loaded = g_things.loadQmml("/things/overrides");
        return log.take();
    }

    static ThingType& type(uint16_t id, ThingCategory category = ThingCategory::Item)
    {
        // Reads the list directly, so a wrong id throws from at() instead of logging a line that
        // would upset the comparisons. The record belongs to the list, and the reference is good
        // until the list is cleared.
        return *g_things.getThingTypes(category).at(id);
    }
};

TEST_F(ThingTypeOverrides, KeysChangeTheirTypesAndUnknownOnesAreIgnored)
{
    // Set beforehand so that the file's "full-ground: true" has a flag to clear; a new record has
    // none.
    type(1, ThingCategory::Creature).setFlag(ThingFlag::FullGround);
    bool loaded = false;
    // The file mixes valid overrides with an unknown key, "colour", and an unknown id, 500, as the
    // items end at 100. The key is passed over without a log line, the id with one.
    const std::string logged = load("items\n"
                                    "  100\n"
                                    "    opacity: 0.5\n"
                                    "    colour: red\n"
                                    "  7\n"
                                    "    image: \"lamps/lamp 1.png\"\n"
                                    "    full-ground: false\n"
                                    "  500\n"
                                    "    opacity: 0.1\n"
                                    "creatures\n"
                                    "  1\n"
                                    "    full-ground: true\n"
                                    "effects\n"
                                    "  0\n"
                                    "    opacity: 0.2\n",
                                    loaded);
    EXPECT_TRUE(loaded);
    // The unknown id is reported by the look-up and skipped; the load goes on.
    EXPECT_EQ(logged, "ERROR: invalid thing type client id 500 in category 0\n");
    EXPECT_EQ(type(100).getOpacity(), 0.5f);
    // The quotes are removed and the space inside the name is kept.
    EXPECT_EQ(type(7).getCustomImage(), "lamps/lamp 1.png");
    // The reader's sense of the flag: false sets it, true clears it.
    EXPECT_TRUE(type(7).isFullGround());
    EXPECT_FALSE(type(1, ThingCategory::Creature).isFullGround());
    // An item the file does not name keeps its defaults.
    EXPECT_EQ(type(99).getOpacity(), 1.0f);
    EXPECT_EQ(type(99).getCustomImage(), "");
    // The effects list holds only the null type, which every empty slot shares: left alone.
    EXPECT_EQ(g_things.getNullThingType()->getOpacity(), 1.0f);
}

TEST_F(ThingTypeOverrides, FailuresStopTheLoadAndKeepWhatEarlierNodesChanged)
{
    const std::string prefix = "ERROR: Failed to read dat qmml '/things/overrides.qmml': ";
    struct Case
    {
        const char* name;
        std::string text;
        std::string error;
    };
    // Each text first sets item 100 and then meets a bad node. The first two also have an override
    // of item 3 at or after that point, which must not be applied. "12a" is refused as a whole,
    // not read as 12, and 65536 is one more than 16 bits hold, so it must not wrap to item 0. The
    // name of the string type differs between standard libraries and is therefore asked for at run
    // time.
    const Case cases[] = {
        {"singular category", "items\n  100\n    opacity: 0.5\nitem\n  3\n    opacity: 0.25\n",
         "QMML error in '/things/overrides.qmml:4': not a valid thing category"},
        {"id with a letter", "items\n  100\n    opacity: 0.5\n  12a\n    opacity: 0.25\n  3\n    opacity: 0.25\n",
         "failed to cast value of type '" + stdext::demangle_type<std::string>() + "' to type 'unsigned short'"},
        {"id beyond 16 bits", "items\n  100\n    opacity: 0.5\n  65536\n    opacity: 0.25\n",
         "failed to cast value of type '" + stdext::demangle_type<std::string>() + "' to type 'unsigned short'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share these records, and the one before left item 100 at 0.5.
        type(100).setOpacity(1.0f);
        type(3).setOpacity(1.0f);
        // Starts as true so that the false checked below has to come from the load.
        bool loaded = true;
        EXPECT_EQ(load(c.text, loaded), prefix + c.error + "'\n");
        EXPECT_FALSE(loaded);
        EXPECT_EQ(type(100).getOpacity(), 0.5f);
        EXPECT_EQ(type(3).getOpacity(), 1.0f);
    }

    LogCapture log;
    EXPECT_FALSE(g_things.loadQmml("/things/none"));
    // rfind with position 0 tests whether the line starts with this text; what follows it is not
    // compared.
    EXPECT_EQ(log.take().rfind("ERROR: Failed to read dat qmml '/things/none.qmml': unable to open file", 0), 0u);
}

// An image is kept as written, an absolute path or not, and read through the resource search path:
// the image at "/images/x.png" of the search path is found, and a name that climbs out of it finds
// nothing there.
TEST_F(ThingTypeOverrides, ImagesAreKeptAsWrittenAndReadThroughTheSearchPath)
{
    m_dir.write("images/x.png", sprfixtures::png(2, 1, {0, 0, 255, 255}));
    // The backslash case is escaped twice: the C++ literal puts two backslashes into the file, and
    // the reader turns them into one.
    const struct
    {
        const char* written;
        const char* value;
    } cases[] = {{"/images/x.png", "/images/x.png"},
                 {"lamps/lamp 1.png", "lamps/lamp 1.png"},
                 {"../outside.png", "../outside.png"},
                 {"a\\\\b.png", "a\\b.png"},
                 {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A value to be overwritten, so that the case with the empty name shows that it really
        // replaces the old one.
        type(7).setCustomImage("before");
        bool loaded = false;
        EXPECT_EQ(load("items\n  7\n    image: \"" + std::string(c.written) + "\"\n    opacity: 0.75\n", loaded), "");
        EXPECT_TRUE(loaded);
        EXPECT_EQ(type(7).getCustomImage(), c.value);
        EXPECT_EQ(type(7).getOpacity(), 0.75f);
    }

    const ImagePtr image = Image::load("/images/x.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getSize(), Size(2, 1));
    // A second directory next to the fixture's one, holding a real image outside the search path.
    const testing_support::TempDir beside;
    // The climbing name goes up one level and down into the other directory, so it points at the
    // image only if both share a parent. Otherwise the failed load below would prove nothing.
    ASSERT_EQ(beside.path().parent_path(), m_dir.path().parent_path());
    beside.write("x.png", sprfixtures::png(1, 1, {0, 0, 255, 255}));
    const std::string climbing = "/../" + beside.path().filename().string() + "/x.png";
    LogCapture log;
    // The file exists and is a readable image, so the failure comes from the name and not from a
    // missing file.
    EXPECT_FALSE(Image::load(climbing));
    EXPECT_NE(log.take().find("unable to load image '" + climbing + "'"), std::string::npos);
}

} // namespace
