#pragma once

#include <cstdint>
#include <functional>

// The game session's client version, the one source every engine folder reads it from (the
// networking's frames and messages, the sound catalogue's reports): read afresh on each use, never
// stored. The game layer installs its source (Game::getClientVersion) once at start-up; until then
// the version is 0. Read and installed on the logic thread (the main thread before the loops run).
namespace clientversion {

using Source = std::function<uint16_t()>;

// An empty source puts the version back to 0.
void setSource(Source source);
uint16_t current();

} // namespace clientversion
