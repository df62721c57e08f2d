#pragma once

#include "engine/core/EventDispatcher.h"
#include "game/assets/ThingType.h"
#include "game/assets/ThingTypeManager.h"
#include "game/map/Map.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/game/session/ProtocolGameFixture.h"
#include "tools/gameserver/MsgBuilder.h"
#include "tools/assets/AssetFixtures.h"
#include "tools/gameserver/ThingFixture.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

// A logged-in protocol over the readers' thing catalogue that takes whole server packets, each
// closed by the sentinel so that a reader taking too few or too many bytes shows, with script
// events recorded in detail: items as "item <id>/<count or subtype>", containers by their name,
// tables as "{a, b}". Watched fields of a class (Container) receive the object first. The game is
// held before its start (PendingGameEntry stays on), so that the versions may change between packets.
class ProtocolGameMessageFixture : public ProtocolGameFixture
{
protected:
    void SetUp() override
    {
        ProtocolGameFixture::SetUp();
        connect(1098, {});
        useVersion(1098);
        ASSERT_EQ(run(R"(
function __describe(value)
  if type(value) == 'table' then
    local parts = {}
    for _, v in ipairs(value) do parts[#parts + 1] = __describe(v) end
    return '{' .. table.concat(parts, ', ') .. '}'
  elseif type(value) == 'userdata' and value.getClassName then
    local class = value:getClassName()
    if class == 'Item' then return 'item ' .. value:getId() .. '/' .. value:getCountOrSubType() end
    if class == 'Container' then return 'container ' .. value:getName() end
    return class
  end
  return tostring(value)
end
function __watch(target, field)
  target[field] = function(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[i] = __describe((select(i, ...))) end
    __scriptSpy.record(field, unpack(parts, 1, select('#', ...)))
  end
end
)",
                      0),
                  0);
    }

    void TearDown() override
    {
        // Text placements still queued run first, so that the clean-up leaves no text behind.
        g_textDispatcher.poll();
        g_map.clean();
        ProtocolGameFixture::TearDown();
    }

    // The client version and the catalogue of its attribute band, every feature off.
    void useVersion(uint16_t version)
    {
        m_fixture = loadThingFixture(std::max<uint16_t>(version, 860));
        g_game.setClientVersion(version);
        g_game.enableFeature(Feature::PendingGameEntry);
        // The version changes are not what the tests look at.
        m_spy->take();
    }

    // Exactly these features on, besides the one that holds the game start.
    static void features(const std::vector<Feature>& on)
    {
        for (int feature = 0; feature <= static_cast<int>(Feature::LastGameFeature); ++feature)
            g_game.disableFeature(static_cast<Feature>(feature));
        for (const Feature feature : on)
            g_game.enableFeature(feature);
        g_game.enableFeature(Feature::PendingGameEntry);
    }

    // Records the calls of "g_game".<field> (or of another global table) in detail.
    void watch(const std::vector<std::string>& fields, const std::string& table = "g_game")
    {
        for (const std::string& field : fields)
            ASSERT_EQ(run(fmt::format("{0} = {0} or {{}} __watch({0}, '{1}')", table, field), 0), 0);
    }

    // Dispatches the packet with the sentinel after it; answers whether the dispatch reached the
    // sentinel right after a message of `opcode`. The other warning and error lines stay in m_log.
    bool dispatchExact(const gameserver::MsgBuilder& builder, int opcode)
    {
        nettest::LogLines log;
        protocol()->parseMessage(packet(builder.withSentinel()));
        m_log = log.take();
        const bool reached = !m_log.empty() && m_log.back() == gameserver::MsgBuilder::sentinelLine(opcode);
        if (reached)
            m_log.pop_back();
        return reached;
    }

    // Dispatches the packet alone; answers the warning and error lines.
    std::vector<std::string> dispatch(const gameserver::Bytes& bytes)
    {
        nettest::LogLines log;
        protocol()->parseMessage(packet(bytes));
        return log.take();
    }

    // Gives the stackable item a classification through the hybrid flags of an appearances file.
    void classifyStackable()
    {
        g_game.enableFeature(Feature::HybridAssets);
        m_dir.write("things/hybrid.dat",
                    assetfixtures::appearancesFromText(fmt::format(
                        "object {{ id: {} flags {{ upgradeclassification {{ upgrade_classification: 2 }} }} }}",
                        stackableItem())));
        ASSERT_TRUE(g_things.loadAppearances("/things/hybrid"));
        g_game.disableFeature(Feature::HybridAssets);
        ASSERT_EQ(g_things.getThingType(stackableItem(), ThingCategory::Item)->getClassification(), 2);
    }

    uint16_t itemWith(ThingAttr attribute) const { return m_fixture.itemWith(attribute); }
    // An item without a count or any other field after its id.
    uint16_t plainItem() const { return itemWith(ThingAttr::NotMoveable); }
    uint16_t stackableItem() const { return itemWith(ThingAttr::Stackable); }

    // The first line of the dispatch's failure report.
    static bool isEofFailure(const std::string& line)
    {
        return line.starts_with("ERROR: ProtocolGame parse message exception") &&
               line.ends_with("): InputMessage eof reached");
    }

    gameserver::ThingFixture m_fixture;
    std::vector<std::string> m_log;
};
