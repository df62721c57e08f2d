#pragma once

#include "engine/core/Exception.h"

#include <string>
#include <string_view>

// A script error on its way through native code. Building one empties the current script stack
// frame, so a caller never restores its part of the stack after a failure. Raised on the thread
// that runs scripts; owned by whoever catches it.
class LuaException : public stdext::exception
{
public:
    // traceLevel 0 appends a script traceback to the text; -1 keeps the text as it is (it
    // already carries one).
    explicit LuaException(std::string_view error, int traceLevel = -1);

    const char* what() const noexcept override { return m_luaMessage.c_str(); }

protected:
    LuaException() = default;
    void generateLuaErrorMessage(std::string_view error, int traceLevel);

    std::string m_luaMessage;
};

// A script value that a conversion refused. Leaves the stack as it was.
class LuaBadValueCastException : public LuaException
{
public:
    LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName);
};
