#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace textmatch {

// The longest subject regexMatch takes. The standard matcher recurses once or more per byte of
// the subject, so a long one would exhaust the stack of the thread that runs scripts. Measured
// with the costliest ordinary pattern, "(a|b)*c", on a subject of alternating "a" and "b" ended by
// "c": about 690 bytes of stack per byte of subject in debug and release builds (1,130 with
// AddressSanitizer), read off a painted stack (TextMatchTest checks it in every build). The script
// threads are the main thread, whose stack is the process's stack limit (8 MiB by default), and
// the worker pool's threads, which get the same limit, or 2 MiB where the limit is unlimited; 2,048
// bytes need about 1.4 MiB, which leaves the smallest of these stacks room for the frames below.
constexpr size_t MaxSubjectSize = 2048;
constexpr std::string_view SubjectTooLong =
    "regexMatch: a subject of {} bytes is longer than the {} bytes a match may take, nothing is matched";

// Every match of an ECMAScript pattern, each searched in the remainder after the one before: the
// whole match first, then each group (empty where a group took no part). An empty subject or
// pattern gives no entries; a bad pattern or a failed search keeps what was collected; a subject
// over MaxSubjectSize logs a warning and gives none. At most 10000 entries.
std::vector<std::vector<std::string>> regexMatch(std::string subject, const std::string& pattern);

} // namespace textmatch
