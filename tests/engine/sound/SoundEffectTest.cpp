/*
 * Checks the reverb effects that g_sounds creates against OpenAL's EFX extension. The fixture
 * points g_al.alGetProcAddress at procAddress, which hands out recorders for some entry points and
 * null for the names in missingProcs(); the recorders note a call in file-wide state and pass it
 * on to the library. The tests load presets and then read the values back from the library, or
 * look at the notes to see what was set, attached or deleted. SetUp clears the call list, the
 * missing names and the deletion count, while s_attachedSlot is zeroed by the tests that read it.
 */
#include "engine/sound/SoundEffect.h"

#include "engine/sound/CombinedSoundSource.h"
#include "engine/sound/StreamSoundSource.h"
#include "tests/engine/sound/SoundTestSupport.h"

#include <AL/efx-presets.h>
#include <AL/efx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every standard preset of the library's header, by its own name: the oracle of the table.
struct StandardPreset
{
    // The macro suffix as the header spells it, such as CASTLE_HALL; presetForKey drops the
    // underscores before comparing.
    const char* name;
    EFXEAXREVERBPROPERTIES values;
};

// The argument is both turned into a string and pasted into the macro name: PRESET(CAVE) becomes
// {"CAVE", EFX_REVERB_PRESET_CAVE}, with its comma. That is why the entries below stand side by
// side without separators.
#define PRESET(name) {#name, EFX_REVERB_PRESET_##name},
// Holds more presets than there are keys. CASTLE_SHORTPASSAGE, for one, has no key, and the test
// of absent names expects castleShortPassage to be refused.
const StandardPreset standardPresets[] = {
    PRESET(GENERIC) PRESET(PADDEDCELL) PRESET(ROOM) PRESET(BATHROOM) PRESET(LIVINGROOM) PRESET(STONEROOM)
        PRESET(AUDITORIUM) PRESET(CONCERTHALL) PRESET(CAVE) PRESET(ARENA) PRESET(HANGAR) PRESET(CARPETEDHALLWAY) PRESET(
            HALLWAY) PRESET(STONECORRIDOR) PRESET(ALLEY) PRESET(FOREST) PRESET(CITY) PRESET(MOUNTAINS) PRESET(QUARRY)
            PRESET(PLAIN) PRESET(PARKINGLOT) PRESET(SEWERPIPE) PRESET(UNDERWATER) PRESET(DRUGGED) PRESET(DIZZY) PRESET(
                PSYCHOTIC) PRESET(CASTLE_SMALLROOM) PRESET(CASTLE_SHORTPASSAGE) PRESET(CASTLE_MEDIUMROOM)
                PRESET(CASTLE_LARGEROOM) PRESET(CASTLE_LONGPASSAGE) PRESET(CASTLE_HALL) PRESET(CASTLE_CUPBOARD) PRESET(
                    CASTLE_COURTYARD) PRESET(CASTLE_ALCOVE) PRESET(FACTORY_SMALLROOM) PRESET(FACTORY_SHORTPASSAGE)
                    PRESET(FACTORY_MEDIUMROOM) PRESET(FACTORY_LARGEROOM) PRESET(FACTORY_LONGPASSAGE) PRESET(
                        FACTORY_HALL) PRESET(FACTORY_CUPBOARD) PRESET(FACTORY_COURTYARD)
                        PRESET(FACTORY_ALCOVE) PRESET(ICEPALACE_SMALLROOM) PRESET(ICEPALACE_SHORTPASSAGE) PRESET(
                            ICEPALACE_MEDIUMROOM) PRESET(ICEPALACE_LARGEROOM) PRESET(ICEPALACE_LONGPASSAGE)
                            PRESET(ICEPALACE_HALL) PRESET(ICEPALACE_CUPBOARD) PRESET(ICEPALACE_COURTYARD) PRESET(
                                ICEPALACE_ALCOVE) PRESET(SPACESTATION_SMALLROOM)
                                PRESET(SPACESTATION_SHORTPASSAGE) PRESET(SPACESTATION_MEDIUMROOM) PRESET(
                                    SPACESTATION_LARGEROOM) PRESET(SPACESTATION_LONGPASSAGE) PRESET(SPACESTATION_HALL)
                                    PRESET(SPACESTATION_CUPBOARD) PRESET(SPACESTATION_ALCOVE) PRESET(
                                        WOODEN_SMALLROOM) PRESET(WOODEN_SHORTPASSAGE) PRESET(WOODEN_MEDIUMROOM)
                                        PRESET(WOODEN_LARGEROOM) PRESET(WOODEN_LONGPASSAGE) PRESET(WOODEN_HALL) PRESET(
                                            WOODEN_CUPBOARD) PRESET(WOODEN_COURTYARD)
                                            PRESET(WOODEN_ALCOVE) PRESET(SPORT_EMPTYSTADIUM)
                                                PRESET(SPORT_SQUASHCOURT) PRESET(SPORT_SMALLSWIMMINGPOOL) PRESET(
                                                    SPORT_LARGESWIMMINGPOOL) PRESET(SPORT_GYMNASIUM)
                                                    PRESET(SPORT_FULLSTADIUM) PRESET(SPORT_STADIUMTANNOY) PRESET(
                                                        PREFAB_WORKSHOP) PRESET(PREFAB_SCHOOLROOM)
                                                        PRESET(PREFAB_PRACTISEROOM) PRESET(PREFAB_OUTHOUSE) PRESET(
                                                            PREFAB_CARAVAN) PRESET(DOME_TOMB)
                                                            PRESET(PIPE_SMALL) PRESET(DOME_SAINTPAULS) PRESET(
                                                                PIPE_LONGTHIN) PRESET(PIPE_LARGE) PRESET(PIPE_RESONANT)
                                                                PRESET(OUTDOORS_BACKYARD) PRESET(
                                                                    OUTDOORS_ROLLINGPLAINS) PRESET(OUTDOORS_DEEPCANYON)
                                                                    PRESET(OUTDOORS_CREEK) PRESET(
                                                                        OUTDOORS_VALLEY) PRESET(MOOD_HEAVEN)
                                                                        PRESET(MOOD_HELL) PRESET(MOOD_MEMORY) PRESET(
                                                                            DRIVING_COMMENTATOR) PRESET(DRIVING_PITGARAGE)
                                                                            PRESET(DRIVING_INCAR_RACER) PRESET(
                                                                                DRIVING_INCAR_SPORTS)
                                                                                PRESET(DRIVING_INCAR_LUXURY) PRESET(
                                                                                    DRIVING_FULLGRANDSTAND)
                                                                                    PRESET(DRIVING_EMPTYGRANDSTAND) PRESET(
                                                                                        DRIVING_TUNNEL)
                                                                                        PRESET(CITY_STREETS) PRESET(
                                                                                            CITY_SUBWAY) PRESET(CITY_MUSEUM)
                                                                                            PRESET(CITY_LIBRARY) PRESET(
                                                                                                CITY_UNDERPASS)
                                                                                                PRESET(CITY_ABANDONED) PRESET(
                                                                                                    DUSTYROOM)
                                                                                                    PRESET(CHAPEL) PRESET(
                                                                                                        SMALLWATERROOM)};
#undef PRESET

// The names setPreset must accept, with their exact case. The size of this list is compared with
// SoundEffect::presetCount(), so a preset added to the engine's table has to be added here as
// well. A key that differs from the header's name by more than case and underscores also needs a
// rule in presetForKey.
const char* const presetKeys[] = {"generic",
                                  "paddedCell",
                                  "room",
                                  "bathroom",
                                  "livingRoom",
                                  "stoneRoom",
                                  "auditorium",
                                  "concertHall",
                                  "cave",
                                  "arena",
                                  "hangar",
                                  "carpetedHallway",
                                  "hallway",
                                  "stoneCorridor",
                                  "alley",
                                  "forest",
                                  "city",
                                  "mountains",
                                  "quarry",
                                  "plain",
                                  "parkingLot",
                                  "sewerPipe",
                                  "underWater",
                                  "drugged",
                                  "dizzy",
                                  "psychotic",
                                  "castleSmallRoom",
                                  "castleMediumRoom",
                                  "castleLargeRoom",
                                  "castleHall",
                                  "castleCupboard",
                                  "castleCourtyard",
                                  "castleAlcove",
                                  "factoryHall",
                                  "factoryShortPassage",
                                  "factoryLongPassage",
                                  "factorySmallRoom",
                                  "factoryMediumRoom",
                                  "factoryLargeRoom",
                                  "icePalaceAlcove",
                                  "icePalaceHall",
                                  "icePalaceLargeRoom",
                                  "icePalaceMediumRoom",
                                  "icePalaceSmallRoom",
                                  "spaceStationSmallRoom",
                                  "spaceStationMediumRoom",
                                  "spaceStationLargeRoom",
                                  "spaceStationHall",
                                  "spaceStationCupboard",
                                  "spaceStationAlcove",
                                  "woodenAlcove",
                                  "woodenHall",
                                  "woodenCupboard",
                                  "woodenSmallRoom",
                                  "woodenMediumRoom",
                                  "woodenLargeRoom",
                                  "sportsEmptyStadium",
                                  "sportsSquashCourt",
                                  "sportsSmallSwimmingPool",
                                  "sportsLargeSwimmingPool",
                                  "sportsGymnasium",
                                  "sportsFullStadium",
                                  "sportsStadiumTannoy",
                                  "prefabWorkshop",
                                  "prefabSchoolroom",
                                  "prefabOutHouse",
                                  "prefabCaravan",
                                  "prefabPractiseRoom",
                                  "domeTomb",
                                  "pipeSmall",
                                  "domedSaintPauls",
                                  "pipeLongThin",
                                  "pipeLarge",
                                  "pipeResonant",
                                  "outdoorsBackyard",
                                  "outdoorsRollingPlains",
                                  "outdoorsDeepCanyon",
                                  "outdoorsCreek",
                                  "outdoorsValley",
                                  "moodHeaven",
                                  "moodHell",
                                  "moodMemory",
                                  "drivingCommentator",
                                  "drivingPitGarage",
                                  "drivingFullGrandstand",
                                  "drivingEmptyGrandstand",
                                  "drivingTunnel",
                                  "cityStreets",
                                  "citySubway",
                                  "cityMuseum",
                                  "cityLibrary",
                                  "cityUnderpass",
                                  "dustyRoom",
                                  "chapel",
                                  "smallWaterRoom"};

// The standard preset a key names: its name without underscores equals the key, case ignored,
// with "sports" standing for SPORT_ and "domedSaintPauls" for DOME_SAINTPAULS.
const StandardPreset* presetForKey(std::string key)
{
    std::string wanted;
    // tolower is defined for EOF and values that fit an unsigned char, hence the cast before the
    // call.
    for (const char c : key)
        wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // rfind from position 0 can match at the start alone, which makes it a prefix test. Erasing
    // index 5 removes the plural s: "sportsgymnasium" becomes "sportgymnasium", the flattened form
    // of SPORT_GYMNASIUM.
    if (wanted.rfind("sports", 0) == 0)
        wanted.erase(5, 1);
    if (wanted == "domedsaintpauls")
        wanted = "domesaintpauls";
    // Header names are flattened the same way as the key, so CASTLE_SMALLROOM and castleSmallRoom
    // both end up as "castlesmallroom".
    for (const StandardPreset& preset : standardPresets) {
        std::string name;
        for (const char* c = preset.name; *c; ++c)
            if (*c != '_')
                name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
        if (name == wanted)
            return &preset;
    }
    // Null means that no header preset matches; the caller asserts on it before touching the
    // values.
    return nullptr;
}

// One call of alEffectf, alEffecti or alEffectfv seen through the table.
struct EffectCall
{
    // 'f' for one float, 'i' for one integer, 'v' for a float vector.
    char kind;
    ALenum parameter;
};

// The recorders are plain functions with the library's signatures and cannot carry a list of their
// own, so they and the tests share this one by reference. It grows until a test or SetUp clears
// it.
std::vector<EffectCall>& effectCalls()
{
    static std::vector<EffectCall> calls;
    return calls;
}

// Names that procAddress answers with null. The list is read at lookup time, so a change affects
// later lookups but not pointers that were already handed out.
std::vector<std::string>& missingProcs()
{
    static std::vector<std::string> names;
    return names;
}

// Asks the global ::alGetProcAddress and not the one in g_al, which would hand the recorder back
// and make it call itself without end. F has to be the pointer type that belongs to the named
// entry point, since the cast checks nothing.
template<typename F> F real(const char* name)
{
    return reinterpret_cast<F>(::alGetProcAddress(name));
}

// The note is taken before the call is passed on, so the list keeps the order of the calls, and
// the value still reaches the library where effectFloat can read it.
void recordEffectf(ALuint effect, ALenum parameter, ALfloat value)
{
    effectCalls().push_back({'f', parameter});
    real<LPALEFFECTF>("alEffectf")(effect, parameter, value);
}

// The effect type and the decay limit flag arrive here, so a preset without float setters still
// leaves 'i' entries.
void recordEffecti(ALuint effect, ALenum parameter, ALint value)
{
    effectCalls().push_back({'i', parameter});
    real<LPALEFFECTI>("alEffecti")(effect, parameter, value);
}

// A whole vector, such as a reverb pan, counts as one entry.
void recordEffectfv(ALuint effect, ALenum parameter, const ALfloat* values)
{
    effectCalls().push_back({'v', parameter});
    real<LPALEFFECTFV>("alEffectfv")(effect, parameter, values);
}

// Counts calls of the two delete functions, not deleted objects: one call that frees several names
// adds one.
int s_deletions = 0;
// The last attachment of an effect to a slot: slot, parameter, effect.
ALuint s_attachedSlot = 0;
// Signed because alAuxiliaryEffectSloti takes the effect's name as an ALint; comparisons with an
// effect id therefore need a cast.
ALint s_attachedEffect = 0;

// Other slot parameters pass through without a note, so they cannot overwrite the remembered
// attachment.
void recordSloti(ALuint slot, ALenum parameter, ALint value)
{
    if (parameter == AL_EFFECTSLOT_EFFECT) {
        s_attachedSlot = slot;
        s_attachedEffect = value;
    }
    real<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti")(slot, parameter, value);
}

void countDeleteEffects(ALsizei count, const ALuint* names)
{
    ++s_deletions;
    real<LPALDELETEEFFECTS>("alDeleteEffects")(count, names);
}

// Shares its counter with countDeleteEffects, so a count of zero rules out both kinds of deletion
// at once.
void countDeleteSlots(ALsizei count, const ALuint* names)
{
    ++s_deletions;
    real<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots")(count, names);
}

// Provokes a real library error: a negative count is invalid, so the library raises an error and
// generates no names. The count the caller asked for is ignored and therefore unnamed.
void failingGenSlots(ALsizei, ALuint* names)
{
    real<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots")(-1, names);
}

// The library's entry points, with recorders in front and the names in missingProcs() absent.
void* procAddress(const ALchar* name)
{
    const std::string wanted(name);
    // Checked ahead of the recorders, so a listed name is refused even if it has one, as alEffectf
    // does.
    if (std::find(missingProcs().begin(), missingProcs().end(), wanted) != missingProcs().end())
        return nullptr;
    // The caller casts the pointer back to the entry point's own type, so a recorder must match
    // that signature exactly.
    if (wanted == "alEffectf")
        return reinterpret_cast<void*>(&recordEffectf);
    if (wanted == "alEffecti")
        return reinterpret_cast<void*>(&recordEffecti);
    if (wanted == "alEffectfv")
        return reinterpret_cast<void*>(&recordEffectfv);
    if (wanted == "alAuxiliaryEffectSloti")
        return reinterpret_cast<void*>(&recordSloti);
    if (wanted == "alDeleteEffects")
        return reinterpret_cast<void*>(&countDeleteEffects);
    if (wanted == "alDeleteAuxiliaryEffectSlots")
        return reinterpret_cast<void*>(&countDeleteSlots);
    // Names without a recorder get the library's own function, so the effects and slots in these
    // tests are real objects.
    return ::alGetProcAddress(name);
}

class SoundEffectTest : public soundtest::SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        effectCalls().clear();
        missingProcs().clear();
        s_deletions = 0;
        // Has to be in place before a test creates its first effect, because the entry points are
        // looked up at creation.
        g_al.alGetProcAddress = &procAddress;
    }

    // Runs `body` and answers what it wrote to standard output.
    template<typename F> static std::string stdoutOf(F body)
    {
        // GoogleTest allows one capture of standard output at a time, so a body must not call
        // stdoutOf itself.
        testing::internal::CaptureStdout();
        body();
        return testing::internal::GetCapturedStdout();
    }

    // Reads from the library, which shows that a value was accepted and not merely sent. Scalar
    // reverb parameters are not negative, so the initial -1 cannot pass for a preset value if the
    // getter writes nothing.
    static float effectFloat(ALuint effect, ALenum parameter)
    {
        ALfloat value = -1;
        real<LPALGETEFFECTF>("alGetEffectf")(effect, parameter, &value);
        return value;
    }
};

} // namespace

TEST_F(SoundEffectTest, EveryKeyLoadsTheStandardPresetItNames)
{
    // The loop below walks this list alone, so comparing both sizes is what reveals a key that the
    // engine has and the list lacks.
    ASSERT_EQ(std::size(presetKeys), 95u);
    EXPECT_EQ(SoundEffect::presetCount(), 95u);
    ASSERT_TRUE(g_sounds.isEaxEnabled());
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    // An id of 0 stands for an object that was not created, and nothing could be read back from
    // it.
    ASSERT_NE(effect->getEffectId(), 0u);
    ASSERT_NE(effect->getSlotId(), 0u);
    const ALuint id = effect->getEffectId();
    // One effect takes the presets in turn. A parameter that setPreset skipped would keep the
    // previous preset's value and show up wherever the two presets differ.
    for (const char* key : presetKeys) {
        SCOPED_TRACE(key);
        const StandardPreset* preset = presetForKey(key);
        ASSERT_NE(preset, nullptr);
        const EFXEAXREVERBPROPERTIES& p = preset->values;
        EXPECT_EQ(stdoutOf([&] { effect->setPreset(key); }), "Using EAX Reverb!\n");
        // Both start at values the checks cannot accept, so a getter that writes nothing fails the
        // test.
        ALint type = 0, limit = -1;
        real<LPALGETEFFECTI>("alGetEffecti")(id, AL_EFFECT_TYPE, &type);
        real<LPALGETEFFECTI>("alGetEffecti")(id, AL_EAXREVERB_DECAY_HFLIMIT, &limit);
        EXPECT_EQ(type, AL_EFFECT_EAXREVERB);
        EXPECT_EQ(limit, p.iDecayHFLimit);
        // An effect slot takes a copy of the effect's parameters when it is attached, so changes
        // to the effect are not heard until it is attached again. Each preset load must therefore
        // repeat the attachment.
        EXPECT_EQ(s_attachedSlot, effect->getSlotId());
        EXPECT_EQ(s_attachedEffect, static_cast<ALint>(id));
        // Without this reset the next key's check would pass on the attachment left by this one.
        s_attachedSlot = 0;
        const std::pair<ALenum, float> scalars[] = {
            {AL_EAXREVERB_DENSITY, p.flDensity},
            {AL_EAXREVERB_DIFFUSION, p.flDiffusion},
            {AL_EAXREVERB_GAIN, p.flGain},
            {AL_EAXREVERB_GAINHF, p.flGainHF},
            {AL_EAXREVERB_GAINLF, p.flGainLF},
            {AL_EAXREVERB_DECAY_TIME, p.flDecayTime},
            {AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio},
            {AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio},
            {AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain},
            {AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay},
            {AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain},
            {AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay},
            {AL_EAXREVERB_ECHO_TIME, p.flEchoTime},
            {AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth},
            {AL_EAXREVERB_MODULATION_TIME, p.flModulationTime},
            {AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth},
            {AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF},
            {AL_EAXREVERB_HFREFERENCE, p.flHFReference},
            {AL_EAXREVERB_LFREFERENCE, p.flLFReference},
            {AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor},
        };
        // EXPECT_EQ on floats allows no tolerance: the library has to return the header's number
        // unchanged, neither clamped nor rounded.
        for (const auto& [parameter, value] : scalars)
            EXPECT_EQ(effectFloat(id, parameter), value) << "parameter " << parameter;
        // The pans are vectors of three floats and need the vector getter; std::equal compares the
        // three components.
        for (const auto& [parameter, values] :
             {std::pair<ALenum, const float*>{AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan},
              {AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan}}) {
            ALfloat read[3] = {-1, -1, -1};
            real<LPALGETEFFECTFV>("alGetEffectfv")(id, parameter, read);
            EXPECT_TRUE(std::equal(read, read + 3, values)) << "parameter " << parameter;
        }
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(SoundEffectTest, NamesOutsideTheTableAreLoggedAndPrintNothing)
{
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    // "Generic" differs from a valid key by its capital alone, which shows that lookup respects
    // case. The other names belong to presets that the header has and the engine's table leaves
    // out.
    const char* const absent[] = {"Generic",
                                  "castleShortPassage",
                                  "castleLongPassage",
                                  "factoryCupboard",
                                  "factoryCourtyard",
                                  "factoryAlcove",
                                  "icePalaceShortPassage",
                                  "icePalaceLongPassage",
                                  "icePalaceCupboard",
                                  "icePalaceCourtyard",
                                  "spaceStationShortPassage",
                                  "spaceStationLongPassage",
                                  "woodenShortPassage",
                                  "woodenLongPassage",
                                  "woodenCourtyard",
                                  "drivingInCarRacer",
                                  "drivingInCarSports",
                                  "drivingInCarLuxury",
                                  "cityAbandoned"};
    for (const char* name : absent) {
        SCOPED_TRACE(name);
        // Searches for the word rather than demanding empty output, so a log line on standard
        // output does not fail the test.
        EXPECT_EQ(stdoutOf([&] { effect->setPreset(name); }).find("Using"), std::string::npos);
        // The whole list is compared, so an additional line for the same name fails as well.
        EXPECT_EQ(errors(), std::vector<std::string>{std::string("Failed to find preset: ") + name});
    }
    // The list was last cleared in SetUp, so this also shows that creating the effect set no
    // parameter.
    EXPECT_TRUE(effectCalls().empty());
}

TEST_F(SoundEffectTest, WithoutTheEaxReverbOnlyTheStandardParametersAreSet)
{
    // Zero is the answer for a name the library does not know, so the effect sees a library
    // without EAX reverb while other names resolve as usual. The lambda captures nothing and so
    // fits the table's function pointer.
    g_al.alGetEnumValue = [](const ALchar* name) -> ALenum {
        return std::strcmp(name, "AL_EFFECT_EAXREVERB") == 0 ? 0 : ::alGetEnumValue(name);
    };
    EXPECT_FALSE(g_sounds.isEaxEnabled());
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    EXPECT_EQ(stdoutOf([&] {
                  effect->setPreset("cave");
                  effect->setPreset("generic");
              }),
              "Using Standard Reverb!\nUsing Standard Reverb!\n");
    std::vector<std::pair<char, ALenum>> calls;
    // Both presets make the same calls, so the second half belongs to "generic": of 28 entries,
    // reading starts at index 14.
    for (size_t i = effectCalls().size() / 2; i < effectCalls().size(); ++i)
        calls.emplace_back(effectCalls()[i].kind, effectCalls()[i].parameter);
    // The order is part of the check. The type comes first because setting it gives the effect
    // that type's parameters at their defaults, so values written earlier would be lost. Standard
    // reverb has no pans, echo or modulation, hence no 'v' entries.
    const std::vector<std::pair<char, ALenum>> expected = {
        {'i', AL_EFFECT_TYPE},
        {'f', AL_REVERB_DENSITY},
        {'f', AL_REVERB_DIFFUSION},
        {'f', AL_REVERB_GAIN},
        {'f', AL_REVERB_GAINHF},
        {'f', AL_REVERB_DECAY_TIME},
        {'f', AL_REVERB_DECAY_HFRATIO},
        {'f', AL_REVERB_REFLECTIONS_GAIN},
        {'f', AL_REVERB_REFLECTIONS_DELAY},
        {'f', AL_REVERB_LATE_REVERB_GAIN},
        {'f', AL_REVERB_LATE_REVERB_DELAY},
        {'f', AL_REVERB_AIR_ABSORPTION_GAINHF},
        {'f', AL_REVERB_ROOM_ROLLOFF_FACTOR},
        {'i', AL_REVERB_DECAY_HFLIMIT},
    };
    EXPECT_EQ(calls, expected);
    // The recorded calls show what was asked for; this read shows which type the library took.
    ALint type = 0;
    real<LPALGETEFFECTI>("alGetEffecti")(effect->getEffectId(), AL_EFFECT_TYPE, &type);
    EXPECT_EQ(type, AL_EFFECT_REVERB);
    // The second preset is the one in force.
    EXPECT_EQ(effectFloat(effect->getEffectId(), AL_REVERB_DECAY_TIME), 1.49f);
}

TEST_F(SoundEffectTest, CreationFailuresAreLoggedAndLeaveAnEffectWithoutObjects)
{
    struct Case
    {
        const char* label;
        // A plain function pointer, so the lambdas below cannot capture and work on g_al and
        // missingProcs() instead.
        void (*prepare)();
        std::vector<std::string> lines;
    };
    // The cases fail at successive stages of creation: finding the extension, looking up the entry
    // points, and generating the objects.
    const Case cases[] = {
        {"no extension",
         [] { g_al.alcIsExtensionPresent = [](ALCdevice*, const ALCchar*) -> ALCboolean { return ALC_FALSE; }; },
         {"unable to locate OpenAl EFX extension"}},
        {"no alGenEffects",
         [] { missingProcs() = {"alGenEffects"}; },
         {"Failed to Load Proc Address during SoundEffect ctor for preset : alGenEffects",
          "unable to load OpenAl EFX extension"}},
        {"generation fails",
         [] {
             // Replaces slot generation alone and leaves the rest to procAddress. alGenEffects
             // still works, yet the effect id must come out as 0 along with the slot id.
             g_al.alGetProcAddress = [](const ALchar* name) -> void* {
                 return std::strcmp(name, "alGenAuxiliaryEffectSlots") == 0 ? reinterpret_cast<void*>(&failingGenSlots)
                                                                            : procAddress(name);
             };
         },
         {"Failed to generate effects or slots"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Must run before the creation below, which is the step it makes fail.
        c.prepare();
        SoundEffectPtr effect = g_sounds.createSoundEffect();
        EXPECT_EQ(effect->getEffectId(), 0u);
        EXPECT_EQ(effect->getSlotId(), 0u);
        EXPECT_EQ(errors(), c.lines);
        // Cleared after creation, so a deletion made while cleaning up a failed creation is not
        // counted as one made at the effect's end.
        s_deletions = 0;
        // An effect without objects makes no library call at its end.
        effect.reset();
        EXPECT_EQ(s_deletions, 0);
        EXPECT_TRUE(errors().empty());
        // A fresh table drops whatever the case replaced. procAddress then has to be installed
        // again, because the default table does not contain it.
        g_al = OpenAlTable{};
        g_al.alGetProcAddress = &procAddress;
        missingProcs().clear();
    }
}

// The entry points are rewritten at every creation: an effect made while alEffectf is missing must
// not reach the alEffectf recorder that an earlier effect was handed, yet sets the rest of its preset.
TEST_F(SoundEffectTest, AMissingEntryPointIsNeverCalledEvenAfterAnEffectThatHadIt)
{
    // Created while nothing is missing, so this effect is handed the recorders, and it stays alive
    // while the second one is made.
    const SoundEffectPtr whole = g_sounds.createSoundEffect();
    stdoutOf([&] { whole->setPreset("room"); });
    const auto countOf = [](char kind) {
        return std::count_if(effectCalls().begin(), effectCalls().end(),
                             [kind](const EffectCall& call) { return call.kind == kind; });
    };
    // Guards the zero expected further down, which would prove nothing if float calls were not
    // recorded in the first place.
    ASSERT_GT(countOf('f'), 0) << "the recorder is in place";

    // Set between the two creations, so the lookups for the second effect are the ones that come
    // back null.
    missingProcs() = {"alEffectf", "alAuxiliaryEffectSloti"};
    const SoundEffectPtr partial = g_sounds.createSoundEffect();
    // Discards what the creation logged about the missing names; the wording is not checked here.
    errors();
    // Drops the calls made by the first effect, which would otherwise be counted as the second
    // one's.
    effectCalls().clear();
    s_attachedSlot = 0;
    // A position of 0 demands that the output begins with this line but lets other text follow it.
    EXPECT_EQ(stdoutOf([&] { partial->setPreset("room"); }).find("Using EAX Reverb!\n"), 0u);
    EXPECT_EQ(countOf('f'), 0);
    // The slot setter is missing too, so its recorder must not be reached and the zero set above
    // has to survive.
    EXPECT_EQ(s_attachedSlot, 0u);
    // Integer and vector setters are still present, and their calls must go on although the float
    // setter is skipped.
    EXPECT_GT(countOf('i'), 0);
    EXPECT_GT(countOf('v'), 0);
}

TEST_F(SoundEffectTest, SourcesSendToTheEffectSlotAndCombinedSourcesReachBothStreams)
{
    // The lambda below becomes a plain function pointer and cannot capture, but it may use a
    // static local. The list therefore outlives a run and is cleared by hand.
    static std::vector<std::pair<ALuint, ALint>> sends;
    sends.clear();
    // alSource3i also sets such things as a position, so the parameter is tested before a send is
    // noted. The call is passed on either way.
    g_al.alSource3i = [](ALuint source, ALenum parameter, ALint slot, ALint send, ALint filter) {
        if (parameter == AL_AUXILIARY_SEND_FILTER)
            sends.emplace_back(source, slot);
        ::alSource3i(source, parameter, slot, send, filter);
    };
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    auto combined = std::make_shared<CombinedSoundSource>();
    auto left = std::make_shared<StreamSoundSource>();
    auto right = std::make_shared<StreamSoundSource>();
    combined->addSource(left);
    combined->addSource(right);

    // Set on the combined source alone; the checks below expect it to reach both streams in the
    // order they were added, left and then right.
    combined->setEffect(effect);
    EXPECT_EQ(left->getEffectSlot(), effect->getSlotId());
    EXPECT_EQ(right->getEffectSlot(), effect->getSlotId());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The slot is cast because alSource3i takes it as a signed integer.
    EXPECT_EQ(sends, (std::vector<std::pair<ALuint, ALint>>{{left->getSourceId(), ALint(effect->getSlotId())},
                                                            {right->getSourceId(), ALint(effect->getSlotId())}}));
    EXPECT_TRUE(errors().empty());

    // No effect detaches as removeEffect does; a second detach does nothing.
    sends.clear();
    left->setEffect(nullptr);
    left->removeEffect();
    // AL_EFFECTSLOT_NULL is 0, so a slot of 0 means that the source sends nowhere.
    EXPECT_EQ(left->getEffectSlot(), 0u);
    EXPECT_EQ(sends, (std::vector<std::pair<ALuint, ALint>>{{left->getSourceId(), AL_EFFECTSLOT_NULL}}));

    // A source going away detaches first.
    sends.clear();
    // Copied while the source still exists, for the comparison after it is gone.
    const ALuint rightId = right->getSourceId();
    // The combined source goes first, so that a reference it holds cannot keep the right stream
    // alive past its own reset.
    combined.reset();
    right.reset();
    // The left stream is still held by its local pointer and was detached earlier, so the right
    // one accounts for the single send.
    EXPECT_EQ(sends, (std::vector<std::pair<ALuint, ALint>>{{rightId, AL_EFFECTSLOT_NULL}}));
}
