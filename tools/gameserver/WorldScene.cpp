/*
 * Keeps a tile map and two creatures in step with the messages it writes. The constructor lays a
 * ground on each tile of the area and puts the creatures on theirs; the asset writers walk the
 * same area in the same order, so ids, records and sprites match. The login, enter and light
 * messages are fixed, while the two moves also change the map and the creature's marker. A map
 * description therefore shows the state at the time of its call, and one of the opening scene must
 * be taken before the moves.
 */
#include "tools/gameserver/WorldScene.h"

#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"
#include "tools/gameserver/MsgBuilder.h"

#include <optional>
#include <vector>

namespace gameserver {

namespace {

constexpr int Columns = WorldScene::MaxX - WorldScene::MinX + 1;
// Rows 93 to 107, so 15: the 14 of the view and the one that the step north uncovers.
constexpr int Rows = WorldScene::MaxY - WorldScene::MinY + 1;
constexpr int SpriteSide = 32;
constexpr uint16_t GroundSpeed = 150;
constexpr uint8_t CreatureMove = 0x6D;
constexpr uint8_t WorldLight = 0x82;
// The creature's own stack position on a tile that holds only its ground.
constexpr uint8_t CreatureStackPosition = 1;

// An outfit of one 32 x 32 sprite for all four directions.
datfixtures::Record outfit(uint32_t sprite)
{
    datfixtures::Record record;
    // The record needs one sprite per direction, so the same sprite is listed four times.
    record.groups.front().patternX = 4;
    record.groups.front().sprites.assign(4, sprite);
    return record;
}

std::string solidSprite(const WorldScene::Rgba& colour)
{
    const sprfixtures::Rgba pixel{colour[0], colour[1], colour[2], colour[3]};
    // A single run covers all 1024 pixels of the sprite.
    return sprfixtures::runs({sprfixtures::Run(0, std::vector<sprfixtures::Rgba>(SpriteSide * SpriteSide, pixel))});
}

} // namespace

WorldScene::WorldScene()
{
    m_layout.clientVersion = ClientVersion;
    m_player.id = PlayerId;
    m_player.type = 0;
    m_player.name = "Hero";
    m_player.lookType = PlayerLookType;
    m_monster.id = MonsterId;
    m_monster.type = 1;
    m_monster.name = "Rat";
    m_monster.lookType = MonsterLookType;
    for (int x = MinX; x <= MaxX; ++x)
        for (int y = MinY; y <= MaxY; ++y)
            m_world.setTile({uint16_t(x), uint16_t(y), PlayerStart.z}, {MapThing::item(groundId(x, y))});
    // This replaces the bare ground set above with the ground and the creature on it.
    placeCreature(PlayerStart, m_player);
    placeCreature(MonsterStart, m_monster);
}

bool WorldScene::hasGround(int x, int y)
{
    return x >= MinX && x <= MaxX && y >= MinY && y <= MaxY;
}

uint16_t WorldScene::groundId(int x, int y)
{
    // Ids count down a column first, then go on to the next: (92, 93) is 100, (92, 94) is 101,
    // (93, 93) is 115 and the player's start (100, 100) is 227. The position must have a ground,
    // as hasGround tells.
    return uint16_t(FirstGroundId + (x - MinX) * Rows + (y - MinY));
}

WorldScene::Rgba WorldScene::groundColour(int x, int y)
{
    // The steps of 12 stay within a byte over the area: red ends at 224 in the last column, green
    // at 188 in the last row.
    return {uint8_t(20 + 12 * (x - MinX)), uint8_t(20 + 12 * (y - MinY)), 0x90, 255};
}

std::string WorldScene::dat() const
{
    datfixtures::Dat dat;
    // Sprite ids start at 1 and follow the loops: 270 grounds take 1 to 270, the player 271 and
    // the monster 272. The loops must nest as in groundId and spr, or tiles would show another
    // tile's colour.
    uint32_t sprite = 1;
    for (int x = MinX; x <= MaxX; ++x)
        for (int y = MinY; y <= MaxY; ++y) {
            datfixtures::Record ground;
            ground.attributes = {{0, datfixtures::u16(GroundSpeed)}};
            ground.groups.front().sprites = {sprite++};
            dat.records[0].push_back(ground);
        }
    const uint32_t playerSprite = sprite;
    dat.records[1].push_back(outfit(sprite++));
    const uint32_t monsterSprite = sprite;
    dat.records[1].push_back(outfit(sprite++));
    // An effect and three missiles (the 3 x 3 aims), drawn with the creatures' sprites, for the
    // messages that name them; the scene itself shows none.
    datfixtures::Record effect;
    effect.groups.front().sprites = {playerSprite};
    dat.records[2].push_back(effect);
    for (int i = 0; i < 3; ++i) {
        datfixtures::Record missile;
        missile.groups.front().patternX = 3;
        missile.groups.front().patternY = 3;
        missile.groups.front().sprites.assign(9, monsterSprite);
        dat.records[3].push_back(missile);
    }
    datfixtures::Layout layout;
    layout.clientVersion = ClientVersion;
    return datfixtures::write(dat, layout);
}

std::string WorldScene::spr() const
{
    // A sprite's place in this list is its id less one, so the order repeats that of dat.
    std::vector<std::optional<std::string>> sprites;
    for (int x = MinX; x <= MaxX; ++x)
        for (int y = MinY; y <= MaxY; ++y)
            sprites.push_back(solidSprite(groundColour(x, y)));
    sprites.push_back(solidSprite(PlayerColour));
    sprites.push_back(solidSprite(MonsterColour));
    return sprfixtures::spr(0x5C3E0001, sprites);
}

Bytes WorldScene::loginAnswer() const
{
    // Player id, server beat, can-report-bugs, and the two bytes of versions above 1053 and 1057.
    return MsgBuilder().u8(0x0A).u32(PlayerId).u16(50).u8(0).u8(0).u8(0).build();
}

Bytes WorldScene::enterGame() const
{
    return {0x0F};
}

Bytes WorldScene::worldLight() const
{
    return MsgBuilder().u8(WorldLight).u8(LightIntensity).u8(LightColour).build();
}

Bytes WorldScene::mapDescription() const
{
    MsgBuilder out;
    m_world.mapDescription(out, PlayerStart);
    return out.build();
}

Bytes WorldScene::monsterMove()
{
    // The move starts from the fixed start tile, so it fits the scene once.
    return creatureMove(MonsterStart, MonsterEnd, m_monster);
}

Bytes WorldScene::playerStepNorth()
{
    MsgBuilder out;
    out.bytes(creatureMove(PlayerStart, PlayerNorth, m_player));
    // The base is the centre before the step, so the slice is row 93, the northern edge of the
    // grounds.
    m_world.moveNorth(out, PlayerStart);
    return out.build();
}

void WorldScene::placeCreature(const MapPosition& position, const CreatureBlock& block)
{
    // The block is encoded here and now; a later change to it reaches the tile when the creature
    // is placed again.
    m_world.setTile(position,
                    {MapThing::item(groundId(position.x, position.y)), MapThing::creature(block.encode(m_layout))});
}

Bytes WorldScene::creatureMove(const MapPosition& from, const MapPosition& to, CreatureBlock& block)
{
    MsgBuilder out;
    out.u8(CreatureMove).position(from.x, from.y, from.z).u8(CreatureStackPosition).position(to.x, to.y, to.z);
    // From now on the client knows the creature: later descriptions carry it by id.
    block.marker = CreatureBlock::Known;
    // The old tile goes back to its bare ground. The marker had to change before the next call,
    // which encodes the block into its new tile.
    m_world.setTile(from, {MapThing::item(groundId(from.x, from.y))});
    placeCreature(to, block);
    return out.build();
}

} // namespace gameserver
