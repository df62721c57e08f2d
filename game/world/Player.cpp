/*
 * Stores the vocation before calling the script field, so a handler reading it back sees the new
 * value.
 */
#include "game/world/Player.h"

#include "engine/script/LuaEvents.h"

void Player::setVocation(uint8_t vocation)
{
    if (vocation == m_playerVocation)
        return;
    const uint8_t oldVocation = m_playerVocation;
    m_playerVocation = vocation;
    callLuaField("onVocationChange", vocation, oldVocation);
}
