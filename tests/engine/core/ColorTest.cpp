/*
 * Pins down how a Color is packed, written and read, and what the web colour table holds. The
 * packed value has red in its lowest byte and alpha in its highest, while text puts red first.
 * Text is read through the constructor, stdext::cast and safe_cast, with three outcomes: a colour,
 * an unrecognised word that leaves the target as it was and fails the cast, or an exception for a
 * malformed number. The helpers turn results into optionals, text or hexadecimal digits for
 * comparison.
 */
#include "engine/core/Color.h"

#include "engine/core/Cast.h"
#include "engine/core/CssColorTable.h"
#include "engine/core/Exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Constant initialisation: usable in constant expressions, so no static constructor order can
// observe an unset constant.
static_assert(Color::red.rgba() == 0xFF0000FF);
// Read from the highest byte down: alpha FF, blue 00, green 8C, red FF.
static_assert(Color::orange.rgba() == 0xFF008CFF);
// A default colour is opaque white. Later tests rely on this when they change one channel and
// expect FF in the others.
static_assert(Color().rgba() == 0xFFFFFFFF);

// The colour read by stdext::cast, or nothing when the cast reports failure.
std::optional<Color> castColor(const std::string& text)
{
    Color color;
    // Only a false result becomes nullopt. Exceptions raised by the reader pass through, which the
    // test of bad numbers depends on.
    if (!stdext::cast(text, color))
        return std::nullopt;
    return color;
}

std::string written(const Color& color)
{
    std::string text;
    EXPECT_TRUE(stdext::cast(color, text));
    return text;
}

// Lets a failed comparison show channels as hexadecimal digits. Leading zeros are dropped, so both
// sides of a comparison have to go through it.
std::string hex(uint32_t value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

TEST(Color, NamedConstantsHoldTheirPackedValues)
{
    struct Case
    {
        const Color& color;
        uint32_t rgba;
        const char* name;
    };
    const std::vector<Case> cases = {
        {Color::alpha, 0x00000000, "alpha"},           {Color::white, 0xFFFFFFFF, "white"},
        {Color::black, 0xFF000000, "black"},           {Color::red, 0xFF0000FF, "red"},
        {Color::darkRed, 0xFF000080, "darkRed"},       {Color::green, 0xFF00FF00, "green"},
        {Color::darkGreen, 0xFF008000, "darkGreen"},   {Color::blue, 0xFFFF0000, "blue"},
        {Color::darkBlue, 0xFF800000, "darkBlue"},     {Color::pink, 0xFFFF00FF, "pink"},
        {Color::darkPink, 0xFF800080, "darkPink"},     {Color::yellow, 0xFF00FFFF, "yellow"},
        {Color::darkYellow, 0xFF008080, "darkYellow"}, {Color::teal, 0xFFFFFF00, "teal"},
        {Color::darkTeal, 0xFF808000, "darkTeal"},     {Color::gray, 0xFFA0A0A0, "gray"},
        {Color::darkGray, 0xFF808080, "darkGray"},     {Color::lightGray, 0xFFC0C0C0, "lightGray"},
        {Color::orange, 0xFF008CFF, "orange"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.color.rgba(), c.rgba);
        // The reader gives the constant names precedence over the web names.
        EXPECT_EQ(Color(c.name).rgba(), c.rgba);
    }
}

TEST(Color, PackedValueCutsTowardZeroWithoutClamping)
{
    struct Case
    {
        float channel;
        uint32_t byte;
    };
    // The channel is multiplied by 255, cut toward zero and reduced to its low byte. 0.999 gives
    // 254.745 and so 254; 1.5 gives 382, which wraps to 126; -0.5 gives -127, whose low byte is
    // 0x81.
    const std::vector<Case> cases = {
        {0.0f, 0},
        {1.0f, 255},
        {0.999f, 254},
        {0.5f, 127},
        {1.5f, 382 & 0xFF},
        {-0.5f, 0x81},
        // Beyond the int range and NaN: defined results instead of an undefined conversion.
        {1e20f, 0},
        {-1e20f, 0},
        {std::numeric_limits<float>::infinity(), 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        Color color;
        color.setRed(c.channel);
        EXPECT_EQ(color.r(), c.byte);
        EXPECT_EQ(color.rgba(), 0xFFFFFF00u | c.byte);
    }

    Color color(255, 0, 0, 255);
    // 0.5 * 255 is 127.5, cut to 0x7F. It sits in the second lowest byte of the packed value but
    // in the second pair of the text.
    color.setGreen(0.5f);
    EXPECT_EQ(color.rgba(), 0xFF007FFFu);
    EXPECT_EQ(written(color), "#ff7f00ff");
}

TEST(Color, EveryByteSurvivesSetRgbaAndUpdate)
{
    for (uint32_t byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        Color color;
        // The multiplication repeats the byte in all four channels, 0x80 becoming 0x80808080.
        // Packing cuts toward zero, so a byte turned into a slightly too small fraction on the way
        // would come back one lower.
        color.setRGBA(byte * 0x01010101u);
        EXPECT_EQ(color.rgba(), byte * 0x01010101u);
        EXPECT_EQ(Color(byte, byte, byte, byte).rgba(), byte * 0x01010101u);
    }
}

TEST(Color, From8bitWalksTheColourCube)
{
    struct Case
    {
        int index;
        uint32_t rgba;
    };
    // An index is 36 * red + 6 * green + blue, each from 0 to 5 in steps of 51. 180 is 5 * 36,
    // pure red; 215 is 180 + 30 + 5, white; 1 gives blue 0x33. Indexes outside 0 to 215 give a
    // fully transparent value, and so does 0 itself.
    const std::vector<Case> cases = {
        {0, 0x00000000}, {216, 0x00000000}, {-1, 0x00000000}, {1000, 0x00000000}, {215, 0xFFFFFFFF},
        {1, 0xFF330000}, {36, 0xFF000033},  {6, 0xFF003300},  {180, 0xFF0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(hex(Color::from8bit(c.index, 1.0f).rgba()), hex(c.rgba));
    }
    // A brightness far beyond the int range saturates instead of overflowing.
    EXPECT_EQ(Color::from8bit(215, 1e30f).a(), 255);
}

TEST(Color, WritesHashAndEightLowerCaseDigits)
{
    // The digits run red, green, blue, alpha, the reverse of the packed byte order, and small
    // bytes keep their leading zero.
    EXPECT_EQ(written(Color::orange), "#ff8c00ff");
    EXPECT_EQ(written(Color(1, 2, 3, 4)), "#01020304");
    EXPECT_EQ(written(Color::alpha), "#00000000");
}

TEST(Color, ReadsEveryForm)
{
    // Names of the Color constants are tried first and in their exact case, then web names in any
    // case. "gray" is therefore the constant 0xA0A0A0 while "Gray" is the web colour 0x808080;
    // "orange" and "ORANGE" differ in the same way.
    struct Case
    {
        // In a hexadecimal pair a bad second digit ends the number early: "5G" reads as 5 and "0z"
        // as 0. Six digits leave alpha at FF.
        std::string text;
        uint32_t rgba;
        // False where the constructor finds a colour but the cast refuses the text, as for "red "
        // with its trailing blank. The blank after "rgb(1,2,3) " does no harm, so the functional
        // forms differ from plain names here.
        bool castSucceeds;
    };
    // The spelling decides how alpha is scaled: a whole number counts as a byte, so 1 gives 0x01
    // and 300 clamps to 0xFF, while a point, exponent or percent sign makes it a fraction, so 1.0
    // gives 0xFF. Fractions are rounded here, 0.5 giving 0x80 where setRed(0.5f) gives 0x7F. In
    // rgb() a plain 0.9 is cut to 0. hsl(270,60%,40%) works out to 102, 40.8 and 163.2, stored as
    // 0x66, 0x29 and 0xA3.
    const std::vector<Case> cases = {
        {"#FF0000", 0xFF0000FF, true},
        {"#ff0000", 0xFF0000FF, true},
        {"#ff000080", 0x800000FF, true},
        {"#0z0000", 0xFF000000, true},
        {"#5G0000", 0xFF000005, true},
        {"red", 0xFF0000FF, true},
        {"Red", 0xFF0000FF, true},
        {"gray", 0xFFA0A0A0, true},
        {"Gray", 0xFF808080, true},
        {"grey", 0xFF808080, true},
        {"orange", 0xFF008CFF, true},
        {"ORANGE", 0xFF00A5FF, true},
        {"darkRed", 0xFF000080, true},
        {"darkred", 0xFF00008B, true},
        {"transparent", 0x00000000, true},
        {"TRANSPARENT", 0x00000000, true},
        {"alpha", 0x00000000, true},
        {"RebeccaPurple", 0xFF993366, true},
        {"  red", 0xFF0000FF, true},
        {"red ", 0xFF0000FF, false},
        {"rgb(255,0,0)", 0xFF0000FF, true},
        {"rgb(255, 0, 0)", 0xFF0000FF, true},
        {"rgb( 100% , 0% , 0% )", 0xFF0000FF, true},
        {"rgb(255, 0, 0", 0xFF0000FF, true},
        {"rgb(255,0,0", 0xFF0000FF, false},
        {"rgb(50%,50%,50%)", 0xFF808080, true},
        {"rgb(300,-5,0.9)", 0xFF0000FF, true},
        {"rgb(1,2,3) ", 0xFF030201, true},
        {"rgba(255,0,0,0.5)", 0x800000FF, true},
        {"rgba(255,0,0,1)", 0x010000FF, true},
        {"rgba(255,0,0,1.0)", 0xFF0000FF, true},
        {"rgba(255,0,0,50%)", 0x800000FF, true},
        {"rgba(255,0,0,300)", 0xFF0000FF, true},
        {"rgba(255,0,0,5e-1)", 0x800000FF, true},
        {"hsl(120, 100%, 50%)", 0xFF00FF00, true},
        {"hsl(-120,100%,50%)", 0xFFFF0000, true},
        {"hsl(240,100%,50%)", 0xFFFF0000, true},
        {"hsl(0, 0%, 50%)", 0xFF808080, true},
        {"hsl(0,1,0.5)", 0xFF0000FF, true},
        {"hsl(270,60%,40%)", 0xFFA32966, true},
        {"hsla(0,100%,50%,0.5)", 0x800000FF, true},
        // Magnitudes beyond a double clamp instead of producing undefined conversions.
        {"rgb(1e999%,-1e999%,0)", 0xFF0000FF, true},
        {"rgba(0,0,0,1e999)", 0xFF000000, true},
        {"hsl(0,100%,1e-999%)", 0xFF000000, true},
        {"hsl(1e999,100%,50%)", 0xFF000000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The constructor is checked for each text, including those the cast refuses, since it
        // ignores what is left over.
        EXPECT_EQ(hex(Color(c.text).rgba()), hex(c.rgba));
        const std::optional<Color> cast = castColor(c.text);
        EXPECT_EQ(cast.has_value(), c.castSucceeds);
        if (c.castSucceeds) {
            ASSERT_TRUE(cast);
            EXPECT_EQ(hex(cast->rgba()), hex(c.rgba));
            EXPECT_EQ(hex(stdext::safe_cast<Color>(std::string_view(c.text)).rgba()), hex(c.rgba));
        } else {
            EXPECT_THROW(stdext::safe_cast<Color>(c.text), stdext::cast_exception);
        }
    }
}

TEST(Color, UnrecognisedTextLeavesWhiteAndFailsTheCast)
{
    // Hash forms need six or eight digits, functional names must be lower case, and the number of
    // arguments has to fit the name. A leading blank is accepted before "red" above but not before
    // "#ff0000".
    for (const std::string text : {"#f00", "#ff00", " #ff0000", "rgba(1,2,3)", "rgb(1,2,3,4)", "RGB(1,2,3)",
                                   "Hsl(0,0%,50%)", "rgb()", "nosuchcolor", "", "   ", "#"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Color(text).rgba(), 0xFFFFFFFFu);
        EXPECT_FALSE(castColor(text));
        try {
            stdext::safe_cast<Color>(std::string_view(text));
            ADD_FAILURE() << "no error";
        } catch (const stdext::cast_exception& error) {
            // The source type comes from the demangler, so the expected text does not depend on
            // how the library spells string_view.
            EXPECT_EQ(std::string(error.what()), "failed to cast value of type '" +
                                                     stdext::demangle_type<std::string_view>() + "' to type 'Color'");
        }
    }
}

TEST(Color, UnrecognisedWordIsPutBackWithoutFailure)
{
    struct Case
    {
        std::string text;
        std::streamoff position;
    };
    // Back to the "#" of a rejected hexadecimal form, to the first character of an unknown word.
    const std::vector<Case> cases = {
        {"#f00 x", 0}, {"  #ff00", 2}, {"  nosuchcolor x", 2}, {"\trgb(1,2,3,4) x", 1}, {" #ff0000", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream stream(c.text);
        Color color = Color::blue;
        stream >> color;
        EXPECT_FALSE(stream.fail());
        // The position counts from the start of the text: in "  #ff00" the two blanks stay
        // consumed and 2 is the "#". The stream has not failed, so the caller can read the same
        // word again as something else.
        EXPECT_EQ(stream.tellg(), c.position);
        EXPECT_EQ(color, Color::blue);
    }
}

// Unlike a wrong number of digits, which merely leaves the word unrecognised, a pair that starts
// with a non-digit raises string_error, and the constructor and safe_cast both let it through.
TEST(Color, BadHexadecimalPairRaisesAfterStoringTheEarlierOnes)
{
    Color color = Color::blue;
    std::istringstream stream("#ffzz00");
    try {
        stream >> color;
        ADD_FAILURE() << "no error";
    } catch (const stdext::string_error& error) {
        EXPECT_STREQ(error.what(), "Invalid hexadecimal input");
    }
    // Color::blue has no red, so this 255 was stored from the first pair before the second one
    // raised. The blue channel still holds its starting value because the third pair was never
    // reached. After this error the target may be half changed.
    EXPECT_EQ(color.r(), 255);
    EXPECT_EQ(color.b(), 255);
    EXPECT_THROW(Color("#zz0000"), stdext::string_error);
    EXPECT_THROW(stdext::safe_cast<Color>(std::string_view("#zz0000")), stdext::string_error);
}

// Bad numbers in functional forms raise the engine's cast exception, which loaders catch; a
// std::invalid_argument or std::out_of_range would escape past every one of them.
TEST(Color, BadNumbersInFunctionalFormsRaiseCastException)
{
    struct Case
    {
        std::string text;
        std::string message;
    };
    // The message quotes the first bad number, with surrounding blanks removed, and the whole
    // colour text. Whole numbers must fit an int: 2147483648 is one too many and raises, whereas
    // an oversized number in fraction or percent form, such as 1e999, clamps.
    const std::vector<Case> cases = {
        {"rgb(a,b,c)", "invalid number 'a' in color 'rgb(a,b,c)'"},
        {"rgb(0,x,0)", "invalid number 'x' in color 'rgb(0,x,0)'"},
        {"rgb(,0,0)", "invalid number '' in color 'rgb(,0,0)'"},
        {"rgba(1,2,3,)", "invalid number '' in color 'rgba(1,2,3,)'"},
        {"rgba(1, 2, 3, )", "invalid number '' in color 'rgba(1, 2, 3, )'"},
        {"rgba(1,2,3,-)", "invalid number '-' in color 'rgba(1,2,3,-)'"},
        {"hsla(0,0%,0%,x)", "invalid number 'x' in color 'hsla(0,0%,0%,x)'"},
        {"rgb(2147483648,0,0)", "number '2147483648' out of range in color 'rgb(2147483648,0,0)'"},
        {"rgb(0,-2147483649,0)", "number '-2147483649' out of range in color 'rgb(0,-2147483649,0)'"},
        {"rgba(0,0,0,99999999999999999999)",
         "number '99999999999999999999' out of range in color 'rgba(0,0,0,99999999999999999999)'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text goes through the constructor, safe_cast and cast in turn, and the same message
        // has to come out of all three.
        for (int entry = 0; entry < 3; ++entry) {
            try {
                if (entry == 0)
                    Color{c.text};
                else if (entry == 1)
                    stdext::safe_cast<Color>(c.text);
                else
                    castColor(c.text);
                ADD_FAILURE() << "no error through entry " << entry;
            } catch (const stdext::exception& error) {
                // The handler catches the base class, so another member of the family is reported
                // here as a wrong type and does not end the test early.
                EXPECT_NE(dynamic_cast<const stdext::cast_exception*>(&error), nullptr);
                EXPECT_EQ(std::string(error.what()), c.message);
            }
        }
    }
    // The limits themselves are numbers and clamp.
    EXPECT_EQ(Color("rgb(2147483647,-2147483648,0)").rgba(), 0xFF0000FFu);
}

TEST(Color, CssTableIsSortedOpaqueAndSearchable)
{
    ASSERT_EQ(kCssCount, 148u);
    for (size_t i = 0; i < kCssCount; ++i) {
        const CssColor& row = kCss[i];
        SCOPED_TRACE(std::string(row.name));
        // The first row has no predecessor, and i - 1 would wrap around for an unsigned 0.
        if (i > 0) {
            // Strictly less, so a duplicate name fails as well as a misplaced one.
            EXPECT_LT(kCss[i - 1].name, row.name);
        }
        EXPECT_EQ(row.rgba >> 24, 0xFFu);
        // Compares addresses, not colours: names such as aqua and cyan share one value, and the
        // lookup has to return the row that carries the name asked for.
        EXPECT_EQ(findCssColor(row.name), &row);
    }
    EXPECT_EQ(kCss[0].name, "aliceblue");
    EXPECT_EQ(kCss[kCssCount - 1].name, "yellowgreen");
    // The colour reader accepts "transparent", but it is no row of this table, whose entries are
    // all opaque. The lookup is also case-sensitive, so a caller has to pass lower case.
    EXPECT_EQ(findCssColor("transparent"), nullptr);
    EXPECT_EQ(findCssColor("Red"), nullptr);
    EXPECT_EQ(findCssColor(""), nullptr);

    struct Row
    {
        const char* name;
        uint32_t rgba;
    };
    // Several of these names also exist as Color constants with another value: green is 0xFF00FF00
    // there and 0xFF008000 here. The table must keep the web values even where the reader prefers
    // the constant.
    const std::vector<Row> telling = {
        {"gray", 0xFF808080},        {"grey", 0xFF808080}, {"green", 0xFF008000},         {"orange", 0xFF00A5FF},
        {"pink", 0xFFCBC0FF},        {"teal", 0xFF808000}, {"darkgray", 0xFFA9A9A9},      {"lightgray", 0xFFD3D3D3},
        {"darkred", 0xFF00008B},     {"lime", 0xFF00FF00}, {"fuchsia", 0xFFFF00FF},       {"magenta", 0xFFFF00FF},
        {"aqua", 0xFFFFFF00},        {"cyan", 0xFFFFFF00}, {"rebeccapurple", 0xFF993366}, {"aliceblue", 0xFFFFF8F0},
        {"yellowgreen", 0xFF32CD9A},
    };
    for (const Row& row : telling) {
        SCOPED_TRACE(row.name);
        const CssColor* entry = findCssColor(row.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(hex(entry->rgba), hex(row.rgba));
    }
}

} // namespace
