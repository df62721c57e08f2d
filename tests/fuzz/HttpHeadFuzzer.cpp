// Feeds any bytes to the readers of an HTTP answer's head. The first byte picks how the rest is cut
// into reads; the head is then searched read by read as a session does, within the 64 KiB cap.
// Checks: the delimiter found step by step is the one a whole search finds; the body length agrees
// with strtoull on the same text; a status code has three digits; nothing reads past the input.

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
    return 0;
}
