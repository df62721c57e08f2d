// The messages of the player's social and dialog windows: the chat channels and their members'
// events, the VIP list and its groups, the text and list editors, the server's modal dialogs and
// the quest log. Each reads its whole message before it raises its one "g_game" event.
#include "game/session/ProtocolGame.h"

#include "game/base/GameConst.h"
#include "game/session/Game.h"
#include "game/world/Item.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

using Feature = Qmr::GameFeature;

constexpr std::string_view ScriptTable = "g_game";

bool feature(Feature f)
{
    return g_game.getFeature(f);
}

} // namespace

// Takes a u8 count, then a u16 id and a name for each channel. An empty list still raises the
// event, with an empty table.
void ProtocolGame::parseChannelList(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint16_t, std::string>> channels;
    // Room can be reserved up front because a u8 count asks for 255 entries at most;
    // parseQuestLog, whose count is a u16, does without.
    channels.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The id is read in its own statement. C++ leaves the evaluation order of call arguments
        // open, so two reads inside one emplace_back could swap the fields.
        const uint16_t id = msg->getU16();
        channels.emplace_back(id, msg->getString());
    }
    g_lua.callGlobalField(ScriptTable, "onChannelList", channels);
}

void ProtocolGame::parseOpenChannel(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    if (feature(Feature::ChannelMemberLists)) {
        // The members present, then the players invited: read and not passed on.
        for (int list = 0; list < 2; ++list) {
            // Both lists must be consumed although nothing keeps the names: unread bytes here
            // would be taken for the next opcode by the dispatch loop.
            const uint16_t count = msg->getU16();
            for (int i = 0; i < count; ++i)
                g_game.formatCreatureName(msg->getString());
        }
    }
    g_lua.callGlobalField(ScriptTable, "onOpenChannel", id, name);
}

void ProtocolGame::parseChannelEvent(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const std::string name = msg->getString();
    const uint8_t type = msg->getU8();
    g_lua.callGlobalField(ScriptTable, "onChannelEvent", id, name, type);
}

void ProtocolGame::parseVipAdd(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string name = g_game.formatCreatureName(msg->getString());
    // These defaults are what setVip and the scripts get when VipDetails is off: no description,
    // icon 0 and no login notice.
    std::string description;
    uint32_t iconId = 0;
    bool notifyLogin = false;
    if (feature(Feature::VipDetails)) {
        description = msg->getString();
        iconId = msg->getU32();
        notifyLogin = msg->getU8() != 0;
    }
    // The status byte follows the optional details on the wire, so this read has to stay below the
    // VipDetails block.
    const uint8_t status = msg->getU8();
    std::vector<uint8_t> groups;
    if (feature(Feature::VipGroups)) {
        const uint8_t count = msg->getU8();
        groups.reserve(count);
        for (int i = 0; i < count; ++i)
            groups.push_back(msg->getU8());
    }
    // When setVip returns false the scripts hear nothing of the entry. The message is fully read
    // by then, so the early return leaves the next opcode in place.
    if (!g_game.setVip(id, {name, status, description, static_cast<int>(iconId), notifyLogin, groups}))
        return;
    g_lua.callGlobalField(ScriptTable, "onAddVip", id, name, status, description, iconId, notifyLogin, groups);
}

void ProtocolGame::parseVipLogout(const InputMessagePtr& msg)
{
    // Without VipGroups the message is a bare creature id, and the state change is passed on as
    // state 0.
    if (!feature(Feature::VipGroups)) {
        g_game.processVipStateChange(msg->getU32(), 0);
        return;
    }
    // Under VipGroups the opcode carries the list of VIP groups instead.
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint8_t, std::string, bool>> groups;
    groups.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uint8_t id = msg->getU8();
        std::string name = msg->getString();
        const bool editable = msg->getU8() != 0;
        groups.emplace_back(id, std::move(name), editable);
    }
    // This byte follows the last group and is read even when the list is empty.
    const uint8_t groupsLeft = msg->getU8();
    g_lua.callGlobalField(ScriptTable, "onVipGroupChange", groups, groupsLeft);
}

void ProtocolGame::parseEditText(const InputMessagePtr& msg)
{
    const uint32_t windowId = msg->getU32();
    // The version decides two things below: whether the item comes as a full item or as a bare u16
    // id, and whether an extra byte follows the writer. Of a full item only the id is kept, so
    // scripts get the same arguments either way.
    const uint16_t clientVersion = g_game.getClientVersion();
    uint16_t itemId = 0;
    if (clientVersion > 1009 || feature(Feature::ItemShader))
        itemId = static_cast<uint16_t>(getItem(msg, 0)->getId());
    else
        itemId = msg->getU16();
    const uint16_t maxLength = msg->getU16();
    const std::string text = msg->getString();
    const std::string writer = msg->getString();
    if (clientVersion > 1280)
        msg->getU8();
    // Stays empty without EditTextExtraString, so "onEditText" has six arguments in both cases.
    std::string date;
    if (feature(Feature::EditTextExtraString))
        date = msg->getString();
    g_lua.callGlobalField(ScriptTable, "onEditText", windowId, itemId, maxLength, text, writer, date);
}

void ProtocolGame::parseEditList(const InputMessagePtr& msg)
{
    // The list type comes first on the wire, but the event takes the window id before it.
    const uint8_t listType = msg->getU8();
    const uint32_t windowId = msg->getU32();
    const std::string text = msg->getString();
    g_lua.callGlobalField(ScriptTable, "onEditList", windowId, listType, text);
}

void ProtocolGame::parseModalDialog(const InputMessagePtr& msg)
{
    const uint32_t dialogId = msg->getU32();
    const std::string title = msg->getString();
    const std::string message = msg->getString();

    // Buttons and choices as {id, text}.
    const auto readEntries = [&msg] {
        // Each entry has its text before its id on the wire, while the tuple holds the id first.
        // The text is therefore read into a local before emplace_back reads the id.
        const uint8_t count = msg->getU8();
        std::vector<std::tuple<uint8_t, std::string>> entries;
        entries.reserve(count);
        for (int i = 0; i < count; ++i) {
            std::string text = msg->getString();
            entries.emplace_back(msg->getU8(), std::move(text));
        }
        return entries;
    };
    // The buttons precede the choices in the message, and both calls advance the same read
    // position, so these two lines cannot trade places.
    const auto buttons = readEntries();
    const auto choices = readEntries();

    // From 971 the two button bytes come the other way round.
    uint8_t enterButton = msg->getU8();
    // With the bytes 1 then 2, version 970 gives enter 1 and escape 2, while version 971 gives
    // enter 2 and escape 1.
    uint8_t escapeButton = msg->getU8();
    if (g_game.getClientVersion() >= 971)
        std::swap(enterButton, escapeButton);
    const bool priority = msg->getU8() != 0;
    g_lua.callGlobalField(ScriptTable, "onModalDialog", dialogId, title, message, buttons, enterButton, escapeButton,
                          choices, priority);
}

void ProtocolGame::parseQuestLog(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    // Not reserved: the count may promise far more than the message holds.
    std::vector<std::tuple<uint16_t, std::string, bool>> quests;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        std::string name = msg->getString();
        // Only one read stands inside this call, so the order in which its arguments are evaluated
        // cannot change which bytes go where.
        quests.emplace_back(id, std::move(name), msg->getU8() != 0);
    }
    g_lua.callGlobalField(ScriptTable, "onQuestLog", quests);
}

void ProtocolGame::parseQuestLine(const InputMessagePtr& msg)
{
    const uint16_t questId = msg->getU16();
    const uint8_t count = msg->getU8();
    // Clients below 1200 get no mission ids on the wire; their missions reach the scripts with id
    // 0.
    const bool missionIds = g_game.getClientVersion() >= 1200;
    std::vector<std::tuple<std::string, std::string, uint16_t>> missions;
    missions.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uint16_t id = missionIds ? msg->getU16() : 0;
        std::string name = msg->getString();
        std::string description = msg->getString();
        // The id leads on the wire but goes last in the tuple, after the name and the description.
        missions.emplace_back(std::move(name), std::move(description), id);
    }
    g_lua.callGlobalField(ScriptTable, "onQuestLine", questId, missions);
}
