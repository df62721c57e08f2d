#pragma once

#include "game/base/GameConst.h"

#include <cstdint>
#include <unordered_map>

// The translation between the client's message modes and the server's mode bytes, whose numbering
// changed between protocol versions. The map holds, per client mode, the server byte of the band
// of the protocol version in force; the game session rebuilds it whenever that version changes.
// Read and written on the thread that runs the scripts and the game protocol only; no lock.
namespace Proto {

// The highest client mode; modes above it are never sent.
constexpr uint8_t LastMessageMode = 56;
// What a mode without a server byte goes out as.
constexpr uint8_t InvalidServerMode = 255;

// Client mode -> server byte of the current band; empty until the first build.
extern std::unordered_map<uint8_t, uint8_t> messageModesMap;

// Empties the map (keeping its storage) and inserts the pairs of the band holding `version`;
// versions below 740 leave it empty.
void buildMessageModesMap(int version);
// The client mode of a server byte, the lower one where two modes share it; Invalid for a byte no
// mode has.
Qmr::MessageMode translateMessageModeFromServer(uint8_t byte);
// The server byte of a mode, InvalidServerMode for a mode above 56 or without an entry.
uint8_t translateMessageModeToServer(Qmr::MessageMode mode);

} // namespace Proto
