#include "engine/core/ClientVersion.h"

#include <utility>

namespace clientversion {

namespace {
Source s_source;
} // namespace

void setSource(Source source)
{
    s_source = std::move(source);
}

uint16_t current()
{
    return s_source ? s_source() : 0;
}

} // namespace clientversion
