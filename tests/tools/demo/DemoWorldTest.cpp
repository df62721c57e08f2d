// The demo server's rules: what a step of the player gets, and where the monsters may go.
#include "tools/demo/DemoWorld.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using demo::Bytes;
using demo::DemoWorld;
using demo::MapPosition;

namespace {

MapPosition positionAt(const Bytes& message, size_t at)
{
    return {uint16_t(message[at] | message[at + 1] << 8), uint16_t(message[at + 2] | message[at + 3] << 8),
            message[at + 4]};
}

// The start script's view around the player: 8 tiles left, 6 up, 9 right, 7 down.
bool inView(const MapPosition& position, const MapPosition& player)
{
    return position.z == player.z && position.x + 8 >= player.x && position.x <= player.x + 9 &&
           position.y + 6 >= player.y && position.y <= player.y + 7;
}

} // namespace

// A step onto grass moves the player and brings the row north of the view; a step into a wall is
// refused with the walk cancel and moves nobody.
TEST(DemoWorld, AStepMovesThePlayerOrIsRefusedAtAWall)
{
    DemoWorld world;
    const MapPosition start = DemoWorld::PlayerStart;
    std::vector<Bytes> answer = world.walk(DemoWorld::Step::North);
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_GE(answer[0].size(), 12u);
    EXPECT_EQ(answer[0][0], 0x6D);
    EXPECT_EQ(positionAt(answer[0], 1), start);
    EXPECT_EQ(answer[0][6], 1); // the creature above the ground
    const MapPosition north{start.x, uint16_t(start.y - 1), start.z};
    EXPECT_EQ(positionAt(answer[0], 7), north);
    EXPECT_EQ(answer[0][12], 0x65);
    EXPECT_EQ(world.playerPosition(), north);
    EXPECT_EQ(world.steps(), 1);

    // West along the row until the field's wall refuses the step.
    int steps = 0;
    for (; steps < DemoWorld::Width; ++steps) {
        answer = world.walk(DemoWorld::Step::West);
        ASSERT_EQ(answer.size(), 1u);
        if (answer[0][0] != 0x6D)
            break;
    }
    EXPECT_EQ(answer[0], (Bytes{0xB5, 3}));
    EXPECT_TRUE(DemoWorld::isWall(world.playerPosition().x - 1, world.playerPosition().y));
    EXPECT_EQ(world.steps(), 1 + steps);

    // A new session puts the player back.
    world.startSession();
    EXPECT_EQ(world.playerPosition(), start);
    EXPECT_EQ(world.steps(), 0);
}

// Over a long session with the player walking about, every monster step starts where the last one
// ended, goes one tile onto free ground, and stays in the client's view, so that the client never
// holds a creature the server moved out of its sight; the session sends every kind of event.
TEST(DemoWorld, MonstersStepOnlyWithinTheViewAndOntoFreeGround)
{
    DemoWorld world(7);
    std::map<uint8_t, int> kinds;
    const MapPosition homes[] = {{113, 111, 7}, {124, 118, 7}};
    int moves = 0;
    for (int64_t millis = 0; millis < 120000; millis += 50) {
        if (millis % 2000 == 0)
            world.walk(DemoWorld::Step((millis / 2000) % 4));
        for (const Bytes& message : world.tick(millis)) {
            ASSERT_FALSE(message.empty());
            ++kinds[message[0]];
            if (message[0] != 0x6D)
                continue;
            const MapPosition from = positionAt(message, 1), to = positionAt(message, 7);
            SCOPED_TRACE(std::to_string(millis) + " ms: " + std::to_string(from.x) + "," + std::to_string(from.y) +
                         " to " + std::to_string(to.x) + "," + std::to_string(to.y));
            EXPECT_EQ(std::abs(int(from.x) - int(to.x)) + std::abs(int(from.y) - int(to.y)), 1);
            EXPECT_FALSE(DemoWorld::isWall(to.x, to.y));
            EXPECT_NE(to, world.playerPosition());
            EXPECT_TRUE(inView(from, world.playerPosition()));
            EXPECT_TRUE(inView(to, world.playerPosition()));
            bool nearHome = false;
            for (const MapPosition& home : homes)
                nearHome = nearHome || (std::abs(int(to.x) - int(home.x)) <= 3 && std::abs(int(to.y) - int(home.y)) <= 3);
            EXPECT_TRUE(nearHome);
            ++moves;
        }
    }
    EXPECT_GT(moves, 20);
    for (const uint8_t opcode : {0x83, 0x84, 0x85, 0xAA})
        EXPECT_GT(kinds[opcode], 0) << std::hex << int(opcode);
}
