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

    // Set by the protected call that has already logged the whole error with its traceback.
    void markLogged() { m_logged = true; }
    bool isLogged() const { return m_logged; }
    // What a boundary that reports the failure adds to its own line: the error text without the
    // traceback once the whole error has been logged, else the whole message.
    std::string reportText() const;

protected:
    LuaException() = default;
    void generateLuaErrorMessage(std::string_view error, int traceLevel);

    std::string m_luaMessage;
    std::string m_error;
    bool m_logged = false;
};

// A script value that a conversion refused. Leaves the stack as it was.
class LuaBadValueCastException : public LuaException
{
public:
    LuaBadValueCastException(std::string_view luaTypeName, std::string_view cppTypeName);
};
