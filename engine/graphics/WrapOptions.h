#pragma once

#include <cstdint>
#include <string>

// How BitmapFont::wrapText may break a text into lines: where words may be broken, whether a cut
// word gets a hyphen, and how the no-break space, soft hyphen, zero-width space and word joiner
// behave. A plain value; widgets fill it from their style keys and pass it to the font.
struct WrapOptions
{
    enum class WordBreak : int32_t
    {
        Normal = 0,
        BreakAll = 1,
        // Stored from the style key; it wraps exactly like Normal.
        KeepAll = 2,
    };

    enum class OverflowWrap : int32_t
    {
        Normal = 0,
        BreakWord = 1,
        Anywhere = 2,
    };

    enum class Hyphens : int32_t
    {
        None = 0,
        Manual = 1,
        Auto = 2,
    };

    WordBreak wordBreak = WordBreak::Normal;
    OverflowWrap overflowWrap = OverflowWrap::BreakWord;
    Hyphens hyphens = Hyphens::Manual;
    // U+00A0 is glued to its neighbours.
    bool noBreakSpaceJoins = true;
    // U+00AD marks a break position and is removed.
    bool softHyphenBreaks = true;
    // U+200B marks a break position and is removed.
    bool zeroWidthSpaceBreaks = true;
    // U+2060 is glued to its neighbours.
    bool wordJoinerJoins = true;
    // When set, CJK characters get no break of their own.
    bool cjkRuleOff = false;
    // The text's language tag; the wrapping does not consult it.
    std::string language;
};
