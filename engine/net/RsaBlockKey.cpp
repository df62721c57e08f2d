/*
 * Holds one key pointer without owning it, null until setKey() is called.
 */
#include "engine/net/RsaBlockKey.h"

namespace rsablock {

namespace {
const RsaBlockKey* s_key = nullptr;
} // namespace

void setKey(const RsaBlockKey* key)
{
    s_key = key;
}

const RsaBlockKey* key()
{
    return s_key;
}

} // namespace rsablock
