// The messages that concern other players and the server's staff: talk, the chat channels, the
// party, the VIP list, reports, the editors, the quest log and tracker, the modal dialogs.
#include "game/session/ProtocolGame.h"

#include "game/session/ClientOpcodes.h"
#include "game/session/Game.h"
#include "game/session/MessageModes.h"

#include "engine/core/Logger.h"
#include "engine/net/OutputMessage.h"

#include <fmt/core.h>

namespace {

using Mode = Qmr::MessageMode;

// Up to this client version the shared-experience request carries a spare zero byte.
constexpr uint16_t LastShareExperiencePaddingVersion = 909;
// Above this protocol version a bug report names its kind, a plain comment.
constexpr uint16_t LastPlainBugReportVersion = 1000;
constexpr uint8_t CommentBugReport = 3;
// Above this client version each tracked mission carries its name.
constexpr uint16_t LastUnnamedMissionVersion = 1409;

// What the talk message carries after its mode byte, chosen by the client mode.
bool carriesChannel(Mode mode)
{
    // These are tests on client modes, so they need the mode as sendTalk received it, not the
    // translated server byte.
    return mode == Mode::ChannelText6 || mode == Mode::Channel7 || mode == Mode::Channel8 || mode == Mode::Channel13;
}

// No mode is listed both here and in carriesChannel, so a talk message holds a channel id, a
// receiver or neither, but not both. A mode missing from both lists sends its text right after the
// mode byte.
bool carriesReceiver(Mode mode)
{
    return mode == Mode::PrivateTo || mode == Mode::PrivateTo15 || mode == Mode::PrivateTo48;
}

} // namespace

// The mode decides which of channelId and receiver is written; the other is ignored. Both refusals
// come before the message is begun, so a rejected text sends nothing.
void ProtocolGame::sendTalk(Qmr::MessageMode mode, uint16_t channelId, const std::string& receiver,
                            const std::string& text)
{
    // An empty text is dropped silently, while an overlong one is logged.
    if (text.empty())
        return;
    // size() counts bytes, not characters, so letters that take several bytes reach the limit
    // sooner. A text of exactly MaxTalkLength still passes.
    if (text.size() > MaxTalkLength) {
        g_logger.traceError(TalkTooLong);
        return;
    }
    const OutputMessagePtr msg = begin(ClientOpcode::Talk);
    // The wire carries the server's number for the mode, while the two tests below go on using the
    // client's own value. Passing them the translated byte would pick the wrong layout wherever
    // the two numberings differ.
    msg->addU8(Proto::translateMessageModeToServer(mode));
    if (carriesChannel(mode))
        msg->addU16(channelId);
    else if (carriesReceiver(mode))
        msg->addString(receiver);
    msg->addString(text);
    send(msg);
}

void ProtocolGame::sendOpenPrivateChannel(const std::string& receiver)
{
    sendString(ClientOpcode::OpenPrivateChannel, receiver);
}

void ProtocolGame::sendRequestChannels()
{
    sendOpcodeOnly(ClientOpcode::RequestChannels);
}

void ProtocolGame::sendJoinChannel(uint16_t channelId)
{
    sendU16(ClientOpcode::JoinChannel, channelId);
}

void ProtocolGame::sendLeaveChannel(uint16_t channelId)
{
    sendU16(ClientOpcode::LeaveChannel, channelId);
}

void ProtocolGame::sendCloseNpcChannel()
{
    sendOpcodeOnly(ClientOpcode::CloseNpcChannel);
}

void ProtocolGame::sendOpenOwnChannel()
{
    sendOpcodeOnly(ClientOpcode::OpenOwnChannel);
}

void ProtocolGame::sendInviteToOwnChannel(const std::string& name)
{
    sendString(ClientOpcode::InviteToOwnChannel, name);
}

void ProtocolGame::sendExcludeFromOwnChannel(const std::string& name)
{
    sendString(ClientOpcode::ExcludeFromOwnChannel, name);
}

void ProtocolGame::sendPartyInvite(uint32_t creatureId)
{
    sendU32(ClientOpcode::PartyInvite, creatureId);
}

void ProtocolGame::sendPartyJoin(uint32_t creatureId)
{
    sendU32(ClientOpcode::PartyJoin, creatureId);
}

void ProtocolGame::sendPartyRevokeInvitation(uint32_t creatureId)
{
    sendU32(ClientOpcode::PartyRevokeInvitation, creatureId);
}

void ProtocolGame::sendPartyPassLeadership(uint32_t creatureId)
{
    sendU32(ClientOpcode::PartyPassLeadership, creatureId);
}

void ProtocolGame::sendPartyLeave()
{
    sendOpcodeOnly(ClientOpcode::PartyLeave);
}

// Client 909 and older send two bytes here, the flag and a zero; from 910 on the flag stands
// alone.
void ProtocolGame::sendPartyShareExperience(bool active)
{
    const OutputMessagePtr msg = begin(ClientOpcode::PartyShareExperience);
    msg->addU8(active ? 1 : 0);
    if (g_game.getClientVersion() <= LastShareExperiencePaddingVersion)
        msg->addU8(0);
    send(msg);
}

// Each entry is a 16-bit id followed by a 64-bit value, in the order of the vector. With no
// entries the action byte is the whole body.
void ProtocolGame::sendPartyAnalyzerAction(uint8_t action, const std::vector<std::pair<uint16_t, uint64_t>>& entries)
{
    const OutputMessagePtr msg = begin(ClientOpcode::PartyAnalyzerAction);
    msg->addU8(action);
    for (const auto& [id, value] : entries) {
        msg->addU16(id);
        msg->addU64(value);
    }
    send(msg);
}

void ProtocolGame::sendAddVip(const std::string& name)
{
    sendString(ClientOpcode::AddVip, name);
}

void ProtocolGame::sendRemoveVip(uint32_t id)
{
    sendU32(ClientOpcode::RemoveVip, id);
}

// The group list is written only when the VipGroups feature is on. The same condition guards the
// length check, so without the feature a long list is ignored and the rest of the edit still goes
// out.
void ProtocolGame::sendEditVip(uint32_t id, const std::string& description, uint32_t iconId, bool notifyLogin,
                               const std::vector<uint8_t>& groupIds)
{
    const bool withGroups = g_game.getFeature(Qmr::GameFeature::VipGroups);
    // The count is one byte: a longer list would make it lie about the ids after it.
    if (withGroups && groupIds.size() > UINT8_MAX) {
        // fmt::runtime tells the library that the format string isn't checked at compile time, so
        // its placeholders have to be kept in step with the id and the size by hand. The return
        // drops the whole edit, description and icon included: 255 groups pass, 256 do not.
        g_logger.error(fmt::format(fmt::runtime(TooManyVipGroups), id, groupIds.size()));
        return;
    }
    const OutputMessagePtr msg = begin(ClientOpcode::EditVip);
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

// A new group has no id yet, so adding sends the name alone and ignores groupId; renaming sends
// the id before the name, and removing the id alone.
void ProtocolGame::sendEditVipGroups(Qmr::GroupsEditInfoType_t action, uint8_t groupId, const std::string& name)
{
    const OutputMessagePtr msg = begin(ClientOpcode::EditVipGroups);
    msg->addU8(static_cast<uint8_t>(action));
    switch (action) {
    case Qmr::GroupsEditInfoType_t::AddGroup:
        msg->addString(name);
        break;
    case Qmr::GroupsEditInfoType_t::RenameGroup:
        msg->addU8(groupId);
        msg->addString(name);
        break;
    case Qmr::GroupsEditInfoType_t::RemoveGroup:
        msg->addU8(groupId);
        break;
    default:
        // An action without a layout returns before send, so the message begun above is dropped
        // and nothing reaches the server. A new action needs its own case here.
        return;
    }
    send(msg);
}

void ProtocolGame::sendOpenRuleViolation(const std::string& reporter)
{
    sendString(ClientOpcode::OpenRuleViolation, reporter);
}

void ProtocolGame::sendCloseRuleViolation(const std::string& reporter)
{
    sendString(ClientOpcode::CloseRuleViolation, reporter);
}

void ProtocolGame::sendCancelRuleViolation()
{
    sendOpcodeOnly(ClientOpcode::CancelRuleViolation);
}

// This choice depends on the protocol version, where the other version checks in this group of
// messages ask for the client version. At 1000 the comment is the whole body; from 1001 on the
// kind byte comes first.
void ProtocolGame::sendBugReport(const std::string& comment)
{
    const OutputMessagePtr msg = begin(ClientOpcode::BugReport);
    if (g_game.getProtocolVersion() > LastPlainBugReportVersion)
        msg->addU8(CommentBugReport);
    msg->addString(comment);
    send(msg);
}

// All seven fields are sent in parameter order, empty strings included. The statement text
// precedes its id, and target, comment and statement share one type, so mixing them up at a call
// compiles.
void ProtocolGame::sendRuleViolationReport(const std::string& target, uint8_t reason, uint8_t action,
                                           const std::string& comment, const std::string& statement,
                                           uint16_t statementId, bool ipBanishment)
{
    const OutputMessagePtr msg = begin(ClientOpcode::RuleViolationReport);
    msg->addString(target);
    msg->addU8(reason);
    msg->addU8(action);
    msg->addString(comment);
    msg->addString(statement);
    msg->addU16(statementId);
    msg->addU8(ipBanishment ? 1 : 0);
    send(msg);
}

void ProtocolGame::sendDebugReport(const std::string& a, const std::string& b, const std::string& c,
                                   const std::string& d)
{
    const OutputMessagePtr msg = begin(ClientOpcode::DebugReport);
    msg->addString(a);
    msg->addString(b);
    msg->addString(c);
    msg->addString(d);
    send(msg);
}

// The id comes first here, directly followed by the text; sendEditList puts another byte before
// it.
void ProtocolGame::sendEditText(uint32_t id, const std::string& text)
{
    const OutputMessagePtr msg = begin(ClientOpcode::EditText);
    msg->addU32(id);
    msg->addString(text);
    send(msg);
}

void ProtocolGame::sendEditList(uint32_t id, uint8_t listType, const std::string& text)
{
    const OutputMessagePtr msg = begin(ClientOpcode::EditList);
    // The list type leads on the wire although the id is the first parameter. Putting these writes
    // in parameter order would break the layout.
    msg->addU8(listType);
    msg->addU32(id);
    msg->addString(text);
    send(msg);
}

void ProtocolGame::sendRequestQuestLog()
{
    sendOpcodeOnly(ClientOpcode::RequestQuestLog);
}

void ProtocolGame::sendRequestQuestLine(uint16_t questId)
{
    sendU16(ClientOpcode::RequestQuestLine, questId);
}

// The map is walked in ascending order of mission id, so the list leaves sorted.
void ProtocolGame::sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& missions)
{
    const OutputMessagePtr msg = begin(ClientOpcode::TrackerQuestLog);
    msg->addU8(static_cast<uint8_t>(missions.size()));
    // Asked once before the loop, so that all entries of one message share a layout. On client
    // 1409 an entry is its two-byte id; from 1410 on the name follows each id.
    const bool named = g_game.getClientVersion() > LastUnnamedMissionVersion;
    for (const auto& [id, name] : missions) {
        msg->addU16(id);
        if (named)
            msg->addString(name);
    }
    send(msg);
}

// The button comes before the choice. Both are single bytes, so a swapped call compiles and
// answers the dialog wrongly.
void ProtocolGame::sendAnswerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    const OutputMessagePtr msg = begin(ClientOpcode::AnswerModalDialog);
    msg->addU32(dialogId);
    msg->addU8(button);
    msg->addU8(choice);
    send(msg);
}
