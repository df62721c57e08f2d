#pragma once

#include <string>
#include <vector>

namespace textmatch {

// Every match of an ECMAScript pattern, each searched in the remainder after the one before: the
// whole match first, then each group (empty where a group took no part). An empty subject or
// pattern gives no entries; a bad pattern or a failed search keeps what was collected. At most
// 10000 entries.
std::vector<std::vector<std::string>> regexMatch(std::string subject, const std::string& pattern);

} // namespace textmatch
