/*
 * Holds the state of a small game world and turns it into the messages a client gets. files makes
 * the assets from sprites drawn in code, with item, look type and sprite ids that follow the order
 * in which they are added. startSession puts the creatures back home and rebuilds the map;
 * loginMessages then describes it, after which walk and tick change it and return what to send. A
 * creature's place is held both in its position and in the tiles of m_world, and move keeps the
 * two in step. Time comes from the caller as milliseconds since login.
 */
#include "tools/demo/DemoWorld.h"

#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"
#include "tools/demo/DemoFont.h"
#include "tools/gameserver/MsgBuilder.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace demo {

namespace {

using gameserver::MapThing;
using gameserver::MsgBuilder;

constexpr int Side = 32;
constexpr uint16_t FirstItemId = 100;
constexpr int GroundCount = 6;
// Comes to 106: files adds the six grounds first, as 100 to 105, and the wall right after them.
constexpr uint16_t WallId = FirstItemId + GroundCount;
constexpr uint16_t GroundSpeed = 150;
constexpr uint8_t EffectId = 1;
constexpr uint8_t MissileId = 1;
// The ground lies at 0 and the creature on top of it at 1; that holds because creatures step only
// onto free tiles, which have no wall.
constexpr uint8_t CreatureStackPosition = 1;

// Raw attribute bytes of the thing-type file at the demo's version.
constexpr uint8_t GroundAttribute = 0;
constexpr uint8_t NotWalkableAttribute = 12;
constexpr uint8_t BlockProjectileAttribute = 14;
constexpr uint8_t NotPathableAttribute = 15;

constexpr uint8_t LoginAnswer = 0x0A;
constexpr uint8_t EnterGame = 0x0F;
constexpr uint8_t CreatureMove = 0x6D;
constexpr uint8_t WorldLight = 0x82;
constexpr uint8_t MagicEffect = 0x83;
constexpr uint8_t AnimatedText = 0x84;
constexpr uint8_t DistanceMissile = 0x85;
constexpr uint8_t Talk = 0xAA;
constexpr uint8_t CancelWalk = 0xB5;
constexpr uint8_t SayMode = 1;

// 8-bit palette colours of the animated texts: r = c / 36, g = c / 6 % 6, b = c % 6, in fifths.
constexpr uint8_t HitColour = 198;  // orange
// Worked out, 30 is 0, 5, 0 and the 198 above is 5, 3, 0.
constexpr uint8_t HealColour = 30;  // green

constexpr const char* GuideWords[] = {
    "Welcome! The arrow keys walk.",
    "F5 logs in again, F12 takes a screenshot.",
    "The slime and the beetle are harmless.",
    "Everything you see was drawn by the server.",
};

struct Outfit
{
    const char* name;
    DemoWorld::Rgba body;
};
// The player, the guide, then the monsters, in the order of the creature list; outfit n is look
// type n + 1.
constexpr Outfit Outfits[] = {
    {"Hero", DemoWorld::PlayerColour},
    {"Guide", {235, 190, 40, 255}},
    {"Slime", {190, 70, 200, 255}},
    {"Beetle", {170, 40, 30, 255}},
};
// Read by the same index as Outfits, so a new outfit needs a home here too, on a tile without a
// wall.
constexpr MapPosition Homes[] = {
    DemoWorld::PlayerStart,
    {122, 113, DemoWorld::Floor},
    {113, 111, DemoWorld::Floor},
    {124, 118, DemoWorld::Floor},
};
constexpr int MonsterReach = 3;

// A 32 x 32 sprite; alpha 0 is transparent, anything else is drawn opaque.
class Canvas
{
public:
    using Rgba = DemoWorld::Rgba;

    explicit Canvas(Rgba fill = {0, 0, 0, 0}) { m_pixels.fill(fill); }

    void set(int x, int y, const Rgba& colour)
    {
        if (x >= 0 && y >= 0 && x < Side && y < Side)
            m_pixels[size_t(y * Side + x)] = colour;
    }
    const Rgba& at(int x, int y) const { return m_pixels[size_t(y * Side + x)]; }

    void disc(double cx, double cy, double radius, const Rgba& colour)
    {
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius)
                    set(x, y, colour);
    }
    void ring(double cx, double cy, double inner, double outer, const Rgba& colour)
    {
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                const double distance = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                if (distance >= inner && distance <= outer)
                    set(x, y, colour);
            }
    }

    // The pixel data of the sprite file: runs of transparent pixels, then opaque ones.
    std::string encode() const
    {
        // Pixels are taken row by row, and a run may go on over the end of a row. Transparent
        // pixels after the last coloured one are not written: 5 transparent, 3 coloured and 1016
        // transparent pixels give a single run of 5 and 3, and an empty canvas gives no bytes.
        std::vector<sprfixtures::Run> runs;
        size_t at = 0;
        const size_t count = m_pixels.size();
        while (at < count) {
            uint16_t transparent = 0;
            while (at < count && m_pixels[at][3] == 0) {
                ++transparent;
                ++at;
            }
            std::vector<sprfixtures::Rgba> coloured;
            while (at < count && m_pixels[at][3] != 0)
                coloured.push_back(m_pixels[at++]);
            if (!coloured.empty())
                runs.emplace_back(transparent, std::move(coloured));
        }
        return sprfixtures::runs(runs);
    }

private:
    std::array<Rgba, Side * Side> m_pixels{};
};

DemoWorld::Rgba shade(const DemoWorld::Rgba& colour, double factor)
{
    // Clamped before the cast, as a double beyond 255 does not fit the byte: 235 * 1.3 = 305.5
    // becomes 255. Fractions are cut, so 104 * 1.18 = 122.72 gives 122.
    const auto channel = [factor](uint8_t value) { return uint8_t(std::clamp(value * factor, 0.0, 255.0)); };
    return {channel(colour[0]), channel(colour[1]), channel(colour[2]), colour[3]};
}

// A ground: its colour, a few marks of its kind near the corners, and the grid line along the top
// and the left edge. The middle of the tile keeps the plain colour.
Canvas groundSprite(DemoWorld::Ground ground)
{
    const DemoWorld::Rgba base = DemoWorld::groundColour(ground);
    Canvas canvas(base);
    const int kind = int(ground) / 2;
    const DemoWorld::Rgba mark = shade(base, kind == 1 ? 0.85 : 1.18);
    static constexpr int Marks[][2] = {{4, 6}, {5, 5}, {6, 6}, {25, 4}, {26, 5}, {5, 25}, {6, 26}, {24, 24},
                                       {25, 25}, {26, 24}, {27, 27}, {4, 27}};
    for (const auto& at : Marks) {
        canvas.set(at[0], at[1], mark);
        if (kind == 0)
            canvas.set(at[0], at[1] - 1, mark); // blades of grass
    }
    const DemoWorld::Rgba line = shade(base, 0.62);
    for (int i = 0; i < Side; ++i) {
        canvas.set(i, 0, line);
        canvas.set(0, i, line);
    }
    return canvas;
}

Canvas wallSprite()
{
    const DemoWorld::Rgba brick{150, 78, 54, 255};
    const DemoWorld::Rgba mortar{96, 86, 78, 255};
    Canvas canvas(brick);
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            const int row = y / 8;
            // A joint runs along the last line of each 8-pixel row. Upright joints stand at x = 15
            // and 31 in even rows and, shifted by 8, at 7 and 23 in odd ones.
            const bool joint = y % 8 == 7 || (x + (row % 2) * 8) % 16 == 15;
            if (joint)
                canvas.set(x, y, mortar);
            else if ((x * 7 + y * 13) % 23 == 0)
                canvas.set(x, y, shade(brick, 1.15));
        }
    return canvas;
}

// A round body with a darker rim, and two eyes looking the way the creature faces.
Canvas creatureSprite(const DemoWorld::Rgba& body, int direction)
{
    Canvas canvas;
    canvas.disc(16, 17, 12, shade(body, 0.55));
    canvas.disc(16, 17, 10.5, body);
    canvas.disc(13, 13, 3, shade(body, 1.3)); // the light on the body
    static constexpr double Looks[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const double lx = Looks[direction][0], ly = Looks[direction][1];
    // Eyes side by side across the direction of the look, pushed towards it.
    const double ex = 16 + lx * 5, ey = 16 + ly * 5;
    // The look turned by a right angle. Facing east, ex and ey are 21 and 16 and sx and sy are 0
    // and 4, so the eyes sit at y = 12 and 20; the pupils lie one pixel further east.
    const double sx = -ly * 4, sy = lx * 4;
    for (int side = -1; side <= 1; side += 2) {
        canvas.disc(ex + side * sx, ey + side * sy, 2.6, {250, 250, 250, 255});
        canvas.disc(ex + side * sx + lx, ey + side * sy + ly, 1.3, {20, 20, 30, 255});
    }
    return canvas;
}

Canvas effectSprite(int phase)
{
    Canvas canvas;
    // Grows from 4 in phase 0 to 15.4 in phase 3, which still fits the 16 pixels from the centre
    // to the edge.
    const double outer = 4.0 + phase * 3.8;
    canvas.ring(16, 16, outer - 2.5, outer, {150, 230, 255, 255});
    canvas.ring(16, 16, outer - 4.0, outer - 2.5, {255, 255, 255, 255});
    return canvas;
}

Canvas missileSprite()
{
    Canvas canvas;
    canvas.disc(16, 16, 6, {230, 90, 20, 255});
    canvas.disc(16, 16, 3.5, {255, 220, 80, 255});
    return canvas;
}

bool within(const MapPosition& a, const MapPosition& b, int reach)
{
    return std::abs(int(a.x) - int(b.x)) <= reach && std::abs(int(a.y) - int(b.y)) <= reach && a.z == b.z;
}

MapPosition stepped(const MapPosition& from, DemoWorld::Step step)
{
    // North, east, south, west: the same order as Step, the creature direction set in move and
    // Looks in creatureSprite. All of them must stay alike.
    static constexpr int Offsets[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    const auto& offset = Offsets[int(step)];
    return {uint16_t(from.x + offset[0]), uint16_t(from.y + offset[1]), from.z};
}

} // namespace

DemoWorld::DemoWorld(uint32_t seed) : m_random(seed)
{
    // Set before the call of startSession below, which encodes the creature blocks with this
    // layout.
    m_layout.clientVersion = ClientVersion;
    for (size_t i = 0; i < std::size(Outfits); ++i) {
        Creature creature;
        // The player is 0 and the guide 1; the slime takes FirstMonsterId and the beetle the id
        // after it. tick relies on this order and treats everything from index 2 on as a monster.
        creature.block.id = i == 0 ? PlayerId : i == 1 ? GuideId : FirstMonsterId + uint32_t(i - 2);
        // A creature the client may know already: the block names it as the one to forget, so
        // that the client takes the known one again.
        creature.block.removeId = creature.block.id;
        creature.block.type = i == 0 ? 0 : i == 1 ? 2 : 1;
        creature.block.name = Outfits[i].name;
        creature.block.lookType = uint16_t(i + 1);
        creature.home = Homes[i];
        m_creatures.push_back(creature);
    }
    startSession();
}

std::vector<std::pair<std::string, std::string>> DemoWorld::files() const
{
    datfixtures::Dat dat;
    std::vector<std::optional<std::string>> sprites;
    const auto addSprite = [&sprites](const Canvas& canvas) {
        sprites.push_back(canvas.encode());
        // The id is the size after the push, so ids start at 1 and stay clear of 0, the record
        // writer's padding. The grounds get 1 to 6, the wall 7, the outfits 8 to 23, the effect 24
        // to 27 and the missile 28.
        return uint32_t(sprites.size());
    };
    for (int ground = 0; ground < GroundCount; ++ground) {
        datfixtures::Record record;
        record.attributes = {{GroundAttribute, datfixtures::u16(GroundSpeed)}};
        record.groups.front().sprites = {addSprite(groundSprite(Ground(ground)))};
        dat.records[0].push_back(record);
    }
    datfixtures::Record wall;
    wall.attributes = {{NotWalkableAttribute, {}}, {BlockProjectileAttribute, {}}, {NotPathableAttribute, {}}};
    wall.groups.front().sprites = {addSprite(wallSprite())};
    dat.records[0].push_back(wall);

    for (const Outfit& outfit : Outfits) {
        datfixtures::Record record;
        // One pattern per direction, filled in the order 0 to 3, so the sprite at index d faces
        // direction d.
        record.groups.front().patternX = 4;
        for (int direction = 0; direction < 4; ++direction)
            record.groups.front().sprites.push_back(addSprite(creatureSprite(outfit.body, direction)));
        dat.records[1].push_back(record);
    }

    datfixtures::Record effect;
    effect.groups.front().phases = 4;
    for (int phase = 0; phase < 4; ++phase)
        effect.groups.front().sprites.push_back(addSprite(effectSprite(phase)));
    dat.records[2].push_back(effect);

    // A missile has a pattern for each of the eight directions and the middle; one ball serves all.
    datfixtures::Record missile;
    missile.groups.front().patternX = 3;
    missile.groups.front().patternY = 3;
    // addSprite runs once; its id is repeated for the 3 * 3 patterns.
    missile.groups.front().sprites.assign(9, addSprite(missileSprite()));
    dat.records[3].push_back(missile);

    datfixtures::Layout layout;
    // The other fields keep their defaults, so the file has 16-bit sprite ids, no frame-group
    // counts and no animation block for the effect's four phases.
    layout.clientVersion = ClientVersion;
    return {
        {"demo.dat", datfixtures::write(dat, layout)},
        {"demo.spr", sprfixtures::spr(0x5C3E0001, sprites)},
        {"demo.png", fontPng()},
        {"demo.qmfont", fontDescription("demo", "demo.png")},
        {"typing.png", sprfixtures::png(8, 8, {255, 255, 255, 255})},
    };
}

bool DemoWorld::inField(int x, int y)
{
    return x >= MinX && x < MinX + Width && y >= MinY && y < MinY + Height;
}

namespace {

// The house: stone inside walls, its door at the middle of the south wall.
constexpr int HouseLeft = 120, HouseTop = 105, HouseRight = 126, HouseBottom = 111, DoorX = 123;

bool inHouse(int x, int y)
{
    return x >= HouseLeft && x <= HouseRight && y >= HouseTop && y <= HouseBottom;
}

bool onPath(int x, int y)
{
    return y == 116 || y == 117 || ((x == 109 || x == 110) && y > 100) || (x == DoorX && y > HouseBottom && y < 116);
}

} // namespace

bool DemoWorld::isWall(int x, int y)
{
    // Outside the field there is no wall, so callers must test inField as well, as isFree and
    // nearPlayer do.
    if (!inField(x, y))
        return false;
    if (x == MinX || y == MinY || x == MinX + Width - 1 || y == MinY + Height - 1)
        return true;
    if (inHouse(x, y) && (x == HouseLeft || x == HouseRight || y == HouseTop || y == HouseBottom))
        return !(y == HouseBottom && x == DoorX);
    static constexpr int Rocks[][2] = {{104, 105}, {105, 105}, {104, 106}, {134, 121}, {135, 121}, {135, 122},
                                       {115, 124}, {116, 124}, {131, 113}};
    for (const auto& rock : Rocks)
        if (rock[0] == x && rock[1] == y)
            return true;
    return false;
}

DemoWorld::Ground DemoWorld::groundAt(int x, int y)
{
    // Neighbouring tiles alternate in tone like a chessboard. At 122, 113 the sum is odd and the
    // kind is 0, so the result is 0 * 2 + 1 = 1, which setTile turns into item 101.
    const int tone = (x + y) % 2;
    const int kind = inHouse(x, y) ? 2 : onPath(x, y) ? 1 : 0;
    return Ground(kind * 2 + tone);
}

DemoWorld::Rgba DemoWorld::groundColour(Ground ground)
{
    static constexpr Rgba Colours[GroundCount] = {
        {104, 168, 80, 255}, {84, 146, 64, 255}, {214, 194, 138, 255},
        {194, 172, 118, 255}, {156, 156, 164, 255}, {132, 132, 142, 255},
    };
    return Colours[int(ground)];
}

void DemoWorld::startSession()
{
    m_steps = 0;
    for (Creature& creature : m_creatures) {
        creature.position = creature.home;
        creature.block.direction = 2;
        creature.nextStep = 1000 + int64_t(m_random() % 1000);
    }
    m_nextWords = 800;
    m_nextEffect = 1500;
    m_nextMissile = 2500;
    // Must not be earlier than m_nextMissile: the missile branch of tick runs first and sets
    // m_textAt, so no text uses a place left from the last session.
    m_nextText = 2500;
    m_words = 0;
    // Comes last, because setTile looks up who stands on a tile by the positions set above.
    placeAll();
}

void DemoWorld::placeAll()
{
    m_world.clear();
    for (int x = MinX; x < MinX + Width; ++x)
        for (int y = MinY; y < MinY + Height; ++y)
            setTile({uint16_t(x), uint16_t(y), Floor});
}

void DemoWorld::setTile(const MapPosition& position)
{
    // Rebuilds the tile from scratch, so it can be called again whenever a creature came or left.
    // The order of the things is their stack order, ground first.
    std::vector<MapThing> things{MapThing::item(uint16_t(FirstItemId + int(groundAt(position.x, position.y))))};
    if (isWall(position.x, position.y))
        things.push_back(MapThing::item(WallId));
    // The block is encoded now, with the direction of this moment; a later change of the creature
    // reaches the map only through another setTile.
    if (const Creature* creature = creatureAt(position))
        things.push_back(MapThing::creature(creature->block.encode(m_layout)));
    m_world.setTile(position, std::move(things));
}

const DemoWorld::Creature* DemoWorld::creatureAt(const MapPosition& position) const
{
    for (const Creature& creature : m_creatures)
        if (creature.position == position)
            return &creature;
    return nullptr;
}

bool DemoWorld::isFree(const MapPosition& position) const
{
    return inField(position.x, position.y) && !isWall(position.x, position.y) && !creatureAt(position);
}

bool DemoWorld::isKnown(const MapPosition& position) const
{
    const gameserver::MapGeometry& view = m_world.geometry();
    const MapPosition& centre = playerPosition();
    // Both ends count, and the view may reach further on one side: with left 8, right 9 and the
    // centre at x = 115, x from 107 to 124 would be known.
    return position.z == centre.z && position.x + view.left >= centre.x && position.x <= centre.x + view.right &&
           position.y + view.top >= centre.y && position.y <= centre.y + view.bottom;
}

std::vector<Bytes> DemoWorld::loginMessages() const
{
    // Player id, server beat, can-report-bugs, and the two bytes of versions above 1053 and 1057.
    std::vector<Bytes> messages;
    messages.push_back(MsgBuilder().u8(LoginAnswer).u32(PlayerId).u16(50).u8(0).u8(0).u8(0).build());
    messages.push_back({EnterGame});
    messages.push_back(MsgBuilder().u8(WorldLight).u8(255).u8(215).build());
    MsgBuilder map;
    m_world.mapDescription(map, playerPosition());
    messages.push_back(map.build());
    return messages;
}

Bytes DemoWorld::move(Creature& creature, const MapPosition& to)
{
    const MapPosition from = creature.position;
    MsgBuilder out;
    out.u8(CreatureMove).position(from.x, from.y, from.z).u8(CreatureStackPosition).position(to.x, to.y, to.z);
    if (to.x != from.x)
        creature.block.direction = to.x > from.x ? 1 : 3;
    else
        creature.block.direction = to.y > from.y ? 2 : 0;
    // The order matters: with position and direction already changed, setTile(from) no longer
    // finds the creature and setTile(to) encodes it facing its new way.
    creature.position = to;
    setTile(from);
    setTile(to);
    return out.build();
}

std::vector<Bytes> DemoWorld::walk(Step step)
{
    Creature& player = m_creatures.front();
    const MapPosition from = player.position;
    const MapPosition to = stepped(from, step);
    // A refused step changes nothing, not even the direction, and leaves m_steps as it was, by
    // which the server tells it from a step made.
    if (!isFree(to))
        return {MsgBuilder().u8(CancelWalk).u8(player.block.direction).build()};
    MsgBuilder out;
    // The move comes first: it updates the tiles and the player's position before m_world adds its
    // part for the new view to the same message. The map calls below get the old position.
    out.bytes(move(player, to));
    switch (step) {
    case Step::North:
        m_world.moveNorth(out, from);
        break;
    case Step::East:
        m_world.moveEast(out, from);
        break;
    case Step::South:
        m_world.moveSouth(out, from);
        break;
    case Step::West:
        m_world.moveWest(out, from);
        break;
    }
    ++m_steps;
    return {out.build()};
}

MapPosition DemoWorld::nearPlayer(int reach)
{
    const MapPosition& centre = playerPosition();
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int dx = int(m_random() % uint32_t(2 * reach + 1)) - reach;
        const int dy = int(m_random() % uint32_t(2 * reach + 1)) - reach;
        const MapPosition at{uint16_t(centre.x + dx), uint16_t(centre.y + dy), centre.z};
        if ((dx != 0 || dy != 0) && inField(at.x, at.y) && !isWall(at.x, at.y))
            return at;
    }
    // Twenty misses in a row give the player's own tile, so the caller gets a place in any case.
    return centre;
}

std::vector<Bytes> DemoWorld::tick(int64_t millis)
{
    // Steps, words, effects and missiles restart their timers from millis, not from the old due
    // time, so a late call sends no burst to catch up.
    std::vector<Bytes> out;
    // Monsters step within reach of their home, and only where the client sees them go: a move
    // from or to a tile it does not hold would leave it a creature it cannot account for.
    for (size_t i = 2; i < m_creatures.size(); ++i) {
        Creature& monster = m_creatures[i];
        if (millis < monster.nextStep)
            continue;
        monster.nextStep = millis + 900 + int64_t(m_random() % 900);
        // One direction is drawn per turn; if it is refused, the monster stands still until its
        // next turn, due 900 to 1799 ms later.
        const MapPosition to = stepped(monster.position, Step(m_random() % 4));
        if (isFree(to) && within(to, monster.home, MonsterReach) && isKnown(monster.position) && isKnown(to))
            out.push_back(move(monster, to));
    }

    const Creature& player = m_creatures.front();
    const Creature& guide = m_creatures[1];
    if (millis >= m_nextWords) {
        // Restarts even when the guide is out of view; m_words moves on only with a sentence
        // spoken, so none is skipped.
        m_nextWords = millis + 5000;
        if (isKnown(guide.position)) {
            const char* words = GuideWords[m_words++ % std::size(GuideWords)];
            out.push_back(MsgBuilder()
                              .u8(Talk)
                              .string(guide.block.name)
                              .u8(SayMode)
                              .position(guide.position.x, guide.position.y, guide.position.z)
                              .string(words)
                              .build());
        }
    }
    if (millis >= m_nextEffect) {
        m_nextEffect = millis + 2500;
        const MapPosition at = nearPlayer(3);
        out.push_back(MsgBuilder().u8(MagicEffect).position(at.x, at.y, at.z).u8(EffectId).build());
    }
    if (millis >= m_nextMissile) {
        m_nextMissile = millis + 3000;
        // The player throws at the nearest monster in sight, else at the grass near by.
        const Creature* target = nullptr;
        // Candidates lie within 5 tiles on both axes; among them the smallest sum of both
        // distances wins, and a tie keeps the earlier monster. One at 2 + 1 = 3 beats another at 0
        // + 4 = 4.
        for (size_t i = 2; i < m_creatures.size(); ++i)
            if (within(m_creatures[i].position, player.position, 5) &&
                (!target || std::abs(int(m_creatures[i].position.x) - int(player.position.x)) +
                                    std::abs(int(m_creatures[i].position.y) - int(player.position.y)) <
                                std::abs(int(target->position.x) - int(player.position.x)) +
                                    std::abs(int(target->position.y) - int(player.position.y))))
                target = &m_creatures[i];
        const MapPosition to = target ? target->position : nearPlayer(4);
        const MapPosition& from = player.position;
        out.push_back(MsgBuilder()
                          .u8(DistanceMissile)
                          .position(from.x, from.y, from.z)
                          .position(to.x, to.y, to.z)
                          .u8(MissileId)
                          .build());
        // The text is due 250 ms after the missile and stays at the tile aimed at, even if the
        // monster has moved on by then.
        m_nextText = millis + 250;
        m_textAt = target ? std::optional<MapPosition>(to) : std::nullopt;
    }
    if (millis >= m_nextText) {
        // Parks the text until the next missile is due; that branch runs first and puts the text
        // off by another 250 ms, so no text comes without a new missile.
        m_nextText = m_nextMissile;
        const MapPosition at = m_textAt.value_or(player.position);
        const std::string text = std::to_string(1 + m_random() % 30);
        out.push_back(MsgBuilder()
                          .u8(AnimatedText)
                          .position(at.x, at.y, at.z)
                          .u8(m_textAt ? HitColour : HealColour)
                          .string(m_textAt ? text : "+" + text)
                          .build());
    }
    return out;
}

} // namespace demo
