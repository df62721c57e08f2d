// Feeds any bytes to the readers of an HTTP answer's head. The first byte picks how the rest is cut
// into reads; the head is then searched read by read as a session does, within the 64 KiB cap.
// Checks: the delimiter found step by step is the one a whole search finds; the body length agrees
// with strtoull on the same text; a status code has three digits; nothing reads past the input.
// Then the body buffer's growth is played for a body of reads sized by the input's bytes, with the
// announced length the head gave and limits the input picks: the room always holds what is needed,
// stays within the trusted share of it (plus one read), never passes the announced length it may trust,
// the cap or the room limit, and the limit alone refuses.

#include "engine/net/HttpBodyRoom.h"
#include "engine/net/HttpHead.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The reference: the C library's own reading of the number after the name.
std::optional<uint64_t> referenceLength(const std::string& head)
{
    const size_t at = head.find("Content-Length: ");
    if (at == std::string::npos)
        return std::nullopt;
    errno = 0;
    return std::strtoull(head.c_str() + at + 16, nullptr, 10);
}

void playGrowth(std::string_view bytes, std::optional<uint64_t> announced)
{
    using httpbodyroom::ReadRoom;
    if (bytes.size() < 2)
        return;
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    // Caps and limits from one read up to a few hundred MiB, so that every branch is reached.
    const httpbodyroom::Limits limits{static_cast<size_t>(byte(0)) << 20,
                                      byte(1) % 4 == 0 ? 0 : (static_cast<size_t>(byte(1)) << 19) + ReadRoom};
    size_t capacity = 0;
    size_t used = 0;
    for (size_t i = 2; i < bytes.size(); ++i) {
        const size_t needed = used + ReadRoom;
        if (capacity < needed) {
            const std::optional<size_t> grown = httpbodyroom::grownCapacity(capacity, needed, announced, limits);
            if (!grown) {
                if (limits.maxRoom == 0 || needed <= limits.maxRoom)
                    fail("growth refused within the room limit");
                return;
            }
            if (*grown < needed)
                fail("grown room does not hold what is needed");
            if (limits.maxRoom != 0 && *grown > limits.maxRoom)
                fail("grown room past the room limit");
            if (*grown > std::max(2 * capacity, httpbodyroom::TrustedShare * needed + ReadRoom))
                fail("room grew on the announced length alone");
            if (*grown > std::max(needed, limits.maxBody + ReadRoom))
                fail("room grew past the body cap");
            if (announced && *announced <= limits.maxBody && *announced + ReadRoom >= needed &&
                *grown > *announced + ReadRoom)
                fail("room grew past the announced length");
            capacity = *grown;
        }
        // A read brings up to a whole read's room.
        used += std::min<size_t>(ReadRoom, 1 + static_cast<size_t>(byte(i)) * 257);
        if (used > limits.maxBody)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t readSize = 1 + data[0] % 64;
    const std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);

    size_t used = 0;
    size_t headSize = std::string::npos;
    while (used < stream.size() && headSize == std::string::npos) {
        const size_t searchedUpTo = used;
        used = std::min(stream.size(), used + readSize);
        const std::string_view received(stream.data(), std::min(used, httphead::MaxSize));
        headSize = httphead::findEnd(received, searchedUpTo);
        if (used >= httphead::MaxSize)
            break;
    }
    const size_t whole = httphead::findEnd(std::string_view(stream).substr(0, std::min(used, httphead::MaxSize)));
    if (headSize != whole)
        fail("the delimiter found read by read differs from the whole search");
    if (headSize != std::string::npos &&
        (headSize > httphead::MaxSize || stream.compare(headSize - 4, 4, "\r\n\r\n") != 0))
        fail("the head does not end with its delimiter inside the cap");

    const std::string head = headSize == std::string::npos ? stream : stream.substr(0, headSize);
    if (httphead::contentLength(head) != referenceLength(head))
        fail("the body length differs from strtoull");
    const int32_t status = httphead::statusCode(head);
    if (status != 0 && (status < 0 || status > 999 || !head.starts_with("HTTP/")))
        fail("a status code outside three digits");
    httphead::isChunked(head);
    playGrowth(headSize == std::string::npos ? std::string_view() : std::string_view(stream).substr(headSize),
               httphead::contentLength(head));
    return 0;
}
