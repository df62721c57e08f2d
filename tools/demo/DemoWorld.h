#pragma once

#include "tools/gameserver/CreatureBlock.h"
#include "tools/gameserver/FrameReference.h"
#include "tools/gameserver/MapDescriptionEncoder.h"

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace demo {

using gameserver::Bytes;
using gameserver::MapPosition;

// The demo's world and the server's side of a session in it: a walled field of checkered grounds
// with a grid line on every tile, a house, a path, the player, two monsters that wander, a guide
// who talks, and now and then an effect, a missile and an animated text. It also draws the assets
// the client needs for it (thing types, sprites, a readable bitmap font).
//
//   DemoWorld world(seed);
//   for (const auto& [name, bytes] : world.files()) write("generated/" + name, bytes);
//   world.startSession();  send each of world.loginMessages();
//   on a client step (0x65 to 0x68): send each of world.walk(direction);
//   every few milliseconds: send each of world.tick(now);
//
// The client reads it at ClientVersion with the login's RsaXteaLogin and PacketChecksum and no
// other game feature. Used on one thread.
class DemoWorld
{
public:
    using Rgba = std::array<uint8_t, 4>;

    static constexpr uint16_t ClientVersion = 1098;
    static constexpr uint32_t PlayerId = 0x10000001;
    static constexpr uint32_t GuideId = 0x20000001;
    static constexpr uint32_t FirstMonsterId = 0x40000001;
    // The field, walls included.
    static constexpr int MinX = 100;
    static constexpr int MinY = 100;
    static constexpr int Width = 40;
    static constexpr int Height = 30;
    static constexpr uint8_t Floor = 7;
    static constexpr MapPosition PlayerStart{118, 114, Floor};

    // 0 north, 1 east, 2 south, 3 west: the client's directions and its step opcodes 0x65 to 0x68.
    enum class Step : uint8_t
    {
        North,
        East,
        South,
        West
    };

    enum class Ground : uint8_t
    {
        LightGrass,
        DarkGrass,
        LightSand,
        DarkSand,
        LightStone,
        DarkStone
    };

    explicit DemoWorld(uint32_t seed = 1);

    // The generated files of the client's work directory, by name: "demo.dat", "demo.spr",
    // "demo.png" and "demo.qmfont" (the font "demo"), "typing.png".
    std::vector<std::pair<std::string, std::string>> files() const;

    // What stands at a position of the field: its ground (every position of the field has one), and
    // whether a wall stands on it.
    static Ground groundAt(int x, int y);
    static bool isWall(int x, int y);
    static bool inField(int x, int y);
    // The colour of the middle of a ground's tile, which neither its grid line nor its pattern
    // reaches.
    static Rgba groundColour(Ground ground);
    static constexpr Rgba PlayerColour{60, 110, 230, 255};

    // Puts every creature back where it starts, for a new session.
    void startSession();
    // The login answer, the enter game, the world light and the map around the player.
    std::vector<Bytes> loginMessages() const;
    // The answer to a step of the player: the move and the row or column that comes into view, or,
    // towards a wall or a creature, the walk cancel.
    std::vector<Bytes> walk(Step step);
    // What happens until `millis` (the session's clock): the monsters' steps, the effect, the
    // missile, the animated text and the guide's words, each when it is due.
    std::vector<Bytes> tick(int64_t millis);

    const MapPosition& playerPosition() const { return m_creatures.front().position; }
    // Steps taken by the player since the session started.
    int steps() const { return m_steps; }

private:
    struct Creature
    {
        gameserver::CreatureBlock block;
        MapPosition position;
        MapPosition home;
        int64_t nextStep = 0;
    };

    void placeAll();
    void setTile(const MapPosition& position);
    const Creature* creatureAt(const MapPosition& position) const;
    bool isFree(const MapPosition& position) const;
    // Whether the client holds the tile: it lies in the view around the player.
    bool isKnown(const MapPosition& position) const;
    Bytes move(Creature& creature, const MapPosition& to);
    MapPosition nearPlayer(int reach);

    std::mt19937 m_random;
    gameserver::CreatureLayout m_layout;
    gameserver::MapDescriptionEncoder m_world;
    // The player first, then the guide, then the monsters.
    std::vector<Creature> m_creatures;
    int m_steps = 0;
    int64_t m_nextEffect = 0;
    int64_t m_nextMissile = 0;
    int64_t m_nextText = 0;
    int64_t m_nextWords = 0;
    // Where the animated text after the missile rises: the monster hit, or none for the player's own.
    std::optional<MapPosition> m_textAt;
    size_t m_words = 0;
};

} // namespace demo
