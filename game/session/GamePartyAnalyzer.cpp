// The party hunt analyzer's actions: each asks the server through the party analyzer message and
// keeps nothing.
#include "game/session/Game.h"

#include "game/session/ProtocolGame.h"

#include <cstdint>

namespace {

constexpr uint8_t ResetAction = 0;
constexpr uint8_t PriceTypeAction = 1;
constexpr uint8_t PriceValueAction = 2;

} // namespace

void Game::sendPartyAnalyzerAction(uint8_t action)
{
    if (ProtocolGame* messages = gameActionMessages())
        messages->sendPartyAnalyzerAction(action, {});
}

void Game::sendPartyAnalyzerReset()
{
    sendPartyAnalyzerAction(ResetAction);
}

void Game::sendPartyAnalyzerPriceType()
{
    sendPartyAnalyzerAction(PriceTypeAction);
}

void Game::sendPartyAnalyzerPriceValue()
{
    sendPartyAnalyzerAction(PriceValueAction);
}
