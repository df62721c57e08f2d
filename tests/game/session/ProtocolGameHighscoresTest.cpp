// The highscores page through the dispatch of a logged-in protocol at 1310, each packet closed by
// the sentinel: the refusal byte, the first list's leading entry, pages without rows, wide values,
// and pages cut short.
#include "tests/game/session/ProtocolGameMessageFixture.h"

#include <cstdint>
#include <string>
#include <vector>

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;

class ProtocolGameHighscores : public ProtocolGameMessageFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        // Integers in full, whatever their size.
        ASSERT_EQ(run(R"(
local describe = __describe
__describe = function(value)
  if type(value) == 'number' and value == math.floor(value) then return string.format('%d', value) end
  return describe(value)
end
)",
                      0),
                  0);
        watch({"onProcessHighscores"});
        useVersion(1310);
        features({});
    }

    struct Row
    {
        uint32_t rank = 0;
        std::string name;
        std::string title;
        uint8_t vocation = 0;
        std::string world;
        uint16_t level = 0;
        uint8_t flag = 0;
        uint64_t points = 0;
    };

    // A page with the first list's count and entries (the leading one included), one second-list
    // entry and the rows.
    static MsgBuilder page(uint8_t firstCount, const std::vector<std::pair<uint32_t, std::string>>& first,
                           const std::vector<Row>& rows)
    {
        MsgBuilder b;
        b.u8(0xB1).u8(0).u8(0xEE).string("All Worlds").string("Experience").u8(7).u8(8);
        b.u8(firstCount);
        for (const auto& [id, name] : first)
            b.u32(id).string(name);
        b.u32(0xDDDDDDDD);
        b.u8(1).u8(5).string("Vocation A");
        b.u8(0xEE).u16(2).u16(65535);
        b.u8(static_cast<uint8_t>(rows.size()));
        for (const Row& row : rows)
            b.u32(row.rank).string(row.name).string(row.title).u8(row.vocation).string(row.world).u16(row.level)
                .u8(row.flag).u64(row.points);
        b.u8(1).u8(2).u8(3).u32(4000000000u);
        return b;
    }

    static std::string event(const std::string& first, const std::string& rows)
    {
        return "onProcessHighscores(All Worlds, Experience, 7, 8, " + first + ", {{5, Vocation A}}, 2, 65535, " + rows +
               ", 4000000000)";
    }
};

// Any status but 0 is the whole message: one byte, no event.
TEST_F(ProtocolGameHighscores, ARefusalTakesOneByte)
{
    for (const uint8_t status : {1, 255}) {
        SCOPED_TRACE(static_cast<int>(status));
        ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB1).u8(status), 0xB1));
        EXPECT_EQ(events(), Lines{});
    }
}

// The first list's leading entry is read whatever the count and never listed: counts 0 and 1 take
// one entry and list none, 3 takes three and lists the last two.
TEST_F(ProtocolGameHighscores, FirstListSkipsItsLeadingEntry)
{
    struct Case
    {
        uint8_t count;
        std::vector<std::pair<uint32_t, std::string>> entries;
        std::string listed;
    };
    const std::vector<Case> cases = {
        {0, {{1, "lead"}}, "{}"},
        {1, {{1, "lead"}}, "{}"},
        {3, {{1, "lead"}, {4294967295u, "World A"}, {0, ""}}, "{{4294967295, World A}, {0, }}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.count));
        ASSERT_TRUE(dispatchExact(page(c.count, c.entries, {}), 0xB1));
        EXPECT_EQ(events(), Lines{event(c.listed, "{}")});
    }
}

// Rows keep their eight fields in message order; a page without rows still reads the trailer; the
// row's u64 reaches the scripts as the nearest double, above 2^53 too.
TEST_F(ProtocolGameHighscores, RowsInMessageOrder)
{
    ASSERT_TRUE(dispatchExact(page(1, {{1, "lead"}}, {}), 0xB1));
    EXPECT_EQ(events(), Lines{event("{}", "{}")});

    const std::vector<Row> rows = {{1, "Ann", "the Brave", 4, "World A", 800, 1, 9007199254740993ull},
                                   {4294967295u, "", "", 0, "", 0, 0, 0}};
    ASSERT_TRUE(dispatchExact(page(1, {{1, "lead"}}, rows), 0xB1));
    EXPECT_EQ(events(), Lines{event("{}", "{{1, Ann, the Brave, 4, World A, 800, 1, 9007199254740992}, "
                                          "{4294967295, , , 0, , 0, 0, 0}}")});
}

// A page cut at any length fails with the read error and raises nothing.
TEST_F(ProtocolGameHighscores, TruncatedPageRaisesNothing)
{
    const gameserver::Bytes whole =
        page(2, {{1, "lead"}, {2, "World A"}}, {{1, "Ann", "t", 4, "w", 800, 1, 5}}).build();
    for (size_t length = 1; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const Lines lines = dispatch(gameserver::Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(isEofFailure(lines.back())) << lines.back();
        EXPECT_EQ(events(), Lines{});
    }
}
