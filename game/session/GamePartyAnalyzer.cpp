// The party hunt analyzer's actions: each asks the server through the protocol's party analyzer
// message and keeps nothing.
#include "game/session/Game.h"

#include "game/session/ProtocolGame.h"

#include <cstdint>

namespace {

constexpr uint8_t ResetAction = 0;
constexpr uint8_t PriceTypeAction = 1;
constexpr uint8_t PriceValueAction = 2;

void sendAction(const Game& game, uint8_t action)
{
    if (!game.canPerformGameAction())
        return;
    // A game action needs a connected protocol.
    game.getProtocolGame()->sendPartyAnalyzerAction(action, {});
}

} // namespace

void Game::sendPartyAnalyzerReset()
{
    sendAction(*this, ResetAction);
}

void Game::sendPartyAnalyzerPriceType()
{
    sendAction(*this, PriceTypeAction);
}

void Game::sendPartyAnalyzerPriceValue()
{
    sendAction(*this, PriceValueAction);
}
