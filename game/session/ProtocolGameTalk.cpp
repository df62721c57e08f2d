// The talk and text messages: every line said into the world, a channel or a private conversation,
// and the server's notices, some of which rise over the map as coloured figures.
#include "game/session/ProtocolGame.h"

#include "game/base/GameConst.h"
#include "game/assets/AssetLuaValues.h"
#include "game/base/Position.h"
#include "game/map/Map.h"
#include "game/session/Game.h"
#include "game/session/MessageModes.h"
#include "game/world/AnimatedText.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <fmt/core.h>

#include <string>

namespace {

using Mode = Qmr::MessageMode;

// Decodes spoken lines and text notices and passes them to the scripts as onTalk and
// onTextMessage. In both parsers the mode byte is translated first, and the resulting client mode
// decides which fields stand between it and the text. parseTalk gets that layout from talkField,
// while parseTextMessage has its own switch and may also collect coloured values for addValueText.
// Map figures and events come after the final text read, so a message that throws midway shows
// nothing and raises no event.
constexpr std::string_view ScriptTable = "g_game";

// What follows a talk message's mode byte.
enum class TalkField
{
    Position,
    Channel,
    Nothing,
    // Four bytes that must be consumed to reach the text, though their value is not used.
    DroppedU32,
    Refused
};

// Maps a client mode to the layout of its talk message. A mode missing from the cases is refused,
// so a new one must be added here before parseTalk accepts it.
TalkField talkField(Mode mode)
{
    switch (mode) {
    case Mode::Say:
    case Mode::Whisper:
    case Mode::Yell:
    case Mode::OrangeSpeech9:
    case Mode::PositionedSpeech11:
    case Mode::OrangeSpeech34:
    case Mode::OrangeSpeech35:
    case Mode::OrangeSpeech43:
    case Mode::OrangeSpeech44:
    case Mode::NpcSpeech51:
    case Mode::PositionedSpeech56:
        return TalkField::Position;
    case Mode::ChannelText6:
    case Mode::Channel7:
    case Mode::Channel8:
    case Mode::Channel13:
        return TalkField::Channel;
    case Mode::PrivateFrom:
    case Mode::PrivateTo:
    case Mode::NpcSpeech10:
    case Mode::PlainSpeech12:
    case Mode::PrivateFrom14:
    case Mode::PrivateTo48:
    case Mode::PlainSpeech49:
        return TalkField::Nothing;
    case Mode::PlainSpeech47:
        return TalkField::DroppedU32;
    default:
        return TalkField::Refused;
    }
}

// An animated text of a value rising over the position.
void addValueText(uint64_t value, uint8_t color, const Position& position)
{
    const auto text = std::make_shared<AnimatedText>();
    text->setColor(Color::from8bit(color));
    text->setText(std::to_string(value));
    g_map.addAnimatedText(text, position);
}

} // namespace

void ProtocolGame::parseTalk(const InputMessagePtr& msg)
{
    uint32_t statementId = 0;
    if (g_game.getFeature(Qmr::GameFeature::TalkStatementId))
        statementId = msg->getU32();
    const std::string name = g_game.formatCreatureName(msg->getString());
    // The extra byte depends on the statement id just read as well as on the version: with id 0 it
    // is not read, even by client 1281.
    if (statementId != 0 && g_game.getClientVersion() > 1280)
        msg->getU8();
    uint16_t level = 0;
    if (g_game.getFeature(Qmr::GameFeature::TalkSpeakerLevel))
        level = msg->getU16();

    const uint8_t byte = msg->getU8();
    const Mode mode = Proto::translateMessageModeFromServer(byte);
    // These values remain when the mode carries no position, so onTalk gets the same number of
    // arguments for each layout. The channel id likewise stays 0 outside the channel modes.
    Position position(65535, 65535, 255);
    uint16_t channelId = 0;
    switch (talkField(mode)) {
    case TalkField::Position:
        position = getPosition(msg);
        break;
    case TalkField::Channel:
        channelId = msg->getU16();
        break;
    case TalkField::Nothing:
        break;
    case TalkField::DroppedU32:
        msg->getU32();
        break;
    case TalkField::Refused:
        // Without a known layout the start of the text can't be found, so reading stops here; the
        // exception reports the raw byte, not the translated mode.
        throw stdext::exception(fmt::runtime(UnknownTalkMode), byte);
    }
    const std::string text = msg->getString();

    g_lua.callGlobalField(ScriptTable, "onTalk", name, level, static_cast<int>(mode), text, channelId, position);
}

void ProtocolGame::parseTextMessage(const InputMessagePtr& msg)
{
    const uint8_t byte = msg->getU8();
    const Mode mode = Proto::translateMessageModeFromServer(byte);
    g_logger.debug(fmt::format("[ProtocolGame::parseTextMessage] code: {}, mode: {}", byte, static_cast<int>(mode)));

    // The values are shown only once the whole message has been read.
    struct Value
    {
        // Wide enough for the 64-bit experience values; the 32-bit ones are widened into it.
        uint64_t value;
        uint8_t color;
    };
    Position position;
    // Two slots cover the largest case, the two-value modes; a mode with more values needs a
    // larger array.
    Value values[2]{};
    int valueCount = 0;
    switch (mode) {
    case Mode::ChannelText6:
    case Mode::ChannelText31:
    case Mode::ChannelText32:
    case Mode::ChannelText33:
        // Consumed only to reach the text; the event does not carry it.
        msg->getU16();
        break;
    case Mode::TwoValueText21:
    case Mode::TwoValueText22:
    case Mode::TwoValueText25:
        position = getPosition(msg);
        for (int i = 0; i < 2; ++i) {
            const uint32_t value = msg->getU32();
            const uint8_t color = msg->getU8();
            // A zero is not shown, but its colour byte has already been read, which keeps the next
            // pair aligned. Values 0 and 50 leave just the 50, in slot 0, with valueCount 1.
            if (value != 0)
                values[valueCount++] = {value, color};
        }
        break;
    case Mode::OneValueText23:
    case Mode::OneValueText26:
    case Mode::OneValueText41: {
        position = getPosition(msg);
        const uint32_t value = msg->getU32();
        // Unlike in the two-value modes, a zero is kept here and rises as "0".
        values[valueCount++] = {value, msg->getU8()};
        break;
    }
    case Mode::ExperienceText24:
    case Mode::ExperienceText27: {
        position = getPosition(msg);
        // The width changes with the client version: 1331 reads four bytes, 1332 reads eight.
        const uint64_t value = g_game.getClientVersion() < 1332 ? msg->getU32() : msg->getU64();
        values[valueCount++] = {value, msg->getU8()};
        break;
    }
    case Mode::Invalid:
        throw stdext::exception(fmt::runtime(UnknownTextMode), byte);
    // Other valid modes have nothing between the mode byte and the text.
    default:
        break;
    }
    const std::string text = msg->getString();

    for (int i = 0; i < valueCount; ++i)
        addValueText(values[i].value, values[i].color, position);
    g_lua.callGlobalField(ScriptTable, "onTextMessage", static_cast<int>(mode), text);
}
