/*
 * Makes an EFX effect object and its auxiliary slot, and fills them from a table of named reverb
 * presets. init looks up the library's entry points into s_efx, which all SoundEffect objects
 * share, and then generates the two objects. setPreset needs that done first: it writes the preset
 * through those pointers and then attaches the effect to the slot, which is what sources send to.
 * The destructor frees both objects through the same pointers. A name of 0 means that the object
 * was not made.
 */
#include "engine/sound/SoundEffect.h"

#include "engine/core/Logger.h"
#include "engine/sound/OpenAlTable.h"
#include "engine/sound/SoundMessages.h"

#include <AL/efx-presets.h>
#include <AL/efx.h>

#include <iostream>
#include <string_view>
#include <unordered_map>

namespace {

// The entry points the effects call, rewritten at every creation; a null one is never called.
struct EfxEntryPoints
{
    // init gives up without the two generators, so they are tested once there. The other pointers
    // are tested where they are called, and a missing one turns its call into nothing.
    LPALGENEFFECTS genEffects = nullptr;
    LPALDELETEEFFECTS deleteEffects = nullptr;
    LPALEFFECTI effecti = nullptr;
    LPALEFFECTF effectf = nullptr;
    LPALEFFECTFV effectfv = nullptr;
    LPALGENAUXILIARYEFFECTSLOTS genAuxiliaryEffectSlots = nullptr;
    LPALDELETEAUXILIARYEFFECTSLOTS deleteAuxiliaryEffectSlots = nullptr;
    LPALAUXILIARYEFFECTSLOTI auxiliaryEffectSloti = nullptr;
};

// Shared by all effects and written without a lock, so init has to run on the same thread as the
// calls that read it.
EfxEntryPoints s_efx;

// The keys are the names setPreset accepts, matched exactly and with case. They do not always
// follow the macro: "domedSaintPauls" stands for EFX_REVERB_PRESET_DOME_SAINTPAULS, and the
// "sports" keys for SPORT macros. Renaming a key breaks callers that use the old name, as
// setPreset then logs it as missing. Each macro expands to a braced initialiser of the struct, so
// a new row needs just a key and a macro. Of two rows with the same key, one would be dropped
// without an error.
const std::unordered_map<std::string, EFXEAXREVERBPROPERTIES> EffectPresets = {
    {"generic", EFX_REVERB_PRESET_GENERIC},
    {"paddedCell", EFX_REVERB_PRESET_PADDEDCELL},
    {"room", EFX_REVERB_PRESET_ROOM},
    {"bathroom", EFX_REVERB_PRESET_BATHROOM},
    {"livingRoom", EFX_REVERB_PRESET_LIVINGROOM},
    {"stoneRoom", EFX_REVERB_PRESET_STONEROOM},
    {"auditorium", EFX_REVERB_PRESET_AUDITORIUM},
    {"concertHall", EFX_REVERB_PRESET_CONCERTHALL},
    {"cave", EFX_REVERB_PRESET_CAVE},
    {"arena", EFX_REVERB_PRESET_ARENA},
    {"hangar", EFX_REVERB_PRESET_HANGAR},
    {"carpetedHallway", EFX_REVERB_PRESET_CARPETEDHALLWAY},
    {"hallway", EFX_REVERB_PRESET_HALLWAY},
    {"stoneCorridor", EFX_REVERB_PRESET_STONECORRIDOR},
    {"alley", EFX_REVERB_PRESET_ALLEY},
    {"forest", EFX_REVERB_PRESET_FOREST},
    {"city", EFX_REVERB_PRESET_CITY},
    {"mountains", EFX_REVERB_PRESET_MOUNTAINS},
    {"quarry", EFX_REVERB_PRESET_QUARRY},
    {"plain", EFX_REVERB_PRESET_PLAIN},
    {"parkingLot", EFX_REVERB_PRESET_PARKINGLOT},
    {"sewerPipe", EFX_REVERB_PRESET_SEWERPIPE},
    {"underWater", EFX_REVERB_PRESET_UNDERWATER},
    {"drugged", EFX_REVERB_PRESET_DRUGGED},
    {"dizzy", EFX_REVERB_PRESET_DIZZY},
    {"psychotic", EFX_REVERB_PRESET_PSYCHOTIC},
    {"castleSmallRoom", EFX_REVERB_PRESET_CASTLE_SMALLROOM},
    {"castleMediumRoom", EFX_REVERB_PRESET_CASTLE_MEDIUMROOM},
    {"castleLargeRoom", EFX_REVERB_PRESET_CASTLE_LARGEROOM},
    {"castleHall", EFX_REVERB_PRESET_CASTLE_HALL},
    {"castleCupboard", EFX_REVERB_PRESET_CASTLE_CUPBOARD},
    {"castleCourtyard", EFX_REVERB_PRESET_CASTLE_COURTYARD},
    {"castleAlcove", EFX_REVERB_PRESET_CASTLE_ALCOVE},
    {"factoryHall", EFX_REVERB_PRESET_FACTORY_HALL},
    {"factoryShortPassage", EFX_REVERB_PRESET_FACTORY_SHORTPASSAGE},
    {"factoryLongPassage", EFX_REVERB_PRESET_FACTORY_LONGPASSAGE},
    {"factorySmallRoom", EFX_REVERB_PRESET_FACTORY_SMALLROOM},
    {"factoryMediumRoom", EFX_REVERB_PRESET_FACTORY_MEDIUMROOM},
    {"factoryLargeRoom", EFX_REVERB_PRESET_FACTORY_LARGEROOM},
    {"icePalaceAlcove", EFX_REVERB_PRESET_ICEPALACE_ALCOVE},
    {"icePalaceHall", EFX_REVERB_PRESET_ICEPALACE_HALL},
    {"icePalaceLargeRoom", EFX_REVERB_PRESET_ICEPALACE_LARGEROOM},
    {"icePalaceMediumRoom", EFX_REVERB_PRESET_ICEPALACE_MEDIUMROOM},
    {"icePalaceSmallRoom", EFX_REVERB_PRESET_ICEPALACE_SMALLROOM},
    {"spaceStationSmallRoom", EFX_REVERB_PRESET_SPACESTATION_SMALLROOM},
    {"spaceStationMediumRoom", EFX_REVERB_PRESET_SPACESTATION_MEDIUMROOM},
    {"spaceStationLargeRoom", EFX_REVERB_PRESET_SPACESTATION_LARGEROOM},
    {"spaceStationHall", EFX_REVERB_PRESET_SPACESTATION_HALL},
    {"spaceStationCupboard", EFX_REVERB_PRESET_SPACESTATION_CUPBOARD},
    {"spaceStationAlcove", EFX_REVERB_PRESET_SPACESTATION_ALCOVE},
    {"woodenAlcove", EFX_REVERB_PRESET_WOODEN_ALCOVE},
    {"woodenHall", EFX_REVERB_PRESET_WOODEN_HALL},
    {"woodenCupboard", EFX_REVERB_PRESET_WOODEN_CUPBOARD},
    {"woodenSmallRoom", EFX_REVERB_PRESET_WOODEN_SMALLROOM},
    {"woodenMediumRoom", EFX_REVERB_PRESET_WOODEN_MEDIUMROOM},
    {"woodenLargeRoom", EFX_REVERB_PRESET_WOODEN_LARGEROOM},
    {"sportsEmptyStadium", EFX_REVERB_PRESET_SPORT_EMPTYSTADIUM},
    {"sportsSquashCourt", EFX_REVERB_PRESET_SPORT_SQUASHCOURT},
    {"sportsSmallSwimmingPool", EFX_REVERB_PRESET_SPORT_SMALLSWIMMINGPOOL},
    {"sportsLargeSwimmingPool", EFX_REVERB_PRESET_SPORT_LARGESWIMMINGPOOL},
    {"sportsGymnasium", EFX_REVERB_PRESET_SPORT_GYMNASIUM},
    {"sportsFullStadium", EFX_REVERB_PRESET_SPORT_FULLSTADIUM},
    {"sportsStadiumTannoy", EFX_REVERB_PRESET_SPORT_STADIUMTANNOY},
    {"prefabWorkshop", EFX_REVERB_PRESET_PREFAB_WORKSHOP},
    {"prefabSchoolroom", EFX_REVERB_PRESET_PREFAB_SCHOOLROOM},
    {"prefabOutHouse", EFX_REVERB_PRESET_PREFAB_OUTHOUSE},
    {"prefabCaravan", EFX_REVERB_PRESET_PREFAB_CARAVAN},
    {"prefabPractiseRoom", EFX_REVERB_PRESET_PREFAB_PRACTISEROOM},
    {"domeTomb", EFX_REVERB_PRESET_DOME_TOMB},
    {"pipeSmall", EFX_REVERB_PRESET_PIPE_SMALL},
    {"domedSaintPauls", EFX_REVERB_PRESET_DOME_SAINTPAULS},
    {"pipeLongThin", EFX_REVERB_PRESET_PIPE_LONGTHIN},
    {"pipeLarge", EFX_REVERB_PRESET_PIPE_LARGE},
    {"pipeResonant", EFX_REVERB_PRESET_PIPE_RESONANT},
    {"outdoorsBackyard", EFX_REVERB_PRESET_OUTDOORS_BACKYARD},
    {"outdoorsRollingPlains", EFX_REVERB_PRESET_OUTDOORS_ROLLINGPLAINS},
    {"outdoorsDeepCanyon", EFX_REVERB_PRESET_OUTDOORS_DEEPCANYON},
    {"outdoorsCreek", EFX_REVERB_PRESET_OUTDOORS_CREEK},
    {"outdoorsValley", EFX_REVERB_PRESET_OUTDOORS_VALLEY},
    {"moodHeaven", EFX_REVERB_PRESET_MOOD_HEAVEN},
    {"moodHell", EFX_REVERB_PRESET_MOOD_HELL},
    {"moodMemory", EFX_REVERB_PRESET_MOOD_MEMORY},
    {"drivingCommentator", EFX_REVERB_PRESET_DRIVING_COMMENTATOR},
    {"drivingPitGarage", EFX_REVERB_PRESET_DRIVING_PITGARAGE},
    {"drivingFullGrandstand", EFX_REVERB_PRESET_DRIVING_FULLGRANDSTAND},
    {"drivingEmptyGrandstand", EFX_REVERB_PRESET_DRIVING_EMPTYGRANDSTAND},
    {"drivingTunnel", EFX_REVERB_PRESET_DRIVING_TUNNEL},
    {"cityStreets", EFX_REVERB_PRESET_CITY_STREETS},
    {"citySubway", EFX_REVERB_PRESET_CITY_SUBWAY},
    {"cityMuseum", EFX_REVERB_PRESET_CITY_MUSEUM},
    {"cityLibrary", EFX_REVERB_PRESET_CITY_LIBRARY},
    {"cityUnderpass", EFX_REVERB_PRESET_CITY_UNDERPASS},
    {"dustyRoom", EFX_REVERB_PRESET_DUSTYROOM},
    {"chapel", EFX_REVERB_PRESET_CHAPEL},
    {"smallWaterRoom", EFX_REVERB_PRESET_SMALLWATERROOM},
};

// Without the entry point the parameter simply keeps the value it had.
void effectf(ALuint effect, ALenum parameter, float value)
{
    if (s_efx.effectf)
        s_efx.effectf(effect, parameter, value);
}

// Used for the two pan vectors, which are three floats each; the library reads as many values as
// the parameter calls for, so the array must be long enough.
void effectfv(ALuint effect, ALenum parameter, const float* values)
{
    if (s_efx.effectfv)
        s_efx.effectfv(effect, parameter, values);
}

// Carries the effect type as well as the decay limit flag, so both reverb setters go through it
// for their first step.
void effecti(ALuint effect, ALenum parameter, int value)
{
    if (s_efx.effecti)
        s_efx.effecti(effect, parameter, value);
}

// Copies all 23 parameters of the preset. The effect only stores them; they become audible when
// setPreset attaches it to the slot.
void setEaxReverb(ALuint effect, const EFXEAXREVERBPROPERTIES& preset)
{
    // The type has to come first: setting it resets the effect's parameters to that type's
    // defaults, and the AL_EAXREVERB parameters are valid only for an effect of this type.
    effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    effectf(effect, AL_EAXREVERB_DENSITY, preset.flDensity);
    effectf(effect, AL_EAXREVERB_DIFFUSION, preset.flDiffusion);
    effectf(effect, AL_EAXREVERB_GAIN, preset.flGain);
    effectf(effect, AL_EAXREVERB_GAINHF, preset.flGainHF);
    effectf(effect, AL_EAXREVERB_GAINLF, preset.flGainLF);
    effectf(effect, AL_EAXREVERB_DECAY_TIME, preset.flDecayTime);
    effectf(effect, AL_EAXREVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
    effectf(effect, AL_EAXREVERB_DECAY_LFRATIO, preset.flDecayLFRatio);
    effectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
    effectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
    effectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, preset.flReflectionsPan);
    effectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
    effectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
    effectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, preset.flLateReverbPan);
    effectf(effect, AL_EAXREVERB_ECHO_TIME, preset.flEchoTime);
    effectf(effect, AL_EAXREVERB_ECHO_DEPTH, preset.flEchoDepth);
    effectf(effect, AL_EAXREVERB_MODULATION_TIME, preset.flModulationTime);
    effectf(effect, AL_EAXREVERB_MODULATION_DEPTH, preset.flModulationDepth);
    effectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
    effectf(effect, AL_EAXREVERB_HFREFERENCE, preset.flHFReference);
    effectf(effect, AL_EAXREVERB_LFREFERENCE, preset.flLFReference);
    effectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
    effecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
}

// The fallback for a library without EAX reverb. Standard reverb knows 13 of the 23 parameters, so
// the low-frequency gain and decay ratio, both pans, echo, modulation and the two reference
// frequencies are left out, and a preset that leans on them sounds plainer.
void setStandardReverb(ALuint effect, const EFXEAXREVERBPROPERTIES& preset)
{
    // First for the same reason as in setEaxReverb: a later change of type would wipe the values
    // written below.
    effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    effectf(effect, AL_REVERB_DENSITY, preset.flDensity);
    effectf(effect, AL_REVERB_DIFFUSION, preset.flDiffusion);
    effectf(effect, AL_REVERB_GAIN, preset.flGain);
    effectf(effect, AL_REVERB_GAINHF, preset.flGainHF);
    effectf(effect, AL_REVERB_DECAY_TIME, preset.flDecayTime);
    effectf(effect, AL_REVERB_DECAY_HFRATIO, preset.flDecayHFRatio);
    effectf(effect, AL_REVERB_REFLECTIONS_GAIN, preset.flReflectionsGain);
    effectf(effect, AL_REVERB_REFLECTIONS_DELAY, preset.flReflectionsDelay);
    effectf(effect, AL_REVERB_LATE_REVERB_GAIN, preset.flLateReverbGain);
    effectf(effect, AL_REVERB_LATE_REVERB_DELAY, preset.flLateReverbDelay);
    effectf(effect, AL_REVERB_AIR_ABSORPTION_GAINHF, preset.flAirAbsorptionGainHF);
    effectf(effect, AL_REVERB_ROOM_ROLLOFF_FACTOR, preset.flRoomRolloffFactor);
    effecti(effect, AL_REVERB_DECAY_HFLIMIT, preset.iDecayHFLimit);
}

// Just a cast: nothing checks that T fits the name, so the two must be kept in step by hand. A
// null address stays null.
template<typename T> T load(const char* name)
{
    return reinterpret_cast<T>(LoadProcAddress(name));
}

} // namespace

// The error line does not stop the caller, who gets the null back and has to test it before
// calling through it.
void* LoadProcAddress(const char* name)
{
    void* address = g_al.alGetProcAddress(name);
    if (!address)
        g_logger.error(fmt::runtime(soundmessages::loadProcAddress), name);
    return address;
}

std::size_t SoundEffect::presetCount()
{
    return EffectPresets.size();
}

// Looks up 22 names before asking whether EFX is present, so a library that has none of them logs
// 22 lines and then efxMissing. The members are set only at the very end, once both objects exist,
// so an early return leaves them 0. Call it once per object: a second run would overwrite the
// names without freeing what they stood for.
void SoundEffect::init()
{
    s_efx.genEffects = load<LPALGENEFFECTS>("alGenEffects");
    s_efx.deleteEffects = load<LPALDELETEEFFECTS>("alDeleteEffects");
    // The address is dropped here and in the other bare calls below; the lookup serves only to log
    // a name the library lacks.
    LoadProcAddress("alIsEffect");
    s_efx.effecti = load<LPALEFFECTI>("alEffecti");
    LoadProcAddress("alEffectiv");
    s_efx.effectf = load<LPALEFFECTF>("alEffectf");
    s_efx.effectfv = load<LPALEFFECTFV>("alEffectfv");
    for (const char* name : {"alGetEffecti", "alGetEffectiv", "alGetEffectf", "alGetEffectfv"})
        LoadProcAddress(name);
    s_efx.genAuxiliaryEffectSlots = load<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots");
    s_efx.deleteAuxiliaryEffectSlots = load<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots");
    LoadProcAddress("alIsAuxiliaryEffectSlot");
    s_efx.auxiliaryEffectSloti = load<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti");
    for (const char* name :
         {"alAuxiliaryEffectSlotiv", "alAuxiliaryEffectSlotf", "alAuxiliaryEffectSlotfv", "alGetAuxiliaryEffectSloti",
          "alGetAuxiliaryEffectSlotiv", "alGetAuxiliaryEffectSlotf", "alGetAuxiliaryEffectSlotfv"})
        LoadProcAddress(name);

    // EFX is an extension of the device, so the device is asked; resolved pointers alone do not
    // prove that it supports effects.
    if (!g_al.alcIsExtensionPresent(m_device, "ALC_EXT_EFX")) {
        g_logger.error(soundmessages::efxMissing);
        return;
    }
    // These two are called below without a further test. The other pointers may be null here, as
    // their callers check them.
    if (!s_efx.genEffects || !s_efx.genAuxiliaryEffectSlots) {
        g_logger.error(soundmessages::efxNotLoaded);
        return;
    }
    // An error left by an earlier call must not be taken for the generation's.
    g_al.alGetError();
    // The library never hands out 0 as the name of an object, so a value still 0 after the calls
    // tells the cleanup that there is nothing to delete.
    ALuint effect = 0;
    ALuint slot = 0;
    s_efx.genEffects(1, &effect);
    s_efx.genAuxiliaryEffectSlots(1, &slot);
    // One check covers both calls, because the library keeps the first error until it is read. If
    // the effect came out as 5 and the slot failed and stayed 0, only effect 5 is deleted.
    if (g_al.alGetError() != AL_NO_ERROR) {
        g_logger.error(soundmessages::efxGenerate);
        // What was made before the failure is released; the effect keeps neither.
        if (effect != 0 && s_efx.deleteEffects)
            s_efx.deleteEffects(1, &effect);
        if (slot != 0 && s_efx.deleteAuxiliaryEffectSlots)
            s_efx.deleteAuxiliaryEffectSlots(1, &slot);
        // Drops any error the deletions raised, so that the next caller to read it does not take
        // it for its own.
        g_al.alGetError();
        return;
    }
    m_effect = effect;
    m_effectSlot = slot;
}

// The effect may go before the slot, since the slot holds its own copy of the parameters. An
// object whose init failed has both names 0 and frees nothing.
SoundEffect::~SoundEffect()
{
    if (m_effect != 0 && s_efx.deleteEffects) {
        s_efx.deleteEffects(1, &m_effect);
        // Reading the error also clears it, so the check after the slot's deletion reports that
        // deletion alone.
        if (const ALenum error = g_al.alGetError(); error != AL_NO_ERROR)
            g_logger.error(fmt::runtime(soundmessages::deleteEffect), alErrorText(error));
    }
    // The library refuses to delete a slot that a source still sends to, and such a refusal is
    // logged here.
    if (m_effectSlot != 0 && s_efx.deleteAuxiliaryEffectSlots) {
        s_efx.deleteAuxiliaryEffectSlots(1, &m_effectSlot);
        if (const ALenum error = g_al.alGetError(); error != AL_NO_ERROR)
            g_logger.error(fmt::runtime(soundmessages::deleteSlot), alErrorText(error));
    }
}

// An unknown name returns before the effect is touched, so the preset loaded earlier stays in
// force.
void SoundEffect::setPreset(const std::string& name)
{
    const auto found = EffectPresets.find(name);
    if (found == EffectPresets.end()) {
        g_logger.error(fmt::runtime(soundmessages::presetMissing), name);
        return;
    }
    // alGetEnumValue gives 0 for a name the library does not know, which selects the standard
    // reverb.
    if (g_al.alGetEnumValue("AL_EFFECT_EAXREVERB") != 0) {
        std::cout << "Using EAX Reverb!\n" << std::flush;
        setEaxReverb(m_effect, found->second);
    } else {
        std::cout << "Using Standard Reverb!\n" << std::flush;
        setStandardReverb(m_effect, found->second);
    }
    // This must come last: attaching copies the effect's current parameters into the slot, and
    // later changes to the effect do not reach the slot until it is attached again.
    if (s_efx.auxiliaryEffectSloti)
        s_efx.auxiliaryEffectSloti(m_effectSlot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(m_effect));
}
