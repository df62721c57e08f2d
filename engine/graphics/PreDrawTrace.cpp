/*
 * Keeps one process-wide listener in a function-local static, created on first use and reached by
 * both setter and getter.
 */
#include "engine/graphics/PreDrawTrace.h"

#include <utility>

namespace {

PreDrawTrace::Listener& installed()
{
    static PreDrawTrace::Listener listener;
    return listener;
}

} // namespace

void PreDrawTrace::setListener(Listener listener)
{
    installed() = std::move(listener);
}

const PreDrawTrace::Listener& PreDrawTrace::listener()
{
    return installed();
}
