#pragma once

#include "engine/core/Const.h"

#include <absl/container/flat_hash_map.h>

// The translation of X keysyms into keys that the X11 window fills its key map with. Letters
// appear only as their lower-case keysyms: the window looks keys up with Shift and Lock cleared.
absl::flat_hash_map<int, Fw::Key> makeX11KeyMap();
