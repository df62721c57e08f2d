/*
 * Pins the sounds schema and the behaviour of SoundCatalogue when it loads an index and the
 * soundbanks it names. The schema test needs no files: it walks the generated protobuf descriptors
 * and compares them with the tables at the top, where a row or word out of place fails as surely
 * as a missing one. The fixture tests build messages in memory, serialize them into a test
 * directory, write a catalog-sound.json beside them and then call loadClientFiles. What was loaded
 * is read back through the lookups and record maps, and refusals through the return value and the
 * logged lines. Repeated loads into one catalogue add up, so the order of writes and loads within
 * a test matters.
 */
#include "engine/sound/SoundCatalogue.h"

#include "engine/core/ClientVersion.h"
#include "engine/sound/SoundManager.h"
#include "tests/engine/sound/SoundTestSupport.h"

#include "schemas/sounds.pb.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace sounds = quillmar::protobuf::sounds;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;

namespace {

// The word at index i stands for the number first + i, so a gap in the numbering needs a new run.
// SpellSalvation is 1036 and the next run starts at 1038, which leaves 1037 unassigned.
struct EnumRun
{
    int first;
    std::vector<std::string> words;
};

// One expected schema field. The label and type are kept as text so that they can be compared
// directly with what labelOf and typeOf return.
struct FieldRow
{
    // Rows of one message must stay next to each other, since the schema test starts a new message
    // whenever this name differs from that of the row before.
    const char* message;
    const char* field;
    int number;
    const char* label;
    const char* type;
};

// Runs of consecutive numbers: the first number and the words in order.
const EnumRun effectTypeRuns[] = {
    {0,
     {"Silence",
      "HumanCloseAttackFist",
      "MonsterCloseAttackFist",
      "CloseAttackSword",
      "CloseAttackClub",
      "CloseAttackAxe",
      "DistAttackBow",
      "DistAttackCrossbow",
      "DistAttackThrow",
      "MagicalRangeAttack",
      "SpellOrRune",
      "Other",
      "PhysicalRangeMiss",
      "DistAttackBowShot",
      "DistAttackCrossBowShot",
      "DistAttackThrowShot",
      "DistAttackRodShot",
      "DistAttackWandShot",
      "BurstArrowEffect",
      "DiamondArrowEffect",
      "NoDamage"}},
    {100,
     {"MonsterMeleeAttackFist", "MonsterMeleeAttackClaw", "MonsterMeleeAttackBite", "MonsterMeleeAttackRip",
      "MonsterMeleeAttackAcid", "MonsterMeleeAttackMagic", "MonsterMeleeAttackEthereal",
      "MonsterMeleeAttackConstruct"}},
    {1001,
     {"SpellLightHealing",
      "SpellIntenseHealing",
      "SpellUltimateHealing",
      "SpellIntenseHealingRune",
      "SpellUltimateHealingRune",
      "SpellHaste",
      "SpellLightMagicMissileRune",
      "SpellHeavyMagicMissileRune",
      "SpellSummonCreature",
      "SpellLight",
      "SpellGreatLight",
      "SpellConvinceCreatureRune",
      "SpellEnergyWave",
      "SpellChameleonRune",
      "SpellFireballRune",
      "SpellGreatFireballRune",
      "SpellFireBombRune",
      "SpellExplosionRune",
      "SpellFireWave",
      "SpellFindPerson",
      "SpellSuddenDeathRune",
      "SpellEnergyBeam",
      "SpellGreatEnergyBeam",
      "SpellHellsCore",
      "SpellFireFieldRune",
      "SpellPoisonFieldRune",
      "SpellEnergyFieldRune",
      "SpellFireWallRune",
      "SpellCurePoison",
      "SpellDestroyFieldRune",
      "SpellCurePoisonRune",
      "SpellPoisonWallRune",
      "SpellEnergyWallRune"}},
    {1036, {"SpellSalvation"}},
    {1038, {"SpellCreatureIllusion", "SpellStrongHaste"}},
    {1042, {"SpellFood", "SpellStrongIceWave", "SpellMagicShield", "SpellInvisible"}},
    {1049, {"SpellConjureExplosiveArrow", "SpellSoulfireRune", "SpellConjureArrow"}},
    {1054, {"SpellParalyseRune", "SpellEnergyBombRune", "SpellWrathOfNature", "SpellStrongEtherealSpear"}},
    {1059, {"SpellFrontSweep"}},
    {1061, {"SpellBrutalStrike", "SpellAnnihilation"}},
    {1071,
     {"SpellInviteGuests", "SpellInviteSubowners", "SpellKickGuest", "SpellEditDoor", "SpellUltimateLight",
      "SpellMagicRope", "SpellStalagmiteRune", "SpellDisintegrateRune"}},
    {1080,
     {"SpellBerserk", "SpellLevitate", "SpellMassHealing", "SpellAnimateDeadRune", "SpellHealFriend",
      "SpellUndeadLegion", "SpellMagicWallRune", "SpellDeathStrike", "SpellEnergyStrike", "SpellFlameStrike",
      "SpellCancelInvisibility", "SpellPoisonBombRune", "SpellConjureWandOfDarkness", "SpellChallenge",
      "SpellWildGrowthRune"}},
    {1105, {"SpellFierceBerserk", "SpellGroundshaker", "SpellWhirlwindThrow"}},
    {1110, {"SpellEnchantSpear",    "SpellEtherealSpear",  "SpellIceStrike",       "SpellTerraStrike",
            "SpellIcicleRune",      "SpellAvalancheRune",  "SpellStoneShowerRune", "SpellThunderstormRune",
            "SpellEternalWinter",   "SpellRageOfTheSkies", "SpellTerraWave",       "SpellIceWave",
            "SpellDivineMissile",   "SpellWoundCleansing", "SpellDivineCaldera",   "SpellDivineHealing",
            "SpellTrainParty",      "SpellProtectParty",   "SpellHealParty",       "SpellEnchantParty",
            "SpellHolyMissileRune", "SpellCharge",         "SpellProtector",       "SpellBloodRage",
            "SpellSwiftFoot",       "SpellSharpshooter"}},
    {1138,
     {"SpellIgnite",
      "SpellCurse",
      "SpellElectrify",
      "SpellInflictWound",
      "SpellEnvenom",
      "SpellHolyFlash",
      "SpellCureBleeding",
      "SpellCureBurning",
      "SpellCureElectrification",
      "SpellCureCurse",
      "SpellPhysicalStrike",
      "SpellLightning",
      "SpellStrongFlameStrike",
      "SpellStrongEnergyStrike",
      "SpellStrongIceStrike",
      "SpellStrongTerraStrike",
      "SpellUltimateFlameStrike",
      "SpellUltimateEnergyStrike",
      "SpellUltimateIceStrike",
      "SpellUltimateTerraStrike",
      "SpellIntenseWoundCleansing",
      "SpellRecovery",
      "SpellIntenseRecovery"}},
    {1166,
     {"SpellPractiseHealing", "SpellPractiseFireWave", "SpellPractiseMagicMissileRune", "SpellApprenticesStrike"}},
    {1172,
     {"SpellMudAttack", "SpellChillOut", "SpellMagicPatch", "SpellBruiseBane", "SpellArrowCall", "SpellBuzz",
      "SpellScorch", "SpellLightestMissileRune", "SpellLightStoneShowerRune"}},
    {1194,
     {"SpellSummonKnightFamiliar", "SpellSummonPaladinFamiliar", "SpellSummonSorcererFamiliar",
      "SpellSummonDruidFamiliar"}},
    {1237,
     {"SpellChivalrousChallenge", "SpellDivineDazzle", "SpellFairWoundCleansing", "SpellGreatFireWave",
      "SpellRestoration", "SpellNaturesEmbrace", "SpellExposeWeakness", "SpellSapStrength", "SpellCancelMagicShield"}},
    {2054,
     {"MonsterSpellDeleteField", "MonsterSpellChallenge", "MonsterSpellSpeed", "MonsterSpellDrunken",
      "MonsterSpellStrength", "MonsterSpellOutfit", "MonsterSpellSummon", "MonsterSpellMagicLevel",
      "MonsterSpellTeleport", "MonsterSpellHex", "MonsterSpellSuperDrunken", "MonsterSpellRoot", "MonsterSpellFear",
      "MonsterSpellHighRiskTeleport", "MonsterSpellMinion", "MonsterSpellAgony"}},
    {10001, {"GodspellKillAllMonsters"}},
};

// The position in this list is part of the number: each entry gives a Bark value at 2500 plus its
// index and a Death value at 2600 plus its index. Ape, at index 44, therefore stands for 2544 and
// 2644. Inserting a name anywhere but at the end shifts all the numbers after it.
const char* const creatureClasses[] = {"Amphibic",
                                       "AquaticBeast",
                                       "AquaticCritter",
                                       "AquaticDeepling",
                                       "AquaticQuara",
                                       "Bird",
                                       "Construct",
                                       "Demon",
                                       "Dragon",
                                       "ElementalEarth",
                                       "ElementalEnergy",
                                       "ElementalFire",
                                       "ElementalWater",
                                       "ExtraDimensionalBeast",
                                       "ExtraDimensionalEnergy",
                                       "ExtraDimensionalHorror",
                                       "Fey",
                                       "Giant",
                                       "HumanFemale",
                                       "HumanMale",
                                       "HumanoidGoblin",
                                       "HumanoidOrc",
                                       "Lycanthrope",
                                       "MagicalEnergy",
                                       "MagicalHorror",
                                       "MammalBear",
                                       "MammalCritter",
                                       "MammalDog",
                                       "MammalElephant",
                                       "MammalFeral",
                                       "MammalHorse",
                                       "MammalMammoth",
                                       "Monster",
                                       "Phantom",
                                       "Plant",
                                       "ReptileLarge",
                                       "ReptileSmall",
                                       "Slime",
                                       "Undead",
                                       "VerminCritter",
                                       "VerminInsect",
                                       "VerminRotworm",
                                       "HumanSage",
                                       "HumanCrone",
                                       "Ape"};

// Messages appear in the order in which the schema declares them, because the test compares them
// by index. Within a message the order of rows is free, as fields are looked up by name, but each
// field needs exactly one row for the counts to agree.
const FieldRow fieldRows[] = {
    {"Sounds", "sound", 1, "repeated", "Sound"},
    {"Sounds", "numeric_sound_effect", 2, "repeated", "NumericSoundEffect"},
    {"Sounds", "ambience_stream", 3, "repeated", "AmbienceStream"},
    {"Sounds", "ambience_object_stream", 4, "repeated", "AmbienceObjectStream"},
    {"Sounds", "music_template", 5, "repeated", "MusicTemplate"},
    {"Sound", "id", 1, "optional", "uint32"},
    {"Sound", "filename", 2, "optional", "string"},
    {"Sound", "original_filename", 3, "optional", "string"},
    {"Sound", "is_stream", 4, "optional", "bool"},
    {"NumericSoundEffect", "id", 1, "optional", "uint32"},
    {"NumericSoundEffect", "numeric_sound_type", 2, "optional", "ENumericSoundType"},
    {"NumericSoundEffect", "random_pitch", 3, "optional", "MinMaxFloat"},
    {"NumericSoundEffect", "random_volume", 4, "optional", "MinMaxFloat"},
    {"NumericSoundEffect", "simple_sound_effect", 5, "optional", "SimpleSoundEffect"},
    {"NumericSoundEffect", "random_sound_effect", 6, "optional", "RandomSoundEffect"},
    {"AmbienceStream", "id", 1, "optional", "uint32"},
    {"AmbienceStream", "looping_sound_id", 2, "optional", "uint32"},
    {"AmbienceStream", "delayed_effects", 3, "repeated", "DelayedSoundEffect"},
    {"AmbienceObjectStream", "id", 1, "optional", "uint32"},
    {"AmbienceObjectStream", "counted_appearance_types", 2, "repeated", "uint32"},
    {"AmbienceObjectStream", "sound_effects", 3, "repeated", "AppearanceTypesCountSoundEffect"},
    {"AmbienceObjectStream", "max_sound_distance", 4, "optional", "uint32"},
    {"MusicTemplate", "id", 1, "optional", "uint32"},
    {"MusicTemplate", "sound_id", 2, "optional", "uint32"},
    {"MusicTemplate", "music_type", 3, "optional", "EMusicType"},
    {"SimpleSoundEffect", "sound_id", 1, "optional", "uint32"},
    {"RandomSoundEffect", "random_sound_id", 1, "repeated", "uint32"},
    {"DelayedSoundEffect", "numeric_sound_effect_id", 1, "optional", "uint32"},
    {"DelayedSoundEffect", "delay_seconds", 2, "optional", "uint32"},
    {"AppearanceTypesCountSoundEffect", "count", 1, "optional", "uint32"},
    {"AppearanceTypesCountSoundEffect", "looping_sound_id", 2, "optional", "uint32"},
    {"MinMaxFloat", "min_value", 1, "optional", "float"},
    {"MinMaxFloat", "max_value", 2, "optional", "float"},
};

// Every value of the sound effect enumeration as the schema lays it out.
std::map<int, std::string> expectedEffectTypes()
{
    // The map sorts by number whatever the order of insertion. That matters later, when its
    // entries are compared one by one with the enumeration's values in declaration order.
    std::map<int, std::string> values;
    for (const EnumRun& run : effectTypeRuns)
        for (size_t i = 0; i < run.words.size(); ++i)
            values[run.first + static_cast<int>(i)] = run.words[i];
    // The monster spell values form a grid of four shapes by twelve elements. The starting numbers
    // lie 13 apart while each shape uses 12, so one number stays free after each shape:
    // SingleTarget covers 2002 to 2013 and SmallArea starts at 2015.
    const std::pair<const char*, int> shapes[] = {
        {"SingleTarget", 2002}, {"SmallArea", 2015}, {"LargeArea", 2028}, {"Wave", 2041}};
    // The order gives the offset within a shape. Ice has index 3, so MonsterSpellSmallAreaIce is
    // 2015 + 3 = 2018.
    const char* const elements[] = {"Fire", "Energy",    "Earth",     "Ice",      "Death",    "Holy",
                                    "Hit",  "LifeDrain", "ManaDrain", "Drowning", "Bleeding", "Healing"};
    // The bound of 12 must match the length of elements; the two are not tied together by the
    // code.
    for (const auto& [shape, first] : shapes)
        for (int i = 0; i < 12; ++i)
            values[first + i] = std::string("MonsterSpell") + shape + elements[i];
    // Both blocks are filled in one pass, so a creature class cannot have a Bark without a Death.
    // The blocks stay apart as long as there are at most 100 classes.
    for (int i = 0; i < static_cast<int>(std::size(creatureClasses)); ++i) {
        values[2500 + i] = std::string(creatureClasses[i]) + "Bark";
        values[2600 + i] = std::string(creatureClasses[i]) + "Death";
    }
    return values;
}

// Yields one of the two words used in the label column of fieldRows; whatever is not repeated
// counts as optional.
std::string labelOf(const FieldDescriptor& field)
{
    return field.is_repeated() ? "repeated" : "optional";
}

// Names a field's type as fieldRows writes it: the short name without the package for messages and
// enumerations, the schema keyword for scalars.
std::string typeOf(const FieldDescriptor& field)
{
    // The descriptor is null unless the field holds a message. This check and the next have to
    // come before type_name, which would give just "message" or "enum" for such fields.
    if (field.message_type())
        return field.message_type()->name();
    if (field.enum_type())
        return field.enum_type()->name();
    return field.type_name();
}

// Adds to the sound fixture a catalogue of its own, helpers that produce soundbank bytes and a
// filter for logged warnings. GoogleTest builds a new fixture for each test, so m_catalogue starts
// empty every time.
class SoundCatalogueTest : public soundtest::SoundTest
{
protected:
    void TearDown() override
    {
        // The client version is global state that outlives the fixture. Without this reset, a test
        // that sets 1300 would leave later tests above the version gate, where a refused index
        // logs a warning.
        clientversion::set(0);
        SoundTest::TearDown();
    }

    // Paths are given here without the leading slash that the catalogue is called with: "c/a.dat"
    // is what a load of "/c/" finds as a.dat. The content is a std::string, so binary soundbank
    // bytes pass through with their length intact.
    void write(const std::string& path, const std::string& bytes) { m_dir.write(path, bytes); }

    static std::string serialized(const sounds::Sounds& message)
    {
        std::string bytes;
        message.SerializeToString(&bytes);
        return bytes;
    }

    // Appends one record per pair in the order given, without merging equal ids, so tests can
    // build soundbanks that repeat an id. The message is returned unserialized so that a test can
    // add templates or other records to it first.
    static sounds::Sounds soundsOf(std::initializer_list<std::pair<uint32_t, const char*>> entries)
    {
        sounds::Sounds message;
        for (const auto& [id, file] : entries) {
            sounds::Sound* sound = message.add_sound();
            sound->set_id(id);
            sound->set_filename(file);
        }
        return message;
    }

    // Filters the logger's lines anew on each call and keeps their order. A test that expects one
    // new warning compares the size before and after, and back() is the latest one.
    std::vector<std::string> warnings()
    {
        std::vector<std::string> found;
        for (const auto& line : testing_support::loggedLines(g_logger))
            if (line.level == Fw::LogLevel::Warning)
                found.push_back(line.line);
        return found;
    }

    SoundCatalogue m_catalogue;
};

} // namespace

// Compares in both directions: each table row must exist in the schema, and the counts make sure
// the schema holds nothing that the tables lack.
TEST(SoundCatalogueSchema, MessagesFieldsAndEnumerationsAreThoseOfTheCatalogue)
{
    // The file descriptor is reached through one of its messages; from it the test can list all
    // the top-level messages and enumerations.
    const google::protobuf::FileDescriptor* file = sounds::Sounds::descriptor()->file();
    EXPECT_EQ(file->name(), "sounds.proto");
    EXPECT_EQ(file->package(), "quillmar.protobuf.sounds");
    EXPECT_EQ(file->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
    EXPECT_EQ(file->dependency_count(), 0);

    // Collapses the rows into a list of message names in table order. The comparison with back()
    // is by content, as one side is a std::string.
    std::vector<std::string> messages;
    for (const FieldRow& row : fieldRows)
        if (messages.empty() || messages.back() != row.message)
            messages.push_back(row.message);
    // Must be fatal: the loop below indexes messages by the schema's count and would run past the
    // end if the schema had more.
    ASSERT_EQ(file->message_type_count(), static_cast<int>(messages.size()));
    for (int i = 0; i < file->message_type_count(); ++i)
        EXPECT_EQ(file->message_type(i)->name(), messages[i]);

    std::map<std::string, int> fieldCounts;
    for (const FieldRow& row : fieldRows) {
        SCOPED_TRACE(std::string(row.message) + "." + row.field);
        // Counted before the fatal checks, and used after the loop to find fields that have no
        // row.
        ++fieldCounts[row.message];
        const auto* message = file->FindMessageTypeByName(row.message);
        ASSERT_NE(message, nullptr);
        const FieldDescriptor* field = message->FindFieldByName(row.field);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->number(), row.number);
        EXPECT_EQ(labelOf(*field), row.label);
        EXPECT_EQ(typeOf(*field), row.type);
        // No field declares a default of its own, so an absent number reads as zero and an absent
        // string as empty. The record test further down depends on this.
        EXPECT_FALSE(field->has_default_value());
        // Outside a oneof, setting one field does not clear another. A numeric effect can thus
        // carry a simple and a random sound effect at the same time.
        EXPECT_EQ(field->containing_oneof(), nullptr);
        // Written unpacked: each element carries its own tag.
        EXPECT_FALSE(field->is_packed());
    }
    // The loop above only looks up fields named in the table, so a field added to the schema alone
    // would pass it. The count per message catches that.
    for (const auto& [name, count] : fieldCounts)
        EXPECT_EQ(file->FindMessageTypeByName(name)->field_count(), count) << name;

    // The words are given without the NUMERIC_SOUND_TYPE_ prefix, which checkEnum puts back. They
    // stand in declaration order because they are compared by index.
    const std::vector<std::pair<int, std::string>> numericTypes = {{0, "UNKNOWN"},
                                                                   {1, "SPELL_ATTACK"},
                                                                   {2, "SPELL_HEALING"},
                                                                   {3, "SPELL_SUPPORT"},
                                                                   {4, "WEAPON_ATTACK"},
                                                                   {5, "CREATURE_NOISE"},
                                                                   {6, "CREATURE_DEATH"},
                                                                   {7, "CREATURE_ATTACK"},
                                                                   {8, "AMBIENCE_STREAM"},
                                                                   {9, "FOOD_AND_DRINK"},
                                                                   {10, "ITEM_MOVEMENT"},
                                                                   {11, "EVENT"},
                                                                   {12, "UI"},
                                                                   {13, "WHISPER_WITHOUT_OPEN_CHAT"},
                                                                   {14, "CHAT_MESSAGE"},
                                                                   {15, "PARTY"},
                                                                   {16, "VIP_LIST"},
                                                                   {17, "RAID_ANNOUNCEMENT"},
                                                                   {18, "SERVER_MESSAGE"},
                                                                   {19, "SPELL_GENERIC"}};
    const std::vector<std::pair<int, std::string>> musicTypes = {
        {0, "UNKNOWN"}, {1, "MUSIC"}, {2, "MUSIC_IMMEDIATE"}, {3, "MUSIC_TITLE"}};
    const std::map<int, std::string> effectTypes = expectedEffectTypes();
    // The total comes from 197 words in the runs, 4 * 12 = 48 monster spells and 2 * 45 = 90
    // creature sounds. Since the map is keyed by number, two words landing on one number would
    // make it smaller.
    EXPECT_EQ(effectTypes.size(), 335u);
    // These are the free numbers between the four shapes. A wrong start for a shape, or a
    // thirteenth element, would fill one of them.
    for (const int unassigned : {2014, 2027, 2040})
        EXPECT_FALSE(effectTypes.contains(unassigned));

    ASSERT_EQ(file->enum_type_count(), 3);
    // A fatal check inside the lambda leaves only the lambda, so a mismatch in one enumeration
    // does not keep the others from being checked. The trace adds the enumeration's name to each
    // failure.
    const auto checkEnum = [](const EnumDescriptor* descriptor, const std::string& name, const std::string& prefix,
                              const std::vector<std::pair<int, std::string>>& values) {
        SCOPED_TRACE(name);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(descriptor->name(), name);
        // Equal sizes are required before the loop, which uses the descriptor's count to index
        // values.
        ASSERT_EQ(descriptor->value_count(), static_cast<int>(values.size()));
        for (int i = 0; i < descriptor->value_count(); ++i) {
            EXPECT_EQ(descriptor->value(i)->number(), values[i].first);
            EXPECT_EQ(descriptor->value(i)->name(), prefix + values[i].second);
        }
    };
    checkEnum(file->enum_type(0), "ENumericSoundType", "NUMERIC_SOUND_TYPE_", numericTypes);
    checkEnum(file->enum_type(1), "EMusicType", "MUSIC_TYPE_", musicTypes);
    // Copying the sorted map gives a vector in ascending order, so this also requires the schema
    // to declare its values by rising number.
    checkEnum(file->enum_type(2), "ESoundEffectType", "SOUND_EFFECT_TYPE_",
              std::vector<std::pair<int, std::string>>(effectTypes.begin(), effectTypes.end()));
    // Spot checks on the generated constants themselves, independent of the tables: 2015 + 3 for
    // Ice in SmallArea and 2041 + 11 for Healing in Wave.
    EXPECT_EQ(sounds::SOUND_EFFECT_TYPE_MonsterSpellSmallAreaIce, 2018);
    EXPECT_EQ(sounds::SOUND_EFFECT_TYPE_MonsterSpellWaveHealing, 2052);
}

// The directory string is put in front of the file names with no separator added. "/sounds/"
// therefore reads sounds/catalog-sound.json, while "/sounds" reads soundscatalog-sound.json and,
// for its soundbank, soundsb.dat.
TEST_F(SoundCatalogueTest, TheDirectoryIsAPlainPrefix)
{
    write("sounds/catalog-sound.json", R"([{"type": "sounds", "file": "a.dat"}])");
    write("sounds/a.dat", serialized(soundsOf({{1, "one.ogg"}})));
    write("soundscatalog-sound.json", R"([{"type": "sounds", "file": "b.dat"}])");
    write("soundsb.dat", serialized(soundsOf({{2, "two.ogg"}})));

    EXPECT_TRUE(m_catalogue.loadClientFiles("/sounds/"));
    EXPECT_EQ(m_catalogue.getAudioFileNameById(1), "one.ogg");
    // An unknown id gives an empty name. It also shows that the first load did not touch the files
    // outside the directory.
    EXPECT_EQ(m_catalogue.getAudioFileNameById(2), "");
    EXPECT_TRUE(m_catalogue.loadClientFiles("/sounds"));
    EXPECT_EQ(m_catalogue.getAudioFileNameById(2), "two.ogg");
    EXPECT_TRUE(errors().empty());
}

// Runs one index text per case and checks both the return value and the ids that were loaded,
// since a failing index can still leave records behind.
TEST_F(SoundCatalogueTest, IndexShapesAndTheTypeFilter)
{
    struct Case
    {
        const char* label;
        const char* index;
        bool result;
        // The ids expected after the load, in ascending order; the comparison below is sensitive
        // to order.
        std::vector<uint32_t> loaded;
    };
    write("c/a.dat", serialized(soundsOf({{1, "a.ogg"}})));
    // Id 2 occurs only in b.dat, so its presence tells whether that file was read. In the case
    // where an entry's file is a number, the expected {1} means that a.dat was kept and b.dat,
    // after the bad entry, was never reached.
    write("c/b.dat", serialized(soundsOf({{1, "b.ogg"}, {2, "b.ogg"}})));
    // Entries whose type is missing, is not a string or is not "sounds" are skipped without
    // failing the load. A sounds entry whose file is missing or is a number ends the load with
    // false, and so does an entry that is not an object. A null index counts as a success with
    // nothing to load.
    const Case cases[] = {
        {"null", "null", true, {}},
        {"empty text", "", false, {}},
        {"not JSON", "[{", false, {}},
        {"a string", R"("sounds")", false, {}},
        {"comments are refused", "// x\n[]", false, {}},
        {"types filtered",
         R"([{"type": "appearances", "file": "a.dat"}, {"type": 5, "file": "a.dat"},
                              {"file": "a.dat"}, {"type": "sounds", "file": "b.dat", "other": 1}])",
         true,
         {1, 2}},
        {"an entry that is not an object", R"([{"type": "sounds", "file": "a.dat"}, 3])", false, {1}},
        {"a file that is a number",
         R"([{"type": "sounds", "file": "a.dat"}, {"type": "sounds", "file": 4},
                                       {"type": "sounds", "file": "b.dat"}])",
         false,
         {1}},
        {"a sounds entry without a file", R"([{"type": "sounds"}, {"type": "sounds", "file": "a.dat"}])", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh catalogue per case, because loads add to what is already there and ids from one
        // case would show up in the next.
        SoundCatalogue catalogue;
        write("c/catalog-sound.json", c.index);
        EXPECT_EQ(catalogue.loadClientFiles("/c/"), c.result);
        std::vector<uint32_t> ids;
        for (const auto& [id, name] : catalogue.soundFiles())
            ids.push_back(id);
        EXPECT_EQ(ids, c.loaded);
    }
    // Below the version gate nothing is said.
    EXPECT_TRUE(warnings().empty());
    // A refused index is not logged as an error either, so at this version the return value is the
    // only sign of it.
    EXPECT_TRUE(errors().empty());
}

// The load returns false at every version; only the warning depends on it. The values 1299 and
// 1300 sit on either side of the gate, and 0 is the value TearDown restores.
TEST_F(SoundCatalogueTest, AFailedIndexIsReportedOnlyAboveTheVersionGate)
{
    write("c/catalog-sound.json", R"([{"type": "sounds", "file": 4}])");
    for (const uint16_t version : {0, 1299, 1300}) {
        SCOPED_TRACE(version);
        clientversion::set(version);
        // Taken anew for each version, so the check concerns just the lines added by the load that
        // follows.
        const size_t before = warnings().size();
        EXPECT_FALSE(m_catalogue.loadClientFiles("/c/"));
        const std::vector<std::string> lines = warnings();
        if (version <= 1299) {
            EXPECT_EQ(lines.size(), before);
        } else {
            // Fatal, so that back() is never called on an empty list.
            ASSERT_EQ(lines.size(), before + 1);
            // rfind with position 0 tests for a prefix. The rest of the text comes from the JSON
            // library and is left open, so its exact wording does not matter here.
            EXPECT_EQ(lines.back().rfind("WARNING: Failed to load '/c/' (Sounds): [json.exception.type_error", 0), 0u)
                << lines.back();
        }
    }
    clientversion::set(1300);
    // An index that cannot be opened takes the same path as one that cannot be read: false and one
    // warning, with the reason naming the directory and file joined.
    EXPECT_FALSE(m_catalogue.loadClientFiles("/missing/"));
    EXPECT_EQ(warnings().back().rfind("WARNING: Failed to load '/missing/' (Sounds): unable to open file "
                                      "'/missing/catalog-sound.json'",
                                      0),
              0u)
        << warnings().back();
}

// The same id in two soundbanks is resolved differently by table: for file names the later record
// replaces the earlier, for music templates the earlier one stays.
TEST_F(SoundCatalogueTest, ObjectMembersLoadInKeyOrderAndRepeatedIdsFollowTheirTable)
{
    // Both soundbanks use id 7 for a sound and for a template, with sound ids 70 and 71 telling
    // the templates apart.
    sounds::Sounds first = soundsOf({{7, "first.ogg"}});
    sounds::MusicTemplate* music = first.add_music_template();
    music->set_id(7);
    music->set_sound_id(70);
    music->set_music_type(sounds::MUSIC_TYPE_MUSIC_TITLE);
    sounds::Sounds second = soundsOf({{7, "second.ogg"}});
    music = second.add_music_template();
    music->set_id(7);
    music->set_sound_id(71);
    write("c/a.dat", serialized(first));
    write("c/b.dat", serialized(second));
    // Member b comes first in the text, a first in key order.
    write("c/catalog-sound.json",
          R"({"b": {"type": "sounds", "file": "b.dat"}, "a": {"type": "sounds", "file": "a.dat"}})");
    EXPECT_TRUE(m_catalogue.loadClientFiles("/c/"));
    // With a.dat read before b.dat, the name comes from the second file and the template, checked
    // below, from the first. Had the members been read in text order, the results would be
    // first.ogg and 71.
    EXPECT_EQ(m_catalogue.getAudioFileNameById(7), "second.ogg");
    ASSERT_EQ(m_catalogue.musicTemplates().size(), 1u);
    EXPECT_EQ(m_catalogue.musicTemplates().at(7).soundId, 70u);
    EXPECT_EQ(m_catalogue.musicTemplates().at(7).musicType, sounds::MUSIC_TYPE_MUSIC_TITLE);
    // A second load adds again: the newest file name, the oldest template.
    write("c/catalog-sound.json", R"([{"type": "sounds", "file": "a.dat"}])");
    EXPECT_TRUE(m_catalogue.loadClientFiles("/c/"));
    EXPECT_EQ(m_catalogue.getAudioFileNameById(7), "first.ogg");
}

// A soundbank that fails costs only its own records. The index itself is sound, so the load still
// returns true, unlike a malformed index entry, which stops it.
TEST_F(SoundCatalogueTest, AMissingOrDamagedSoundbankIsLoggedAndLoadingGoesOn)
{
    write("c/good.dat", serialized(soundsOf({{3, "three.ogg"}})));
    // No bytes at all are a valid protobuf message with no fields set, so this file loads as an
    // empty soundbank and adds no error.
    write("c/empty.dat", "");
    write("c/bad.dat", "\x0a\x05\x08");
    write("c/catalog-sound.json", R"([{"type": "sounds", "file": "none.dat"}, {"type": "sounds", "file": "bad.dat"},
                                      {"type": "sounds", "file": "empty.dat"}, {"type": "sounds", "file": "good.dat"}])");
    EXPECT_TRUE(m_catalogue.loadClientFiles("/c/"));
    const std::vector<std::string> logged = errors();
    // One error each for the missing and the damaged file, in index order. The good file comes
    // last in the index, so finding its sound proves that loading went on past both.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].rfind("Failed to load soundbank 'none.dat': unable to open file '/c/none.dat'", 0), 0u)
        << logged[0];
    EXPECT_EQ(logged[1], "Failed to load soundbank 'bad.dat': the sounds catalogue file could not be parsed");
    EXPECT_EQ(m_catalogue.getAudioFileNameById(3), "three.ogg");
}

// Fills one record of each kind apart from music templates, which the key order test covers, and
// follows them through serialization, loading and the lookups.
TEST_F(SoundCatalogueTest, RecordsCopyTheirFieldsAndAbsentOnesReadAsZero)
{
    sounds::Sounds message;
    // Only the id is set, so every other value of this record has to come from the reading of
    // absent fields, nested messages included.
    sounds::NumericSoundEffect* bare = message.add_numeric_sound_effect();
    bare->set_id(1);
    sounds::NumericSoundEffect* full = message.add_numeric_sound_effect();
    full->set_id(2);
    full->set_numeric_sound_type(sounds::NUMERIC_SOUND_TYPE_UI);
    full->mutable_random_pitch()->set_min_value(0.5f);
    full->mutable_random_pitch()->set_max_value(1.5f);
    // The minimum is left out on purpose: a nested message that is present but incomplete must
    // give 0 for the missing half, which volumeMin checks below.
    full->mutable_random_volume()->set_max_value(0.75f);
    full->mutable_simple_sound_effect()->set_sound_id(40);
    full->mutable_random_sound_effect()->add_random_sound_id(5);
    full->mutable_random_sound_effect()->add_random_sound_id(6);
    sounds::AmbienceStream* ambience = message.add_ambience_stream();
    ambience->set_id(3);
    ambience->set_looping_sound_id(30);
    sounds::DelayedSoundEffect* delayed = ambience->add_delayed_effects();
    delayed->set_numeric_sound_effect_id(2);
    delayed->set_delay_seconds(9);
    sounds::AmbienceObjectStream* objects = message.add_ambience_object_stream();
    objects->set_id(4);
    objects->add_counted_appearance_types(100);
    objects->add_counted_appearance_types(101);
    objects->set_max_sound_distance(12);
    sounds::AppearanceTypesCountSoundEffect* counted = objects->add_sound_effects();
    counted->set_count(2);
    counted->set_looping_sound_id(31);
    sounds::Sound* wide = message.add_sound();
    // The largest 32-bit id, used to check that large ids survive the load and can be found
    // through a signed argument.
    wide->set_id(4294967295u);
    wide->set_filename("last.ogg");
    write("c/a.dat", serialized(message));
    write("c/catalog-sound.json", R"([{"type": "sounds", "file": "a.dat"}])");
    ASSERT_TRUE(m_catalogue.loadClientFiles("/c/"));

    const SoundCatalogue::NumericSoundEffect& empty = m_catalogue.numericSoundEffects().at(1);
    EXPECT_EQ(empty.numericSoundType, 0);
    // One sum covers four fields, which is enough here because absent floats read as exactly zero.
    EXPECT_EQ(empty.pitchMin + empty.pitchMax + empty.volumeMin + empty.volumeMax, 0.0f);
    EXPECT_EQ(empty.simpleSoundId, 0u);
    EXPECT_TRUE(empty.randomSoundIds.empty());
    const SoundCatalogue::NumericSoundEffect& record = m_catalogue.numericSoundEffects().at(2);
    EXPECT_EQ(record.numericSoundType, sounds::NUMERIC_SOUND_TYPE_UI);
    EXPECT_EQ(record.pitchMin, 0.5f);
    EXPECT_EQ(record.pitchMax, 1.5f);
    EXPECT_EQ(record.volumeMin, 0.0f);
    EXPECT_EQ(record.volumeMax, 0.75f);
    EXPECT_EQ(record.simpleSoundId, 40u);
    EXPECT_EQ(record.randomSoundIds, (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(m_catalogue.ambienceStreams().at(3).loopingSoundId, 30u);
    // Each pair holds the effect id first and the delay in seconds second, so {2, 9} is effect 2
    // after 9 seconds.
    EXPECT_EQ(m_catalogue.ambienceStreams().at(3).delayedEffects, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 9}}));
    EXPECT_EQ(m_catalogue.ambienceObjectStreams().at(4).countedAppearanceTypes, (std::vector<uint32_t>{100, 101}));
    // Here the pair is the sound id followed by the count, the reverse of the field order in the
    // schema: count 2 with looping sound 31 becomes {31, 2}. Both are unsigned integers, so the
    // compiler would not notice a swap.
    EXPECT_EQ(m_catalogue.ambienceObjectStreams().at(4).soundEffects,
              (std::vector<std::pair<uint32_t, uint32_t>>{{31, 2}}));
    // -1 converted to an unsigned 32-bit number is 4294967295, the id of the wide record, so a
    // negative argument still finds it.
    EXPECT_EQ(m_catalogue.getAudioFileNameById(-1), "last.ogg");
    EXPECT_EQ(m_catalogue.getAudioFileNameById(5), "");
}

// Goes through the global g_sounds instead of the fixture's own catalogue, to show that the
// manager passes loads and lookups on.
TEST_F(SoundCatalogueTest, ScriptsLoadAndLookUpThroughTheManager)
{
    write("c/a.dat", serialized(soundsOf({{9, "nine.ogg"}})));
    write("c/catalog-sound.json", R"([{"type": "sounds", "file": "a.dat"}])");
    EXPECT_TRUE(g_sounds.loadClientFiles("/c/"));
    // Called between the load and the lookup on purpose: the name of id 9 must still be found
    // after the manager has been shut down.
    g_sounds.terminate();
    // Closing the audio leaves the catalogue as it is.
    EXPECT_EQ(g_sounds.getAudioFileNameById(9), "nine.ogg");
}
