// The player's requests that concern other players and the server's staff: speaking, the chat
// channels, the party, the VIP list and its groups, the editors, reports, the quest log and the
// quest tracker, and the answers to modal dialogs.
#include "game/session/Game.h"

#include "game/session/ProtocolGame.h"

#include "engine/core/Logger.h"

#include <fmt/core.h>

// Sends the player's social requests, with most methods forwarding their arguments once
// gameActionMessages() gives a sender and silently doing nothing otherwise. Plain speech runs
// through talkChannel into sendTalk, which talkPrivate also uses with a receiver in place of a
// channel. Chat methods and addVip drop empty texts or names, while reports and editors pass them
// on. The only state touched is m_vips: removing or editing works only for an id already in that
// table, and both keep it in step with what is sent.
void Game::talk(const std::string& text)
{
    talkChannel(Qmr::MessageMode::Say, 0, text);
}

void Game::talkChannel(Qmr::MessageMode mode, uint16_t channelId, const std::string& text)
{
    ProtocolGame* messages = gameActionMessages();
    // Speech from talk() passes here too, so this one test keeps empty text from being sent for
    // both.
    if (!messages || text.empty())
        return;
    // Speech in a channel has no receiver, so that argument stays empty; talkPrivate does the
    // opposite and passes channel 0 with a name.
    messages->sendTalk(mode, channelId, {}, text);
}

void Game::talkPrivate(Qmr::MessageMode mode, const std::string& receiver, const std::string& text)
{
    ProtocolGame* messages = gameActionMessages();
    // Both parts are required: a private message without a receiver is dropped just like one
    // without text.
    if (!messages || receiver.empty() || text.empty())
        return;
    messages->sendTalk(mode, 0, receiver, text);
}

void Game::openPrivateChannel(const std::string& receiver)
{
    ProtocolGame* messages = gameActionMessages();
    if (messages && !receiver.empty())
        messages->sendOpenPrivateChannel(receiver);
}

void Game::requestChannels()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestChannels();
}

void Game::joinChannel(uint16_t channelId)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendJoinChannel(channelId);
}

void Game::leaveChannel(uint16_t channelId)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendLeaveChannel(channelId);
}

void Game::closeNpcChannel()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendCloseNpcChannel();
}

void Game::openOwnChannel()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendOpenOwnChannel();
}

void Game::inviteToOwnChannel(const std::string& name)
{
    ProtocolGame* messages = gameActionMessages();
    if (messages && !name.empty())
        messages->sendInviteToOwnChannel(name);
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    ProtocolGame* messages = gameActionMessages();
    if (messages && !name.empty())
        messages->sendExcludeFromOwnChannel(name);
}

// The party is addressed by creature id, not by name as in the VIP and channel invitations.
// Neither this nor the other party requests change anything on the client side.
void Game::partyInvite(uint32_t creatureId)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendPartyInvite(creatureId);
}

void Game::partyJoin(uint32_t creatureId)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendPartyJoin(creatureId);
}

void Game::partyRevokeInvitation(uint32_t creatureId)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendPartyRevokeInvitation(creatureId);
}

void Game::partyPassLeadership(uint32_t creatureId)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendPartyPassLeadership(creatureId);
}

void Game::partyLeave()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendPartyLeave();
}

void Game::partyShareExperience(bool active)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendPartyShareExperience(active);
}

// No entry is made in m_vips, since only a name is known here and the table is keyed by id. Until
// an entry with its id exists, removeVip and editVip ignore the new contact.
void Game::addVip(const std::string& name)
{
    ProtocolGame* messages = gameActionMessages();
    if (messages && !name.empty())
        messages->sendAddVip(name);
}

void Game::removeVip(uint32_t id)
{
    ProtocolGame* messages = gameActionMessages();
    // The order matters: the sender is tested first, so without one the entry stays in the table.
    // erase() returns 0 for an unknown id, so a second removal of the same id sends nothing.
    if (!messages || m_vips.erase(id) == 0)
        return;
    messages->sendRemoveVip(id);
}

void Game::editVip(uint32_t id, const std::string& description, uint32_t iconId, bool notifyLogin,
                   const std::vector<uint8_t>& groupIds)
{
    ProtocolGame* messages = gameActionMessages();
    // Even the local change is skipped without a sender, so an edit made outside the game is not
    // kept.
    if (!messages)
        return;
    const auto entry = m_vips.find(id);
    // find() is used because operator[] would add a blank entry for an unknown id.
    if (entry == m_vips.end())
        return;
    // A list the message cannot carry is refused before the entry changes, so that the table does
    // not hold an edit the server never heard of.
    if (getFeature(Qmr::GameFeature::VipDetails) && getFeature(Qmr::GameFeature::VipGroups) &&
        groupIds.size() > UINT8_MAX) {
        // Reached only with both features on: 255 groups pass, 256 are refused. With either
        // feature off, the list is stored below whatever its length.
        g_logger.error(fmt::format(fmt::runtime(ProtocolGame::TooManyVipGroups), id, groupIds.size()));
        return;
    }
    // A reference, so the writes below change the entry inside m_vips and not a copy.
    Vip& vip = entry->second;
    // Elements 2 to 5 hold description, icon, login notice and groups; 0 and 1 are left as they
    // are. These indices have to follow any change to the layout of Vip.
    std::get<2>(vip) = description;
    std::get<3>(vip) = static_cast<int>(iconId);
    std::get<4>(vip) = notifyLogin;
    std::get<5>(vip) = groupIds;
    // Without VipDetails the edit stays in the local table and no message is sent.
    if (getFeature(Qmr::GameFeature::VipDetails))
        messages->sendEditVip(id, description, iconId, notifyLogin, groupIds);
}

void Game::editVipGroups(Qmr::GroupsEditInfoType_t action, uint8_t groupId, const std::string& name)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendEditVipGroups(action, groupId, name);
}

void Game::openRuleViolation(const std::string& reporter)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendOpenRuleViolation(reporter);
}

void Game::closeRuleViolation(const std::string& reporter)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendCloseRuleViolation(reporter);
}

void Game::cancelRuleViolation()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendCancelRuleViolation();
}

void Game::reportBug(const std::string& comment)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendBugReport(comment);
}

void Game::reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                               const std::string& statement, uint16_t statementId, bool ipBanishment)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRuleViolationReport(target, reason, action, comment, statement, statementId, ipBanishment);
}

void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    // Also while logging in: a failure of the login itself may be reported.
    if (ProtocolGame* messages = sessionMessages())
        messages->sendDebugReport(a, b, c, d);
}

void Game::editText(uint32_t id, const std::string& text)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendEditText(id, text);
}

void Game::editList(uint32_t id, uint8_t listType, const std::string& text)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendEditList(id, listType, text);
}

void Game::requestQuestLog()
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestQuestLog();
}

void Game::requestQuestLine(uint16_t questId)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendRequestQuestLine(questId);
}

// An empty map is sent as well, as a list without entries; only a missing sender or too many
// missions stops the request.
void Game::sendRequestTrackerQuestLog(const std::map<uint16_t, std::string>& missions)
{
    ProtocolGame* messages = gameActionMessages();
    if (!messages)
        return;
    // The count is one byte: a longer list would make it lie about the entries after it.
    if (missions.size() > UINT8_MAX) {
        // 255 missions still pass, while 256 would wrap to a count of 0. The format text is
        // checked only at run time, so it must fit this single argument.
        g_logger.error(fmt::format(fmt::runtime(TooManyTrackedMissions), missions.size()));
        // Nothing is cut off to make the list fit: the server gets the full list or no message.
        return;
    }
    messages->sendRequestTrackerQuestLog(missions);
}

void Game::answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendAnswerModalDialog(dialogId, button, choice);
}
