/*
 * Checks the map from X keysyms to key codes that makeX11KeyMap returns against a list built here
 * from plain numbers. One test looks up each expected pair and then compares the sizes; the other
 * probes keysyms that must stay out.
 */
#include "engine/core/X11KeyMap.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// The expected map, written out from raw keysym numbers so that a wrong keysym name in the
// source shows up here.
std::vector<std::pair<int, int>> expectedEntries()
{
    std::vector<std::pair<int, int>> entries;
    for (int keysym = 0x20; keysym <= 0x40; ++keysym)
        entries.emplace_back(keysym, keysym);
    // Lower-case letters take the codes of the capitals: 0x61 gives 0x41 and 0x7A gives 0x5A.
    for (int keysym = 0x61; keysym <= 0x7A; ++keysym)
        entries.emplace_back(keysym, keysym - 0x20);
    for (int keysym = 0x5B; keysym <= 0x60; ++keysym)
        entries.emplace_back(keysym, keysym);
    for (int keysym = 0x7B; keysym <= 0x7E; ++keysym)
        entries.emplace_back(keysym, keysym);
    // Left and right variants share a code, as 0xFFE1 and 0xFFE2 share 22.
    const std::pair<int, int> named[] = {
        {0xFF1B, 1},   {0xFF09, 2},   {0xFF08, 3},   {0xFF0D, 5},   {0xFF8D, 5},   {0xFF63, 6},   {0xFFFF, 7},
        {0xFF9F, 7},   {0xFF13, 8},   {0xFF61, 9},   {0xFF50, 10},  {0xFF57, 11},  {0xFF55, 12},  {0xFF56, 13},
        {0xFF52, 14},  {0xFF54, 15},  {0xFF51, 16},  {0xFF53, 17},  {0xFF7F, 18},  {0xFF14, 19},  {0xFFE5, 20},
        {0xFFE3, 21},  {0xFFE4, 21},  {0xFFE1, 22},  {0xFFE2, 22},  {0xFFE9, 23},  {0xFFEA, 23},  {0xFFE7, 25},
        {0xFFE8, 25},  {0xFF67, 26},  {0xFF9E, 141}, {0xFF9C, 142}, {0xFF99, 143}, {0xFF9B, 144}, {0xFF96, 145},
        {0xFF9D, 146}, {0xFF98, 147}, {0xFF95, 148}, {0xFF97, 149}, {0xFF9A, 150},
    };
    entries.insert(entries.end(), std::begin(named), std::end(named));
    // Keypad digits share the codes of the main digits: 0xFFB5 gives 53, as 0x35 does.
    for (int i = 0; i <= 9; ++i)
        entries.emplace_back(0xFFB0 + i, 48 + i);
    // F1 to F5 give 128 to 132, F6 to F12 give 134 to 140; 133 is skipped, hence two loops.
    for (int i = 0; i < 5; ++i)
        entries.emplace_back(0xFFBE + i, 128 + i);
    for (int i = 0; i < 7; ++i)
        entries.emplace_back(0xFFC3 + i, 134 + i);
    return entries;
}

} // namespace

TEST(X11KeyMap, HoldsExactlyTheTranslationTable)
{
    const auto map = makeX11KeyMap();
    const auto expected = expectedEntries();
    // 33 + 26 + 6 + 4 + 40 + 10 + 5 + 7 = 131. Keysyms must not repeat: a repeated one would count
    // twice here but once in the map.
    ASSERT_EQ(expected.size(), 131u);
    for (const auto& [keysym, key] : expected) {
        SCOPED_TRACE(keysym);
        const auto it = map.find(keysym);
        ASSERT_NE(it, map.end());
        EXPECT_EQ(static_cast<int>(it->second), key);
    }
    // Nothing beyond the table, so an extra entry cannot hide.
    EXPECT_EQ(map.size(), expected.size());
}

TEST(X11KeyMap, LeavesUpperCaseLettersAndKeypadOperatorsUnmapped)
{
    const auto map = makeX11KeyMap();
    // A to Z, KP_Add, KP_Subtract, KP_Multiply, KP_Divide, KP_Decimal, Super_L, ISO_Level3_Shift.
    for (int keysym : {0x41, 0x5A, 0xFFAB, 0xFFAD, 0xFFAA, 0xFFAF, 0xFFAE, 0xFFEB, 0xFE03}) {
        SCOPED_TRACE(keysym);
        EXPECT_FALSE(map.contains(keysym));
    }
}
