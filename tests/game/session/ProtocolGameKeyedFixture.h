#pragma once

#include "bench/AllocationCounter.h"
#include "tests/game/session/ProtocolGameMessageFixture.h"

#include <map>
#include <string>
#include <vector>

// The message fixture with every event argument recorded in full, key by key: arrays in order,
// other tables by sorted key as "key=value", integers exactly, booleans as true and false. The
// watched events of "g_game" are the ones the derived fixture names.
class ProtocolGameKeyedFixture : public ProtocolGameMessageFixture
{
protected:
    using Keys = std::map<std::string, std::string>;

    void SetUp() override
    {
        ProtocolGameMessageFixture::SetUp();
        ASSERT_EQ(run(R"(
function __keyed(value)
  if type(value) == 'number' then
    if value == math.floor(value) then return string.format('%d', value) end
    return string.format('%.14g', value)
  end
  if type(value) ~= 'table' then return tostring(value) end
  local count = 0
  for _ in pairs(value) do count = count + 1 end
  local parts = {}
  if count == #value then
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
};
