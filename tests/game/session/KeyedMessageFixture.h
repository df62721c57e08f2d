#pragma once

#include "tests/game/session/ProtocolGameMessageFixture.h"

#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

// The message fixture with script arguments rendered in full: arrays in order, other tables by
// sorted key as "key=value", integers exactly and other numbers to 14 digits; items and other
// objects as the message fixture renders them. No features are on.
class KeyedMessageFixture : public ProtocolGameMessageFixture
{
protected:
    using Lines = std::vector<std::string>;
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
  local count = 0
  for _ in pairs(value) do count = count + 1 end
  local parts = {}
  if count == #value then
    for i = 1, #value do parts[i] = __keyed(value[i]) end
  else
    local keys = {}
    for k in pairs(value) do keys[#keys + 1] = k end
    table.sort(keys)
    for _, k in ipairs(keys) do parts[#parts + 1] = k .. '=' .. __keyed(value[k]) end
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

    // Each packet cut short at every length raises nothing and ends in the read error.
    void expectEveryCutFails(const gameserver::MsgBuilder& message)
    {
        const gameserver::Bytes& whole = message.build();
        for (size_t length = 1; length < whole.size(); ++length) {
            SCOPED_TRACE(fmt::format("opcode 0x{:02X} cut to {} bytes", whole[0], length));
            const Lines log = dispatch(gameserver::Bytes(whole.begin(), whole.begin() + static_cast<long>(length)));
            ASSERT_FALSE(log.empty());
            EXPECT_TRUE(isEofFailure(log.front())) << log.front();
            EXPECT_EQ(events(), Lines{});
        }
    }
};
