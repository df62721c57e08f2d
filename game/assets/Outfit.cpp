/*
 * Computes the outfit palette's colours from an index and keeps an outfit's cached colours in step
 * with its four indices. The setters go through storeIndex, which calls getColor only on a change,
 * so an index written around them would leave its cached colour stale. getColor uses no shared
 * mutable state: the row picks the tone and the column the hue.
 */
#include "game/assets/Outfit.h"

namespace {

constexpr int PaletteColumns = 19;
constexpr int PaletteRows = 7;

// Saturation and value of each palette row; column 0 of every row is a grey instead.
struct RowTone
{
    float saturation;
    float value;
};
constexpr RowTone RowTones[PaletteRows] = {{0.25f, 1.0f}, {0.25f, 0.75f}, {0.5f, 0.75f}, {0.667f, 0.75f},
                                           {1.0f, 1.0f},  {1.0f, 0.75f},  {1.0f, 0.5f}};

// The palette is computed in single precision; the channels are cut, never rounded.
uint8_t channel(float value)
{
    return static_cast<uint8_t>(value * 255.0f);
}

void storeIndex(uint8_t index, uint8_t& stored, Color& color)
{
    if (index == stored)
        return;
    stored = index;
    color = Outfit::getColor(index);
}

} // namespace

Color Outfit::getColor(int index)
{
    // This check also bounds the RowTones look-up: the last index accepted, 132, is row 6, column
    // 18.
    if (index < 0 || index >= PaletteColumns * PaletteRows)
        return Color(255, 255, 255, 255);

    const int row = index / PaletteColumns;
    const int column = index % PaletteColumns;
    if (column == 0) {
        const float grey = 1.0f - static_cast<float>(row) / static_cast<float>(PaletteRows);
        if (grey == 0.0f)
            return Color(0, 0, 0, 0);
        // Row 0 is white; row 1 gives 1 - 1/7 = 0.857, and 218.57 is cut to 218.
        const uint8_t c = channel(grey);
        return Color(c, c, c, 255);
    }

    // Column 0 is grey, so hues run from 1/18 to 1; column 18 lands in the last branch, where blue
    // falls to lowest and leaves a red.
    const auto hue = static_cast<float>(static_cast<double>(column) / 18.0);
    const float value = RowTones[row].value;
    const float lowest = value * (1.0f - RowTones[row].saturation);
    const float span = value - lowest;
    float red = 0, green = 0, blue = 0;
    // In each sixth of the circle one channel stays at value, one at lowest and the third ramps
    // between them. Index 21 is row 1, column 2: hue 0.111, value 0.75, lowest 0.5625, so green is
    // 0.6875 and the colour (191, 175, 143).
    if (hue < 1.0 / 6.0) {
        red = value;
        green = lowest + 6 * hue * span;
        blue = lowest;
    } else if (hue < 2.0 / 6.0) {
        red = value - (6 * hue - 1) * span;
        green = value;
        blue = lowest;
    } else if (hue < 0.5f) {
        red = lowest;
        green = value;
        blue = lowest + (6 * hue - 2) * span;
    } else if (hue < 4.0 / 6.0) {
        red = lowest;
        green = value - (6 * hue - 3) * span;
        blue = value;
    } else if (hue < 5.0 / 6.0) {
        red = lowest + (6 * hue - 4) * span;
        green = lowest;
        blue = value;
    } else {
        red = value;
        green = lowest;
        blue = value - (6 * hue - 5) * span;
    }
    return Color(channel(red), channel(green), channel(blue), 255);
}

bool Outfit::operator==(const Outfit& other) const
{
    // The cached colours take no part either; the indices stand for them.
    return m_category == other.m_category && m_type == other.m_type && m_auxType == other.m_auxType &&
           m_mount == other.m_mount && m_familiar == other.m_familiar && m_wings == other.m_wings &&
           m_aura == other.m_aura && m_effect == other.m_effect && m_shader == other.m_shader &&
           m_head == other.m_head && m_body == other.m_body && m_legs == other.m_legs && m_feet == other.m_feet &&
           m_addons == other.m_addons;
}

void Outfit::setHead(uint8_t head)
{
    storeIndex(head, m_head, m_headColor);
}

void Outfit::setBody(uint8_t body)
{
    storeIndex(body, m_body, m_bodyColor);
}

void Outfit::setLegs(uint8_t legs)
{
    storeIndex(legs, m_legs, m_legsColor);
}

void Outfit::setFeet(uint8_t feet)
{
    storeIndex(feet, m_feet, m_feetColor);
}
