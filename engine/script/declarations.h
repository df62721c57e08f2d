#pragma once

// Forward declarations of the script engine's classes and the shape of a native function.
#include <functional>
#include <memory>

class LuaInterface;
class LuaObject;
class LuaException;
class LuaBadValueCastException;

using LuaObjectPtr = std::shared_ptr<LuaObject>;

// Reads its arguments from the script stack, pushes its results and returns their count.
using LuaCppFunction = std::function<int(LuaInterface*)>;
