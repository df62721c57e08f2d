// The message-mode translation: every band of protocol versions against the table of modes and
// server bytes, both directions, the shared bytes, and the rebuild the game session makes on each
// change of its protocol version.
#include "game/session/MessageModes.h"

#include "engine/script/LuaBinder.h"
#include "game/session/ProtocolGame.h"
#include "tests/game/session/GameFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Mode = Qmr::MessageMode;

// Per client mode: its value, its name and its server byte in the bands 1055 and above, 1041-1054,
// 1036-1040, 900-1035, 861-899, 840-860 and 740-839; "-" where the band has none.
// clang-format off
const std::vector<std::string> ModeTable = {
    "0  None                0  0  0  0  0  0  0",
    "1  Say                 1  1  1  1  1  1  1",
    "2  Whisper             2  2  2  2  2  2  2",
    "3  Yell                3  3  3  3  3  3  3",
    "4  PrivateFrom         4  4  4  4  6  6  4",
    "5  PrivateTo           5  5  5  5  6  6  4",
    "6  ChannelText6        6  6  6  6  8  8  -",
    "7  Channel7            7  7  7  7  7  7  5",
    "8  Channel8            8  8  8  8 12 15 12",
    "9  OrangeSpeech9       9  9  9  9  -  -  -",
    "10 NpcSpeech10        11 11 10 10  5  -  -",
    "11 PositionedSpeech11 12 12 12 11  4  4  -",
    "12 PlainSpeech12      13 13 13 12  9 12  9",
    "13 Channel13          14 14 14 13 10 13 10",
    "14 PrivateFrom14      15 15 15 14 11 14 11",
    "15 PrivateTo15        16 16 16 15 11 14 11",
    "16 Text16             17 17 17 16 17 23 20",
    "17 Text17             18 18 18 17 15 21 18",
    "18 Text18             19 19 19 18 16 22 19",
    "19 Text19             21 20 20 19 20 26 23",
    "20 Text20             22 21 21 20 19 25 22",
    "21 TwoValueText21     23 22 22 21  -  -  -",
    "22 TwoValueText22     24 23 23 22  -  -  -",
    "23 OneValueText23     25 24 24 23  -  -  -",
    "24 ExperienceText24   26 25 25 24  -  -  -",
    "25 TwoValueText25     27 26 26 25  -  -  -",
    "26 OneValueText26     28 27 27 26  -  -  -",
    "27 ExperienceText27   29 28 28 27  -  -  -",
    "28 Text28             30 29 29 28 18 24 21",
    "29 Text29             31 30 30 29  -  -  -",
    "30 Text30             32 31 31 30  -  -  -",
    "31 ChannelText31      33 32 32 31  -  -  -",
    "32 ChannelText32      34 33 33 32  -  -  -",
    "33 ChannelText33      35 34 34 33  -  -  -",
    "34 OrangeSpeech34     36 35 35 34  -  -  -",
    "35 OrangeSpeech35     37 36 36 35  -  -  -",
    "36 Text36             38 37 37 36  -  -  -",
    "37 Text37             39 38 38 37  -  -  -",
    "38 Text38             40 49 39 38  -  -  -",
    "39 Text39             41 40 40 39  -  -  -",
    "40 Text40             42 41 41 40  -  -  -",
    "41 OneValueText41     43  - 42 41  -  -  -",
    "42 Text42             44  - 43 42  -  -  -",
    "43 OrangeSpeech43      -  -  -  - 14 20 17",
    "44 OrangeSpeech44      -  -  -  - 13 19 16",
    "45 Text45              -  -  -  - 22 18 25",
    "46 Text46              -  -  -  - 21 27 24",
    "47 PlainSpeech47       -  -  -  -  -  9  6",
    "48 PrivateTo48         -  -  -  -  - 10  7",
    "49 PlainSpeech49       -  -  -  -  - 11  8",
    "50 Text50             20  -  -  -  -  -  -",
    "51 NpcSpeech51        10 10  -  -  -  5  -",
    "52 Text52             48  -  -  -  -  -  -",
    "53 Text53             49  -  -  -  -  -  -",
    "54 Text54             50  -  -  -  -  -  -",
    "55 Text55             51  -  -  -  -  -  -",
    "56 PositionedSpeech56 52  -  -  -  -  -  -",
};
// clang-format on

struct Band
{
    // Both ends are inclusive, so `first` and `last` are themselves versions of the band and can
    // be handed straight to buildMessageModesMap.
    int first;
    int last;
};
// The order must match the byte columns of ModeTable, because Bands[i] and column(i) are paired by
// index alone. The ranges join without a gap from 740 up to 65535.
constexpr std::array<Band, 7> Bands = {
    {{1055, 65535}, {1041, 1054}, {1036, 1040}, {900, 1035}, {861, 899}, {840, 860}, {740, 839}}};

// The server byte of each mode in the band (column), none where the table shows "-".
std::vector<std::optional<int>> column(size_t band)
{
    // Indexed by mode value; an empty optional stands for "-", which keeps "no byte" apart from
    // byte 0, the real byte of mode None.
    std::vector<std::optional<int>> bytes;
    for (const std::string& row : ModeTable) {
        // Extraction skips runs of whitespace, so the padding that aligns the table has no effect,
        // but a mode name must not contain a space.
        std::istringstream fields(row);
        int value = 0;
        std::string name;
        fields >> value >> name;
        std::string byte;
        // Reads band + 1 fields and keeps the last one. For Text38 and band 1 it reads 40, then
        // 49, and 49 stays in `byte`.
        for (size_t i = 0; i <= band; ++i)
            fields >> byte;
        // A row's position becomes its mode in the result, so a missing, repeated or misplaced row
        // is reported here.
        EXPECT_EQ(value, static_cast<int>(bytes.size())) << row;
        bytes.push_back(byte == "-" ? std::nullopt : std::optional<int>(std::stoi(byte)));
    }
    return bytes;
}

// Builds the map for one version and compares it with a column in both directions. It replaces the
// shared map, which stays built for `version` on return.
void expectBand(int version, const std::vector<std::optional<int>>& bytes)
{
    SCOPED_TRACE(version);
    Proto::buildMessageModesMap(version);
    size_t entries = 0;
    for (size_t mode = 0; mode < bytes.size(); ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Proto::translateMessageModeToServer(static_cast<Mode>(mode)), bytes[mode].value_or(255));
        // The bool adds 1 for a mode that has a byte and 0 for one that has none.
        entries += bytes[mode].has_value();
    }
    // A mode without an entry and one wrongly mapped to 255 look alike above; the size tells them
    // apart. Modes that share a byte still count separately.
    EXPECT_EQ(Proto::messageModesMap.size(), entries);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        // The lowest mode with the byte.
        Mode expected = Mode::Invalid;
        for (size_t mode = 0; mode < bytes.size(); ++mode) {
            // An empty optional never equals a number, so modes without a byte are passed over. In
            // 861-899 byte 6 belongs to modes 4 and 5, and the search stops at 4, PrivateFrom.
            if (bytes[mode] == byte) {
                expected = static_cast<Mode>(mode);
                break;
            }
        }
        EXPECT_EQ(Proto::translateMessageModeFromServer(static_cast<uint8_t>(byte)), expected);
    }
}

// Trying the first and last version of each band exposes a limit that is off by one, since
// neighbouring bands differ in their columns.
TEST(MessageModes, EveryBandAtBothEdgesBothDirections)
{
    // The 57 rows cover modes 0 to 56; the size of `none` below and the first mode of the next
    // test depend on that number.
    ASSERT_EQ(ModeTable.size(), 57u);
    for (size_t band = 0; band < Bands.size(); ++band) {
        const auto bytes = column(band);
        expectBand(Bands[band].first, bytes);
        expectBand(Bands[band].last, bytes);
    }
    // Below 740 the map is empty: nothing translates, everything goes out as 255.
    const std::vector<std::optional<int>> none(57);
    // With 57 empty optionals expectBand also requires a map of size 0. 739 is the version just
    // under the lowest band.
    expectBand(739, none);
    expectBand(0, none);
}

// Modes past the table go out as 255 in every band, the map's entries notwithstanding.
TEST(MessageModes, ModesAbove56AreSentAs255)
{
    for (const Band& band : Bands) {
        Proto::buildMessageModesMap(band.first);
        // 57 is the first value past the table, and 255 is also the byte that stands for no
        // translation.
        for (const int mode : {57, 100, 254, 255})
            EXPECT_EQ(Proto::translateMessageModeToServer(static_cast<Mode>(mode)), 255) << band.first << " " << mode;
    }
    // The map outlives the test, so it is emptied here rather than left with the entries of the
    // 740 band.
    Proto::buildMessageModesMap(0);
}

// Adds nothing to GameFixture but a suite name of its own: GoogleTest does not let TEST and TEST_F
// tests share one, and MessageModes is already used with TEST.
class MessageModesOfTheSession : public GameFixture
{
};

// The session rebuilds the map with each new protocol version, before its event.
TEST_F(MessageModesOfTheSession, TheProtocolVersionPicksTheBand)
{
    g_game.setProtocolVersion(1100);
    EXPECT_EQ(Proto::translateMessageModeFromServer(10), Mode::NpcSpeech51);
    EXPECT_EQ(Proto::translateMessageModeFromServer(11), Mode::NpcSpeech10);
    // The first column skips 45 to 47, so the byte belongs to no mode.
    EXPECT_EQ(Proto::translateMessageModeFromServer(45), Mode::Invalid);
    EXPECT_EQ(Proto::translateMessageModeToServer(Mode::Text55), 51);

    g_game.setProtocolVersion(1041);
    // In 1041-1054 Text38 has 49, out of sequence, which leaves 39 unused between Text37 at 38 and
    // Text39 at 40.
    EXPECT_EQ(Proto::translateMessageModeFromServer(49), Mode::Text38);
    EXPECT_EQ(Proto::translateMessageModeFromServer(39), Mode::Invalid);
    EXPECT_EQ(Proto::translateMessageModeToServer(Mode::OneValueText41), 255);

    g_game.setProtocolVersion(860);
    // Modes 4 and 5 both have byte 6 here, and 14 and 15 both have 14: reading gives the lower
    // mode, while sending works for either.
    EXPECT_EQ(Proto::translateMessageModeFromServer(6), Mode::PrivateFrom);
    EXPECT_EQ(Proto::translateMessageModeFromServer(14), Mode::PrivateFrom14);
    EXPECT_EQ(Proto::translateMessageModeToServer(Mode::PrivateTo), 6);
    EXPECT_EQ(Proto::translateMessageModeToServer(Mode::PrivateTo15), 14);

    // A new build leaves nothing of the one before.
    g_game.setProtocolVersion(1100);
    // At 1100 byte 43 is OneValueText41 and Text42 is sent as 44, so any entry left over from that
    // build would show in the next two checks.
    g_game.setProtocolVersion(760);
    EXPECT_EQ(Proto::translateMessageModeFromServer(43), Mode::Invalid);
    EXPECT_EQ(Proto::translateMessageModeToServer(Mode::Text42), 255);

    // Version 0 is accepted although it lies below 740, whereas 739 is refused with an exception
    // in the next test.
    g_game.setProtocolVersion(0);
    EXPECT_TRUE(Proto::messageModesMap.empty());
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(Proto::translateMessageModeFromServer(static_cast<uint8_t>(byte)), Mode::Invalid) << byte;
    for (int mode = 0; mode < 256; ++mode)
        EXPECT_EQ(Proto::translateMessageModeToServer(static_cast<Mode>(mode)), 255) << mode;
}

// The map is built by the time "onProtocolVersionChange" runs; the same version again, a refused
// version and a logout leave it as it is.
TEST_F(MessageModesOfTheSession, OnlyANewAcceptedVersionRebuilds)
{
    // Lets the script handler query the C++ map at the moment the event runs, and `__seen` keeps
    // the answer for the check afterwards.
    g_lua.bindGlobalFunction("__npcSpeech51", [] { return Proto::translateMessageModeToServer(Mode::NpcSpeech51); });
    ASSERT_EQ(run("function g_game.onProtocolVersionChange() __seen = __npcSpeech51() end", 0), 0);
    g_game.setProtocolVersion(1100);
    EXPECT_EQ(eval("__seen"), "10");

    // Swaps the map behind the session's back, which still holds 1100. NpcSpeech51 has no byte in
    // 740-839, so 255 below means no rebuild took place, and 10 would mean one did.
    Proto::buildMessageModesMap(760);
    g_game.setProtocolVersion(1100);
    EXPECT_EQ(Proto::translateMessageModeToServer(Mode::NpcSpeech51), 255);

    // A version that differs from 1100 does rebuild, bringing back byte 10. Had the refused 739
    // reached the map, it would be empty and give 255.
    g_game.setProtocolVersion(1041);
    EXPECT_THROW(g_game.setProtocolVersion(739), std::exception);
    EXPECT_EQ(Proto::translateMessageModeToServer(Mode::NpcSpeech51), 10);

    g_game.resetGameStates();
    // 49 is the byte of Text38 in the 1041-1054 band alone, so it proves that the map is still the
    // one built for 1041.
    EXPECT_EQ(Proto::translateMessageModeToServer(Mode::Text38), 49);
}

} // namespace
