#include "engine/ui/ColorMarkup.h"

namespace colormarkup {

namespace {

// The fragment whose body (between "{" and "}") is `body`, or nothing. The text part takes as
// much as it can: the last comma that leaves a non-empty text before it and a non-empty colour
// after it wins. The spaces after the comma go to the colour's separator except the one the
// colour needs when nothing else follows.
std::optional<Fragment> matchBody(std::string_view body)
{
    for (size_t comma = body.rfind(','); comma != std::string_view::npos && comma >= 1;
         comma = body.rfind(',', comma - 1)) {
        const size_t afterComma = comma + 1;
        if (afterComma < body.size()) {
            size_t colorStart = afterComma;
            while (colorStart < body.size() && body[colorStart] == ' ')
                ++colorStart;
            if (colorStart == body.size())
                colorStart = body.size() - 1;
            Fragment fragment;
            fragment.text = body.substr(0, comma);
            fragment.color = body.substr(colorStart);
            return fragment;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Fragment> findFragment(std::string_view text)
{
    size_t open = text.find('{');
    while (open != std::string_view::npos) {
        const size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        if (std::optional<Fragment> fragment = matchBody(text.substr(open + 1, close - open - 1))) {
            fragment->begin = open;
            fragment->end = close + 1;
            return fragment;
        }
        // A later "{" before the same "}" has a shorter body holding no comma the failed one lacked,
        // so it fails too: the search goes on after the "}".
        open = text.find('{', close + 1);
    }
    return std::nullopt;
}

} // namespace colormarkup
