// The party analyzer's actions: the bytes the fake server receives for each, from native code and
// from the scripts, and nothing without a game.
#include "game/session/Game.h"

#include "game/session/ProtocolGame.h"
#include "tests/game/session/GameActionsFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = gameserver::Bytes;

void everyAction()
{
    g_game.sendPartyAnalyzerReset();
    g_game.sendPartyAnalyzerPriceType();
    g_game.sendPartyAnalyzerPriceValue();
}

} // namespace

using GamePartyAnalyzer = GameActionsFixture;

TEST_F(GamePartyAnalyzer, ActionsLeaveOnlyWhileOnline)
{
    // No protocol, then logging in but not yet online.
    everyAction();
    connect(Version, {});
    ASSERT_FALSE(g_game.isOnline());
    everyAction();
    enterGame();
    // Only the fight modes of the start went out.
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0xA0, 2, 0, 1}}));

    everyAction();
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x2B, 0x00}, {0x2B, 0x01}, {0x2B, 0x02}}));
    ASSERT_EQ(run("g_game.sendPartyAnalyzerPriceType() g_game.sendPartyAnalyzerReset() "
                  "g_game.sendPartyAnalyzerPriceValue()",
                  0),
              0);
    EXPECT_EQ(takeSent(), (std::vector<Bytes>{{0x2B, 0x01}, {0x2B, 0x00}, {0x2B, 0x02}}));

    // A list of pairs, which no action passes, follows the action byte as u16 and u64 each.
    g_game.getProtocolGame()->sendPartyAnalyzerAction(2, {{3031, 0x0102030405060708ull}, {65535, 0}});
    EXPECT_EQ(
        takeSent(),
        (std::vector<Bytes>{
            gameserver::MsgBuilder().u8(0x2B).u8(2).u16(3031).u64(0x0102030405060708ull).u16(65535).u64(0).build()}));

    g_game.forceLogout();
    everyAction();
    EXPECT_EQ(takeSentUntilEnd(), (std::vector<Bytes>{{0x14}}));
}
