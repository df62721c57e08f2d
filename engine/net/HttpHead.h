#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Readers of an HTTP answer's head block (status line and header lines up to CR LF CR LF). They
// look at bytes from the network, so every input is valid: a missing or malformed part only means
// "not found". Pure functions; any thread.
namespace httphead {

// A head block (delimiter included) longer than this is refused.
constexpr size_t MaxSize = 65536;

// One past the first CR LF CR LF of `buffer`, or npos. Bytes before `searchedUpTo` were searched
// before: the scan starts three bytes ahead of it so that a delimiter split between reads is found.
size_t findEnd(std::string_view buffer, size_t searchedUpTo = 0);

// The body length: the number after the first "Content-Length: " anywhere in the head (spelled
// exactly so, so also the end of a longer name), read as unsigned 64-bit the way strtoull reads it:
// leading white space, an optional sign (minus negates modulo 2^64), digits up to the first other
// character, 0 without digits, the largest value beyond the range. Nothing when the text is absent.
std::optional<uint64_t> contentLength(std::string_view head);

// Whether the head holds "Transfer-Encoding: chunked".
bool isChunked(std::string_view head);

// The three-digit code of a status line "HTTP/<version> <code>..."; 0 when there is none.
int32_t statusCode(std::string_view head);

} // namespace httphead
