#pragma once

#include <cstdint>

// The game session's client version, the one value every engine folder reads it from (the
// networking's frames and messages, the sound catalogue's reports). The game layer sets it whenever
// its version changes; until then it is 0. Set on the logic thread (or the main thread before the
// loops run), read from any thread.
namespace clientversion {

void set(uint16_t version);
uint16_t current();

} // namespace clientversion
