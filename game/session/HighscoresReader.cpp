// The highscores page: one message with the page's texts, two lists of ids and names and the rows,
// handed to the scripts whole in one event once it has been read.
#include "game/session/ProtocolGame.h"

#include "engine/net/InputMessage.h"
#include "engine/script/LuaEvents.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

// One row of the page in wire order.
using HighscoreRow = std::tuple<uint32_t, std::string, std::string, uint8_t, std::string, uint16_t, uint8_t, uint64_t>;

} // namespace

void ProtocolGame::parseHighscores(const InputMessagePtr& msg)
{
    // Any other status is a refusal that carries nothing more.
    if (msg->getU8() != 0)
        return;
    msg->getU8();
    const std::string textA = msg->getString();
    const std::string textB = msg->getString();
    const uint8_t byteA = msg->getU8();
    const uint8_t byteB = msg->getU8();

    // The first list's count includes an entry that always comes first, even at a count of 0, and
    // is not part of the list.
    const uint8_t firstCount = msg->getU8();
    msg->getU32();
    msg->getString();
    std::vector<std::tuple<uint32_t, std::string>> firstList;
    for (int i = 1; i < firstCount; ++i) {
        const uint32_t id = msg->getU32();
        firstList.emplace_back(id, msg->getString());
    }
    msg->getU32();

    const uint8_t secondCount = msg->getU8();
    std::vector<std::tuple<uint8_t, std::string>> secondList;
    for (int i = 0; i < secondCount; ++i) {
        const uint8_t id = msg->getU8();
        secondList.emplace_back(id, msg->getString());
    }
    msg->getU8();
    const uint16_t valueA = msg->getU16();
    const uint16_t valueB = msg->getU16();

    const uint8_t rowCount = msg->getU8();
    std::vector<HighscoreRow> rows;
    for (int i = 0; i < rowCount; ++i) {
        HighscoreRow row;
        std::get<0>(row) = msg->getU32();
        std::get<1>(row) = msg->getString();
        std::get<2>(row) = msg->getString();
        std::get<3>(row) = msg->getU8();
        std::get<4>(row) = msg->getString();
        std::get<5>(row) = msg->getU16();
        std::get<6>(row) = msg->getU8();
        std::get<7>(row) = msg->getU64();
        rows.push_back(std::move(row));
    }
    msg->getU8();
    msg->getU8();
    msg->getU8();
    const uint32_t last = msg->getU32();

    g_lua.callGlobalField("g_game", "onProcessHighscores", textA, textB, byteA, byteB, firstList, secondList, valueA,
                          valueB, rows, last);
}
