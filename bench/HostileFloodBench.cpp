#include "bench/BenchQuick.h"
#include "bench/ProcessMemory.h"
#include "tests/main/HostileSession.h"
#include "tools/gameserver/CreatureBlock.h"
#include "tools/gameserver/MapDescriptionEncoder.h"
#include "tools/gameserver/MsgBuilder.h"
#include "tools/gameserver/WorldScene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The real program logged in to the fake game server, in its scene, under a flood of one kind of
// message for QUILLMAR_FLOOD_SECONDS (3 by default, a quarter in the short run): the logic ticks a second of its 10 ms
// cycle, the frames a second it reports, the time it takes to exit on SIGTERM sent while the flood goes on, its
// resident memory at the flood's start, half-way, at its end and at its peak, and what it wrote to its standard output
// meanwhile (bytes, lines, error lines). The talk flood runs with a start script that turns positioned talk into speech
// bubbles.

namespace {

using gameserver::Bytes;
using gameserver::MsgBuilder;
using gameserver::WorldScene;
using program_test::HostileSession;

double floodSeconds()
{
    const char* text = std::getenv("QUILLMAR_FLOOD_SECONDS");
    const double seconds = text ? std::atof(text) : 0;
    return seconds > 0 ? seconds : benchquick::pick(3.0, 0.25);
}

// Positioned talk becomes a speech bubble over the speaker's square, as the demo's start script
// makes it; a line of the speaker "marker" is answered with "talk handled" instead.
constexpr const char* TalkScript = R"lua(
function g_game.onTalk(name, level, mode, text, channelId, position)
  if name == 'marker' then say('talk handled') return end
  if not position or position.x == 65535 then return end
  local words = StaticText.create()
  if words:addMessage(name, mode, text) then g_map.addStaticText(words, position) end
end
)lua";

// The `i`th line of a talk flood: a speaker of its own on a square in sight, in mode Say (byte 1
// in every version band); forty bytes long, or `length` when that is given.
void talkLine(MsgBuilder& b, uint64_t i, size_t length = 0)
{
    b.u8(0xAA).string("speaker " + std::to_string(i)).u8(1);
    b.position(uint16_t(92 + i % 18), uint16_t(93 + i / 18 % 14), 7);
    b.string(length ? std::string(length, 'x') : std::string("a line of talk, forty bytes long, or so."));
}

// The `i`th message of a flood that builds each message anew.
using Message = std::function<void(MsgBuilder&, uint64_t)>;

// Writes message after message, packed into frames of about 30 KB, one frame to a write; the
// flood ends after `count` messages.
std::function<Bytes()> messages(const HostileSession& session, Message message,
                                uint64_t count = std::numeric_limits<uint64_t>::max())
{
    auto next = std::make_shared<uint64_t>(0);
    return [&session, count, message = std::move(message), next] {
        MsgBuilder payload;
        while (*next < count && payload.build().size() < 30000)
            message(payload, (*next)++);
        return payload.build().empty() ? Bytes() : session.frame(payload.build());
    };
}

// The effect the attach flood names, registered as a game module registers its effects.
constexpr uint16_t FloodEffectId = 7;
const std::string FloodEffectScript =
    "g_attachedEffects.registerByThing(" + std::to_string(FloodEffectId) + ", 'aura', 1, 2):setPermanent(true)\n";

enum class Kind
{
    WorldTime,
    RisingTexts,
    MapDescriptions,
    NewCreatures,
    VipEntries,
    Missiles,
    AttachedEffects,
    LongNames,
    BadMoves,
    LateChallenges,
    Talk,
    CrowdedTiles,
    BadReads,
};

void startFlood(HostileSession& session, Kind kind)
{
    program_test::Flood& flood = session.flood();
    switch (kind) {
    case Kind::WorldTime:
        flood.start(session.frame(program_test::WorldTime));
        return;
    case Kind::RisingTexts:
        // A one-value text ("onTextMessage" mode 25) on every square in sight in turn.
        flood.stream(messages(session, [](MsgBuilder& b, uint64_t i) {
            b.u8(0xB4).u8(25).position(uint16_t(92 + i % 18), uint16_t(93 + i / 18 % 14), 7);
            b.u32(uint32_t(i + 1)).u8(180).string("");
        }));
        return;
    case Kind::MapDescriptions:
        // Each at a new place, with a ground on every floor.
        flood.stream(messages(session, [](MsgBuilder& b, uint64_t i) {
            const gameserver::MapPosition centre{uint16_t(1000 + i % 460 * 128), uint16_t(1000 + i / 460 % 460 * 128),
                                                 7};
            gameserver::MapDescriptionEncoder world;
            for (int z = 0; z <= 7; ++z)
                world.setTile({uint16_t(centre.x + 7 - z), uint16_t(centre.y + 7 - z), uint8_t(z)},
                              {gameserver::MapThing::item(uint16_t(WorldScene::FirstGroundId))});
            world.mapDescription(b, centre);
        }));
        return;
    case Kind::NewCreatures: {
        // New ids: one in a hundred in sight, the rest half far away, half on no tile.
        const auto layout = std::make_shared<gameserver::CreatureLayout>();
        flood.stream(messages(session, [layout](MsgBuilder& b, uint64_t i) {
            gameserver::CreatureBlock block;
            block.id = uint32_t(0x50000000 + i % 0x20000000);
            block.type = 1;
            block.name = "rat";
            if (i % 100 == 0)
                b.u8(0x6A).position(uint16_t(92 + i / 100 % 18), uint16_t(93 + i / 1800 % 14), 7);
            else if (i % 2 == 0)
                b.u8(0x6A).position(uint16_t(2000 + i % 512), uint16_t(2000 + i / 512 % 512), 7);
            else
                b.u8(0x6A).position(0xFFFF, 0xFFFF, 0xFF);
            b.bytes(block.encode(*layout));
        }));
        return;
    }
    case Kind::VipEntries:
        // New ids, by adds and by status changes.
        flood.stream(messages(session, [](MsgBuilder& b, uint64_t i) {
            const uint32_t id = uint32_t(i + 1);
            if (id % 2 == 0)
                b.u8(0xD2).u32(id).string("vip").u8(1);
            else
                b.u8(0xD3).u32(id).u8(1);
        }));
        return;
    case Kind::Missiles:
        // From the player across the whole map.
        flood.stream(messages(session, [](MsgBuilder& b, uint64_t i) {
            b.u8(0x85).position(WorldScene::PlayerStart.x, WorldScene::PlayerStart.y, 7);
            b.position(uint16_t(60000 + i % 1000), 60000, 7).u8(3);
        }));
        return;
    case Kind::AttachedEffects:
        // 200,000 attaches of the registered effect on the player (1.4 MB).
        flood.stream(messages(
            session, [](MsgBuilder& b, uint64_t) { b.u8(0x34).u32(WorldScene::PlayerId).u16(FloodEffectId); }, 200000));
        return;
    case Kind::LongNames: {
        // 10,000 new creatures on no tile, each named with 60,000 bytes.
        const auto layout = std::make_shared<gameserver::CreatureLayout>();
        flood.stream(messages(
            session,
            [layout](MsgBuilder& b, uint64_t i) {
                gameserver::CreatureBlock block;
                block.id = uint32_t(0x50000000 + i);
                block.type = 1;
                block.name = std::string(60000, char('a' + i % 26));
                b.u8(0x6A).position(0xFFFF, 0xFFFF, 0xFF);
                b.bytes(block.encode(*layout));
            },
            10000));
        return;
    }
    case Kind::BadMoves:
        // A move from a tile the client does not know.
        flood.start(session.frame({0x6D, 100, 0, 100, 0, 7, 1, 101, 0, 100, 0, 7}));
        return;
    case Kind::LateChallenges:
        flood.start(session.frame({0x1F, 1, 2, 3, 4, 5}));
        return;
    case Kind::Talk:
        flood.stream(messages(session, [](MsgBuilder& b, uint64_t i) { talkLine(b, i); }));
        return;
    case Kind::CrowdedTiles:
        flood.start(session.frame(program_test::crowdedMapDescription()));
        return;
    case Kind::BadReads: {
        // One failing read to a frame, 256 frames to a write.
        auto next = std::make_shared<uint64_t>(0);
        flood.stream([&session, next] {
            const uint64_t first = *next;
            *next += program_test::BadReadsPerWrite;
            return program_test::badReads(session, first);
        });
        return;
    }
    }
}

// Hands each whole line of `text` from `from` on to `take`; `from` moves past what was read.
template<class Take> void readLines(const std::string& text, size_t& from, Take&& take)
{
    for (size_t end = text.find('\n', from); end != std::string::npos; end = text.find('\n', from)) {
        take(std::string_view(text).substr(from, end - from));
        from = end + 1;
    }
}

// The number after `word` when `line` starts with it.
std::optional<double> numberAfter(std::string_view line, std::string_view word)
{
    if (!line.starts_with(word))
        return std::nullopt;
    return std::atof(std::string(line.substr(word.size())).c_str());
}

// The resident memory of the program in MiB under `key` of its status ("VmRSS:", "VmHWM:").
double rssMiB(const testing_support::SpawnedProcess& child, const char* key)
{
    return double(processmemory::statusKiB(key, "/proc/" + std::to_string(child.pid()) + "/status")) / 1024;
}

// Waits for the program of `session`, in the scene, to say its first tick, reading its output from
// `readFrom` on: the tick's number, or nullopt after the state's error when it does not come into
// the game or says no tick within 20 s.
std::optional<double> firstTick(benchmark::State& state, HostileSession& session, size_t& readFrom)
{
    using Clock = std::chrono::steady_clock;
    testing_support::SpawnedProcess& child = session.child();
    if (!session.loggedIn() || !session.enterScene()) {
        state.SkipWithError("the program did not come into the game");
        return std::nullopt;
    }
    readFrom = child.output().size();
    std::optional<double> tick;
    for (const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
         !tick && Clock::now() < deadline;) {
        child.readFor(std::chrono::milliseconds(1));
        readLines(child.output(), readFrom, [&](std::string_view line) {
            if (const std::optional<double> said = numberAfter(line, "tick "))
                tick = said;
        });
    }
    if (!tick)
        state.SkipWithError("the program said no tick");
    return tick;
}

void HostileFlood(benchmark::State& state, Kind kind)
{
    using Clock = std::chrono::steady_clock;
    const std::chrono::duration<double> duration(floodSeconds());
    for (auto _ : state) {
        const std::string script = kind == Kind::Talk              ? std::string(TalkScript)
                                   : kind == Kind::AttachedEffects ? std::string(FloodEffectScript)
                                                                   : std::string();
        HostileSession session(true, script);
        testing_support::SpawnedProcess& child = session.child();
        // The flood starts as a tick is said; each one said during it is taken with its arrival.
        size_t readFrom = 0;
        std::optional<double> lastTick = firstTick(state, session, readFrom);
        if (!lastTick)
            return;
        const double firstTick = *lastTick;
        std::vector<double> fps;
        double longestTickGap = 0;

        const size_t outputStart = child.output().size();
        const Clock::time_point start = Clock::now();
        const double rssStart = rssMiB(child, "VmRSS:");
        startFlood(session, kind);
        std::optional<double> rssHalf;
        Clock::time_point tickSeen = start;
        while (Clock::now() - start < duration) {
            child.readFor(std::chrono::milliseconds(50));
            const Clock::time_point now = Clock::now();
            readLines(child.output(), readFrom, [&](std::string_view line) {
                if (const std::optional<double> tick = numberAfter(line, "tick ")) {
                    lastTick = *tick;
                    longestTickGap = std::max(longestTickGap, std::chrono::duration<double>(now - tickSeen).count());
                    tickSeen = now;
                } else if (const std::optional<double> value = numberAfter(line, "fps ")) {
                    fps.push_back(*value);
                }
            });
            if (!rssHalf && now - start >= duration / 2)
                rssHalf = rssMiB(child, "VmRSS:");
        }
        const Clock::time_point end = Clock::now();
        longestTickGap = std::max(longestTickGap, std::chrono::duration<double>(end - tickSeen).count());
        const double rssEnd = rssMiB(child, "VmRSS:");
        const double rssPeak = rssMiB(child, "VmHWM:");
        const double flooded = std::chrono::duration<double>(end - start).count();
        const double written = double(session.flood().written());
        const std::string_view output = std::string_view(child.output()).substr(outputStart);
        const double outputLines = double(std::count(output.begin(), output.end(), '\n'));
        double errorLines = 0;
        for (size_t at = output.find("ERROR: "); at != std::string_view::npos; at = output.find("ERROR: ", at + 1))
            ++errorLines;
        const double outputBytes = double(output.size());

        // The signal goes while the flood still runs.
        child.signal(SIGTERM);
        const Clock::time_point signalled = Clock::now();
        const std::optional<int> exit = child.waitForExit(std::chrono::seconds(30));
        const double exitMs = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
        session.flood().stop();
        state.SetIterationTime(flooded);

        double load[1] = {0};
        getloadavg(load, 1);
        state.counters["ticks_per_s"] = (*lastTick - firstTick) / flooded;
        state.counters["longest_tick_gap_ms"] = longestTickGap * 1000;
        double fpsSum = 0;
        for (double value : fps)
            fpsSum += value;
        state.counters["fps_mean"] = fps.empty() ? 0 : fpsSum / double(fps.size());
        state.counters["fps_min"] = fps.empty() ? 0 : *std::min_element(fps.begin(), fps.end());
        state.counters["flood_MB_per_s"] = written / flooded / 1e6;
        state.counters["out_MB_per_s"] = outputBytes / flooded / 1e6;
        state.counters["out_lines_per_s"] = outputLines / flooded;
        state.counters["error_lines_per_s"] = errorLines / flooded;
        state.counters["sigterm_exit_ms"] = exitMs;
        state.counters["rss_start_MiB"] = rssStart;
        state.counters["rss_half_MiB"] = rssHalf.value_or(0);
        state.counters["rss_end_MiB"] = rssEnd;
        state.counters["rss_peak_MiB"] = rssPeak;
        state.counters["load_1min"] = load[0];
        if (exit != 0)
            state.SkipWithError("the program did not exit cleanly on SIGTERM");
    }
}

// A burst of lines of talk (`lines`, `quickLines` in the short run), each from a speaker of its own
// on a square in sight and `length` bytes long (0: forty), written at once and followed by the
// marker's line: the seconds from the burst's first byte until the program has handled the
// marker, the longest gap between its ticks until then and for 3 s after (half a second in the
// short run), and its resident memory before the burst, when the marker was handled, after that
// wait and at its peak.
void HostileTalkBurst(benchmark::State& state, uint64_t fullLines, uint64_t quickLines, size_t length)
{
    using Clock = std::chrono::steady_clock;
    const uint64_t lines = benchquick::pick(fullLines, quickLines);
    for (auto _ : state) {
        HostileSession session(true, TalkScript);
        testing_support::SpawnedProcess& child = session.child();
        size_t readFrom = 0;
        if (!firstTick(state, session, readFrom))
            return;

        // The burst in frames of about 30 KB, then the marker's line.
        std::vector<Bytes> frames;
        for (uint64_t i = 0; i < lines;) {
            MsgBuilder payload;
            while (i < lines && payload.build().size() < 30000)
                talkLine(payload, i++, length);
            frames.push_back(session.frame(payload.build()));
        }
        MsgBuilder marker;
        marker.u8(0xAA).string("marker").u8(1).position(100, 100, 7).string("done");
        frames.push_back(session.frame(marker.build()));

        const double rssStart = rssMiB(child, "VmRSS:");
        const Clock::time_point start = Clock::now();
        session.flood().stream([frames = std::move(frames), next = size_t(0)]() mutable {
            return next < frames.size() ? frames[next++] : Bytes();
        });
        const std::chrono::duration<double> after(benchquick::pick(3.0, 0.5));
        std::optional<Clock::time_point> handled;
        double rssHandled = 0;
        double longestTickGap = 0;
        Clock::time_point tickSeen = start;
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (handled ? now - *handled >= after : now - start >= std::chrono::seconds(120))
                break;
            child.readFor(std::chrono::milliseconds(50));
            readLines(child.output(), readFrom, [&](std::string_view line) {
                if (line.starts_with("tick ")) {
                    longestTickGap = std::max(longestTickGap, std::chrono::duration<double>(now - tickSeen).count());
                    tickSeen = now;
                } else if (line == "talk handled" && !handled) {
                    handled = now;
                    rssHandled = rssMiB(child, "VmRSS:");
                }
            });
        }
        const Clock::time_point end = Clock::now();
        longestTickGap = std::max(longestTickGap, std::chrono::duration<double>(end - tickSeen).count());
        const double rssAfter = rssMiB(child, "VmRSS:");
        const double rssPeak = rssMiB(child, "VmHWM:");
        child.signal(SIGTERM);
        const std::optional<int> exit = child.waitForExit(std::chrono::seconds(30));
        session.flood().stop();
        if (!handled) {
            state.SkipWithError("the program did not handle the marker within 120 s");
            return;
        }
        const double seconds = std::chrono::duration<double>(*handled - start).count();
        state.SetIterationTime(seconds);
        double load[1] = {0};
        getloadavg(load, 1);
        state.counters["lines"] = double(lines);
        state.counters["handled_after_s"] = seconds;
        state.counters["longest_tick_gap_ms"] = longestTickGap * 1000;
        state.counters["rss_start_MiB"] = rssStart;
        state.counters["rss_handled_MiB"] = rssHandled;
        state.counters["rss_after_wait_MiB"] = rssAfter;
        state.counters["rss_peak_MiB"] = rssPeak;
        state.counters["load_1min"] = load[0];
        if (exit != 0)
            state.SkipWithError("the program did not exit cleanly on SIGTERM");
    }
}

BENCHMARK_CAPTURE(HostileTalkBurst, short_lines, 40000, 2000, 0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(HostileTalkBurst, long_lines, 3000, 100, 60000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

#define FLOOD_CASE(name, kind)                                                                                         \
    BENCHMARK_CAPTURE(HostileFlood, name, Kind::kind)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond)

FLOOD_CASE(world_time, WorldTime);
FLOOD_CASE(rising_texts, RisingTexts);
FLOOD_CASE(map_descriptions, MapDescriptions);
FLOOD_CASE(new_creatures, NewCreatures);
FLOOD_CASE(vip_entries, VipEntries);
FLOOD_CASE(missiles, Missiles);
FLOOD_CASE(attached_effects, AttachedEffects);
FLOOD_CASE(long_names, LongNames);
FLOOD_CASE(bad_moves, BadMoves);
FLOOD_CASE(late_challenges, LateChallenges);
FLOOD_CASE(talk, Talk);
FLOOD_CASE(crowded_tiles, CrowdedTiles);
FLOOD_CASE(bad_reads, BadReads);

} // namespace
