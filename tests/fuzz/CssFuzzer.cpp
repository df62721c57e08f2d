// Parses any text as a style sheet and checks the shape of the result: rules numbered by their
// place, one pseudo-class list per filter selector, filter selectors trimmed and never empty, only
// event pseudo-classes collected, property names folded and values trimmed. The selector-list helpers
// run on the raw text as well, since the parser only hands them text before a "{".

#include "engine/html/CssParser.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool isCssSpace(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

bool isTrimmed(const std::string& text)
{
    return text.empty() || (!isCssSpace(text.front()) && !isCssSpace(text.back()));
}

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "%s: '%s'\n", what, detail.c_str());
    std::abort();
}

void checkSelector(const std::string& selector)
{
    const std::string filter = css::detail::strip_pseudos_for_filter(selector);
    if (filter.empty() || !isTrimmed(filter))
        fail("filter selector empty or untrimmed", filter);
    std::vector<css::PseudoInfo> pseudos;
    css::detail::collect_pseudos(selector, pseudos, false);
    for (const css::PseudoInfo& pseudo : pseudos) {
        const auto& names = css::detail::kEventPseudos;
        if (std::find(names.begin(), names.end(), pseudo.name) == names.end())
            fail("collected a pseudo-class that names no state", pseudo.name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    for (const std::string& part : css::detail::split_selector_list(input)) {
        if (part.empty() || !isTrimmed(part))
            fail("selector list part empty or untrimmed", part);
    }
    checkSelector(input);

    const css::StyleSheet sheet = css::parse(input);
    for (size_t i = 0; i < sheet.rules.size(); ++i) {
        const css::Rule& rule = sheet.rules[i];
        if (rule.order != static_cast<int32_t>(i))
            fail("rule order is not its index", std::to_string(rule.order));
        if (rule.selectors.empty() || rule.selectors.size() != rule.pseudos.size())
            fail("selectors and pseudo-class lists differ", std::to_string(rule.selectors.size()));
        for (const std::string& selector : rule.selectors) {
            if (selector.empty() || !isTrimmed(selector))
                fail("rule selector empty or untrimmed", selector);
        }
        for (const css::Declaration& declaration : rule.declarations) {
            if (std::any_of(declaration.property.begin(), declaration.property.end(),
                            [](char c) { return c >= 'A' && c <= 'Z'; }))
                fail("property name not folded", declaration.property);
            if (!isTrimmed(declaration.value))
                fail("declaration value untrimmed", declaration.value);
        }
    }
    return 0;
}
