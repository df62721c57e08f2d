/*
 * Turns a web colour name into its packed colour value, with no set-up at run time. Each row is
 * written as a name and a web-style number, which fromWeb() reorders while the table is compiled,
 * so a row already holds the layout that Color::setRGBA() takes. The static assertions check the
 * row count and the order of the names at compile time. findCssColor() relies on that order and
 * answers with a pointer into the table itself, so a caller tests for null and then reads the
 * value.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

// The named colours of the CSS Color Module Level 4, all opaque, as packed 0xAABBGGRR values in
// ascending byte order of the name so that they can be searched by halving. Constant data, read from
// any thread. "transparent" is not a row: the colour reader handles it before the lookup.
struct CssColor
{
    // 0xRRGGBB as the web standard writes it, to the packed layout with alpha 255.
    static constexpr uint32_t fromWeb(uint32_t rrggbb)
    {
        // Red and blue trade places while green stays in the middle byte. For orange, 0xFFA500,
        // blue 0x00 goes to bits 16-23, 0xA500 stays put and red 0xFF drops to bits 0-7, giving
        // 0xFF00A5FF. Bits above the lower 24 of the argument are masked away, so they cannot
        // disturb the alpha.
        return 0xFF000000u | (rrggbb & 0xFF) << 16 | (rrggbb & 0xFF00) | (rrggbb >> 16 & 0xFF);
    }

    // The search key, in lower case in every row. It views a string literal, so it stays valid for
    // the whole run.
    std::string_view name;
    // May differ from the Color constant of the same name: "gray" is 0xFF808080 here but
    // Color::gray is 0xFFA0A0A0, and "green" here equals Color::darkGreen. Code that knows both
    // sets gets its result from whichever it consults first.
    uint32_t rgba;
};

// A new row goes to its sorted place, not to the end: "darkgreen" stands between "darkgray" and
// "darkgrey", and a name precedes longer ones that begin with it, as "gold" does "goldenrod".
// Values may repeat ("aqua" and "cyan"), so a value does not lead back to a single name.
inline constexpr CssColor kCss[] = {
    // clang-format off
    {"aliceblue", CssColor::fromWeb(0xF0F8FF)},
    {"antiquewhite", CssColor::fromWeb(0xFAEBD7)},
    {"aqua", CssColor::fromWeb(0x00FFFF)},
    {"aquamarine", CssColor::fromWeb(0x7FFFD4)},
    {"azure", CssColor::fromWeb(0xF0FFFF)},
    {"beige", CssColor::fromWeb(0xF5F5DC)},
    {"bisque", CssColor::fromWeb(0xFFE4C4)},
    {"black", CssColor::fromWeb(0x000000)},
    {"blanchedalmond", CssColor::fromWeb(0xFFEBCD)},
    {"blue", CssColor::fromWeb(0x0000FF)},
    {"blueviolet", CssColor::fromWeb(0x8A2BE2)},
    {"brown", CssColor::fromWeb(0xA52A2A)},
    {"burlywood", CssColor::fromWeb(0xDEB887)},
    {"cadetblue", CssColor::fromWeb(0x5F9EA0)},
    {"chartreuse", CssColor::fromWeb(0x7FFF00)},
    {"chocolate", CssColor::fromWeb(0xD2691E)},
    {"coral", CssColor::fromWeb(0xFF7F50)},
    {"cornflowerblue", CssColor::fromWeb(0x6495ED)},
    {"cornsilk", CssColor::fromWeb(0xFFF8DC)},
    {"crimson", CssColor::fromWeb(0xDC143C)},
    {"cyan", CssColor::fromWeb(0x00FFFF)},
    {"darkblue", CssColor::fromWeb(0x00008B)},
    {"darkcyan", CssColor::fromWeb(0x008B8B)},
    {"darkgoldenrod", CssColor::fromWeb(0xB8860B)},
    {"darkgray", CssColor::fromWeb(0xA9A9A9)},
    {"darkgreen", CssColor::fromWeb(0x006400)},
    {"darkgrey", CssColor::fromWeb(0xA9A9A9)},
    {"darkkhaki", CssColor::fromWeb(0xBDB76B)},
    {"darkmagenta", CssColor::fromWeb(0x8B008B)},
    {"darkolivegreen", CssColor::fromWeb(0x556B2F)},
    {"darkorange", CssColor::fromWeb(0xFF8C00)},
    {"darkorchid", CssColor::fromWeb(0x9932CC)},
    {"darkred", CssColor::fromWeb(0x8B0000)},
    {"darksalmon", CssColor::fromWeb(0xE9967A)},
    {"darkseagreen", CssColor::fromWeb(0x8FBC8F)},
    {"darkslateblue", CssColor::fromWeb(0x483D8B)},
    {"darkslategray", CssColor::fromWeb(0x2F4F4F)},
    {"darkslategrey", CssColor::fromWeb(0x2F4F4F)},
    {"darkturquoise", CssColor::fromWeb(0x00CED1)},
    {"darkviolet", CssColor::fromWeb(0x9400D3)},
    {"deeppink", CssColor::fromWeb(0xFF1493)},
    {"deepskyblue", CssColor::fromWeb(0x00BFFF)},
    {"dimgray", CssColor::fromWeb(0x696969)},
    {"dimgrey", CssColor::fromWeb(0x696969)},
    {"dodgerblue", CssColor::fromWeb(0x1E90FF)},
    {"firebrick", CssColor::fromWeb(0xB22222)},
    {"floralwhite", CssColor::fromWeb(0xFFFAF0)},
    {"forestgreen", CssColor::fromWeb(0x228B22)},
    {"fuchsia", CssColor::fromWeb(0xFF00FF)},
    {"gainsboro", CssColor::fromWeb(0xDCDCDC)},
    {"ghostwhite", CssColor::fromWeb(0xF8F8FF)},
    {"gold", CssColor::fromWeb(0xFFD700)},
    {"goldenrod", CssColor::fromWeb(0xDAA520)},
    {"gray", CssColor::fromWeb(0x808080)},
    {"green", CssColor::fromWeb(0x008000)},
    {"greenyellow", CssColor::fromWeb(0xADFF2F)},
    {"grey", CssColor::fromWeb(0x808080)},
    {"honeydew", CssColor::fromWeb(0xF0FFF0)},
    {"hotpink", CssColor::fromWeb(0xFF69B4)},
    {"indianred", CssColor::fromWeb(0xCD5C5C)},
    {"indigo", CssColor::fromWeb(0x4B0082)},
    {"ivory", CssColor::fromWeb(0xFFFFF0)},
    {"khaki", CssColor::fromWeb(0xF0E68C)},
    {"lavender", CssColor::fromWeb(0xE6E6FA)},
    {"lavenderblush", CssColor::fromWeb(0xFFF0F5)},
    {"lawngreen", CssColor::fromWeb(0x7CFC00)},
    {"lemonchiffon", CssColor::fromWeb(0xFFFACD)},
    {"lightblue", CssColor::fromWeb(0xADD8E6)},
    {"lightcoral", CssColor::fromWeb(0xF08080)},
    {"lightcyan", CssColor::fromWeb(0xE0FFFF)},
    {"lightgoldenrodyellow", CssColor::fromWeb(0xFAFAD2)},
    {"lightgray", CssColor::fromWeb(0xD3D3D3)},
    {"lightgreen", CssColor::fromWeb(0x90EE90)},
    {"lightgrey", CssColor::fromWeb(0xD3D3D3)},
    {"lightpink", CssColor::fromWeb(0xFFB6C1)},
    {"lightsalmon", CssColor::fromWeb(0xFFA07A)},
    {"lightseagreen", CssColor::fromWeb(0x20B2AA)},
    {"lightskyblue", CssColor::fromWeb(0x87CEFA)},
    {"lightslategray", CssColor::fromWeb(0x778899)},
    {"lightslategrey", CssColor::fromWeb(0x778899)},
    {"lightsteelblue", CssColor::fromWeb(0xB0C4DE)},
    {"lightyellow", CssColor::fromWeb(0xFFFFE0)},
    {"lime", CssColor::fromWeb(0x00FF00)},
    {"limegreen", CssColor::fromWeb(0x32CD32)},
    {"linen", CssColor::fromWeb(0xFAF0E6)},
    {"magenta", CssColor::fromWeb(0xFF00FF)},
    {"maroon", CssColor::fromWeb(0x800000)},
    {"mediumaquamarine", CssColor::fromWeb(0x66CDAA)},
    {"mediumblue", CssColor::fromWeb(0x0000CD)},
    {"mediumorchid", CssColor::fromWeb(0xBA55D3)},
    {"mediumpurple", CssColor::fromWeb(0x9370DB)},
    {"mediumseagreen", CssColor::fromWeb(0x3CB371)},
    {"mediumslateblue", CssColor::fromWeb(0x7B68EE)},
    {"mediumspringgreen", CssColor::fromWeb(0x00FA9A)},
    {"mediumturquoise", CssColor::fromWeb(0x48D1CC)},
    {"mediumvioletred", CssColor::fromWeb(0xC71585)},
    {"midnightblue", CssColor::fromWeb(0x191970)},
    {"mintcream", CssColor::fromWeb(0xF5FFFA)},
    {"mistyrose", CssColor::fromWeb(0xFFE4E1)},
    {"moccasin", CssColor::fromWeb(0xFFE4B5)},
    {"navajowhite", CssColor::fromWeb(0xFFDEAD)},
    {"navy", CssColor::fromWeb(0x000080)},
    {"oldlace", CssColor::fromWeb(0xFDF5E6)},
    {"olive", CssColor::fromWeb(0x808000)},
    {"olivedrab", CssColor::fromWeb(0x6B8E23)},
    {"orange", CssColor::fromWeb(0xFFA500)},
    {"orangered", CssColor::fromWeb(0xFF4500)},
    {"orchid", CssColor::fromWeb(0xDA70D6)},
    {"palegoldenrod", CssColor::fromWeb(0xEEE8AA)},
    {"palegreen", CssColor::fromWeb(0x98FB98)},
    {"paleturquoise", CssColor::fromWeb(0xAFEEEE)},
    {"palevioletred", CssColor::fromWeb(0xDB7093)},
    {"papayawhip", CssColor::fromWeb(0xFFEFD5)},
    {"peachpuff", CssColor::fromWeb(0xFFDAB9)},
    {"peru", CssColor::fromWeb(0xCD853F)},
    {"pink", CssColor::fromWeb(0xFFC0CB)},
    {"plum", CssColor::fromWeb(0xDDA0DD)},
    {"powderblue", CssColor::fromWeb(0xB0E0E6)},
    {"purple", CssColor::fromWeb(0x800080)},
    {"rebeccapurple", CssColor::fromWeb(0x663399)},
    {"red", CssColor::fromWeb(0xFF0000)},
    {"rosybrown", CssColor::fromWeb(0xBC8F8F)},
    {"royalblue", CssColor::fromWeb(0x4169E1)},
    {"saddlebrown", CssColor::fromWeb(0x8B4513)},
    {"salmon", CssColor::fromWeb(0xFA8072)},
    {"sandybrown", CssColor::fromWeb(0xF4A460)},
    {"seagreen", CssColor::fromWeb(0x2E8B57)},
    {"seashell", CssColor::fromWeb(0xFFF5EE)},
    {"sienna", CssColor::fromWeb(0xA0522D)},
    {"silver", CssColor::fromWeb(0xC0C0C0)},
    {"skyblue", CssColor::fromWeb(0x87CEEB)},
    {"slateblue", CssColor::fromWeb(0x6A5ACD)},
    {"slategray", CssColor::fromWeb(0x708090)},
    {"slategrey", CssColor::fromWeb(0x708090)},
    {"snow", CssColor::fromWeb(0xFFFAFA)},
    {"springgreen", CssColor::fromWeb(0x00FF7F)},
    {"steelblue", CssColor::fromWeb(0x4682B4)},
    {"tan", CssColor::fromWeb(0xD2B48C)},
    {"teal", CssColor::fromWeb(0x008080)},
    {"thistle", CssColor::fromWeb(0xD8BFD8)},
    {"tomato", CssColor::fromWeb(0xFF6347)},
    {"turquoise", CssColor::fromWeb(0x40E0D0)},
    {"violet", CssColor::fromWeb(0xEE82EE)},
    {"wheat", CssColor::fromWeb(0xF5DEB3)},
    {"white", CssColor::fromWeb(0xFFFFFF)},
    {"whitesmoke", CssColor::fromWeb(0xF5F5F5)},
    {"yellow", CssColor::fromWeb(0xFFFF00)},
    {"yellowgreen", CssColor::fromWeb(0x9ACD32)},
    // clang-format on
};

inline constexpr size_t kCssCount = std::size(kCss);
// Catches a row lost or added by accident, which the order check below would let through. A
// deliberate change of the table must change this number too.
static_assert(kCssCount == 148);
static_assert(
    [] {
        // Comparing neighbours is enough, since the order is transitive. The strict comparison
        // also rejects a name entered twice. Counting starts at 1 because each step looks back one
        // row.
        for (size_t i = 1; i < kCssCount; ++i)
            if (!(kCss[i - 1].name < kCss[i].name))
                return false;
        return true;
    }(),
    "the halving search needs the names in ascending byte order");

// The row whose name equals `name` byte for byte, or null.
constexpr const CssColor* findCssColor(std::string_view name)
{
    // The candidates are the rows from low up to but not including high. Rows before low sort
    // below the name, and rows from high on sort above it.
    size_t low = 0;
    size_t high = kCssCount;
    while (low < high) {
        // Lies below high, so the index is inside the table. Looking up "coral" visits rows 74,
        // 37, 18, 9, 14 and then 16, where it matches; 148 rows take at most 8 passes.
        const size_t middle = low + (high - low) / 2;
        // Case counts: "Red" sorts before every row and is not found, so the caller must pass
        // lower case.
        const int order = kCss[middle].name.compare(name);
        if (order == 0)
            return &kCss[middle];
        // The middle row is ruled out either way, so the range shrinks on each pass and the loop
        // ends. Setting low to middle instead would repeat forever once a single row was left.
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    // Reached when the range is empty, as for an empty name or "transparent".
    return nullptr;
}
