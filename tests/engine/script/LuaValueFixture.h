#pragma once

#include "engine/script/LuaException.h"
#include "engine/script/LuaValueCasts.h"
#include "tests/engine/script/LuaFixture.h"

#include <gtest/gtest.h>

#include <string>

// A fresh script state per test, with helpers that read script values as native ones and back.
class LuaValueFixture : public LuaFixture
{
protected:
    // Reads the value of a script expression as T, leaving the stack as it was.
    template<typename T> bool read(const std::string& expression, T& out)
    {
        g_lua.evaluateExpression(expression, "@/test.lua");
        const bool accepted = luavalue_cast(-1, out);
        g_lua.pop();
        return accepted;
    }

    // The message of the refusal of a script expression read as T, "" when it is accepted.
    template<typename T> std::string refusal(const std::string& expression)
    {
        g_lua.evaluateExpression(expression, "@/test.lua");
        const int height = g_lua.stackSize();
        try {
            g_lua.polymorphicPop<T>();
            return "";
        } catch (const LuaBadValueCastException& e) {
            EXPECT_EQ(g_lua.stackSize(), height) << "a refused value stays in place";
            g_lua.pop();
            const std::string what = e.what();
            return what.substr(0, what.find('\n'));
        }
    }

    // Pushes a value and returns the script text of a table's fields in a fixed order.
    template<typename T> std::string pushed(const T& value, const std::string& describe)
    {
        push_luavalue(value);
        g_lua.setGlobal("v");
        return eval(describe);
    }
};
