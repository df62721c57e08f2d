/*
 * Checks the conversions between text and values, the exception family and the demangler that
 * supplies the type names in error messages. stdext::cast reports an incomplete reading by
 * returning false, while safe_cast raises a cast_exception that names both types. int, double and
 * string have cases of their own; the small types in casttest go through their stream operators.
 * Expected names are spelled as GCC's C++ library and ABI produce them, so the literals hold for
 * that platform.
 */
#include "engine/core/Cast.h"

#include <gtest/gtest.h>

#include <climits>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// A class in the global namespace, as the script-visible classes are.
class CastTestWidget
{};

namespace casttest {

// Three integers written "a b c", standing in for the engine's value types.
struct Triple
{
    int a = 0, b = 0, c = 0;
};

std::ostream& operator<<(std::ostream& out, const Triple& t)
{
    return out << t.a << ' ' << t.b << ' ' << t.c;
}

std::istream& operator>>(std::istream& in, Triple& t)
{
    // Extraction skips blanks before each number and stops right after the last digit. A blank
    // behind the third number therefore stays unread, which is why "1 2 3 " is refused further
    // down.
    return in >> t.a >> t.b >> t.c;
}

// A type whose reader raises its own error, which must reach the caller unchanged.
struct Strict
{};

std::istream& operator>>(std::istream&, Strict&)
{
    // Thrown as the base class and not as cast_exception, so that the test can tell this error
    // from one raised by the cast itself.
    throw stdext::exception("reader refused the text");
}

} // namespace casttest

namespace {

// The demangled std::string of libstdc++, with its inline namespace and the blank between the
// closing brackets. Messages are compared character by character, so the spacing matters.
const std::string kStringName = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";

std::string castMessage(const std::string& source, const std::string& target)
{
    return "failed to cast value of type '" + source + "' to type '" + target + "'";
}

TEST(SafeCastInt, ReadsSignedDecimalText)
{
    struct Case { std::string text; int expected; };
    // "4294967297" is 2^32 + 1, whose low 32 bits are 1. "99999999999999999999" saturates at 2^63
    // - 1, whose low half is all ones and so reads as -1; its negative saturates at -2^63, whose
    // low half is 0.
    const std::vector<Case> cases = {
        {"42", 42},
        {"-42", -42},
        {"", 0},
        {"-", 0},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        // Out of the 32-bit range: the low 32 bits of the (saturated) 64-bit value, not reported.
        {"4294967297", 1},
        {"2147483648", INT_MIN},
        {"99999999999999999999", -1},
        {"-99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(stdext::safe_cast<int>(c.text), c.expected);
    }
}

TEST(SafeCastInt, RaisesForAnythingButDigitsAndALeadingMinus)
{
    // "4-2" and "-1-" hold only permitted characters and still raise, because a minus counts in
    // first place alone. Blanks are not skipped on either side, unlike in stream reading.
    const std::vector<std::string> inputs = {"4-2", "--1", "+1", " 1", "1 ", "1.5", "0x10", "abc", "-1-"};
    for (const std::string& input : inputs) {
        SCOPED_TRACE("'" + input + "'");
        try {
            stdext::safe_cast<int>(input);
            // Reached only if nothing was thrown. It records the failure without leaving the loop,
            // so the remaining inputs are still tried.
            ADD_FAILURE() << "expected a cast_exception";
        } catch (const stdext::cast_exception& e) {
            EXPECT_EQ(e.what(), castMessage(kStringName, "int"));
        }
    }
}

TEST(SafeCastDouble, ReadsPlainDecimalText)
{
    struct Case { std::string text; double expected; };
    const std::vector<Case> cases = {
        {"-0.5", -0.5},
        {"-.5", -0.5},
        {"", 0.0},
        {"12", 12.0},
        {"3.25", 3.25},
        {"-7", -7.0},
        {"0.1", 0.1},
        {"-", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_DOUBLE_EQ(stdext::safe_cast<double>(c.text), c.expected);
    }
}

TEST(SafeCastDouble, RaisesForMisplacedPointsSignsAndExponents)
{
    // A point needs something before it and a digit after it: ".5" raises although "-.5" above
    // reads as -0.5, and both "5." and "-." raise. Exponents are refused too, so "1e3" is no
    // number here.
    const std::vector<std::string> inputs = {".5", "5.", "1.2.3", "1e3", "-5-", "+1", " 1", "-.", "1,5", "inf"};
    for (const std::string& input : inputs) {
        SCOPED_TRACE("'" + input + "'");
        try {
            stdext::safe_cast<double>(input);
            ADD_FAILURE() << "expected a cast_exception";
        } catch (const stdext::cast_exception& e) {
            EXPECT_EQ(e.what(), castMessage(kStringName, "double"));
        }
    }
}

TEST(SafeCast, TextToTextIsAPlainCopy)
{
    // Stream extraction would drop the leading blank and stop after "any"; the unchanged result
    // shows that text does not take that way.
    EXPECT_EQ(stdext::safe_cast<std::string>(std::string(" any text ")), " any text ");
    std::string out;
    EXPECT_TRUE(stdext::cast(std::string("x y"), out));
    EXPECT_EQ(out, "x y");
}

TEST(SafeCast, GeneralRuleNeedsTheWholeTextConsumed)
{
    const casttest::Triple t = stdext::safe_cast<casttest::Triple>(std::string_view("1 2 3"));
    EXPECT_EQ(t.a, 1);
    EXPECT_EQ(t.b, 2);
    EXPECT_EQ(t.c, 3);

    // A blank left over, a number missing, no text at all, and a word where the third number
    // belongs.
    const std::vector<std::string> inputs = {"1 2 3 ", "1 2", "", "1 2 x"};
    for (const std::string& input : inputs) {
        SCOPED_TRACE("'" + input + "'");
        try {
            stdext::safe_cast<casttest::Triple>(std::string_view(input));
            ADD_FAILURE() << "expected a cast_exception";
        } catch (const stdext::cast_exception& e) {
            // The source type in the message is the argument's own type, here a string_view, which
            // has no allocator parameter.
            EXPECT_EQ(e.what(), castMessage("std::basic_string_view<char, std::char_traits<char> >", "casttest::Triple"));
        }
    }
}

TEST(Cast, TextToValueReportsFailureButStillWritesTheValue)
{
    casttest::Triple t;
    // The reader has stored 4 and 5 before it misses the third number. A caller must go by the
    // returned flag, since the target may already be partly overwritten.
    EXPECT_FALSE(stdext::cast(std::string("4 5"), t));
    EXPECT_EQ(t.a, 4);
    EXPECT_EQ(t.b, 5);

    int number = 0;
    EXPECT_FALSE(stdext::cast(std::string("12 "), number));
    EXPECT_EQ(number, 12);
    EXPECT_TRUE(stdext::cast(std::string("-12"), number));
    EXPECT_EQ(number, -12);
}

TEST(Cast, ErrorsOfTheTypesOwnReaderPassThrough)
{
    casttest::Strict value;
    // EXPECT_THROW also accepts derived classes, so it would pass for a cast_exception. The
    // handlers below make the distinction, with the derived class listed first because the first
    // matching handler wins.
    EXPECT_THROW(stdext::cast(std::string("x"), value), stdext::exception);
    try {
        stdext::safe_cast<casttest::Strict>(std::string("x"));
        FAIL() << "expected the reader's exception";
    } catch (const stdext::cast_exception&) {
        FAIL() << "the reader's error was replaced by a cast_exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "reader refused the text");
    }
}

TEST(Cast, ValueToTextUsesTheStreamInsertion)
{
    // Starts non-empty to show that the conversion replaces the old text and does not append to
    // it.
    std::string out = "old";
    EXPECT_TRUE(stdext::cast(casttest::Triple{1, -2, 3}, out));
    EXPECT_EQ(out, "1 -2 3");
    EXPECT_TRUE(stdext::cast(-17, out));
    EXPECT_EQ(out, "-17");
}

TEST(Exception, KeepsItsMessageAndFormatsArguments)
{
    // Without further arguments the text is taken as it stands, so braces in it are not treated as
    // placeholders.
    EXPECT_STREQ(stdext::exception("plain {} text").what(), "plain {} text");
    EXPECT_STREQ(stdext::exception("{} and {}", std::string("text"), "chars").what(), "text and chars");
    EXPECT_STREQ(stdext::exception("number {}", -5).what(), "number -5");
    EXPECT_STREQ(stdext::exception("id {}", uint16_t{65535}).what(), "id 65535");
    EXPECT_STREQ(stdext::string_error("Invalid source path '{}' for file '{}'", "a", "b").what(),
                 "Invalid source path 'a' for file 'b'");
}

TEST(Exception, CopiesCarryTheWholeMessage)
{
    const stdext::cast_exception original(kStringName, "int");
    const stdext::cast_exception copy = original;
    EXPECT_EQ(original.what(), castMessage(kStringName, "int"));
    EXPECT_STREQ(copy.what(), original.what());
    // Different addresses mean that the copy holds its own message and does not point into the
    // original. The casts make a failure print addresses, not text.
    EXPECT_NE(static_cast<const void*>(copy.what()), static_cast<const void*>(original.what()));

    const stdext::string_error error("broken");
    const stdext::string_error errorCopy = error;
    EXPECT_STREQ(errorCopy.what(), "broken");
}

TEST(Exception, FamilyIsCaughtThroughItsBases)
{
    try {
        throw stdext::cast_exception("a", "b");
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "failed to cast value of type 'a' to type 'b'");
    }
    try {
        throw stdext::string_error("text");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "text");
    }
}

TEST(Demangle, TurnsMangledNamesIntoReadableOnes)
{
    struct Case { std::string mangled, readable; };
    // In the mangled form each name follows its length, and N...E encloses a nested one: 8 letters
    // of casttest, then 6 of Triple. Text that is no valid encoding gives an empty string.
    const std::vector<Case> cases = {
        {"5Color", "Color"},
        {"i", "int"},
        {"N8casttest6TripleE", "casttest::Triple"},
        {"not a type", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mangled);
        EXPECT_EQ(stdext::demangle_name(c.mangled.c_str()), c.readable);
    }
}

TEST(Demangle, KeepsAtMost1023Characters)
{
    // X<a..a, a..a, ...>: back references keep the mangled form short while the readable one
    // grows past the limit.
    const std::string argument(100, 'a');
    std::string mangled = "1XI100" + argument;
    std::string readable = "X<" + argument;
    // Each round adds 3 mangled characters but 102 readable ones. The readable name ends at 102 +
    // 20 * 102 + 1 = 2143 characters, well beyond the 1023 that are kept.
    for (int i = 0; i < 20; ++i) {
        mangled += "S0_";
        readable += ", " + argument;
    }
    mangled += "E";
    readable += ">";
    ASSERT_GT(readable.size(), 1023u);
    EXPECT_EQ(stdext::demangle_name(mangled.c_str()), readable.substr(0, 1023));
}

TEST(Demangle, NamesTypesAndClassesAsDeclared)
{
    EXPECT_EQ(stdext::demangle_type<int>(), "int");
    EXPECT_EQ(stdext::demangle_type<float>(), "float");
    EXPECT_EQ(stdext::demangle_type<bool>(), "bool");
    EXPECT_EQ(stdext::demangle_class<CastTestWidget>(), "CastTestWidget");
    EXPECT_EQ(stdext::demangle_class<casttest::Triple>(), "casttest::Triple");
}

} // namespace
