#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

// An RGBA colour: four float channels (nominally 0..1) for drawing and the packed 0xAABBGGRR value
// for storage and comparison, kept in step by update(). A plain value type for any thread. The named
// constants are constant-initialised, so they are ready before any static constructor reads them.
class Color
{
public:
    // Opaque white.
    constexpr Color() = default;
    // Four 8-bit channels.
    constexpr Color(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF)
        : m_r(r / 255.0f), m_g(g / 255.0f), m_b(b / 255.0f), m_a(a / 255.0f)
    {
        update();
    }
    // Reads `text` with the colour reader; text it does not recognise leaves opaque white. Errors
    // the reader raises (stdext::string_error, stdext::cast_exception) pass to the caller.
    explicit Color(std::string_view text);

    // A colour of the 6 x 6 x 6 cube of the protocol's 8-bit colour numbers; numbers outside 1..215
    // give Color::alpha.
    static Color from8bit(int color, float brightness = 1.0f);

    constexpr uint8_t r() const { return m_rgba & 0xFF; }
    constexpr uint8_t g() const { return (m_rgba >> 8) & 0xFF; }
    constexpr uint8_t b() const { return (m_rgba >> 16) & 0xFF; }
    constexpr uint8_t a() const { return (m_rgba >> 24) & 0xFF; }
    constexpr float rF() const { return m_r; }
    constexpr float gF() const { return m_g; }
    constexpr float bF() const { return m_b; }
    constexpr float aF() const { return m_a; }
    constexpr uint32_t rgba() const { return m_rgba; }

    constexpr void setRed(float r)
    {
        m_r = r;
        update();
    }
    constexpr void setGreen(float g)
    {
        m_g = g;
        update();
    }
    constexpr void setBlue(float b)
    {
        m_b = b;
        update();
    }
    constexpr void setAlpha(float a)
    {
        m_a = a;
        update();
    }

    // Each channel becomes its byte of `rgba` (red in bits 0-7 ... alpha in bits 24-31) over 255.
    constexpr void setRGBA(uint32_t rgba)
    {
        m_r = (rgba & 0xFF) / 255.0f;
        m_g = ((rgba >> 8) & 0xFF) / 255.0f;
        m_b = ((rgba >> 16) & 0xFF) / 255.0f;
        m_a = ((rgba >> 24) & 0xFF) / 255.0f;
        update();
    }

    // Recomputes the packed value: each float times 255, cut toward zero, low 8 bits. No rounding
    // and no clamping, so 0.999 gives 254 and 1.5 gives 382 & 0xFF.
    constexpr void update()
    {
        m_rgba = channelByte(m_r) | channelByte(m_g) << 8 | channelByte(m_b) << 16 |
                 static_cast<uint32_t>(channelByte(m_a)) << 24;
    }

    // The byte a float channel stands for: the float times 255, cut toward zero, low 8 bits.
    // Defined for every float: a float of 2^31 or more is a multiple of 256 and NaN counts as 0.
    static constexpr uint32_t channelByte(float channel)
    {
        const float scaled = channel * 255.0f;
        if (!(scaled > -2147483648.0f && scaled < 2147483648.0f))
            return 0;
        return static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFF;
    }

    constexpr bool operator==(const Color& other) const { return m_rgba == other.m_rgba; }

    static const Color alpha;
    static const Color white;
    static const Color black;
    static const Color red;
    static const Color darkRed;
    static const Color green;
    static const Color darkGreen;
    static const Color blue;
    static const Color darkBlue;
    static const Color pink;
    static const Color darkPink;
    static const Color yellow;
    static const Color darkYellow;
    static const Color teal;
    static const Color darkTeal;
    static const Color gray;
    static const Color darkGray;
    static const Color lightGray;
    static const Color orange;

private:
    static constexpr Color fromRGBA(uint32_t rgba)
    {
        Color color;
        color.setRGBA(rgba);
        return color;
    }

    float m_r = 1.0f;
    float m_g = 1.0f;
    float m_b = 1.0f;
    float m_a = 1.0f;
    uint32_t m_rgba = 0xFFFFFFFF;
};

inline constexpr Color Color::alpha = Color::fromRGBA(0x00000000);
inline constexpr Color Color::white = Color::fromRGBA(0xFFFFFFFF);
inline constexpr Color Color::black = Color::fromRGBA(0xFF000000);
inline constexpr Color Color::red = Color::fromRGBA(0xFF0000FF);
inline constexpr Color Color::darkRed = Color::fromRGBA(0xFF000080);
inline constexpr Color Color::green = Color::fromRGBA(0xFF00FF00);
inline constexpr Color Color::darkGreen = Color::fromRGBA(0xFF008000);
inline constexpr Color Color::blue = Color::fromRGBA(0xFFFF0000);
inline constexpr Color Color::darkBlue = Color::fromRGBA(0xFF800000);
inline constexpr Color Color::pink = Color::fromRGBA(0xFFFF00FF);
inline constexpr Color Color::darkPink = Color::fromRGBA(0xFF800080);
inline constexpr Color Color::yellow = Color::fromRGBA(0xFF00FFFF);
inline constexpr Color Color::darkYellow = Color::fromRGBA(0xFF008080);
inline constexpr Color Color::teal = Color::fromRGBA(0xFFFFFF00);
inline constexpr Color Color::darkTeal = Color::fromRGBA(0xFF808000);
inline constexpr Color Color::gray = Color::fromRGBA(0xFFA0A0A0);
inline constexpr Color Color::darkGray = Color::fromRGBA(0xFF808080);
inline constexpr Color Color::lightGray = Color::fromRGBA(0xFFC0C0C0);
inline constexpr Color Color::orange = Color::fromRGBA(0xFF008CFF);

// Text form "#rrggbbaa" in lower-case hexadecimal.
std::ostream& operator<<(std::ostream& out, const Color& color);
// The colour reader: "#rrggbb[aa]", the constant names, rgb()/rgba()/hsl()/hsla() and the web
// colour names. Unrecognised text leaves the colour unchanged and puts the stream back to where the
// colour word began, without a failure flag.
std::istream& operator>>(std::istream& in, Color& color);
