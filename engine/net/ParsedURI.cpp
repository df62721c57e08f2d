/*
 * Splits a URL with one regular expression and fills in a scheme and port where they are left out.
 * The default port and the TLS choice rest on the same scheme test, so they agree.
 */
#include "engine/net/ParsedURI.h"

#include <regex>

namespace {

// Only text is folded, and only its ASCII letters; lowerCase must already be in lower case.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lowerCase[i])
            return false;
    }
    return true;
}

bool isSecureScheme(std::string_view scheme)
{
    return equalsIgnoringCase(scheme, "https") || equalsIgnoringCase(scheme, "wss");
}

} // namespace

ParsedURI parseURI(std::string_view url)
{
    // A function-local static is built once, also when several threads arrive first at once.
    static const std::regex pattern("(([httpsw]{2,5})://)?([^/ :]+)(:(\\d+))?(/(.+)?)",
                                    std::regex::ECMAScript | std::regex::icase);
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_match(url.begin(), url.end(), match, pattern))
        return {};

    ParsedURI uri;
    uri.scheme = match[2].matched ? match[2].str() : "http";
    uri.host = match[3].str();
    if (match[5].matched)
        uri.port = match[5].str();
    else
        uri.port = isSecureScheme(uri.scheme) ? "443" : "80";
    uri.target = match[6].str();
    return uri;
}

bool usesTls(const ParsedURI& uri)
{
    return uri.port == "443" || isSecureScheme(uri.scheme);
}
