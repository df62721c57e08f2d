/*
 * Checks the conversions between Lua values and C++ types in both directions: luavalue_cast from
 * the stack to native, and push_luavalue back. Tests evaluate a Lua expression with read, which
 * tells whether the cast accepted it, take the error text from refusal, or use pushed to evaluate
 * an expression on a native value that scripts see as v. They cover numbers, strings, colours,
 * geometry, objects, containers and functions, including what nil turns into and which values are
 * refused.
 */
#include "engine/script/LuaValueCasts.h"

#include "engine/core/Const.h"
#include "tests/engine/script/LuaValueFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// Two unrelated classes, so that an object of one can be read as the other.
class CastCreature : public LuaObject
{
};
class CastItem : public LuaObject
{
};

namespace {

class LuaValueCasts : public LuaValueFixture
{
protected:
    // The state has to be set up by the base fixture before classes can be registered in it.
    void SetUp() override
    {
        LuaValueFixture::SetUp();
        g_lua.registerClass<CastCreature>();
        g_lua.registerClass<CastItem>();
    }
};

// The value counts only for accepted expressions; refused rows carry a zero that is not compared.
template<typename T> struct NumberCase
{
    const char* expression;
    bool accepted;
    T value;
};

// Nil reads as 0, numeric text is converted, fractions are cut towards zero and large numbers keep
// their low 32 bits: 2^32 + 5 gives 5, and 2^31 gives the smallest int. Text such as 'abc' must be
// refused although '0' is accepted.
TEST_F(LuaValueCasts, IntegersFollowTheIntegerRule)
{
    const NumberCase<int> cases[] = {
        {"nil", true, 0},      {"12", true, 12},    {"'12'", true, 12},
        {"2.9", true, 2},      {"-2.9", true, -2},  {"2^31", true, -2147483647 - 1},
        {"2^32 + 5", true, 5}, {"0", true, 0},      {"'0'", true, 0},
        {"true", false, 0},    {"'abc'", false, 0}, {"{}", false, 0},
        {"print", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // No row expects -7, so a cast that accepts without writing is noticed.
        int value = -7;
        EXPECT_EQ(read(c.expression, value), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(value, c.value);
        }
    }
    EXPECT_EQ(refusal<int>("true"), "LUA ERROR: attempt to cast a 'boolean' lua value to 'int'");
    EXPECT_EQ(refusal<int>("'abc'"), "LUA ERROR: attempt to cast a 'string' lua value to 'int'");
}

// The number is cut to the width of the target: 300 - 256 = 44 for a byte, and 70000 - 65536 =
// 4464 for a 16-bit word. The enumeration follows the same rule, so 260 keeps 4, which is Error.
TEST_F(LuaValueCasts, NarrowIntegersAndEnumerationsKeepTheirLowBits)
{
    unsigned char byte = 0;
    ASSERT_TRUE(read("300", byte));
    EXPECT_EQ(byte, 44);
    ASSERT_TRUE(read("-1", byte));
    EXPECT_EQ(byte, 255);
    unsigned short word = 0;
    ASSERT_TRUE(read("70000", word));
    EXPECT_EQ(word, 4464);
    Fw::LogLevel level = Fw::LogLevel::Fine;
    ASSERT_TRUE(read("3", level));
    EXPECT_EQ(level, Fw::LogLevel::Warning);
    ASSERT_TRUE(read("260", level));
    EXPECT_EQ(level, Fw::LogLevel::Error);
    // The level is still Error here, so the change to Fine shows that nil was written as 0.
    ASSERT_TRUE(read("nil", level));
    EXPECT_EQ(level, Fw::LogLevel::Fine);
    EXPECT_EQ(refusal<Fw::LogLevel>("{}"), "LUA ERROR: attempt to cast a 'table' lua value to 'Fw::LogLevel'");
}

TEST_F(LuaValueCasts, UnsignedAndFloatingNumbersFollowTheNumberRule)
{
    // Negative and oversized numbers wrap modulo 2^32: -1 gives 4294967295 and 2^32 gives 0.
    const NumberCase<unsigned int> unsignedCases[] = {
        {"nil", true, 0u},           {"2^32 - 1", true, 4294967295u},
        {"2^31", true, 2147483648u}, {"-1", true, 4294967295u},
        {"2^32", true, 0u},          {"'7'", true, 7u},
        {"false", false, 0u},        {"'x'", false, 0u},
    };
    for (const auto& c : unsignedCases) {
        SCOPED_TRACE(c.expression);
        unsigned int value = 99;
        EXPECT_EQ(read(c.expression, value), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(value, c.value);
        }
    }
    float number = 1;
    ASSERT_TRUE(read("nil", number));
    EXPECT_EQ(number, 0.0f);
    ASSERT_TRUE(read("'1.5'", number));
    EXPECT_EQ(number, 1.5f);
    ASSERT_TRUE(read("0/0", number)) << "NaN counts as non-zero";
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(number));
    unsigned long wide = 0;
    // The value lies above the signed 64-bit range. Doubles of this size are 2^11 apart, so the
    // added 2^12 is kept exactly.
    ASSERT_TRUE(read("2^63 + 2^12", wide));
    EXPECT_EQ(wide, (1ul << 63) + 4096);
    ASSERT_TRUE(read("-1", wide));
    EXPECT_EQ(wide, ~0ul);
    EXPECT_EQ(refusal<float>("{}"), "LUA ERROR: attempt to cast a 'table' lua value to 'float'");
}

TEST_F(LuaValueCasts, BooleansAndStringsAreNeverRefused)
{
    struct Case
    {
        const char* expression;
        bool truth;
        std::string text;
    };
    // Only nil and false are untrue in Lua; 0 and the empty string are true. As text, numbers are
    // written out, while booleans, tables and nil become empty. The last row gives its length,
    // since a plain literal would end at the zero byte.
    const Case cases[] = {
        {"nil", false, ""},
        {"false", false, ""},
        {"0", true, "0"},
        {"''", true, ""},
        {"{}", true, ""},
        {"3", true, "3"},
        {"'a\\0b'", true, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // Starts as the opposite of the expected value, so a cast that writes nothing fails.
        bool truth = !c.truth;
        std::string text = "unset";
        ASSERT_TRUE(read(c.expression, truth));
        ASSERT_TRUE(read(c.expression, text));
        EXPECT_EQ(truth, c.truth);
        EXPECT_EQ(text, c.text);
    }
    g_lua.evaluateExpression("'a\\0b'", "@/test.lua");
    std::string_view view;
    // A view owns no text, so the value stays on the stack until the view has been checked.
    ASSERT_TRUE(luavalue_cast(-1, view));
    EXPECT_EQ(view.size(), 1u) << "a view ends at the first zero byte";
    g_lua.pop();
}

TEST_F(LuaValueCasts, ColoursReadFromTablesTextOrNil)
{
    struct Case
    {
        const char* expression;
        bool accepted;
        uint32_t rgba;
    };
    // Red is the lowest byte of rgba and alpha the highest. Components keep their low 8 bits, so r
    // = 256 becomes 0. Nil reads as opaque white, and text without alpha is opaque.
    const Case cases[] = {
        {"{ r = 255, g = 0, b = 0 }", true, 0x000000ffu}, // no "a": transparent
        {"{ r = 256, a = 255 }", true, 0xff000000u},
        {"{ r = 0, g = 0, b = 255, a = 255 }", true, 0xffff0000u},
        {"nil", true, 0xffffffffu},
        {"'#ff0000'", true, 0xff0000ffu},
        {"'not a colour'", false, 0},
        {"true", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        Color color = Color::black;
        EXPECT_EQ(read(c.expression, color), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(color.rgba(), c.rgba);
        }
    }
    Color color;
    color.setRed(1.0f);
    color.setGreen(0.5f);
    color.setBlue(0.0f);
    color.setAlpha(1.0f);
    // Components travel as whole numbers from 0 to 255 with the fraction cut off: 0.5 * 255 =
    // 127.5 gives 127.
    EXPECT_EQ(pushed(color, "v.r .. ',' .. v.g .. ',' .. v.b .. ',' .. v.a"), "255,127,0,255");
    EXPECT_EQ(refusal<Color>("true"), "LUA ERROR: attempt to cast a 'boolean' lua value to 'Color'");
}

TEST_F(LuaValueCasts, PointsAndSizesReadFromTablesTextOrNil)
{
    struct Case
    {
        const char* expression;
        bool accepted;
        int first;
        int second;
    };
    // A missing key counts as 0. Text must hold both numbers; blanks in front are accepted, but a
    // blank at the end is refused. A bare number is no point.
    const Case pointCases[] = {
        {"{ x = 3, y = -4 }", true, 3, -4},
        {"{ y = 2 }", true, 0, 2},
        {"'10 20'", true, 10, 20},
        {"'  10 20'", true, 10, 20},
        {"nil", true, 0, 0},
        {"'10 20 '", false, 0, 0},
        {"'10'", false, 0, 0},
        {"10", false, 0, 0},
        {"true", false, 0, 0},
    };
    for (const Case& c : pointCases) {
        SCOPED_TRACE(c.expression);
        // Starts away from zero, so that the nil row shows a real write.
        TPoint<int> point(9, 9);
        EXPECT_EQ(read(c.expression, point), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(point, TPoint<int>(c.first, c.second));
        }
    }
    TSize<int> size(9, 9);
    ASSERT_TRUE(read("{ width = 30, height = 40 }", size));
    EXPECT_EQ(size, TSize<int>(30, 40));
    ASSERT_TRUE(read("'5 6'", size));
    EXPECT_EQ(size, TSize<int>(5, 6));
    ASSERT_TRUE(read("nil", size));
    EXPECT_EQ(size, TSize<int>(0, 0));
    EXPECT_EQ(refusal<TSize<int>>("'5'"), "LUA ERROR: attempt to cast a 'string' lua value to 'TSize<int>'");

    EXPECT_EQ(pushed(TPoint<int>(1, 2), "v.x .. ',' .. v.y"), "1,2");
    EXPECT_EQ(pushed(TSize<int>(3, 4), "v.width .. ',' .. v.height"), "3,4");
}

TEST_F(LuaValueCasts, RectanglesTravelAsCornerAndSize)
{
    // Both corners belong to the rectangle, so the width is 14 - 5 + 1 = 10 and the height 25 - 6
    // + 1 = 20.
    const TRect<int> rect(TPoint<int>(5, 6), TPoint<int>(14, 25));
    EXPECT_EQ(pushed(rect, "v.x .. ',' .. v.y .. ',' .. v.width .. ',' .. v.height"), "5,6,10,20");
    TRect<int> back;
    // Reads the global v that the call to pushed above left behind.
    ASSERT_TRUE(read("v", back));
    EXPECT_EQ(back, rect);
    ASSERT_TRUE(read("'1 2 3 4'", back));
    EXPECT_EQ(back, TRect<int>(1, 2, 3, 4));
    ASSERT_TRUE(read("nil", back));
    EXPECT_EQ(back.x1, 0);
    // An empty rectangle is checked by its size, because its far corner lies one before the near
    // one.
    EXPECT_EQ(back.width(), 0);
    EXPECT_EQ(back.height(), 0);
    EXPECT_FALSE(read("'1 2 3'", back));
    EXPECT_FALSE(read("false", back));

    // The far corner of a table near the limits wraps instead of overflowing, and the size
    // travels back unchanged.
    ASSERT_TRUE(read("{ x = 2147483647, y = -2147483648, width = 10, height = -1 }", back));
    // The far corner is x + width - 1. 2147483647 + 9 wraps to the smallest int plus 8, and y, the
    // smallest int, minus 2 wraps to the largest int minus 1.
    EXPECT_EQ(back.x2, -2147483647 - 1 + 8);
    EXPECT_EQ(back.y2, 2147483647 - 1);
    EXPECT_EQ(pushed(back, "v.x .. ',' .. v.y .. ',' .. v.width .. ',' .. v.height"), "2147483647,-2147483648,10,-1");
}

// An object of the wrong class is accepted and gives a null pointer, just as nil does, whereas a
// number is refused.
TEST_F(LuaValueCasts, ObjectsOfAnotherClassReadAsNull)
{
    push_luavalue(std::make_shared<CastItem>());
    g_lua.setGlobal("item");
    // Starts non-null, so the null checked below must come from the cast.
    std::shared_ptr<CastCreature> creature = std::make_shared<CastCreature>();
    ASSERT_TRUE(read("item", creature));
    EXPECT_EQ(creature, nullptr);
    std::shared_ptr<CastItem> item;
    ASSERT_TRUE(read("item", item));
    EXPECT_NE(item, nullptr);
    ASSERT_TRUE(read("nil", item));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(refusal<std::shared_ptr<CastItem>>("5"),
              "LUA ERROR: attempt to cast a 'number' lua value to 'std::shared_ptr<CastItem>'");

    // A null pointer still pushes one value, nil, and the returned count says so.
    EXPECT_EQ(push_luavalue(std::shared_ptr<CastItem>()), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

TEST_F(LuaValueCasts, SequencesTuplesAndMapsBecomeTables)
{
    const std::vector<std::shared_ptr<CastItem>> items{std::make_shared<CastItem>(), nullptr,
                                                       std::make_shared<CastItem>()};
    // The null element leaves nil at its own index and the third element stays at 3. The check
    // avoids #v, which is not well defined for a table with holes.
    EXPECT_EQ(pushed(items, "tostring(v[1] ~= nil) .. tostring(v[2]) .. tostring(v[3] ~= nil)"), "truenil"
                                                                                                 "true");

    const std::vector<std::tuple<int, std::string>> tuples{{7, "abc"}};
    EXPECT_EQ(pushed(tuples, "#v .. ':' .. v[1][1] .. v[1][2]"), "1:7abc");

    const std::vector<std::vector<unsigned short>> nested{{1, 2}, {}};
    // Two rows, of two and no elements: an empty vector becomes an empty table and not nil.
    EXPECT_EQ(pushed(nested, "#v .. #v[1] .. #v[2]"), "220");

    const std::map<std::string, std::tuple<int, int, int, std::string>> records{{"b", {1, 2, 3, "x"}}};
    EXPECT_EQ(pushed(records, "v.b[1] .. v.b[2] .. v.b[3] .. v.b[4]"), "123x");

    std::vector<std::string> texts;
    // Elements follow the string rule, so the number becomes "2" and true an empty string.
    ASSERT_TRUE(read("{ 'a', 2, true }", texts));
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "2", ""}));
    std::map<std::string, std::string> map;
    // Number keys become text as well, since the map's key type is a string.
    ASSERT_TRUE(read("{ [1] = 'one', [2] = 'two', name = 5 }", map));
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"1", "one"}, {"2", "two"}, {"name", "5"}}));

    // Searching backwards from position 0 tests for a prefix. The rest is left out because the
    // full type name is spelled differently by different standard libraries.
    EXPECT_EQ(refusal<std::vector<std::string>>("nil").rfind(
                  "LUA ERROR: attempt to cast a 'nil' lua value to 'std::vector<", 0),
              0u);
    // Unlike numbers, points and pointers, a container refuses nil.
    EXPECT_FALSE(read("nil", map));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaValueCasts, ScriptFunctionsBecomeCallables)
{
    run("received = '' function listener(level, text, when) received = received .. level .. text .. when end", 0);
    std::function<void(Fw::LogLevel, std::string_view, long)> callback;
    ASSERT_TRUE(read("listener", callback));
    ASSERT_TRUE(callback);
    // The arguments are pushed as Lua values, the level as its number, so the script joins 3,
    // hello and 42.
    callback(Fw::LogLevel::Warning, "hello", 42);
    EXPECT_EQ(eval("received"), "3hello42");

    // Nil gives an empty callable, which a caller can test before calling; a number is refused.
    ASSERT_TRUE(read("nil", callback));
    EXPECT_FALSE(callback);
    EXPECT_FALSE(read("5", callback));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaValueCasts, CallableOfACollectedFunctionCallsNothing)
{
    run("calls = 0", 0);
    std::function<void()> expired;
    // No script variable holds this function, and the callable does not keep it alive, so the
    // collection below takes it.
    ASSERT_TRUE(read("function() calls = calls + 1 end", expired));
    g_lua.collectGarbage();

    // Functions wrapped later never take the place of the collected one.
    run("function held() calls = calls + 100 end", 0);
    // Fifty wrappers give the collected function's place a good chance of being reused. If the
    // expired callable reached one of them, calls would become 100.
    std::vector<std::function<void()>> later(50);
    for (auto& callable : later)
        ASSERT_TRUE(read("held", callable));

    LogCapture log;
    // Must return normally: the failure goes to the log and no script function runs.
    expired();
    const std::string written = log.take();
    EXPECT_EQ(eval("calls"), "0");
    EXPECT_EQ(written.rfind("ERROR: lua function callback failed: LUA ERROR: attempt to call an expired lua function "
                            "from C++,did you forget to hold a reference for that function?",
                            0),
              0u)
        << written;
    // The function held is still reachable through its global, so its wrapper works and adds 100
    // once.
    later.front()();
    EXPECT_EQ(eval("calls"), "100");
}

TEST_F(LuaValueCasts, FailingCallableIsLoggedAndContained)
{
    std::function<void()> failing;
    run("function broken() error('callback broke') end", 0);
    ASSERT_TRUE(read("broken", failing));
    LogCapture log;
    // The script error must not leave the callable as a C++ exception. It is logged with its
    // script position, and the stack ends up empty.
    failing();
    const std::string written = log.take();
    EXPECT_NE(written.find("ERROR: lua function callback failed: LUA ERROR:\n/test.lua:1: callback broke"),
              std::string::npos)
        << written;
    EXPECT_EQ(g_lua.stackSize(), 0);
}

} // namespace
