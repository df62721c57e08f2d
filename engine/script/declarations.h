#pragma once

// Forward declarations of the script engine's classes and the shape of a native function.
#include "engine/core/declarations.h"

#include <functional>
#include <memory>

class LuaInterface;
class LuaException;
class LuaBadValueCastException;

// Reads its arguments from the script stack, pushes its results and returns their count.
using LuaCppFunction = std::function<int(LuaInterface*)>;
