/*
 * Runs one regular expression over a text with PCRE2 and collects successive matches as rows of
 * strings. regexMatch compiles the pattern once, then reuses that code, one match-data block and
 * one match context while a start offset moves past the end of the last match. PCRE2 reports
 * offsets relative to the remainder, so start is added back when text is cut from the full
 * subject. A search error is logged and ends the loop with the rows gathered so far.
 */
#include "engine/app/TextMatch.h"

#include "engine/core/Logger.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace textmatch {

namespace {

// Deleters for unique_ptr: PCRE2 objects go back through the library's own free functions, so the
// early returns in regexMatch release what was already created.
struct CodeRelease
{
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct CompileContextRelease
{
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};
struct MatchContextRelease
{
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataRelease
{
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The ECMAScript readings where the two grammars differ: "$" only at the very end, "\u" escapes
// and "\x" of two digits, "[^]" for any byte, a reference to a group that took no part matching
// empty text, and "." stopping at both line ends.
constexpr uint32_t CompileOptions = PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS |
                                    PCRE2_MATCH_UNSET_BACKREF;

std::string errorText(int code)
{
    PCRE2_UCHAR buffer[256];
    // Negative for a code PCRE2 does not know or a buffer too small; the number itself is then
    // reported.
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

} // namespace

std::vector<std::vector<std::string>> regexMatch(const std::string& subject, const std::string& pattern)
{
    std::vector<std::vector<std::string>> entries;
    if (subject.empty() || pattern.empty())
        return entries;

    const std::unique_ptr<pcre2_compile_context, CompileContextRelease> compileContext(
        pcre2_compile_context_create(nullptr));
    const std::unique_ptr<pcre2_match_context, MatchContextRelease> matchContext(pcre2_match_context_create(nullptr));
    if (!compileContext || !matchContext)
        return entries;
    // Must come before pcre2_compile, which builds the newline rule into the code; the limits
    // below are read at match time.
    pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_ANYCRLF);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    const std::unique_ptr<pcre2_code, CodeRelease> code(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                                                      pattern.size(), CompileOptions, &error,
                                                                      &errorOffset, compileContext.get()));
    if (!code)
        return entries;
    pcre2_set_match_limit(matchContext.get(), MatchLimit);
    pcre2_set_depth_limit(matchContext.get(), DepthLimit);
    pcre2_set_heap_limit(matchContext.get(), HeapLimitKiB);
    const std::unique_ptr<pcre2_match_data, MatchDataRelease> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr));
    if (!data)
        return entries;

    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    size_t start = 0;
    while (entries.size() < MaxEntries) {
        // The remainder is searched as a subject of its own: "^" matches at its start again.
        const int result =
            pcre2_match(code.get(), bytes + start, subject.size() - start, 0, 0, data.get(), matchContext.get());
        if (result == PCRE2_ERROR_NOMATCH)
            break;
        if (result < 0) {
            g_logger.warning(fmt::runtime(SearchStopped), errorText(result), entries.size());
            break;
        }
        const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(data.get());
        // Counts the whole match plus the groups in the pattern, not those that matched, so the
        // rows have equal length.
        const uint32_t groups = pcre2_get_ovector_count(data.get());
        std::vector<std::string> entry;
        entry.reserve(groups);
        for (uint32_t i = 0; i < groups; ++i) {
            const PCRE2_SIZE begin = offsets[2 * i], end = offsets[2 * i + 1];
            // end can precede begin when \K stands inside a lookahead; the subtraction below would
            // then wrap.
            if (begin == PCRE2_UNSET || end < begin)
                entry.emplace_back();
            else
                entry.emplace_back(subject, start + begin, end - begin);
        }
        entries.push_back(std::move(entry));
        // On "a1b2" the pattern "[a-z](\d)" first gives offsets 0 and 2, so start becomes 2 and
        // the next row is "b2", "2".
        start += offsets[1];
    }
    return entries;
}

} // namespace textmatch
