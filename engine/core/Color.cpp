/*
 * Converts colours between text, 8-bit codes and Color. Reading tries the forms in a fixed order:
 * "#" hex digits, the named constants, rgb/rgba/hsl/hsla, "transparent", then the CSS table. Text
 * that fits none puts the stream back and leaves the colour as it was, without setting the fail
 * flag. The number helpers differ in strictness: the integer reader throws cast_exception on a bad
 * number, the decimal reader gives 0. The text constructor goes through the same stream operator.
 */
#include "engine/core/Color.h"

#include "engine/core/CssColorTable.h"
#include "engine/core/Exception.h"
#include "engine/core/StringUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

namespace {

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Skips whitespace; reaching the end of the text sets only the end flag. A stream that is not good
// is left as it is.
void skipWhitespace(std::istream& in)
{
    if (!in.good())
        return;
    // Works on the buffer directly: sgetc looks without consuming, so the first character that is
    // not blank stays for the next read.
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        const int c = buffer->sgetc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios_base::eofbit);
            return;
        }
        if (!stdext::isWhitespace(static_cast<char>(c)))
            return;
        buffer->sbumpc();
    }
}

// Puts the stream back to `position`, as seekg does: nothing happens on a failed stream.
void rewind(std::istream& in, std::istream::pos_type position)
{
    // seekg also clears the end flag. That is how stdext::cast learns of an unrecognised colour:
    // the stream has not failed, but it is no longer at its end.
    if (!in.fail() && position != std::istream::pos_type(-1))
        in.seekg(position);
}

// A float cut toward zero to an int, saturating at the int limits; NaN gives 0.
int truncateToInt(float value)
{
    if (!(value == value))
        return 0;
    // The bound is 2^31 because INT_MAX has no exact float; converting a float outside the int
    // range would be undefined.
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    return static_cast<int>(value);
}

// A double rounded half away from zero, then clamped to 0..255; NaN gives 0.
int roundToByte(double value)
{
    const double rounded = std::round(value);
    // Written as a negated comparison so that NaN lands here together with the negatives.
    if (!(rounded >= 0.0))
        return 0;
    if (rounded >= 255.0)
        return 255;
    return static_cast<int>(rounded);
}

[[noreturn]] void throwInvalidNumber(std::string_view piece, std::string_view word)
{
    throw stdext::cast_exception(fmt::format("invalid number '{}' in color '{}'", piece, word));
}

// The integer at the start of `piece`: an optional sign and decimal digits, the rest ignored. A piece
// without digits, or a number outside the int range, is an error of the colour text `word`.
int leadingInteger(std::string_view piece, std::string_view word)
{
    size_t i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
        negative = piece[i] == '-';
        ++i;
    }
    const size_t digitsStart = i;
    long long value = 0;
    bool outOfRange = false;
    for (; i < piece.size() && isDigit(piece[i]); ++i) {
        // Once past 2^31 the value stops growing, which keeps it within long long for any number
        // of digits. 2147483648 itself is let through, since with a minus it is INT_MIN; without
        // one the range check below refuses it.
        if (!outOfRange) {
            value = value * 10 + (piece[i] - '0');
            outOfRange = value > 2147483648LL;
        }
    }
    if (i == digitsStart)
        throwInvalidNumber(piece, word);
    if (negative)
        value = -value;
    if (outOfRange || value > INT_MAX || value < INT_MIN)
        throw stdext::cast_exception(fmt::format("number '{}' out of range in color '{}'", piece, word));
    return static_cast<int>(value);
}

// The decimal number (plain or with an exponent) at the start of `piece`, the rest ignored; 0 when the
// piece does not start with one. Magnitudes beyond a double become infinite or 0.
double leadingDecimal(std::string_view piece)
{
    const size_t size = piece.size();
    size_t i = 0;
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts no leading "+".
    if (i < size && (piece[i] == '+' || piece[i] == '-')) {
        negative = piece[i] == '-';
        ++i;
    }
    const size_t mantissaStart = i;
    size_t integerDigits = 0;
    size_t fractionDigits = 0;
    for (; i < size && isDigit(piece[i]); ++i)
        ++integerDigits;
    const size_t pointAt = i;
    if (i < size && piece[i] == '.') {
        for (++i; i < size && isDigit(piece[i]); ++i)
            ++fractionDigits;
    }
    if (integerDigits + fractionDigits == 0)
        return 0.0;
    size_t end = i;
    long exponent = 0;
    if (i < size && (piece[i] == 'e' || piece[i] == 'E')) {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < size && (piece[j] == '+' || piece[j] == '-')) {
            negativeExponent = piece[j] == '-';
            ++j;
        }
        // An "e" without digits after it is not an exponent: "2em" reads as 2.
        if (j < size && isDigit(piece[j])) {
            // The cap keeps long from overflowing on a long row of digits and is still far outside
            // the range of a double.
            for (; j < size && isDigit(piece[j]); ++j)
                exponent = std::min(exponent * 10 + (piece[j] - '0'), 100000L);
            if (negativeExponent)
                exponent = -exponent;
            end = j;
        }
    }

    double value = 0.0;
    const auto result = std::from_chars(piece.data() + mantissaStart, piece.data() + end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow from the position of the first significant digit.
        long magnitude = 0;
        // from_chars leaves value untouched when out of range, so the decimal position decides.
        // For "1e400" the magnitude is 1, and 1 + 400 is positive: infinite. For "1e-400" the sum
        // is -399: 0. Leading zeros are skipped as they add no size.
        size_t first = mantissaStart;
        while (first < pointAt && piece[first] == '0')
            ++first;
        if (first < pointAt) {
            magnitude = static_cast<long>(pointAt - first);
        } else {
            for (size_t k = pointAt + 1; k < pointAt + 1 + fractionDigits && piece[k] == '0'; ++k)
                --magnitude;
        }
        value = magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -value : value;
}

bool endsWithPercent(std::string_view piece)
{
    return !piece.empty() && piece.back() == '%';
}

// Red, green or blue on the 0..255 scale.
int channelValue(std::string_view piece, std::string_view word)
{
    // "50%" gives 127.5, rounded to 128. A plain number is read as an integer and clamped: "300"
    // gives 255, "-5" gives 0, and "12.9" gives 12.
    if (endsWithPercent(piece))
        return roundToByte(leadingDecimal(piece) * 255.0 / 100.0);
    return std::clamp(leadingInteger(piece, word), 0, 255);
}

// Alpha on the 0..255 scale: "50%", a fraction ("0.5", "1e-1") or an integer ("128").
int alphaValue(std::string_view piece, std::string_view word)
{
    if (piece.empty())
        throwInvalidNumber(piece, word);
    if (endsWithPercent(piece))
        return roundToByte(leadingDecimal(piece) * 255.0 / 100.0);
    // The spelling picks the scale: "1.0" is a fraction and gives 255, while "1" is an integer and
    // gives 1 of 255.
    if (piece.find_first_of("eE.") != std::string_view::npos)
        return roundToByte(std::clamp(leadingDecimal(piece), 0.0, 1.0) * 255.0);
    return std::clamp(leadingInteger(piece, word), 0, 255);
}

// Saturation or lightness as 0..1; "%" values are out of 100.
double fractionValue(std::string_view piece)
{
    // "50%" and "0.5" both give 0.5; "50" without the percent sign is clamped to 1.
    double value = leadingDecimal(piece);
    if (endsWithPercent(piece))
        value /= 100.0;
    return std::clamp(value, 0.0, 1.0);
}

// One channel of the HSL conversion. t is the hue in turns, shifted by up to a third by the
// caller, so a single wrap brings it back to 0..1. The channel climbs from p to q over the first
// sixth, holds q up to a half, falls back to p by two thirds and stays there.
double hueToChannel(double p, double q, double t)
{
    if (t < 0.0)
        t += 1.0;
    else if (t > 1.0)
        t -= 1.0;
    if (t < 1.0 / 6.0)
        return p + (q - p) * 6.0 * t;
    if (t < 1.0 / 2.0)
        return q;
    if (t < 2.0 / 3.0)
        return p + (q - p) * (2.0 / 3.0 - t) * 6.0;
    return p;
}

// Views into the text given to splitArguments, valid only as long as that text lives unchanged.
struct Pieces
{
    std::array<std::string_view, 4> items;
    size_t count = 0;
};

// Splits the text between the first "(" and the last ")" at every ",", keeping empty pieces. False
// when there is no text between the parentheses or the count is not `expected`.
bool splitArguments(std::string_view form, size_t expected, Pieces& pieces)
{
    const size_t open = form.find('(');
    const size_t close = form.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
        return false;
    std::string_view rest = form.substr(open + 1, close - open - 1);
    pieces.count = 0;
    for (;;) {
        const size_t comma = rest.find(',');
        // Checked before storing, so a surplus piece ends the split instead of running past the
        // array; expected must therefore be at most 4.
        if (pieces.count == expected)
            return false;
        pieces.items[pieces.count++] = rest.substr(0, comma);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return pieces.count == expected;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr cuts the length to what is there, so a text shorter than the prefix simply compares
    // unequal.
    return text.substr(0, prefix.size()) == prefix;
}

struct NamedConstant
{
    std::string_view name;
    const Color* color;
};

// Names are matched with their case. The table holds addresses, so the colour is read when a name
// matches.
constexpr NamedConstant kNamedConstants[] = {
    {"alpha", &Color::alpha},           {"black", &Color::black},
    {"white", &Color::white},           {"red", &Color::red},
    {"darkRed", &Color::darkRed},       {"green", &Color::green},
    {"darkGreen", &Color::darkGreen},   {"blue", &Color::blue},
    {"darkBlue", &Color::darkBlue},     {"pink", &Color::pink},
    {"darkPink", &Color::darkPink},     {"yellow", &Color::yellow},
    {"darkYellow", &Color::darkYellow}, {"teal", &Color::teal},
    {"darkTeal", &Color::darkTeal},     {"gray", &Color::gray},
    {"darkGray", &Color::darkGray},     {"lightGray", &Color::lightGray},
    {"orange", &Color::orange},
};

} // namespace

// Text that is not recognised leaves the members at their initial values; a bad number inside a
// functional form throws cast_exception out of the constructor.
Color::Color(std::string_view text)
{
    std::istringstream stream{std::string(text)};
    stream >> *this;
    update();
}

// Unpacks a code of 1 to 215 as three base-6 digits, each scaled by 51 to 0..255. Code 100 has the
// digits 2, 4, 4 and gives 102, 204, 204; a brightness of 0.5 halves these to 51, 102, 102. Codes
// outside that range, 0 included, give alpha.
Color Color::from8bit(int color, float brightness)
{
    if (color <= 0 || color >= 216)
        return alpha;
    const auto channel = [brightness](int value) { return truncateToInt(value * brightness) / 255.0f; };
    Color result;
    result.m_r = channel(color / 36 * 51);
    result.m_g = channel(color / 6 % 6 * 51);
    result.m_b = channel(color % 6 * 51);
    result.m_a = 1.0f;
    result.update();
    return result;
}

std::ostream& operator<<(std::ostream& out, const Color& color)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // "#" and four pairs of digits without a terminating zero, hence the explicit length when it
    // is written out. Opaque full red becomes "#ff0000ff".
    char text[9];
    text[0] = '#';
    const float channels[] = {color.rF(), color.gF(), color.bF(), color.aF()};
    for (int i = 0; i < 4; ++i) {
        const uint32_t byte = Color::channelByte(channels[i]);
        text[1 + 2 * i] = kDigits[byte >> 4];
        text[2 + 2 * i] = kDigits[byte & 0xF];
    }
    return out << std::string_view(text, sizeof(text));
}

std::istream& operator>>(std::istream& in, Color& color)
{
    std::string word;

    // The "#" has to be the very next character; after blanks the text takes the word path below.
    if (in.peek() == '#') {
        const std::istream::pos_type hashAt = in.tellg();
        in.get();
        in >> word;
        // Six digits are red, green and blue, eight add alpha. Another length goes back to before
        // the "#".
        if (word.size() != 6 && word.size() != 8) {
            rewind(in, hashAt);
            return in;
        }
        const std::string_view digits(word);
        const auto component = [&digits](size_t index) {
            return (stdext::hex_to_dec(digits.substr(2 * index, 2)) & 0xFF) / 255.0f;
        };
        color.setRed(component(0));
        color.setGreen(component(1));
        color.setBlue(component(2));
        // Without a fourth pair the colour is opaque.
        color.setAlpha(word.size() == 8 ? component(3) : 1.0f);
        return in;
    }

    skipWhitespace(in);
    // The position is asked for only on a good stream; -1 tells rewind to do nothing.
    const std::istream::pos_type wordAt = in.good() ? in.tellg() : std::istream::pos_type(-1);
    in >> word;
    if (word.empty())
        return in;

    // A functional form may hold blanks: read on to its closing parenthesis.
    if ((startsWith(word, "rgb(") || startsWith(word, "rgba(") || startsWith(word, "hsl(") ||
         startsWith(word, "hsla(")) &&
        word.find(')') == std::string::npos) {
        std::string rest;
        // For "rgb(1, 2, 3)" the word so far is "rgb(1," and this reads " 2, 3". getline drops the
        // parenthesis, so it is added back.
        std::getline(in, rest, ')');
        word += rest;
        word += ')';
    }

    // Comes before the CSS lookup and minds the case: "darkRed" takes the constant here, "darkred"
    // goes on to the CSS table.
    for (const NamedConstant& constant : kNamedConstants) {
        if (word == constant.name) {
            color = *constant.color;
            return in;
        }
    }

    // The number readers skip no blanks, so they work on a copy without them; word keeps the
    // original text for the error messages.
    std::string compact = word;
    stdext::eraseWhiteSpace(compact);
    Pieces pieces;
    bool recognised = false;
    if (startsWith(compact, "rgb(") || startsWith(compact, "rgba(")) {
        const bool withAlpha = startsWith(compact, "rgba(");
        // With the wrong number of arguments nothing is recognised, and the text falls through to
        // the name lookups and the rewind.
        if (splitArguments(compact, withAlpha ? 4 : 3, pieces)) {
            const int red = channelValue(pieces.items[0], word);
            const int green = channelValue(pieces.items[1], word);
            const int blue = channelValue(pieces.items[2], word);
            const int alpha = withAlpha ? alphaValue(pieces.items[3], word) : 255;
            // Assigned after all pieces are read, so a throw from one of them leaves color
            // unchanged. The values are already within 0..255, so the casts lose nothing.
            color = Color(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue),
                          static_cast<uint8_t>(alpha));
            recognised = true;
        }
    } else if (startsWith(compact, "hsl(") || startsWith(compact, "hsla(")) {
        const bool withAlpha = startsWith(compact, "hsla(");
        if (splitArguments(compact, withAlpha ? 4 : 3, pieces)) {
            const double hue = leadingDecimal(pieces.items[0]);
            const double saturation = fractionValue(pieces.items[1]);
            const double lightness = fractionValue(pieces.items[2]);
            const int alpha = withAlpha ? alphaValue(pieces.items[3], word) : 255;

            // fmod keeps the sign, so -90 becomes -90, then 270, then 0.75 of a turn.
            double h = std::fmod(hue, 360.0);
            if (h < 0.0)
                h += 360.0;
            h /= 360.0;
            double red = lightness;
            double green = lightness;
            double blue = lightness;
            // Without saturation the three channels stay at the lightness, a grey.
            if (saturation != 0.0) {
                // For "hsl(120,100%,25%)" q is 0.5, p is 0 and h is a third: green takes q, which
                // rounds from 127.5 to 128, and red and blue take p, giving 0, 128, 0.
                const double q =
                    lightness < 0.5 ? lightness * (1.0 + saturation) : lightness + saturation - lightness * saturation;
                const double p = 2.0 * lightness - q;
                red = hueToChannel(p, q, h + 1.0 / 3.0);
                green = hueToChannel(p, q, h);
                blue = hueToChannel(p, q, h - 1.0 / 3.0);
            }
            color =
                Color(static_cast<uint8_t>(roundToByte(red * 255.0)), static_cast<uint8_t>(roundToByte(green * 255.0)),
                      static_cast<uint8_t>(roundToByte(blue * 255.0)), static_cast<uint8_t>(alpha));
            recognised = true;
        }
    }
    if (recognised) {
        // Reading up to ")" does not touch the end of the text. Skipping trailing blanks sets the
        // end flag, which stdext::cast needs to accept the text as fully consumed.
        skipWhitespace(in);
        return in;
    }

    // From here on case does not matter, unlike for the constants and the functional forms above.
    const std::string lower = stdext::ascii_tolower_copy(word);
    if (lower == "transparent") {
        color.setRGBA(0);
        return in;
    }
    if (const CssColor* entry = findCssColor(lower)) {
        color.setRGBA(entry->rgba);
        return in;
    }
    rewind(in, wordAt);
    return in;
}
