#pragma once

#include "game/assets/SpriteManager.h"
#include "game/assets/ThingType.h"

#include <atomic>
#include <cstdint>
#include <future>

// Holds the sprite stream slot of the first sprite read until letGo, so that others find it busy
// and a texture job stays under way. Going, it lets go (when the test did not get there) and waits
// for the texture jobs before it takes its hook away: a job of another type may still call it.
class SlotHolder
{
public:
    SlotHolder()
    {
        g_sprites.setSlotHeldHook([this](uint32_t) {
            if (m_held.fetch_add(1) == 0) {
                m_holding.set_value();
                m_released.wait();
            }
        });
    }
    ~SlotHolder()
    {
        letGo();
        ThingType::waitForTextureJobs();
        g_sprites.setSlotHeldHook(nullptr);
    }
    void waitHeld() { m_holding.get_future().wait(); }
    void letGo()
    {
        if (!m_let.exchange(true))
            m_release.set_value();
    }

private:
    std::promise<void> m_holding, m_release;
    std::shared_future<void> m_released = m_release.get_future().share();
    std::atomic<int> m_held{0};
    std::atomic<bool> m_let{false};
};
