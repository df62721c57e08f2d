#pragma once

#include "engine/script/LuaInterface.h"

#include <gtest/gtest.h>

#include <string>

// A fresh script state for every test, closed again afterwards.
class LuaFixture : public ::testing::Test
{
protected:
    void SetUp() override { g_lua.init(); }
    void TearDown() override { g_lua.closeState(); }

    // Runs a chunk under a protected call and leaves its results on the stack.
    int run(const std::string& code, int numRets = -1)
    {
        g_lua.loadBuffer(code, "@/test.lua");
        return g_lua.safeCall(0, numRets);
    }

    // Evaluates an expression and pops its value as text.
    std::string eval(const std::string& expression)
    {
        g_lua.evaluateExpression(expression, "@/test.lua");
        return g_lua.popString();
    }
};

// Collects what the logger writes to standard output between construction and take().
class LogCapture
{
public:
    LogCapture() { ::testing::internal::CaptureStdout(); }
    ~LogCapture()
    {
        if (!m_taken)
            ::testing::internal::GetCapturedStdout();
    }
    std::string take()
    {
        m_taken = true;
        return ::testing::internal::GetCapturedStdout();
    }

private:
    bool m_taken = false;
};

inline size_t countOccurrences(const std::string& text, const std::string& piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}
