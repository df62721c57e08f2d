/*
 * Works out one new capacity in steps: a doubling, a possible jump to the announced length, then
 * two caps, neither of which can push the outcome below the needed bytes.
 */
#include "engine/net/HttpBodyRoom.h"

#include <algorithm>

namespace httpbodyroom {

std::optional<std::size_t> grownCapacity(std::size_t capacity, std::size_t needed, std::optional<uint64_t> announced,
                                         const Limits& limits)
{
    if (limits.maxRoom != 0 && needed > limits.maxRoom)
        return std::nullopt;
    std::size_t grown = std::max(capacity * 2, needed);
    if (announced && *announced <= limits.maxBody) {
        const std::size_t whole = static_cast<std::size_t>(*announced) + ReadRoom;
        // With 1,000,000 bytes announced, whole is 1,065,536 and its sixteenth 66,596, so needing
        // 131,072 jumps to whole.
        if (whole >= needed && (grown >= whole || needed >= whole / TrustedShare))
            grown = whole;
    }
    grown = std::min(grown, std::max(needed, limits.maxBody + ReadRoom));
    if (limits.maxRoom != 0)
        grown = std::min(grown, limits.maxRoom);
    return grown;
}

} // namespace httpbodyroom
