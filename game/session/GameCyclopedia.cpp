// The Game steps of the character information tabs whose script tables are built here rather than
// by a record's own script value.
#include "game/session/Game.h"

#include "game/assets/AssetLuaValues.h"
#include "game/session/FeatureRecords.h"
#include "game/session/ScriptArguments.h"
#include "game/session/SessionLuaValues.h"

#include "engine/script/LuaEvents.h"
#include "engine/script/LuaInterface.h"

#include <string_view>
#include <vector>

namespace {

using luatable::setField;
using luatable::Pushed;
using luatable::setNumber;
using luatable::setText;
using luatable::tableList;

constexpr const char* ScriptTable = "g_game";

} // namespace

void Game::processCyclopediaCharacterCombatStats(const CyclopediaCharacterCombatStats& stats, double mitigation,
                                                 const std::vector<std::vector<uint16_t>>& specialSkills,
                                                 const std::vector<std::vector<uint16_t>>& extraSkills,
                                                 const std::vector<uint16_t>& values,
                                                 const std::vector<std::tuple<uint8_t, uint16_t>>& bytePairs,
                                                 const std::vector<std::tuple<uint16_t, uint16_t>>& wordPairs)
{
    const Pushed table{[&stats] {
        g_lua.createTable(0, 7);
        setField("weaponElement", stats.weaponElement);
        setField("weaponMaxHitChance", stats.weaponMaxHitChance);
        setField("weaponElementDamage", stats.weaponElementDamage);
        setField("weaponElementType", stats.weaponElementType);
        setField("defense", stats.defense);
        setField("armor", stats.armor);
        setField("haveBlessings", stats.haveBlessings);
    }};
    g_lua.callGlobalField(ScriptTable, "onParseCyclopediaCharacterCombatStats", table, mitigation, specialSkills,
                          extraSkills, values, bytePairs, wordPairs);
}

void Game::processCyclopediaCharacterMiscStats(const CyclopediaCharacterMiscStats& stats)
{
    const auto concoctions = tableList(stats.concoctions, [](const CyclopediaCharacterMiscStats::Concoction& c) {
        setField("id", c.id);
        setField("duration", c.duration);
    });
    const Pushed table{[&stats, &concoctions] {
        g_lua.createTable(0, 14);
        setNumber("momentumTotal", stats.momentumTotal);
        setNumber("momentumBase", stats.momentumBase);
        setNumber("momentumBonus", stats.momentumBonus);
        setNumber("momentumWheel", stats.momentumWheel);
        setNumber("dodgeTotal", stats.dodgeTotal);
        setNumber("dodgeBase", stats.dodgeBase);
        setNumber("dodgeBonus", stats.dodgeBonus);
        setNumber("dodgeWheel", stats.dodgeWheel);
        setNumber("damageReflectionTotal", stats.damageReflectionTotal);
        setNumber("damageReflectionBase", stats.damageReflectionBase);
        setNumber("damageReflectionBonus", stats.damageReflectionBonus);
        setField("haveBlesses", stats.haveBlesses);
        setField("totalBlesses", stats.totalBlesses);
        concoctions.push();
        g_lua.setField("concoctions");
    }};
    g_lua.callGlobalField(ScriptTable, "onCyclopediaCharacterMiscStats", table);
}

void Game::processCyclopediaCharacterRecentDeaths(const CyclopediaCharacterRecentDeaths& deaths)
{
    g_lua.callGlobalField(ScriptTable, "onCyclopediaCharacterRecentDeaths",
                          tableList(deaths.entries, [](const RecentDeathEntry& entry) {
                              setField("timestamp", entry.timestamp);
                              setText("cause", entry.cause);
                          }));
}

void Game::processCyclopediaCharacterRecentPvpKills(const CyclopediaCharacterRecentPvPKills& kills)
{
    g_lua.callGlobalField(ScriptTable, "onCyclopediaCharacterRecentKills",
                          tableList(kills.entries, [](const RecentPvPKillEntry& entry) {
                              setField("timestamp", entry.timestamp);
                              setText("description", entry.description);
                              setField("status", entry.status);
                          }));
}

void Game::processCyclopediaCharacterItemSummary(const CyclopediaCharacterItemSummary& summary)
{
    const Pushed table{[&summary] {
        g_lua.createTable(0, 5);
        for (const auto& [key, list] : {std::pair{"inventory", &summary.inventory}, std::pair{"store", &summary.store},
                                        std::pair{"stash", &summary.stash}, std::pair{"depot", &summary.depot},
                                        std::pair{"inbox", &summary.inbox}}) {
            push_luavalue(*list);
            g_lua.setField(key);
        }
    }};
    g_lua.callGlobalField(ScriptTable, "onUpdateCyclopediaCharacterItemSummary", table);
}

void Game::processCyclopediaCharacterAppearances(const OutfitColorStruct& colors,
                                                 const std::vector<CharacterInfoOutfits>& outfits,
                                                 const std::vector<CharacterInfoMounts>& mounts,
                                                 const std::vector<CharacterInfoFamiliar>& familiars)
{
    const Pushed colorTable{[&colors] {
        g_lua.createTable(0, 8);
        setField("lookHead", colors.lookHead);
        setField("lookBody", colors.lookBody);
        setField("lookLegs", colors.lookLegs);
        setField("lookFeet", colors.lookFeet);
        setField("lookMountHead", colors.lookMountHead);
        setField("lookMountBody", colors.lookMountBody);
        setField("lookMountLegs", colors.lookMountLegs);
        setField("lookMountFeet", colors.lookMountFeet);
    }};
    g_lua.callGlobalField(ScriptTable, "onParseCyclopediaCharacterAppearances", colorTable,
                          tableList(outfits,
                                    [](const CharacterInfoOutfits& outfit) {
                                        setField("lookType", outfit.lookType);
                                        setText("name", outfit.name);
                                        setField("addons", outfit.addons);
                                        setField("type", outfit.type);
                                        setField("isCurrent", outfit.isCurrent);
                                    }),
                          tableList(mounts,
                                    [](const CharacterInfoMounts& mount) {
                                        setField("mountId", mount.mountId);
                                        setText("name", mount.name);
                                        setField("type", mount.type);
                                        setField("isCurrent", mount.isCurrent);
                                    }),
                          tableList(familiars, [](const CharacterInfoFamiliar& familiar) {
                              setField("lookType", familiar.lookType);
                              setText("name", familiar.name);
                              setField("type", familiar.type);
                              setField("isCurrent", familiar.isCurrent);
                          }));
}
