/*
 * Converts values between C++ and the Lua stack. A push_luavalue leaves one table on the stack and
 * returns 1, the number of values pushed. A luavalue_cast reads the value at an index without
 * removing it and returns whether it was acceptable. Colours, points, sizes and rectangles can be
 * given as a table or as text, and nil is accepted as a default value.
 */
#include "engine/script/LuaValueCasts.h"

#include "engine/core/Cast.h"
#include "engine/core/Exception.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>
#include <vector>

#include <fmt/core.h>

namespace {

// Two integers read by a text stream, accepted only when the stream ends exactly at the end of the text.
bool readTwoIntegers(const std::string& text, int& first, int& second)
{
    std::istringstream stream(text);
    stream >> first >> second;
    // Reaching the end is part of the test: "10 20" passes, while "10" and "10,20" fail in the
    // reading and "10 20px" stops before the end. A trailing space is refused too.
    return !stream.fail() && stream.eof();
}

int fieldInteger(int tableIndex, const char* key)
{
    g_lua.getField(key, tableIndex);
    const auto value = stdext::wrapToInt(g_lua.toInteger(-1));
    // Restores the stack height, so a negative tableIndex still points at the same table on the
    // caller's next read.
    g_lua.pop();
    return value;
}

bool hasText(int index)
{
    return g_lua.isString(index);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scalars

bool luavalue_cast(int index, int& out)
{
    out = stdext::wrapToInt(g_lua.toInteger(index));
    // A result of 0 may be a real zero or a value that is no number at all, so only then does the
    // type decide. Nil is let through as 0.
    return out != 0 || g_lua.isNumber(index) || g_lua.isNil(index);
}

bool luavalue_cast(int index, double& out)
{
    out = g_lua.toNumber(index);
    // Same rule as for integers; NaN compares unequal to 0 and so passes at once.
    return out != 0 || g_lua.isNumber(index) || g_lua.isNil(index);
}

bool luavalue_cast(int index, bool& out)
{
    out = g_lua.toBoolean(index);
    return true;
}

bool luavalue_cast(int index, std::string& out)
{
    out = g_lua.toString(index);
    return true;
}

bool luavalue_cast(int index, std::string_view& out)
{
    // The view owns nothing: it must not be used after the Lua string behind it is gone.
    out = g_lua.toStringView(index);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Colours and geometry

int push_luavalue(const Color& color)
{
    g_lua.createTable(0, 4);
    g_lua.pushInteger(color.r());
    g_lua.setField("r");
    g_lua.pushInteger(color.g());
    g_lua.setField("g");
    g_lua.pushInteger(color.b());
    g_lua.setField("b");
    g_lua.pushInteger(color.a());
    g_lua.setField("a");
    return 1;
}

// Both enums are passed as their numeric values, so scripts compare numbers, not names.
int push_luavalue(const Platform::Device& device)
{
    g_lua.createTable(0, 2);
    g_lua.pushInteger(static_cast<int32_t>(device.type));
    g_lua.setField("type");
    g_lua.pushInteger(static_cast<int32_t>(device.os));
    g_lua.setField("os");
    return 1;
}

bool luavalue_cast(int index, Color& out)
{
    // Set before any test, so nil gives white, and a failed cast also leaves white in `out`.
    out = Color::white;
    if (g_lua.isTable(index)) {
        // Only the low eight bits count: 300 becomes 44 and -1 becomes 255, before scaling to the
        // range 0 to 1.
        out.setRed((fieldInteger(index, "r") & 0xFF) / 255.0f);
        out.setGreen((fieldInteger(index, "g") & 0xFF) / 255.0f);
        out.setBlue((fieldInteger(index, "b") & 0xFF) / 255.0f);
        out.setAlpha((fieldInteger(index, "a") & 0xFF) / 255.0f);
        return true;
    }
    if (hasText(index)) {
        // Parsed into a separate colour so that text that fails halfway cannot leave a partial
        // result in `out`. Both ways of failing, a false return and an exception, are reported as
        // false.
        Color parsed;
        try {
            if (!stdext::cast(g_lua.toString(index), parsed))
                return false;
        } catch (const stdext::exception&) {
            return false;
        }
        out = parsed;
        return true;
    }
    return g_lua.isNil(index);
}

int push_luavalue(const TPoint<int>& point)
{
    g_lua.createTable(0, 2);
    g_lua.pushInteger(point.x);
    g_lua.setField("x");
    g_lua.pushInteger(point.y);
    g_lua.setField("y");
    return 1;
}

bool luavalue_cast(int index, TPoint<int>& out)
{
    if (g_lua.isTable(index)) {
        // The two reads may run in either order; each leaves the stack as it found it.
        out = TPoint<int>(fieldInteger(index, "x"), fieldInteger(index, "y"));
        return true;
    }
    if (hasText(index)) {
        int x = 0;
        int y = 0;
        // On failure `out` keeps whatever the caller had in it.
        if (!readTwoIntegers(g_lua.toString(index), x, y))
            return false;
        out = TPoint<int>(x, y);
        return true;
    }
    if (g_lua.isNil(index)) {
        out = TPoint<int>();
        return true;
    }
    return false;
}

int push_luavalue(const TSize<int>& size)
{
    g_lua.createTable(0, 2);
    g_lua.pushInteger(size.width());
    g_lua.setField("width");
    g_lua.pushInteger(size.height());
    g_lua.setField("height");
    return 1;
}

bool luavalue_cast(int index, TSize<int>& out)
{
    if (g_lua.isTable(index)) {
        out = TSize<int>(fieldInteger(index, "width"), fieldInteger(index, "height"));
        return true;
    }
    if (hasText(index)) {
        int width = 0;
        int height = 0;
        // Width comes first, so "640 480" is 640 wide and 480 high.
        if (!readTwoIntegers(g_lua.toString(index), width, height))
            return false;
        out = TSize<int>(width, height);
        return true;
    }
    if (g_lua.isNil(index)) {
        out = TSize<int>(0, 0);
        return true;
    }
    return false;
}

int push_luavalue(const TRect<int>& rect)
{
    g_lua.createTable(0, 4);
    g_lua.pushInteger(rect.x1);
    g_lua.setField("x");
    g_lua.pushInteger(rect.y1);
    g_lua.setField("y");
    // The size is sent instead of the second corner, matching the four keys the cast below reads,
    // so a pushed table can be read back.
    g_lua.pushInteger(rect.width());
    g_lua.setField("width");
    g_lua.pushInteger(rect.height());
    g_lua.setField("height");
    return 1;
}

bool luavalue_cast(int index, TRect<int>& out)
{
    if (g_lua.isTable(index)) {
        out = TRect<int>(fieldInteger(index, "x"), fieldInteger(index, "y"), fieldInteger(index, "width"),
                         fieldInteger(index, "height"));
        return true;
    }
    if (hasText(index)) {
        TRect<int> parsed;
        // The text form is left to stdext::cast, and `out` is written only once that succeeds.
        if (!stdext::cast(g_lua.toString(index), parsed))
            return false;
        out = parsed;
        return true;
    }
    if (g_lua.isNil(index)) {
        out = TRect<int>();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Objects

bool luavalue_cast(int index, LuaObjectPtr& out)
{
    if (g_lua.isUserdata(index)) {
        // The answer rests on the value being userdata, not on what toObject returned.
        out = g_lua.toObject(index);
        return true;
    }
    // Nil is a valid way to pass no object; other types fail, also with `out` set to null.
    out = nullptr;
    return g_lua.isNil(index);
}
