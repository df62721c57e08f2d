#pragma once

#include "engine/core/LuaObject.h"
#include "engine/sound/declarations.h"

#include <cstdint>
#include <string>

struct ALCdevice_struct;

// A reverb for sources to send their sound to: one EFX effect object and one auxiliary effect
// slot of the audio library, loaded with one of the named reverb presets. Made by
// SoundManager::createSoundEffect, held by scripts, used on the thread that runs scripts inside
// the manager's context. When EFX is not usable it has no objects (both names 0).
class SoundEffect : public LuaObject
{
public:
    explicit SoundEffect(ALCdevice_struct* device) : m_device(device) {}
    ~SoundEffect() override;

    // Resolves the EFX entry points and makes the effect and its slot; each failure is logged
    // and leaves the effect without objects.
    void init();

    // Loads the preset `name` into the effect and attaches the effect to the slot.
    void setPreset(const std::string& name);

    uint32_t getSlotId() const { return m_effectSlot; }
    uint32_t getEffectId() const { return m_effect; }

    // The number of named presets.
    static std::size_t presetCount();

private:
    ALCdevice_struct* m_device = nullptr;
    uint32_t m_effectSlot = 0;
    uint32_t m_effect = 0;
};

// The library's entry point of that name, or null after an error line naming it.
void* LoadProcAddress(const char* name);
