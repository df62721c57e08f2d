#include "engine/app/TextMatch.h"

#include "engine/core/Logger.h"

#include <regex>

namespace textmatch {

std::vector<std::vector<std::string>> regexMatch(std::string subject, const std::string& pattern)
{
    std::vector<std::vector<std::string>> entries;
    if (subject.empty() || pattern.empty())
        return entries;
    if (subject.size() > MaxSubjectSize) {
        g_logger.warning(fmt::runtime(SubjectTooLong), subject.size(), MaxSubjectSize);
        return entries;
    }
    try {
        const std::regex expression(pattern, std::regex::ECMAScript);
        std::smatch match;
        while (entries.size() < 10000 && std::regex_search(subject, match, expression)) {
            std::vector<std::string> entry;
            for (size_t i = 0; i < match.size(); ++i)
                entry.push_back(match[i].matched ? match[i].str() : std::string());
            entries.push_back(std::move(entry));
            subject = match.suffix().str();
        }
    } catch (const std::exception&) {
        // A bad pattern or a failed search keeps what was collected.
    }
    return entries;
}

} // namespace textmatch
