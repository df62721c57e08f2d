#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace textmatch {

// The matcher keeps its backtracking state on the heap, not on the calling thread's stack, so a
// subject of any length is taken. A search stops at these limits instead: the number of matcher
// steps, the depth of nested backtracking points and the heap they take (in KiB). A pattern that
// backtracks without end on its subject reaches the first and ends with SearchStopped.
constexpr uint32_t MatchLimit = 10'000'000;
constexpr uint32_t DepthLimit = 1'000'000;
constexpr uint32_t HeapLimitKiB = 64 * 1024;
constexpr size_t MaxEntries = 10000;
constexpr std::string_view SearchStopped = "regexMatch: the search stopped: {}; {} matches kept";

// Every match of an ECMAScript-style pattern, each searched in the remainder after the one before:
// the whole match first, then each group (empty where a group took no part). An empty subject or
// pattern gives no entries, and so does a bad pattern; a search that reaches a limit logs
// SearchStopped and keeps what was collected. At most MaxEntries entries. Any thread.
std::vector<std::vector<std::string>> regexMatch(const std::string& subject, const std::string& pattern);

} // namespace textmatch
