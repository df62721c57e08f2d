#pragma once

#include "tools/gameserver/CreatureBlock.h"
#include "tools/gameserver/FrameReference.h"
#include "tools/gameserver/MapDescriptionEncoder.h"

#include <array>
#include <cstdint>
#include <string>

namespace gameserver {

// A small world for the whole-program tests, with the assets to draw it and the server's side of
// a session in it. Every ground of the area around the player is an item type of its own, one
// solid colour per tile (red by column, green by row), so that a screenshot shows which tile
// landed where; the player and a monster are 1 x 1 outfits of solid colours of their own.
//
//   WorldScene scene;
//   dir.write("things/scene.dat", scene.dat());  dir.write("things/scene.spr", scene.spr());
//   server.send(scene.loginAnswer()); server.send(scene.enterGame()); server.send(scene.mapDescription());
//   server.send(scene.monsterMove());           // the monster steps one tile south
//   server.send(scene.playerStepNorth());       // answers the client's 0x65
//
// The client reads it at ClientVersion with no game feature on but those of the login
// (RsaXteaLogin, PacketChecksum). Used on one thread.
class WorldScene
{
public:
    using Rgba = std::array<uint8_t, 4>;

    static constexpr uint16_t ClientVersion = 1098;
    static constexpr uint32_t PlayerId = 0x10000001;
    static constexpr uint32_t MonsterId = 0x40000001;
    static constexpr MapPosition PlayerStart{100, 100, 7};
    static constexpr MapPosition PlayerNorth{100, 99, 7};
    static constexpr MapPosition MonsterStart{103, 101, 7};
    static constexpr MapPosition MonsterEnd{103, 102, 7};
    static constexpr uint16_t PlayerLookType = 1;
    static constexpr uint16_t MonsterLookType = 2;
    // The area with grounds: the client's default view (18 x 14) around the start and the row
    // that a step north brings in.
    static constexpr int MinX = PlayerStart.x - 8;
    static constexpr int MaxX = PlayerStart.x + 9;
    static constexpr int MinY = PlayerStart.y - 7;
    static constexpr int MaxY = PlayerStart.y + 7;
    static constexpr int FirstGroundId = 100;
    static constexpr Rgba PlayerColour{0, 255, 255, 255};
    static constexpr Rgba MonsterColour{255, 255, 0, 255};
    // The world light the scene sends: full intensity, white.
    static constexpr uint8_t LightIntensity = 255;
    static constexpr uint8_t LightColour = 215;

    WorldScene();

    // Whether the position has a ground of the scene, its item id and its colour.
    static bool hasGround(int x, int y);
    static uint16_t groundId(int x, int y);
    static Rgba groundColour(int x, int y);

    // The thing types (grounds, then the two outfits) and their 32 x 32 sprites.
    std::string dat() const;
    std::string spr() const;

    // The server's messages, each a whole payload for FakeGameServer::send.
    // 0x0A: the login of the player with a server beat of 50.
    Bytes loginAnswer() const;
    // 0x0F.
    Bytes enterGame() const;
    // 0x82 with the scene's light.
    Bytes worldLight() const;
    // 0x64 around the player's start, the player and the monster on their grounds.
    Bytes mapDescription() const;
    // 0x6D: the monster from its start (stack position 1) to the tile south of it.
    Bytes monsterMove();
    // The answer to the player's step north: 0x6D of the player, then the 0x65 slice.
    Bytes playerStepNorth();

private:
    void placeCreature(const MapPosition& position, const CreatureBlock& block);
    Bytes creatureMove(const MapPosition& from, const MapPosition& to, CreatureBlock& block);

    CreatureLayout m_layout;
    MapDescriptionEncoder m_world;
    CreatureBlock m_player;
    CreatureBlock m_monster;
};

} // namespace gameserver
