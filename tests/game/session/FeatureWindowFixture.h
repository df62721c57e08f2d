#pragma once

#include "bench/AllocationCounter.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The message fixture for the feature-window families whose events carry tables with named or
// sparse keys: every argument is recorded in full, arrays in order, other tables by sorted key as
// "key=value" (integer keys included), integers exactly and script objects as the message fixture
// shows them. Features all off, client version 1098.
class FeatureWindowFixture : public ProtocolGameMessageFixture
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
    if value == math.floor(value) then return string.format('%d', value) end
    return string.format('%.14g', value)
  end
  if type(value) ~= 'table' then return plain(value) end
  -- An array holds exactly the keys 1 to its size; anything else (the key 0, holes) goes by key.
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
      return type(a) < type(b)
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

    // A table as __keyed renders one with these keys.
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

    // Dispatches the packet alone and answers the bytes that operator new handed out meanwhile
    // (the dispatch's failure report included), with the warning and error lines in m_log.
    uint64_t bytesAllocatedDispatching(const gameserver::Bytes& bytes)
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

    // A lying count may cost no more than the small change of handling a failed message.
    static constexpr uint64_t SmallAllocation = 64 * 1024;
};
