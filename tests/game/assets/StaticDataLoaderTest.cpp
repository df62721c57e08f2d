/*
 * Checks the loading of race data into the global g_things and the look-ups that read it back.
 * Protobuf text is turned into bytes by a protoc process run in the fixture's temporary directory,
 * stored with a JSON index under /cat/, and loaded from there. The tests then compare the logged
 * text, the answer of the load and the races found by id or by name. As g_things outlives a single
 * test, the fixture sets it up and terminates it around each one.
 */
#include "game/assets/ThingTypeManager.h"

#include "tests/game/assets/CatalogueFixture.h"
#include "tests/support/SpawnedProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The static data files are encoded from protobuf text format by protoc itself.
std::string encode(const testing_support::TempDir& dir, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the shell opens it.
    std::ofstream(dir / "input.txt", std::ios::binary) << text;
    // The single quotes keep paths with spaces in one piece. The redirections use bare file names,
    // so the shell has to run inside the temporary directory.
    const std::string command = std::string("'") + QUILLMAR_PROTOC + "' --encode=quillmar.protobuf.staticdata.Staticdata -I '" +
                                QUILLMAR_SCHEMA_DIR + "' staticdata.proto < input.txt > encoded.bin";
    testing_support::SpawnedProcess protoc("/bin/sh", {"-c", command}, dir.path());
    // The exit has to be awaited before encoded.bin is opened, or the read could find it missing
    // or half written.
    const auto status = protoc.waitForExit();
    // An ASSERT cannot be used in a function that returns a value, so a failing protoc is recorded
    // with its output and the function goes on.
    EXPECT_EQ(status, 0) << protoc.output();
    std::ifstream in(dir / "encoded.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Joins the names with commas in the order given and puts a star after a boss, so that one
// comparison covers order, names and boss marks. A boss without a name shows as a lone "*".
std::string names(const std::vector<RaceType>& races)
{
    std::string out;
    for (const RaceType& race : races)
        out += (out.empty() ? "" : ",") + race.name + (race.boss ? "*" : "");
    return out;
}

// Race 1 has a colour beyond 8 bits, race 2 has both an item and a creature type, race 3 has no
// outfit, and id 7 is used by a monster and a boss. The houses and quests must not turn up among
// the races.
const char* const Creatures = R"(
    monsters { raceId: 1 name: "Abc" outfit { looktype: 130 lookaddons: 3 colors { head: 0 body: 94 legs: 300 feet: 5 } } }
    monsters { raceId: 2 name: "XAb" outfit { lookitem: 500 looktype: 35 lookaddons: 2 colors { body: 7 } } }
    monsters { raceId: 3 name: "abc" }
    monsters { raceId: 7 name: "Twin" outfit { looktype: 9 } }
    bosses { raceId: 7 name: "Twin Boss" }
    bosses { raceId: 8 name: "" }
    houses { id: 1 name: "villa" position { x: 1 y: 2 z: 7 } isShop: true }
    quests { id: 3 name: "quest" }
)";

class StaticDataLoader : public CatalogueFixture
{
protected:
    void SetUp() override
    {
        CatalogueFixture::SetUp();
        g_things.init();
    }
    void TearDown() override
    {
        // The base fixture goes last, in the reverse order of SetUp, so its files are still there
        // while g_things is terminated.
        g_things.terminate();
        CatalogueFixture::TearDown();
    }

    // Writes the index and the file it names under /cat/ and loads them; answers what was logged.
    std::string load(const std::string& index, const std::string& file, bool& loaded)
    {
        m_dir.write("cat/catalog-content.json", index);
        m_dir.write("cat/static.dat", file);
        // The capture starts after both files are written, so the answer holds just what the load
        // logs.
        LogCapture log;
        loaded = g_things.loadStaticData("/cat/");
        return log.take();
    }
    std::string loadText(const std::string& text, bool& loaded)
    {
        return load(Index, encode(m_dir, text), loaded);
    }

    // The appearances entry names a file that load does not write; the loader has to pass over it
    // without a log line.
    static constexpr const char* Index = R"([{"type": "appearances", "file": "a.dat"}, {"type": "staticdata", "file": "static.dat"}])";
};

// An unknown id is answered with an empty race of id 0, not with an exception, so callers can tell
// it by its raceId.
TEST_F(StaticDataLoader, BeforeAnyLoadThereAreNoRaces)
{
    const RaceType& race = g_things.getRaceData(1);
    EXPECT_EQ(race.raceId, 0u);
    EXPECT_EQ(race.name, "");
    EXPECT_FALSE(race.boss);
    EXPECT_TRUE(g_things.getRacesByName("").empty());
}

TEST_F(StaticDataLoader, MonstersThenBossesWithTheirLooks)
{
    // In the two bytes appended below, 0x48 is the tag: 9 * 8 for the field number plus 0 for a
    // varint. 0x01 is its value.
    bool loaded = false;
    // A field the schema does not declare (number 9, varint 1) is skipped.
    EXPECT_EQ(load(Index, encode(m_dir, Creatures) + "\x48\x01", loaded), "");
    ASSERT_TRUE(loaded);
    // An empty search text matches every name, also the empty one of boss 8, which is the final
    // "*".
    EXPECT_EQ(names(g_things.getRacesByName("")), "Abc,XAb,abc,Twin,Twin Boss*,*");

    // The monster comes first among two races of one id.
    EXPECT_EQ(g_things.getRaceData(7).name, "Twin");
    EXPECT_FALSE(g_things.getRaceData(7).boss);
    EXPECT_TRUE(g_things.getRaceData(8).boss);
    EXPECT_EQ(g_things.getRaceData(99).name, "");

    // The search finds the text anywhere in a name and minds the case: "Ab" is in "Abc" and "XAb"
    // but not in "abc".
    EXPECT_EQ(names(g_things.getRacesByName("Ab")), "Abc,XAb");
    EXPECT_EQ(names(g_things.getRacesByName("Twin")), "Twin,Twin Boss*");
    EXPECT_EQ(names(g_things.getRacesByName("nothing")), "");

    // A creature look: type, addons and the colours that are not 0 (300 taken as 8 bits).
    const Outfit& creature = g_things.getRaceData(1).outfit;
    EXPECT_EQ(creature.getType(), 130);
    EXPECT_EQ(creature.getAuxType(), 0);
    EXPECT_EQ(creature.getAddons(), 3);
    EXPECT_EQ(creature.getCategory(), ThingCategory::Invalid);
    EXPECT_EQ(creature.getHead(), 0);
    // A head colour of 0 counts as not given, so the colour stays white instead of being looked
    // up.
    EXPECT_EQ(creature.getHeadColor(), Color::white);
    EXPECT_EQ(creature.getBody(), 94);
    EXPECT_EQ(creature.getBodyColor(), Outfit::getColor(94));
    // 300 is cut to its low 8 bits: 300 - 256 = 44.
    EXPECT_EQ(creature.getLegs(), 44);
    EXPECT_EQ(creature.getLegsColor(), Outfit::getColor(44));
    EXPECT_EQ(creature.getFeet(), 5);

    // An item look takes the item alone.
    const Outfit& item = g_things.getRaceData(2).outfit;
    // Race 2 also gives looktype 35, addons 2 and body 7. The item wins and those three are
    // dropped.
    EXPECT_EQ(item.getType(), 0);
    EXPECT_EQ(item.getAuxType(), 500);
    EXPECT_EQ(item.getAddons(), 0);
    EXPECT_EQ(item.getBody(), 0);
    EXPECT_EQ(item.getBodyColor(), Color::white);

    EXPECT_EQ(g_things.getRaceData(3).outfit.getType(), 0);
}

TEST_F(StaticDataLoader, LoadingAgainReplacesTheRaces)
{
    bool loaded = false;
    EXPECT_EQ(loadText(Creatures, loaded), "");
    // The second file has bosses alone, so a monster left over from the first load would show in
    // the list.
    EXPECT_EQ(loadText(R"(bosses { raceId: 20 name: "Only" } bosses { raceId: 21 name: "Bosses" })", loaded), "");
    EXPECT_TRUE(loaded);
    EXPECT_EQ(names(g_things.getRacesByName("")), "Only*,Bosses*");
    EXPECT_EQ(g_things.getRaceData(1).raceId, 0u);

    // Zero bytes are a valid protobuf message without fields, so this load succeeds and leaves no
    // races.
    EXPECT_EQ(load(Index, "", loaded), "");
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(g_things.getRacesByName("").empty());
}

// The last staticdata entry names the file; one that is not a plain name inside the catalogue fails.
TEST_F(StaticDataLoader, TheIndexNamesTheFile)
{
    const std::string file = encode(m_dir, Creatures);
    bool loaded = false;
    // The index may be an object as well as an array. The first entry names a file that was not
    // written, so the load works just because the last one counts.
    EXPECT_EQ(load(R"({"x": {"type": "staticdata", "file": "absent.dat"}, "y": {"type": "staticdata", "file": "static.dat"}})",
                   file, loaded),
              "");
    EXPECT_TRUE(loaded);
    ASSERT_EQ(g_things.getRacesByName("").size(), 6u);

    struct Case
    {
        const char* name;
        std::string index;
        std::string file;
        std::string error;
    };
    // The first five cases come with good data, so the index alone makes them fail. Without a
    // staticdata entry no name is added to the path, and the directory itself is reported. In the
    // last case each 0xFF byte announces a further one, so the data ends inside a number.
    const Case cases[] = {
        {"unsafe name", R"([{"type": "staticdata", "file": "../static.dat"}])", file,
         "unsafe file name '../static.dat' in the catalogue index"},
        {"absolute name", R"([{"type": "staticdata", "file": "/cat/static.dat"}])", file,
         "unsafe file name '/cat/static.dat' in the catalogue index"},
        {"no staticdata entry", R"([{"type": "appearances", "file": "a.dat"}])", file, "unable to read file '/cat/': not a file"},
        {"numeric name", R"([{"type": "staticdata", "file": 4}])", file,
         "[json.exception.type_error.302] type must be string, but is number"},
        {"syntax", "[{", file,
         "[json.exception.parse_error.101] parse error at line 1, column 3: syntax error while parsing object key - "
         "unexpected end of input; expected string literal"},
        {"parse", Index, "\xFF\xFF\xFF", "Couldn't parse staticdata lib."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On the first round loaded is still true from the good load above, so the check below
        // shows that a failure resets it.
        EXPECT_EQ(load(c.index, c.file, loaded), "ERROR: Failed to load '/cat/' (StaticData): " + c.error + "\n");
        EXPECT_FALSE(loaded);
        // The races of the last good load stay.
        EXPECT_EQ(g_things.getRacesByName("").size(), 6u);
    }
}

} // namespace
