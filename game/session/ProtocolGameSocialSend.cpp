// The protocol's own social requests: a chat line and the edit of a VIP entry.
#include "game/session/ProtocolGame.h"

#include "game/session/Game.h"
#include "game/session/MessageModes.h"

#include "engine/core/Logger.h"
#include "engine/net/OutputMessage.h"

#include <fmt/core.h>

namespace {

using Mode = Qmr::MessageMode;

// What the talk message carries after its mode byte, chosen by the client mode.
bool carriesChannel(Mode mode)
{
    return mode == Mode::ChannelText6 || mode == Mode::Channel7 || mode == Mode::Channel8 || mode == Mode::Channel13;
}

bool carriesReceiver(Mode mode)
{
    return mode == Mode::PrivateTo || mode == Mode::PrivateTo15 || mode == Mode::PrivateTo48;
}

} // namespace

void ProtocolGame::sendTalk(Qmr::MessageMode mode, uint16_t channelId, const std::string& receiver,
                            const std::string& text)
{
    if (text.empty())
        return;
    if (text.size() > MaxTalkLength) {
        g_logger.traceError(TalkTooLong);
        return;
    }
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ClientTalk);
    msg->addU8(Proto::translateMessageModeToServer(mode));
    if (carriesChannel(mode))
        msg->addU16(channelId);
    else if (carriesReceiver(mode))
        msg->addString(receiver);
    msg->addString(text);
    send(msg);
}

void ProtocolGame::sendEditVip(uint32_t id, const std::string& description, uint32_t iconId, bool notifyLogin,
                               const std::vector<uint8_t>& groupIds)
{
    const bool withGroups = g_game.getFeature(Qmr::GameFeature::VipGroups);
    // The count is one byte: a longer list would make it lie about the ids after it.
    if (withGroups && groupIds.size() > UINT8_MAX) {
        g_logger.error(fmt::format(fmt::runtime(TooManyVipGroups), id, groupIds.size()));
        return;
    }
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(ClientEditVip);
    msg->addU32(id);
    msg->addString(description);
    msg->addU32(iconId);
    msg->addU8(notifyLogin ? 1 : 0);
    if (withGroups) {
        msg->addU8(static_cast<uint8_t>(groupIds.size()));
        for (const uint8_t groupId : groupIds)
            msg->addU8(groupId);
    }
    send(msg);
}
