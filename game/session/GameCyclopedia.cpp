// The Game steps of the character information tabs that hand their records straight to the
// scripts; each record's table is its own script value (SessionLuaValues.h).
#include "game/session/Game.h"

#include "game/session/FeatureRecords.h"
#include "game/session/SessionLuaValues.h"

#include "engine/script/LuaEvents.h"
#include "engine/script/LuaInterface.h"

#include <tuple>
#include <vector>

namespace {

// Passes records that are already filled in to handlers in the g_game script table, one call per
// method. Nothing is stored, changed or checked on the way, so the methods depend on no order
// among themselves. Handlers are found by name and get their arguments by position, so the
// compiler notices neither a renamed handler nor a changed argument order; both have to be changed
// in the scripts as well.
constexpr const char* ScriptTable = "g_game";

} // namespace

void Game::processCyclopediaCharacterCombatStats(const CyclopediaCharacterCombatStats& stats, double mitigation,
                                                 const std::vector<std::vector<uint16_t>>& specialSkills,
                                                 const std::vector<std::vector<uint16_t>>& extraSkills,
                                                 const std::vector<uint16_t>& values,
                                                 const std::vector<std::tuple<uint8_t, uint16_t>>& bytePairs,
                                                 const std::vector<std::tuple<uint16_t, uint16_t>>& wordPairs)
{
    // specialSkills and extraSkills have the same type, so swapping them would still compile and
    // reach the handler in the wrong places. bytePairs and wordPairs differ only in the width of
    // their first number, a difference that is easy to miss in a script.
    g_lua.callGlobalField(ScriptTable, "onParseCyclopediaCharacterCombatStats", stats, mitigation, specialSkills,
                          extraSkills, values, bytePairs, wordPairs);
}

void Game::processCyclopediaCharacterMiscStats(const CyclopediaCharacterMiscStats& stats)
{
    g_lua.callGlobalField(ScriptTable, "onCyclopediaCharacterMiscStats", stats);
}

void Game::processCyclopediaCharacterRecentDeaths(const CyclopediaCharacterRecentDeaths& deaths)
{
    // Only the list of entries goes out, not the record around it, so a field added to the record
    // would not reach the handler by itself.
    g_lua.callGlobalField(ScriptTable, "onCyclopediaCharacterRecentDeaths", deaths.entries);
}

void Game::processCyclopediaCharacterRecentPvpKills(const CyclopediaCharacterRecentPvPKills& kills)
{
    g_lua.callGlobalField(ScriptTable, "onCyclopediaCharacterRecentKills", kills.entries);
}

void Game::processCyclopediaCharacterItemSummary(const CyclopediaCharacterItemSummary& summary)
{
    g_lua.callGlobalField(ScriptTable, "onUpdateCyclopediaCharacterItemSummary", summary);
}

void Game::processCyclopediaCharacterAppearances(const OutfitColorStruct& colors,
                                                 const std::vector<CharacterInfoOutfits>& outfits,
                                                 const std::vector<CharacterInfoMounts>& mounts,
                                                 const std::vector<CharacterInfoFamiliar>& familiars)
{
    g_lua.callGlobalField(ScriptTable, "onParseCyclopediaCharacterAppearances", colors, outfits, mounts, familiars);
}
