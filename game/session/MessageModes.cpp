#include "game/session/MessageModes.h"

#include <array>
#include <cstddef>

namespace Proto {

std::unordered_map<uint8_t, uint8_t> messageModesMap;

} // namespace Proto

namespace {

// The bands of protocol versions, newest first; each is named by its lowest version.
constexpr std::array<int, 7> BandStarts = {1055, 1041, 1036, 900, 861, 840, 740};

// A mode without a byte in a band.
constexpr int No = -1;

// The server byte of each client mode (row) in each band (column, in the order of BandStarts).
// clang-format off
constexpr std::array<std::array<int, 7>, Proto::LastMessageMode + 1> ServerModes = {{
    { 0,  0,  0,  0,  0,  0,  0}, // None
    { 1,  1,  1,  1,  1,  1,  1}, // Say
    { 2,  2,  2,  2,  2,  2,  2}, // Whisper
    { 3,  3,  3,  3,  3,  3,  3}, // Yell
    { 4,  4,  4,  4,  6,  6,  4}, // PrivateFrom
    { 5,  5,  5,  5,  6,  6,  4}, // PrivateTo
    { 6,  6,  6,  6,  8,  8, No}, // ChannelText6
    { 7,  7,  7,  7,  7,  7,  5}, // Channel7
    { 8,  8,  8,  8, 12, 15, 12}, // Channel8
    { 9,  9,  9,  9, No, No, No}, // OrangeSpeech9
    {11, 11, 10, 10,  5, No, No}, // NpcSpeech10
    {12, 12, 12, 11,  4,  4, No}, // PositionedSpeech11
    {13, 13, 13, 12,  9, 12,  9}, // PlainSpeech12
    {14, 14, 14, 13, 10, 13, 10}, // Channel13
    {15, 15, 15, 14, 11, 14, 11}, // PrivateFrom14
    {16, 16, 16, 15, 11, 14, 11}, // PrivateTo15
    {17, 17, 17, 16, 17, 23, 20}, // Text16
    {18, 18, 18, 17, 15, 21, 18}, // Text17
    {19, 19, 19, 18, 16, 22, 19}, // Text18
    {21, 20, 20, 19, 20, 26, 23}, // Text19
    {22, 21, 21, 20, 19, 25, 22}, // Text20
    {23, 22, 22, 21, No, No, No}, // TwoValueText21
    {24, 23, 23, 22, No, No, No}, // TwoValueText22
    {25, 24, 24, 23, No, No, No}, // OneValueText23
    {26, 25, 25, 24, No, No, No}, // ExperienceText24
    {27, 26, 26, 25, No, No, No}, // TwoValueText25
    {28, 27, 27, 26, No, No, No}, // OneValueText26
    {29, 28, 28, 27, No, No, No}, // ExperienceText27
    {30, 29, 29, 28, 18, 24, 21}, // Text28
    {31, 30, 30, 29, No, No, No}, // Text29
    {32, 31, 31, 30, No, No, No}, // Text30
    {33, 32, 32, 31, No, No, No}, // ChannelText31
    {34, 33, 33, 32, No, No, No}, // ChannelText32
    {35, 34, 34, 33, No, No, No}, // ChannelText33
    {36, 35, 35, 34, No, No, No}, // OrangeSpeech34
    {37, 36, 36, 35, No, No, No}, // OrangeSpeech35
    {38, 37, 37, 36, No, No, No}, // Text36
    {39, 38, 38, 37, No, No, No}, // Text37
    {40, 49, 39, 38, No, No, No}, // Text38
    {41, 40, 40, 39, No, No, No}, // Text39
    {42, 41, 41, 40, No, No, No}, // Text40
    {43, No, 42, 41, No, No, No}, // OneValueText41
    {44, No, 43, 42, No, No, No}, // Text42
    {No, No, No, No, 14, 20, 17}, // OrangeSpeech43
    {No, No, No, No, 13, 19, 16}, // OrangeSpeech44
    {No, No, No, No, 22, 18, 25}, // Text45
    {No, No, No, No, 21, 27, 24}, // Text46
    {No, No, No, No, No,  9,  6}, // PlainSpeech47
    {No, No, No, No, No, 10,  7}, // PrivateTo48
    {No, No, No, No, No, 11,  8}, // PlainSpeech49
    {20, No, No, No, No, No, No}, // Text50
    {10, 10, No, No, No,  5, No}, // NpcSpeech51
    {48, No, No, No, No, No, No}, // Text52
    {49, No, No, No, No, No, No}, // Text53
    {50, No, No, No, No, No, No}, // Text54
    {51, No, No, No, No, No, No}, // Text55
    {52, No, No, No, No, No, No}, // PositionedSpeech56
}};
// clang-format on

} // namespace

namespace Proto {

void buildMessageModesMap(int version)
{
    messageModesMap.clear();
    for (size_t band = 0; band < BandStarts.size(); ++band) {
        if (version < BandStarts[band])
            continue;
        for (size_t mode = 0; mode < ServerModes.size(); ++mode) {
            if (ServerModes[mode][band] != No)
                messageModesMap.emplace(static_cast<uint8_t>(mode), static_cast<uint8_t>(ServerModes[mode][band]));
        }
        return;
    }
}

Qmr::MessageMode translateMessageModeFromServer(uint8_t byte)
{
    // Where two modes share a byte, the lower one is the received side of the pair.
    int found = -1;
    for (const auto& [mode, serverByte] : messageModesMap) {
        if (serverByte == byte && (found < 0 || mode < found))
            found = mode;
    }
    return found < 0 ? Qmr::MessageMode::Invalid : static_cast<Qmr::MessageMode>(found);
}

uint8_t translateMessageModeToServer(Qmr::MessageMode mode)
{
    const auto value = static_cast<uint8_t>(mode);
    if (value > LastMessageMode)
        return InvalidServerMode;
    const auto entry = messageModesMap.find(value);
    return entry == messageModesMap.end() ? InvalidServerMode : entry->second;
}

} // namespace Proto
