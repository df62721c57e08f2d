/*
 * Keeps the current session pointer, never null because install() replaces null with startValues.
 */
#include "game/assets/SessionSeam.h"

namespace {

SessionSeam startValues;
SessionSeam* installed = &startValues;

} // namespace

SessionSeam& SessionSeam::current()
{
    return *installed;
}

void SessionSeam::install(SessionSeam* session)
{
    installed = session ? session : &startValues;
}
