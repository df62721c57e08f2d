// Runs any text as a selector list over a small fixed document and checks the query against a plain
// search: every node below the query root that some selector of the list matches, found by trying each
// node in turn, must be exactly the set the index-seeded query returns, without duplicates and never
// the root. The document has unique ids, so the id index names every element with its id.

#include "engine/html/HtmlNode.h"
#include "engine/html/HtmlParser.h"
#include "engine/html/Selector.h"
#include "engine/html/SelectorQuery.h"

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kDocument = R"(<div id="top" class="box a" lang="en-GB"><p class="a">one<b>two</b></p><!--c-->)"
                              R"(<p class="a b" title="x y">three</p><ul id="list"><li class="x">1</li>)"
                              R"(<li aria-disabled="1">2</li><li checked>3</li><li><p class="b">4</p></li></ul>)"
                              R"(<section><!--only--></section><span>{{expr}}</span><input disabled>)"
                              R"(<div data-x="a-b"><div><i></i></div><div class="a"></div></div></div><p>five</p>)";

const HtmlNodePtr& document()
{
    static const HtmlNodePtr parsed = parseHtml(kDocument);
    return parsed;
}

std::vector<HtmlNode*> subtree(HtmlNode* root)
{
    std::vector<HtmlNode*> nodes;
    std::vector<HtmlNode*> stack{root};
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        nodes.push_back(node);
        for (const HtmlNodePtr& child : node->children)
            stack.push_back(child.get());
    }
    return nodes;
}

[[noreturn]] void fail(const char* what, const std::string& input)
{
    std::fprintf(stderr, "%s for '%s'\n", what, input.c_str());
    std::abort();
}

void checkQuery(HtmlNode* root, const std::string& input)
{
    const std::vector<HtmlNodePtr> found = querySelectorAll(root->shared_from_this(), input);
    if (g_qs_scope != nullptr)
        fail("scope left set", input);
    absl::flat_hash_set<const HtmlNode*> result;
    for (const HtmlNodePtr& node : found) {
        if (node.get() == root)
            fail("query returned its root", input);
        if (!isDescendantOf(node.get(), root))
            fail("query returned a node outside its root", input);
        if (!result.insert(node.get()).second)
            fail("query returned a node twice", input);
    }

    absl::flat_hash_set<const HtmlNode*> expected;
    g_qs_scope = root;
    for (const std::string& piece : Selector::splitSelectorList(input)) {
        const std::shared_ptr<const Selector> selector = getOrParseSelector(piece);
        for (HtmlNode* node : subtree(root)) {
            if (node != root && matchFrom(node, *selector, 0))
                expected.insert(node);
        }
    }
    g_qs_scope = nullptr;
    if (expected != result)
        fail("seeded query and plain search disagree", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    const Selector parsed = Selector::parse(input);
    for (const SelectorStep& step : parsed.steps) {
        for (const std::string& name : step.simple.classes) {
            if (name.empty())
                fail("empty class name", input);
        }
    }

    const HtmlNodePtr& root = document();
    checkQuery(root.get(), input);
    checkQuery(root->children.front().get(), input);
    if (const HtmlNodePtr list = root->querySelector("#list"))
        checkQuery(list.get(), input);
    else
        fail("fixture lost its list", input);
    return 0;
}
