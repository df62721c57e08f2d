#pragma once

#include "bench/AllocationCounter.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

// The message fixture with every event argument recorded in full, key by key: arrays (exactly the
// keys 1 to their size) in order, other tables by sorted key as "key=value" (integer keys first),
// integers exactly (from 2^63 on as other numbers), booleans as true and false, script objects as
// the message fixture shows them.
// The watched events of "g_game" are the ones the derived fixture names.
class ProtocolGameKeyedFixture : public ProtocolGameMessageFixture
{
protected:
    using Keys = std::map<std::string, std::string>;

    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        ASSERT_EQ(run(R"(
local plain = __describe
function __keyed(value)
  if type(value) == 'number' then
    if value == math.floor(value) and math.abs(value) < 2^63 then return string.format('%d', value) end
    return string.format('%.14g', value)
  end
  if type(value) ~= 'table' then return plain(value) end
  -- A table keyed 0 and 2, or with holes, goes by key even where its length operator says otherwise.
  local count, array = 0, true
  for _ in pairs(value) do count = count + 1 end
  for k in pairs(value) do
    if type(k) ~= 'number' or k < 1 or k > count or k ~= math.floor(k) then array = false end
  end
  local parts = {}
  if array then
    for i = 1, #value do parts[i] = __keyed(value[i]) end
  else
    local keys = {}
    for k in pairs(value) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b)
      if type(a) == type(b) then return a < b end
      return type(a) == 'number'
    end)
    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. __keyed(value[k]) end
  end
  return '{' .. table.concat(parts, ', ') .. '}'
end
__describe = __keyed
)",
                      0),
                  0);
        features({});
    }

    // A table as __keyed renders one with string keys.
    static std::string keyed(const Keys& keys)
    {
        std::string text = "{";
        for (const auto& [key, value] : keys) {
            if (text.size() > 1)
                text += ", ";
            text += key + "=" + value;
        }
        return text + "}";
    }

    // Each cut of the message short of its end raises nothing and ends in the read error.
    void expectEveryCutFails(const gameserver::MsgBuilder& message)
    {
        const Bytes& whole = message.build();
        for (size_t length = 1; length < whole.size(); ++length) {
            SCOPED_TRACE(fmt::format("opcode 0x{:02X} cut to {} bytes", whole[0], length));
            const std::vector<std::string> log = dispatch(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
            ASSERT_FALSE(log.empty());
            EXPECT_TRUE(isEofFailure(log.front())) << log.front();
            EXPECT_EQ(events(), std::vector<std::string>{});
        }
    }

    // A message whose count promises `count` entries while the packet holds fewer.
    struct LyingCount
    {
        std::string name;
        std::function<gameserver::MsgBuilder(uint16_t count)> message;
        // The largest count the field holds.
        uint16_t lie = 255;
    };
    // Each message ends in the read error, raises nothing, and costs with its largest count what
    // it costs with a count of 3: nothing is reserved for the promised entries.
    void expectLyingCountsReserveNothing(const std::vector<LyingCount>& cases)
    {
        for (const LyingCount& c : cases) {
            SCOPED_TRACE(c.name);
            // The first failure of a run sets up what later ones reuse.
            bytesAllocatedBy(c.message(3).build());
            const uint64_t honest = bytesAllocatedBy(c.message(3).build());
            ASSERT_FALSE(m_log.empty());
            EXPECT_TRUE(isEofFailure(m_log.front())) << m_log.front();
            const uint64_t lying = bytesAllocatedBy(c.message(c.lie).build());
            ASSERT_FALSE(m_log.empty());
            EXPECT_TRUE(isEofFailure(m_log.front())) << m_log.front();
            EXPECT_EQ(events(), std::vector<std::string>{});
            EXPECT_LE(lying, honest + 1024) << "honest " << honest << ", lying " << lying;
        }
    }

    // The bytes asked of operator new while the dispatch handles the packet alone; its warning and
    // error lines go to m_log.
    uint64_t bytesAllocatedBy(const Bytes& bytes)
    {
        const InputMessagePtr msg = packet(bytes);
        nettest::LogLines log;
        uint64_t allocated = 0;
        {
            const AllocationCounter counter;
            protocol()->parseMessage(msg);
            allocated = counter.bytes();
        }
        m_log = log.take();
        return allocated;
    }

    // What handling a failed message may cost at most, whatever its counts promise.
    static constexpr uint64_t SmallAllocation = 64 * 1024;
};
