// The player's requests that concern other players and the server's staff: speaking, the chat
// channels, the party, the VIP list and its groups, the editors, reports, the quest log and the
// quest tracker, and the answers to modal dialogs.
#include "game/session/Game.h"

#include "game/session/ProtocolGame.h"

#include "engine/core/Logger.h"
#include "engine/net/OutputMessage.h"

#include <fmt/core.h>

namespace {

constexpr uint8_t EditTextOpcode = 0x89;
constexpr uint8_t EditListOpcode = 0x8A;
constexpr uint8_t RequestChannelsOpcode = 0x97;
constexpr uint8_t JoinChannelOpcode = 0x98;
constexpr uint8_t LeaveChannelOpcode = 0x99;
constexpr uint8_t OpenPrivateChannelOpcode = 0x9A;
constexpr uint8_t OpenRuleViolationOpcode = 0x9B;
constexpr uint8_t CloseRuleViolationOpcode = 0x9C;
constexpr uint8_t CancelRuleViolationOpcode = 0x9D;
constexpr uint8_t CloseNpcChannelOpcode = 0x9E;
constexpr uint8_t PartyInviteOpcode = 0xA3;
constexpr uint8_t PartyJoinOpcode = 0xA4;
constexpr uint8_t PartyRevokeInvitationOpcode = 0xA5;
constexpr uint8_t PartyPassLeadershipOpcode = 0xA6;
constexpr uint8_t PartyLeaveOpcode = 0xA7;
constexpr uint8_t PartyShareExperienceOpcode = 0xA8;
constexpr uint8_t OpenOwnChannelOpcode = 0xAA;
constexpr uint8_t InviteToOwnChannelOpcode = 0xAB;
constexpr uint8_t ExcludeFromOwnChannelOpcode = 0xAC;
constexpr uint8_t TrackerQuestLogOpcode = 0xD0;
constexpr uint8_t AddVipOpcode = 0xDC;
constexpr uint8_t RemoveVipOpcode = 0xDD;
constexpr uint8_t EditVipGroupsOpcode = 0xDF;
constexpr uint8_t BugReportOpcode = 0xE6;
constexpr uint8_t RuleViolationReportOpcode = 0xE7;
constexpr uint8_t DebugReportOpcode = 0xE8;
constexpr uint8_t RequestQuestLogOpcode = 0xF0;
constexpr uint8_t RequestQuestLineOpcode = 0xF1;
constexpr uint8_t AnswerModalDialogOpcode = 0xF9;

// Up to this client version the shared-experience request carries a spare zero byte.
constexpr uint16_t LastShareExperiencePaddingVersion = 909;
// Above this protocol version a bug report names its kind, a plain comment.
constexpr uint16_t LastPlainBugReportVersion = 1000;
constexpr uint8_t CommentBugReport = 3;
// Above this client version each tracked mission carries its name.
constexpr uint16_t LastUnnamedMissionVersion = 1409;

} // namespace

void Game::talk(const std::string& text)
{
    talkChannel(Qmr::MessageMode::Say, 0, text);
}

void Game::talkChannel(Qmr::MessageMode mode, uint16_t channelId, const std::string& text)
{
    if (!canPerformGameAction() || text.empty())
        return;
    m_protocolGame->sendTalk(mode, channelId, {}, text);
}

void Game::talkPrivate(Qmr::MessageMode mode, const std::string& receiver, const std::string& text)
{
    if (!canPerformGameAction() || receiver.empty() || text.empty())
        return;
    m_protocolGame->sendTalk(mode, 0, receiver, text);
}

void Game::sendName(uint8_t opcode, const std::string& name)
{
    if (!canPerformGameAction() || name.empty())
        return;
    const OutputMessagePtr message = createMessage(opcode);
    message->addString(name);
    send(message);
}

void Game::sendOpcodeOnly(uint8_t opcode)
{
    if (canPerformGameAction())
        send(createMessage(opcode));
}

void Game::sendU16(uint8_t opcode, uint16_t value)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(opcode);
    message->addU16(value);
    send(message);
}

void Game::sendU32(uint8_t opcode, uint32_t value)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(opcode);
    message->addU32(value);
    send(message);
}

void Game::sendText(uint8_t opcode, const std::string& text)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(opcode);
    message->addString(text);
    send(message);
}

void Game::openPrivateChannel(const std::string& receiver)
{
    sendName(OpenPrivateChannelOpcode, receiver);
}

void Game::requestChannels()
{
    sendOpcodeOnly(RequestChannelsOpcode);
}

void Game::joinChannel(uint16_t channelId)
{
    sendU16(JoinChannelOpcode, channelId);
}

void Game::leaveChannel(uint16_t channelId)
{
    sendU16(LeaveChannelOpcode, channelId);
}

void Game::closeNpcChannel()
{
    sendOpcodeOnly(CloseNpcChannelOpcode);
}

void Game::openOwnChannel()
{
    sendOpcodeOnly(OpenOwnChannelOpcode);
}

void Game::inviteToOwnChannel(const std::string& name)
{
    sendName(InviteToOwnChannelOpcode, name);
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    sendName(ExcludeFromOwnChannelOpcode, name);
}

void Game::partyInvite(uint32_t creatureId)
{
    sendU32(PartyInviteOpcode, creatureId);
}

void Game::partyJoin(uint32_t creatureId)
{
    sendU32(PartyJoinOpcode, creatureId);
}

void Game::partyRevokeInvitation(uint32_t creatureId)
{
    sendU32(PartyRevokeInvitationOpcode, creatureId);
}

void Game::partyPassLeadership(uint32_t creatureId)
{
    sendU32(PartyPassLeadershipOpcode, creatureId);
}

void Game::partyLeave()
{
    sendOpcodeOnly(PartyLeaveOpcode);
}

void Game::partyShareExperience(bool active)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(PartyShareExperienceOpcode);
    message->addU8(active ? 1 : 0);
    if (m_clientVersion <= LastShareExperiencePaddingVersion)
        message->addU8(0);
    send(message);
}

void Game::addVip(const std::string& name)
{
    sendName(AddVipOpcode, name);
}

void Game::removeVip(uint32_t id)
{
    if (!canPerformGameAction())
        return;
    if (m_vips.erase(id) == 0)
        return;
    sendU32(RemoveVipOpcode, id);
}

void Game::editVip(uint32_t id, const std::string& description, uint32_t iconId, bool notifyLogin,
                   const std::vector<uint8_t>& groupIds)
{
    if (!canPerformGameAction())
        return;
    const auto entry = m_vips.find(id);
    if (entry == m_vips.end())
        return;
    // A list the message cannot carry is refused before the entry changes, so that the table does
    // not hold an edit the server never heard of.
    if (getFeature(Qmr::GameFeature::VipDetails) && getFeature(Qmr::GameFeature::VipGroups) &&
        groupIds.size() > UINT8_MAX) {
        g_logger.error(fmt::format(fmt::runtime(ProtocolGame::TooManyVipGroups), id, groupIds.size()));
        return;
    }
    Vip& vip = entry->second;
    std::get<2>(vip) = description;
    std::get<3>(vip) = static_cast<int>(iconId);
    std::get<4>(vip) = notifyLogin;
    std::get<5>(vip) = groupIds;
    if (getFeature(Qmr::GameFeature::VipDetails))
        m_protocolGame->sendEditVip(id, description, iconId, notifyLogin, groupIds);
}

void Game::editVipGroups(Qmr::GroupsEditInfoType_t action, uint8_t groupId, const std::string& name)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(EditVipGroupsOpcode);
    message->addU8(static_cast<uint8_t>(action));
    switch (action) {
    case Qmr::GroupsEditInfoType_t::AddGroup:
        message->addString(name);
        break;
    case Qmr::GroupsEditInfoType_t::RenameGroup:
        message->addU8(groupId);
        message->addString(name);
        break;
    case Qmr::GroupsEditInfoType_t::RemoveGroup:
        message->addU8(groupId);
        break;
    default:
        return;
    }
    send(message);
}

void Game::openRuleViolation(const std::string& reporter)
{
    sendText(OpenRuleViolationOpcode, reporter);
}

void Game::closeRuleViolation(const std::string& reporter)
{
    sendText(CloseRuleViolationOpcode, reporter);
}

void Game::cancelRuleViolation()
{
    sendOpcodeOnly(CancelRuleViolationOpcode);
}

void Game::reportBug(const std::string& comment)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(BugReportOpcode);
    if (m_protocolVersion > LastPlainBugReportVersion)
        message->addU8(CommentBugReport);
    message->addString(comment);
    send(message);
}

void Game::reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                               const std::string& statement, uint16_t statementId, bool ipBanishment)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(RuleViolationReportOpcode);
    message->addString(target);
    message->addU8(reason);
    message->addU8(action);
    message->addString(comment);
    message->addString(statement);
    message->addU16(statementId);
    message->addU8(ipBanishment ? 1 : 0);
    send(message);
}

void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    // Also while logging in: a failure of the login itself may be reported.
    if (!m_protocolGame)
        return;
    const OutputMessagePtr message = createMessage(DebugReportOpcode);
    message->addString(a);
    message->addString(b);
    message->addString(c);
    message->addString(d);
    send(message);
}

void Game::editText(uint32_t id, const std::string& text)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(EditTextOpcode);
    message->addU32(id);
    message->addString(text);
    send(message);
}

void Game::editList(uint32_t id, uint8_t listType, const std::string& text)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(EditListOpcode);
    message->addU8(listType);
    message->addU32(id);
    message->addString(text);
    send(message);
}

void Game::requestQuestLog()
{
    sendOpcodeOnly(RequestQuestLogOpcode);
}

void Game::requestQuestLine(uint16_t questId)
{
    sendU16(RequestQuestLineOpcode, questId);
}

void Game::sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& missions)
{
    if (!canPerformGameAction())
        return;
    // The count is one byte: a longer list would make it lie about the entries after it.
    if (missions.size() > UINT8_MAX) {
        g_logger.error(fmt::format(fmt::runtime(TooManyTrackedMissions), missions.size()));
        return;
    }
    const OutputMessagePtr message = createMessage(TrackerQuestLogOpcode);
    message->addU8(static_cast<uint8_t>(missions.size()));
    const bool named = m_clientVersion > LastUnnamedMissionVersion;
    for (const auto& [id, name] : missions) {
        message->addU16(id);
        if (named)
            message->addString(name);
    }
    send(message);
}

void Game::answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    if (!canPerformGameAction())
        return;
    const OutputMessagePtr message = createMessage(AnswerModalDialogOpcode);
    message->addU32(dialogId);
    message->addU8(button);
    message->addU8(choice);
    send(message);
}
