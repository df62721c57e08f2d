/*
 * Times selector queries over a parsed HTML document against hand-written tree walks with matching
 * conditions, and a CSS parse against a plain scan for braces. Queries and walks share one tree
 * that is parsed on first use. Most run as separate benchmarks whose match counts can be compared,
 * while three pairs run side by side in one loop and report a ratio. Document and style sheet are
 * fetched before the timed loops, so building them is not measured.
 */
#include "bench/HtmlBenchDocument.h"
#include "engine/html/CssParser.h"
#include "engine/html/HtmlNode.h"
#include "engine/html/HtmlParser.h"
#include "engine/html/Selector.h"
#include "engine/html/SelectorQuery.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

// Keep this a multiple of 50: the generator opens a media block at rules 0, 50, 100 and so on and
// closes it at 49, 99, 149. With 2000 rules the last one, 1999, closes the last block.
constexpr int kRules = 2000;

// The static handle keeps the tree alive for the whole process, which lets walk work with raw node
// pointers.
const HtmlNodePtr& document()
{
    static const HtmlNodePtr parsed = parseHtml(htmlBenchDocumentText());
    return parsed;
}

// The floor: one pre-order walk over the whole tree testing the condition by hand.
template<typename Test> std::vector<HtmlNodePtr> walk(const HtmlNodePtr& root, Test&& test)
{
    std::vector<HtmlNodePtr> found;
    // Raw pointers are enough because root owns the tree during the walk, and they avoid reference
    // counting. Root must not be null; it is expanded but never tested itself.
    std::vector<HtmlNode*> stack{root.get()};
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        // Counts element children only and starts from 1 after the increment, as :nth-child does.
        // For the children text, li, text, li the two li elements get positions 1 and 2.
        int32_t position = 0;
        for (const HtmlNodePtr& child : node->children) {
            if (child->type != HtmlNode::Type::Element)
                continue;
            ++position;
            if (test(*child, position))
                found.push_back(child);
            // The last child pushed is expanded first, and a node's children are all tested before
            // any grandchild. Results therefore do not come in document order; the callers here
            // use only the size and the data pointer.
            stack.push_back(child.get());
        }
    }
    return found;
}

// The result vector is destroyed inside the loop, so releasing the handles is part of the measured
// time. The match count kept is that of the last iteration.
void runQuery(benchmark::State& state, const char* selector)
{
    const HtmlNodePtr& root = document();
    size_t matches = 0;
    for (auto _ : state) {
        const std::vector<HtmlNodePtr> found = querySelectorAll(root, selector);
        matches = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["queries/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["cache"] = static_cast<double>(selectorCacheSize());
}

// Taking the test as a template parameter lets the compiler inline a lambda into the walk, so the
// floor need not pay for an indirect call.
template<typename Test> void runWalk(benchmark::State& state, Test test)
{
    const HtmlNodePtr& root = document();
    size_t matches = 0;
    for (auto _ : state) {
        const std::vector<HtmlNodePtr> found = walk(root, test);
        matches = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.counters["queries/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Compares whole class names, so k3 does not match an element whose class is k30.
bool hasClass(const HtmlNode& node, std::string_view name)
{
    return std::find(node.classList.begin(), node.classList.end(), name) != node.classList.end();
}

void QueryId(benchmark::State& state)
{
    runQuery(state, "#row-12345");
}
void WalkId(benchmark::State& state)
{
    // The walk does not stop at the first hit; it goes through the whole tree and collects any
    // element with this id.
    runWalk(state, [](const HtmlNode& node, int32_t) { return node.getAttr("id") == "row-12345"; });
}
void QueryClass(benchmark::State& state)
{
    runQuery(state, ".k3");
}
void WalkClass(benchmark::State& state)
{
    runWalk(state, [](const HtmlNode& node, int32_t) { return hasClass(node, "k3"); });
}
void QueryTag(benchmark::State& state)
{
    runQuery(state, "span");
}
void WalkTag(benchmark::State& state)
{
    runWalk(state, [](const HtmlNode& node, int32_t) { return node.tag == "span"; });
}
void QueryAttribute(benchmark::State& state)
{
    runQuery(state, "[href*='7?']");
}
void WalkAttribute(benchmark::State& state)
{
    // The *= operator is a substring test, hence find: a value containing 17? matches, while one
    // where another character stands between 7 and ? does not.
    runWalk(state, [](const HtmlNode& node, int32_t) { return node.getAttr("href").find("7?") != std::string::npos; });
}
// Each span's parent div fails "body > div", so the search goes on to the next ancestor.
void QueryChain(benchmark::State& state)
{
    runQuery(state, "body > div span");
}
// Climbs from the span's parent until some ancestor is a div directly under body. For body > div >
// div > span the inner div fails because its parent is a div, then the outer one succeeds.
bool chainTest(const HtmlNode& node, int32_t)
{
    if (node.tag != "span")
        return false;
    // Parent links are weak, so lock gives an empty handle above the top node and the loop ends
    // there. The same can happen to above, which is why it is checked before its tag is read.
    for (HtmlNodePtr up = node.parent.lock(); up; up = up->parent.lock()) {
        const HtmlNodePtr above = up->parent.lock();
        if (up->tag == "div" && above && above->tag == "body")
            return true;
    }
    return false;
}
void WalkChain(benchmark::State& state)
{
    runWalk(state, chainTest);
}
void QueryNthChild(benchmark::State& state)
{
    runQuery(state, ":nth-child(2n+1)");
}
void WalkNthChild(benchmark::State& state)
{
    // 2n+1 with n counting from 0 selects positions 1, 3, 5, which are those with remainder 1.
    runWalk(state, [](const HtmlNode&, int32_t position) { return position % 2 == 1; });
}

// A query beside its hand-written walk in one run, one of each per iteration; the ratio is printed
// beside its goal of 1.5.
template<typename Test> void runBeside(benchmark::State& state, const char* selector, Test test)
{
    const HtmlNodePtr& root = document();
    double querySeconds = 0;
    double walkSeconds = 0;
    for (auto _ : state) {
        // The framework's own time covers both halves together, so each half is timed here with a
        // steady clock.
        auto start = std::chrono::steady_clock::now();
        {
            // The inner braces end the life of found before the clock is read, so freeing the
            // result counts towards the query. The walk below is treated alike.
            const std::vector<HtmlNodePtr> found = querySelectorAll(root, selector);
            benchmark::DoNotOptimize(found.data());
        }
        querySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        {
            const std::vector<HtmlNodePtr> found = walk(root, test);
            benchmark::DoNotOptimize(found.data());
        }
        walkSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Queries totalling 3 seconds against walks totalling 2 give 1.5. The goal is only reported
    // beside it; exceeding it fails nothing.
    state.counters["ratio"] = querySeconds / walkSeconds;
    state.counters["goal"] = 1.5;
}

void TagBesideWalk(benchmark::State& state)
{
    runBeside(state, "span", [](const HtmlNode& node, int32_t) { return node.tag == "span"; });
}
void ChainBesideWalk(benchmark::State& state)
{
    runBeside(state, "body > div span", chainTest);
}
void NthChildBesideWalk(benchmark::State& state)
{
    runBeside(state, ":nth-child(2n+1)", [](const HtmlNode&, int32_t position) { return position % 2 == 1; });
}
BENCHMARK(TagBesideWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChainBesideWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(NthChildBesideWalk)->Unit(benchmark::kMicrosecond);

BENCHMARK(QueryId)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkId)->Unit(benchmark::kMicrosecond);
BENCHMARK(QueryClass)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkClass)->Unit(benchmark::kMicrosecond);
BENCHMARK(QueryTag)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkTag)->Unit(benchmark::kMicrosecond);
BENCHMARK(QueryAttribute)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkAttribute)->Unit(benchmark::kMicrosecond);
BENCHMARK(QueryChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(QueryNthChild)->Unit(benchmark::kMicrosecond);
BENCHMARK(WalkNthChild)->Unit(benchmark::kMicrosecond);

// 2,000 rules: selector lists with classes, ids, combinators and pseudo-classes, declarations with
// importance, custom names and borders, an at-rule block every 50 rules and a comment every 10.
const std::string& styleSheetText()
{
    static const std::string text = [] {
        std::string out;
        for (int i = 0; i < kRules; ++i) {
            const std::string n = std::to_string(i);
            if (i % 50 == 0)
                out += "@media (max-width: " + n + "px) {\n";
            if (i % 10 == 0)
                out += "/* section " + n + " */\n";
            // Makes a list of three selectors. Of its four commas only two separate selectors; the
            // others sit inside :not() and inside a quoted attribute value, so splitting at every
            // comma would give wrong parts.
            out += ".row-" + n + " > span.label:hover, #item-" + n +
                   " a:not(.x, :focus), li:nth-child(2n+1) [title='a, b'] {\n";
            out += "  color: #ffffff;\n  border: 1px solid rgb(0, 0, 0);\n  margin: 0 auto !important;\n";
            out += "  --gap: " + n + "px;\n  background-image: url(/images/ui/" + n + ".png);\n}\n";
            if (i % 50 == 49)
                out += "}\n";
        }
        return out;
    }();
    return text;
}

void CssParse(benchmark::State& state)
{
    const std::string& text = styleSheetText();
    for (auto _ : state) {
        // The sheet is destroyed at the end of the iteration, so its release is timed along with
        // the parse.
        css::StyleSheet sheet = css::parse(text);
        benchmark::DoNotOptimize(sheet.rules.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // Parses once more after the loop just to obtain the rule count, outside the timing.
    state.counters["rules"] = static_cast<double>(css::parse(text).rules.size());
}
BENCHMARK(CssParse)->Unit(benchmark::kMillisecond);

// The floor: one pass that only counts braces.
void CssBraceCount(benchmark::State& state)
{
    const std::string& text = styleSheetText();
    for (auto _ : state) {
        // The generated text is balanced, so depth ends at 0, and blocks reaches 2040: 2000 rules
        // plus 40 media blocks.
        int64_t depth = 0;
        int64_t blocks = 0;
        for (const char c : text) {
            if (c == '{') {
                ++depth;
                ++blocks;
            } else if (c == '}') {
                --depth;
            }
        }
        // Without a use of both totals the compiler could drop the scan altogether.
        benchmark::DoNotOptimize(depth);
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(CssBraceCount)->Unit(benchmark::kMillisecond);

} // namespace
