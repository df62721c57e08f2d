#pragma once

#include "game/assets/declarations.h"
#include "game/session/ProtocolGame.h"
#include "game/world/declarations.h"

#include <cstdint>
#include <functional>
#include <utility>

// The members of ProtocolGame that only tests reach: the observer told of every Map::cleanTile (a
// null thing, stack position -1) and Map::addThing call the map descriptions make, in order, before
// the map acts on it. An empty function removes it.
class ProtocolGameTestPeer
{
public:
    using MapCallObserver = std::function<void(const Position&, const ThingPtr&, int16_t stackPos)>;

    static void setMapCallObserver(ProtocolGame& protocol, MapCallObserver observer)
    {
        protocol.m_mapCallObserver = std::move(observer);
    }
};
