/*
 * Routes callers through one file-wide pointer that is never null, since a do-nothing default
 * object backs it.
 */
#include "game/world/LocalPlayerActions.h"

namespace {

LocalPlayerActions none;
LocalPlayerActions* installed = &none;

} // namespace

LocalPlayerActions& LocalPlayerActions::current()
{
    return *installed;
}

void LocalPlayerActions::install(LocalPlayerActions* actions)
{
    installed = actions ? actions : &none;
}
