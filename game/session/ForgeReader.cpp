// The forge window's data, read whole into their records and dropped, as the client shows nothing
// of them; only the closing of the forge windows reaches the scripts.
#include "game/session/ProtocolGame.h"

#include "game/session/FeatureRecords.h"
#include "game/session/RecordRead.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <vector>

namespace {

// The wire size of an entry with its byte, and of one of a transfer's second list without it: a
// lying count reserves nothing beyond the message.
constexpr int EntryBytes = 5;
constexpr int ShortEntryBytes = 4;

ForgeTransferData readTransfer(InputMessage& msg)
{
    ForgeTransferData transfer;
    const uint16_t firstCount = msg.getU16();
    transfer.first.reserve(msg.fittingCount(firstCount, EntryBytes));
    for (int i = 0; i < firstCount; ++i)
        transfer.first.push_back(readRecord<ForgeEntry>(msg));
    const uint16_t secondCount = msg.getU16();
    transfer.second.reserve(msg.fittingCount(secondCount, ShortEntryBytes));
    for (int i = 0; i < secondCount; ++i) {
        ForgeEntry entry;
        entry.firstNumber = msg.getU16();
        entry.secondNumber = msg.getU16();
        transfer.second.push_back(entry);
    }
    return transfer;
}

std::vector<ForgeTransferData> readTransfers(InputMessage& msg)
{
    const uint8_t count = msg.getU8();
    std::vector<ForgeTransferData> transfers;
    for (int i = 0; i < count; ++i)
        transfers.push_back(readTransfer(msg));
    return transfers;
}

} // namespace

void ProtocolGame::parseOpenForge(const InputMessagePtr& msg)
{
    const uint16_t entryCount = msg->getU16();
    std::vector<ForgeEntry> entries;
    for (int i = 0; i < entryCount; ++i) {
        msg->getU8();
        entries.push_back(readRecord<ForgeEntry>(*msg));
    }

    const uint16_t groupCount = msg->getU16();
    std::vector<std::vector<ForgeEntry>> groups;
    for (int i = 0; i < groupCount; ++i) {
        const uint8_t count = msg->getU8();
        std::vector<ForgeEntry>& group = groups.emplace_back();
        for (int j = 0; j < count; ++j)
            group.push_back(readRecord<ForgeEntry>(*msg));
    }

    const std::vector<ForgeTransferData> transfers = readTransfers(*msg);
    const std::vector<ForgeTransferData> secondTransfers = readTransfers(*msg);
    msg->getU16();
}

void ProtocolGame::parseCloseForgeWindows(const InputMessagePtr&)
{
    g_lua.callGlobalField("g_game", "onCloseForgeCloseWindows");
}
