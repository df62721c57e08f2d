#pragma once

#include "engine/core/Point.h"
#include "game/assets/declarations.h"

// What a thing type's drawing hands its light to: the light map of the view being lit, which the
// map folder builds. Called by the thread that fills the LIGHT pool; the sink is owned elsewhere.
class LightSink
{
public:
    // One light at a point in view pixels; `brightness` is the opacity in effect on the calling
    // thread's current pool.
    virtual void addLightSource(const Point& point, const Light& light, float brightness) = 0;

protected:
    ~LightSink() = default;
};
