// The talk and text messages through the dispatch of a logged-in protocol: the field each mode
// carries, the arguments of "onTalk" and "onTextMessage", the value texts put on the real map before
// the event, and the refusals of modes that carry nothing known.
#include "engine/core/EventDispatcher.h"
#include "engine/script/LuaBinder.h"
#include "game/session/MessageModes.h"
#include "game/world/AnimatedText.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"

#include <cstdint>
#include <functional>
#include <set>

namespace {

using gameserver::MsgBuilder;
using Lines = std::vector<std::string>;
using Mode = Qmr::MessageMode;

// What a talk message carries after its mode byte.
enum class Field
{
    Position,
    Channel,
    Nothing,
    FourBytes,
    Refused
};

class ProtocolGameTalk : public ProtocolGameMessageFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        watch({"onTextMessage"});
        // Positions as "x,y,z"; the texts the map holds when the text event runs, in m_mapTexts.
        g_lua.bindGlobalFunction("__placedTexts", [this] { return takeMapTexts(); });
        ASSERT_EQ(run(R"(
g_game.onTalk = function(name, level, mode, text, channel, pos)
  __scriptSpy.record('onTalk', name, level, mode, text, channel,
                     pos and (pos.x .. ',' .. pos.y .. ',' .. pos.z) or 'nil')
end
local watched = g_game.onTextMessage
g_game.onTextMessage = function(mode, text) watched(mode, text, __placedTexts()) end
)",
                      0),
                  0);
    }

    // The texts placed on the map so far as "text colour x,y,z", taken off the map.
    std::string takeMapTexts()
    {
        g_textDispatcher.poll();
        std::string placed;
        const std::vector<AnimatedTextPtr> texts(g_map.getAnimatedTexts().begin(), g_map.getAnimatedTexts().end());
        for (const AnimatedTextPtr& text : texts) {
            const Position& p = text->getPosition();
            placed += fmt::format("{}{} {:08x} {},{},{}", placed.empty() ? "" : "; ", text->getText(),
                                  text->getColor().rgba(), p.x, p.y, p.z);
            g_map.removeAnimatedText(text);
        }
        return placed.empty() ? "none" : placed;
    }

    // The band of the protocol version, its event taken.
    void protocolVersion(uint16_t version)
    {
        g_game.setProtocolVersion(version);
        m_spy->take();
    }

    static std::string colour(int byte) { return fmt::format("{:08x}", Color::from8bit(byte).rgba()); }

    // A talk message from "ann" (level 0, no statement id) in the server byte, with its field.
    static MsgBuilder talk(uint8_t byte, Field field)
    {
        MsgBuilder b;
        b.u8(0xAA).string("ann").u8(byte);
        if (field == Field::Position)
            b.position(100, 200, 7);
        else if (field == Field::Channel)
            b.u16(9);
        else if (field == Field::FourBytes)
            b.u32(0xFFFFFFFF);
        return b.string("hi");
    }

    // The failure line of a refused mode.
    static std::string refusal(std::string_view reader, int byte)
    {
        return fmt::format("): ProtocolGame::{}: unknown message mode {}", reader, byte);
    }
};

// Every client mode of the newest band and of 840-860 (which holds 43 to 49): the bytes taken
// after the mode and the arguments of "onTalk".
TEST_F(ProtocolGameTalk, EachModeTakesItsField)
{
    const std::vector<std::pair<std::vector<int>, Field>> fields = {
        {{1, 2, 3, 9, 11, 34, 35, 43, 44, 51, 56}, Field::Position},
        {{6, 7, 8, 13}, Field::Channel},
        {{4, 5, 10, 12, 14, 48, 49}, Field::Nothing},
        {{47}, Field::FourBytes},
    };
    const auto fieldOf = [&fields](int mode) {
        for (const auto& [modes, field] : fields)
            if (std::find(modes.begin(), modes.end(), mode) != modes.end())
                return field;
        return Field::Refused;
    };
    std::set<int> accepted;
    std::set<int> refused;
    for (const uint16_t version : {1098, 860}) {
        protocolVersion(version);
        for (int mode = 0; mode <= Proto::LastMessageMode; ++mode) {
            const uint8_t byte = Proto::translateMessageModeToServer(static_cast<Mode>(mode));
            // Shared bytes arrive as the lower mode; each mode is taken in a band where it has its own.
            if (byte == 255 || Proto::translateMessageModeFromServer(byte) != static_cast<Mode>(mode))
                continue;
            SCOPED_TRACE(fmt::format("protocol {} mode {} byte {}", version, mode, byte));
            const Field field = fieldOf(mode);
            if (field == Field::Refused) {
                const Lines log = dispatch(talk(byte, Field::Nothing).withSentinel());
                ASSERT_FALSE(log.empty());
                EXPECT_TRUE(log.front().ends_with(refusal("parseTalk", byte))) << log.front();
                EXPECT_EQ(events(), Lines{});
                refused.insert(mode);
                continue;
            }
            ASSERT_TRUE(dispatchExact(talk(byte, field), 0xAA));
            const std::string channel = field == Field::Channel ? "9" : "0";
            const std::string position = field == Field::Position ? "100,200,7" : "nil";
            EXPECT_EQ(events(), Lines{fmt::format("onTalk(ann, 0, {}, hi, {}, {})", mode, channel, position)});
            accepted.insert(mode);
        }
    }
    // Every mode of the table met in a band of its own, and all the others refused.
    std::set<int> listed;
    for (const auto& [modes, field] : fields)
        listed.insert(modes.begin(), modes.end());
    EXPECT_EQ(accepted, listed);
    EXPECT_EQ(refused.size(), 57 - listed.size());
}

// The refused modes name the received byte, not the translated mode: PrivateTo15, None, and bytes
// without a mode.
TEST_F(ProtocolGameTalk, RefusedModesNameTheReceivedByte)
{
    for (const int byte : {16, 0, 45, 200}) {
        SCOPED_TRACE(byte);
        const Lines log = dispatch(talk(static_cast<uint8_t>(byte), Field::Nothing).withSentinel());
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.front().ends_with(refusal("parseTalk", byte))) << log.front();
        EXPECT_EQ(events(), Lines{});
    }
    // 45 has no mode in the newest band either way in a text message.
    const Lines log = dispatch(MsgBuilder().u8(0xB4).u8(45).string("x").withSentinel());
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.front().ends_with(refusal("parseTextMessage", 45))) << log.front();
    EXPECT_EQ(events(), Lines{});
}

// The statement id under TalkStatementId, the byte after the name from 1281 for a non-zero id, the
// level under TalkSpeakerLevel, and names formatted under CapitalizeCreatureNames.
TEST_F(ProtocolGameTalk, StatementIdAndSpeakerLevel)
{
    struct Case
    {
        uint16_t version;
        std::vector<Feature> features;
        uint32_t statementId;
        bool extraByte;
    };
    const std::vector<Case> cases = {
        {1281, {Feature::TalkStatementId}, 0, false},
        {1281, {Feature::TalkStatementId}, 77, true},
        {1280, {Feature::TalkStatementId}, 77, false},
        {1281, {Feature::TalkStatementId, Feature::TalkSpeakerLevel, Feature::CapitalizeCreatureNames}, 5, true},
        {1281, {Feature::TalkSpeakerLevel}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} id {}", c.version, c.statementId));
        useVersion(c.version);
        features(c.features);
        MsgBuilder b;
        b.u8(0xAA);
        if (g_game.getFeature(Feature::TalkStatementId))
            b.u32(c.statementId);
        b.string("ann lee");
        if (c.extraByte)
            b.u8(0xEE);
        const bool level = g_game.getFeature(Feature::TalkSpeakerLevel);
        if (level)
            b.u16(312);
        b.u8(7).u16(3).string("hello");
        ASSERT_TRUE(dispatchExact(b, 0xAA));
        const std::string name = g_game.getFeature(Feature::CapitalizeCreatureNames) ? "Ann Lee" : "ann lee";
        EXPECT_EQ(events(), Lines{fmt::format("onTalk({}, {}, 7, hello, 3, nil)", name, level ? 312 : 0)});
    }
}

// A message shorter than its fields fails with the reader's eof and raises nothing.
TEST_F(ProtocolGameTalk, TruncatedMessagesRaiseNothing)
{
    const std::vector<gameserver::Bytes> cuts = {
        MsgBuilder().u8(0xAA).string("ann").u8(1).u16(100).build(),
        MsgBuilder().u8(0xAA).string("ann").u8(7).u16(9).u16(50).build(),
        MsgBuilder().u8(0xB4).u8(23).position(1, 2, 7).u32(15).build(),
        MsgBuilder().u8(0xB4).u8(24).position(1, 2, 7).u32(15).u8(1).u32(9).u8(2).u16(10).build(),
    };
    for (const auto& bytes : cuts) {
        const Lines log = dispatch(bytes);
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(isEofFailure(log.front())) << log.front();
        EXPECT_EQ(events(), Lines{});
        EXPECT_EQ(takeMapTexts(), "none");
    }
}

// The text message's fields by mode (newest band): the channel id dropped, the values shown on the
// map before the event (a two-value message shows only values that are not 0, a one-value message
// also 0), nothing for the plain notices.
TEST_F(ProtocolGameTalk, TextMessagesShowTheirValuesFirst)
{
    struct Case
    {
        std::string name;
        MsgBuilder message;
        std::string event;
    };
    const std::vector<Case> cases = {
        {"ChannelText6 takes two bytes", MsgBuilder().u8(0xB4).u8(6).u16(0x4444).string("joined"),
         "onTextMessage(6, joined, none)"},
        {"ChannelText33", MsgBuilder().u8(0xB4).u8(35).u16(1).string("c"), "onTextMessage(33, c, none)"},
        {"values 0 and 15",
         MsgBuilder().u8(0xB4).u8(23).position(100, 200, 7).u32(0).u8(5).u32(15).u8(180).string("hit"),
         fmt::format("onTextMessage(21, hit, 15 {} 100,200,7)", colour(180))},
        {"both values 0", MsgBuilder().u8(0xB4).u8(24).position(1, 2, 3).u32(0).u8(5).u32(0).u8(6).string(""),
         "onTextMessage(22, , none)"},
        {"two values", MsgBuilder().u8(0xB4).u8(27).position(1, 2, 3).u32(7).u8(5).u32(4000000000u).u8(216).string("x"),
         fmt::format("onTextMessage(25, x, 7 {} 1,2,3; 4000000000 {} 1,2,3)", colour(5), colour(216))},
        {"one value 0", MsgBuilder().u8(0xB4).u8(25).position(5, 6, 7).u32(0).u8(30).string("heal"),
         fmt::format("onTextMessage(23, heal, 0 {} 5,6,7)", colour(30))},
        {"OneValueText41", MsgBuilder().u8(0xB4).u8(43).position(5, 6, 7).u32(12).u8(0).string(""),
         fmt::format("onTextMessage(41, , 12 {} 5,6,7)", colour(0))},
        {"experience u32", MsgBuilder().u8(0xB4).u8(26).position(8, 9, 10).u32(4294967295u).u8(215).string("exp"),
         fmt::format("onTextMessage(24, exp, 4294967295 {} 8,9,10)", colour(215))},
        {"plain notice", MsgBuilder().u8(0xB4).u8(17).string("welcome"), "onTextMessage(16, welcome, none)"},
        {"Text55", MsgBuilder().u8(0xB4).u8(51).string("z"), "onTextMessage(55, z, none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dispatchExact(c.message, 0xB4));
        EXPECT_EQ(events(), Lines{c.event});
        EXPECT_EQ(takeMapTexts(), "none");
    }

    // A value message with an empty text: the next message begins right after it.
    const auto two =
        MsgBuilder().u8(0xB4).u8(25).position(5, 6, 7).u32(3).u8(1).string("").u8(0xB4).u8(17).string("next");
    ASSERT_TRUE(dispatchExact(two, 0xB4));
    EXPECT_EQ(events(),
              (Lines{fmt::format("onTextMessage(23, , 3 {} 5,6,7)", colour(1)), "onTextMessage(16, next, none)"}));
}

// The experience value is a u32 below client version 1332 and a u64 from it, shown in full.
TEST_F(ProtocolGameTalk, ExperienceWidensAt1332)
{
    useVersion(1331);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB4).u8(29).position(1, 1, 7).u32(123456).u8(215).string("e"), 0xB4));
    EXPECT_EQ(events(), Lines{fmt::format("onTextMessage(27, e, 123456 {} 1,1,7)", colour(215))});

    useVersion(1332);
    const uint64_t big = (uint64_t{1} << 32) + 5;
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB4).u8(29).position(1, 1, 7).u64(big).u8(215).string("e"), 0xB4));
    EXPECT_EQ(events(), Lines{fmt::format("onTextMessage(27, e, 4294967301 {} 1,1,7)", colour(215))});
}

// The band of the protocol version decides: at 860 byte 8 is ChannelText6 (two bytes), at 1098 it
// is Channel8, a plain notice.
TEST_F(ProtocolGameTalk, TheBandDecidesTheTextMode)
{
    protocolVersion(860);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB4).u8(8).u16(3).string("in"), 0xB4));
    EXPECT_EQ(events(), Lines{"onTextMessage(6, in, none)"});
    protocolVersion(1098);
    ASSERT_TRUE(dispatchExact(MsgBuilder().u8(0xB4).u8(8).string("in"), 0xB4));
    EXPECT_EQ(events(), Lines{"onTextMessage(8, in, none)"});
    // Without a protocol version nothing translates.
    protocolVersion(0);
    const Lines log = dispatch(MsgBuilder().u8(0xB4).u8(1).string("x").withSentinel());
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.front().ends_with(refusal("parseTextMessage", 1))) << log.front();
}

} // namespace
