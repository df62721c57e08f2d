#pragma once

#include "engine/core/Const.h"

#include <absl/container/flat_hash_map.h>

// The platform window's translation of the platform's key codes into keys; a header of its own so
// that the window's users do not read the hash table.
struct PlatformKeyMap
{
    absl::flat_hash_map<int, Fw::Key> keys;
};
