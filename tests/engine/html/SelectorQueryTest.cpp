#include "engine/html/SelectorQuery.h"

#include "engine/html/HtmlNode.h"
#include "engine/html/HtmlParser.h"
#include "engine/html/Selector.h"
#include "tests/engine/html/ScalingCheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Every element carries a "k" attribute naming it in the dumps; text nodes are dumped quoted.
// Duplicate ids (p2 and s1), a repeated class (s1), text and comment children, and the subtree R, whose
// children are A (with A1 and A2) and then B, for the order of the stack walk.
const char* const kFixture =
    R"(<div k="top" id="top" class="box">)"
    R"(<p k="p1" class="a">one</p>)"
    R"(<!--note-->)"
    R"(<p k="p2" class="a b" id="dup">two<b k="b1">bold</b></p>)"
    R"(<span k="s1" id="dup" class="a a" title="hello world" lang="en-GB">three</span>)"
    R"(<ul k="ul" id="list">)"
    R"(<li k="li1" class="x" lang="en">1</li>)"
    R"(<li k="li2" aria-disabled="1">2</li>)"
    R"(<li k="li3" checked>3</li>)"
    R"(<li k="li4" class="b  a"><p k="p3">nested</p></li>)"
    R"(</ul>)"
    R"(<section k="e1"><!--only a comment--></section>)"
    R"(<section k="e2"> </section>)"
    R"(<div k="R" x><div k="A" x><div k="A1" x></div><div k="A2" x></div></div><div k="B" x></div></div>)"
    R"(</div>)"
    R"(<p k="p4" id="outer" lang="english" class="c">outside</p>)";

std::string name(const HtmlNode& node)
{
    if (node.type == HtmlNode::Type::Text)
        return "\"" + node.text + "\"";
    return node.getAttr("k");
}

std::string dump(const std::vector<HtmlNodePtr>& nodes)
{
    std::string out;
    for (const HtmlNodePtr& node : nodes)
        out += (out.empty() ? "" : " ") + name(*node);
    return out;
}

class SelectorQuery : public testing::Test
{
protected:
    void SetUp() override
    {
        document = parseHtml(kFixture);
        // The parser keeps no blank-only text, so the single-space child is added by hand.
        HtmlNodePtr e2 = find("e2");
        if (e2->children.empty()) {
            auto space = std::make_shared<HtmlNode>();
            space->type = HtmlNode::Type::Text;
            space->text = " ";
            e2->attachChild(space, 0);
        }
    }

    // The element whose "k" is `key`, or the document itself for "".
    HtmlNodePtr find(const std::string& key) const
    {
        if (key.empty())
            return document;
        std::vector<HtmlNodePtr> stack{document};
        while (!stack.empty()) {
            HtmlNodePtr node = stack.back();
            stack.pop_back();
            if (node->type == HtmlNode::Type::Element && node->getAttr("k") == key)
                return node;
            stack.insert(stack.end(), node->children.begin(), node->children.end());
        }
        ADD_FAILURE() << "no node " << key;
        return nullptr;
    }

    std::string query(const std::string& root, const std::string& selector) const
    {
        return dump(querySelectorAll(find(root), selector));
    }

    HtmlNodePtr document;
};

TEST_F(SelectorQuery, FindsNodesInCandidateOrder)
{
    struct Case
    {
        std::string root, selector, expected;
    };
    const std::vector<Case> cases = {
        // Index seeds keep the index order; the stack walk visits children from the last to the first.
        {"", "p", "p1 p2 p3 p4"},
        {"", "div p", "p1 p2 p3"},
        {"", "p, .a", "p1 p2 p3 p4 s1 li4"},
        {"", "#dup", "s1"},
        {"", "#top > p", "p1 p2"},
        {"", ".a.b", "p2 li4"},
        {"", "p.b", "p2"},
        {"", "[class~=a]", "li4 s1 p2 p1"},
        {"", "[lang|=en]", "li1 s1"},
        {"", "p + p", "p2"},
        {"", "li + li + li", "li3 li4"},
        {"", "span ~ section", "e1 e2"},
        {"", ".box > * p", "p3"},
        {"", "div > div div", "A A1 A2 B"},
        {"", ":root > p", "p4"},
        {"", ":root", ""},
        {"", ":has(> li)", "top ul"},
        {"", ":has(div, b)", "top p2"},
        {"", "p :nodes", "\"outside\" \"nested\" b1 \"bold\" \"two\" \"one\""},
        {"", "p:nodes", "p4 p3 p2 p1"},
        {"", "div.box:nodes", "top"},
        {"", "#nothing, p4, ,", ""},
        {"", " > ", ""},
        {"top", "div", "R A A1 A2 B"},
        {"top", ":empty", "B A2 A1 e1"},
        {"top", "b:first-child", "b1"},
        {"R", "[x]", "B A A2 A1"},
        {"p2", ":nodes", "b1 \"bold\" \"two\""},
        {"p2", "node-all", ""},
        {"p2", ":all-node", "b1 \"bold\" \"two\""},
        {"ul", "div p", "p3"},
        {"ul", ":scope > li", "li1 li2 li3 li4"},
        {"ul", "li:first-child", "li1"},
        {"ul", ":nth-child(1)", "p3 li1"},
        {"ul", ":nth-last-child(1)", "li4 p3"},
        {"ul", "li:nth-child(odd)", "li1 li3"},
        {"ul", "li:nth-child(2n+1)", "li1 li3"},
        {"ul", "li:nth-child(even)", "li2 li4"},
        {"ul", "li:nth-child(n+2)", "li2 li3 li4"},
        {"ul", "li:nth-child(-n+2)", "li1 li2"},
        {"ul", "li:nth-child(0)", ""},
        {"ul", "li:nth-child()", ""},
        {"ul", "li:nth-child(x)", ""},
        {"ul", "li:nth-last-child(2)", "li3"},
        {"ul", "li:last-child", "li4"},
        {"ul", "li:nth-child(2", "li1 li2 li3 li4"},
        {"ul", "[title^='']", "li4 p3 li3 li2 li1"},
        {"ul", ":not(.a, .b)", "p3 li3 li2 li1"},
        {"ul", "li:is(.x, [checked])", "li1 li3"},
        {"ul", "li:where(ul > .x)", "li1"},
        {"ul", "li:is()", ""},
        {"ul", ":disabled", "li2"},
        {"ul", ":enabled", "li4 p3 li3 li1"},
        {"ul", ":checked", "li3"},
        {"ul", "li:hover", ""},
        {"ul", ":focus-within", ""},
        {"ul", ":not(:hover)", "li4 p3 li3 li2 li1"},
        {"ul", "li:only-child", ""},
        {"ul", "p:only-child", "p3"},
        {"ul", ":only-of-type", "p3"},
        {"ul", ":first-of-type", "p3 li1"},
        {"ul", "li:last-of-type", "li4"},
        {"ul", "li:nth-of-type(3)", "li3"},
        {"ul", "li:nth-last-of-type(3)", "li2"},
        {"ul", "li:Hover", "li1 li2 li3 li4"},
        {"top", "section:nth-of-type(2)", "e2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root + " / " + c.selector);
        EXPECT_EQ(query(c.root, c.selector), c.expected);
        EXPECT_EQ(g_qs_scope, nullptr);
    }
}

TEST_F(SelectorQuery, QuerySelectorReturnsTheFirstMatchOfTheFirstMatchingSelector)
{
    const HtmlNodePtr top = find("top");
    EXPECT_EQ(name(*top->querySelector("li, p")), "li1");
    EXPECT_EQ(name(*top->querySelector("#none, p")), "p1");
    // Never the node itself, even when it matches.
    EXPECT_EQ(name(*top->querySelector("div")), "R");
    EXPECT_EQ(top->querySelector(",,,"), nullptr);
    EXPECT_EQ(top->querySelector("table"), nullptr);
    EXPECT_EQ(g_qs_scope, nullptr);

    HtmlNode unowned;
    EXPECT_THROW(unowned.querySelector("p"), std::bad_weak_ptr);
}

// A class index entry that holds no live element in scope must not hide elements that carry the class:
// "p.late" falls back to the tag index and ".late" to a walk.
TEST_F(SelectorQuery, FallsBackWhenTheClassIndexHoldsNothingInScope)
{
    find("p3")->classList.push_back("late");
    find("p1")->classList.push_back("late");
    document->registerInIndexes(find("p1"));
    EXPECT_EQ(query("ul", "p.late"), "p3");
    EXPECT_EQ(query("ul", ".late"), "p3");
    EXPECT_EQ(query("", ".late"), "p1");

    // A class seed with live elements in scope ends the seeding even when none has the wanted tag.
    find("s1")->classList.push_back("b");
    EXPECT_EQ(query("", "span.b"), "");
    EXPECT_EQ(query("", "span.a"), "s1");
}

TEST_F(SelectorQuery, PositionsFollowAnInsertion)
{
    const HtmlNodePtr list = find("ul");
    EXPECT_EQ(query("ul", "li:nth-child(1)"), "li1");
    EXPECT_EQ(query("ul", "li:nth-of-type(2)"), "li2");

    auto inserted = std::make_shared<HtmlNode>();
    inserted->tag = "li";
    inserted->attributes["k"] = "new";
    list->attachChild(inserted, 0);
    EXPECT_EQ(query("ul", "li:nth-child(1)"), "new");
    EXPECT_EQ(query("ul", "li:nth-child(2)"), "li1");
    EXPECT_EQ(query("ul", "li:first-child"), "new");
    EXPECT_EQ(query("ul", "li:nth-of-type(2)"), "li1");
    EXPECT_EQ(query("ul", "li:nth-last-child(5)"), "new");
}

TEST_F(SelectorQuery, ScopeIsSetOnlyDuringAQuery)
{
    EXPECT_FALSE(matchFrom(find("ul").get(), *getOrParseSelector(":scope"), 0));
    EXPECT_EQ(query("ul", "ul:scope li, :scope"), "li1 li2 li3 li4");
}

TEST(SelectorMatch, MatchesNthExactlyIn64Bits)
{
    struct Case
    {
        int32_t position;
        std::string expression;
        bool expected;
    };
    const std::vector<Case> cases = {
        {1, "2n+1", true},
        {3, "2n+1", true},
        {2, "2n+1", false},
        {0, "2n+1", false},
        {-1, "2n+1", false},
        {1, "-n+3", true},
        {3, "-n+3", true},
        {0, "-n+3", true},
        {-5, "-n+3", true},
        {4, "-n+3", false},
        {3, "3", true},
        {2, "3", false},
        {2, "0n+2", true},
        {4, "0n+2", false},
        {1, "odd", true},
        {-1, "odd", false},
        {0, "odd", false},
        {0, "even", true},
        {-2, "even", true},
        {2, "EVEN", true},
        {3, " 2n \t+ 1 ", true},
        {1, "- n + 1", true},
        {2, "- n + 1", false},
        {0, "", false},
        {0, "n", true},
        {-1, "n", false},
        {5, "+n", true},
        {0, "-n", true},
        {1, "-n", false},
        {-1, "-n-1", true},
        {0, "-n-1", false},
        {4, "2n", true},
        {0, "2n", true},
        {-2, "2n", false},
        {2, "n+2", true},
        {1, "n+2", false},
        {-3, "-2n-1", true},
        {1, "-2n-1", false},
        {-1, "-2n+1", true},
        {3, "-2n+1", false},
        // Steps of a power of two are tested by mask, the others by division: both keep the sign rule.
        {9, "-4n+9", true},
        {1, "-4n+9", true},
        {-3, "-4n+9", true},
        {7, "-4n+9", false},
        {13, "-4n+9", false},
        {7, "4n-1", true},
        {-1, "4n-1", true},
        {-5, "4n-1", false},
        {6, "4n-1", false},
        {7, "3n+1", true},
        {8, "3n+1", false},
        {-2, "3n+1", false},
        {-5, "-3n-2", true},
        {1, "-3n-2", false},
        {0, "x", false},
        {3, "3x", true},
        {3, "+3", true},
        {-2, "-2", true},
        {0, "2147483648", false},
        {INT32_MIN, "-2147483648", true},
        {0, "2n+", false},
        {0, "n+x", false},
        {0, "+-n", false},
        {0, "2n+2147483648", false},
        // 32-bit arithmetic would wrap on these.
        {-2147483647, "2n+2147483647", false},
        {INT32_MIN, "-n+2147483647", true},
        {INT32_MAX, "2147483647n+2147483647", true},
        {INT32_MIN, "2147483647n+2147483647", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + " / " + c.expression);
        EXPECT_EQ(Selector::matchesNth(c.position, c.expression), c.expected);
    }
}

// 120 nested divs with an i in the innermost.
HtmlNodePtr divChainAboveAnI()
{
    std::string markup;
    for (int i = 0; i < 120; ++i)
        markup += "<div>";
    return parseHtml(markup + "<i></i>");
}

// Backtracking over ancestors must stay polynomial: every way of placing 30 compounds on a 120-deep chain
// is tried only once per (step, node) pair, and the search needs no native stack per compound.
TEST(SelectorMatch, BacktrackingStaysPolynomialAndFlat)
{
    const HtmlNodePtr document = divChainAboveAnI();

    std::string failing = "p";
    for (int i = 0; i < 30; ++i)
        failing += " div";
    EXPECT_EQ(querySelectorAll(document, failing + " i").size(), 0u);
    EXPECT_EQ(querySelectorAll(document, failing.substr(2) + " i").size(), 1u);

    std::string hundredThousand;
    for (int i = 0; i < 100000; ++i)
        hundredThousand += "div ";
    EXPECT_EQ(querySelectorAll(document, hundredThousand + "i").size(), 0u);
    EXPECT_EQ(querySelectorAll(document, hundredThousand.substr(0, 4 * 120) + "i").size(), 1u);
}

// A chain of n divs, each holding a span before the next div.
HtmlNodePtr spanChain(std::size_t n)
{
    std::string markup;
    for (std::size_t i = 0; i < n; ++i)
        markup += "<div><span></span>";
    return parseHtml(markup);
}

HtmlNodePtr chainNodeAt(const HtmlNodePtr& document, std::size_t depth)
{
    HtmlNodePtr node = document;
    for (std::size_t i = 0; i < depth; ++i)
        node = node->children.back();
    return node;
}

// Queries on a deep chain neither climb to the scope from every candidate nor climb the same ancestors
// again for every candidate of a descendant step.
TEST(SelectorMatch, QueriesOnDeepChainsStayLinear)
{
    constexpr std::size_t depth = 16000;
    const HtmlNodePtr document = spanChain(depth);
    const HtmlNodePtr middle = chainNodeAt(document, depth / 2);
    EXPECT_EQ(querySelectorAll(document, "div").size(), depth);
    EXPECT_EQ(querySelectorAll(document, "div span").size(), depth);
    EXPECT_EQ(querySelectorAll(document, "div > span").size(), depth);
    EXPECT_EQ(querySelectorAll(document, "p span").size(), 0u);
    EXPECT_EQ(querySelectorAll(document, "p div span").size(), 0u);
    EXPECT_EQ(querySelectorAll(middle, "div").size(), depth / 2);
    EXPECT_EQ(querySelectorAll(middle, "span").size(), depth / 2 + 1);
    EXPECT_EQ(querySelectorAll(middle, "p span").size(), 0u);
    EXPECT_EQ(querySelectorAll(document, "span:first-child").size(), depth);

    struct Case
    {
        const char* selector;
        bool fromMiddle;
    };
    for (const Case c : {Case{"div", false}, Case{"div span", false}, Case{"p span", false}, Case{"div", true},
                         Case{"p span", true}}) {
        expectLinear(
            std::string(c.selector) + (c.fromMiddle ? " from the middle" : ""), 2000,
            [&](std::size_t n) {
                const HtmlNodePtr chain = spanChain(n);
                return std::pair{chain, c.fromMiddle ? chainNodeAt(chain, n / 2) : chain};
            },
            [&](const auto& input) {
                EXPECT_EQ(querySelectorAll(input.second, c.selector).empty(), c.selector[0] == 'p');
            });
    }
}

// Long selectors are parsed and matched in time linear in their length.
TEST(SelectorMatch, LongSelectorsAreParsedAndMatchedInLinearTime)
{
    const HtmlNodePtr document = divChainAboveAnI();
    auto longSelector = [](std::size_t n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text += "div ";
        return text + "i";
    };
    expectLinear("parse", 8000, longSelector,
                 [](const std::string& text) { EXPECT_GT(Selector::parse(text).steps.size(), 1u); });
    expectLinear("match", 8000, longSelector,
                 [&](const std::string& text) { EXPECT_TRUE(querySelectorAll(document, text).empty()); });
}

TEST(SelectorMatch, HasSearchesDeepTreesWithoutRecursion)
{
    std::string markup;
    for (int i = 0; i < 100000; ++i)
        markup += "<b>";
    markup += "<i></i>";
    const HtmlNodePtr document = parseHtml(markup);
    const HtmlNodePtr first = document->children.front();
    EXPECT_TRUE(Selector().matchesSimple(first.get(), Selector::parse(":has(i)").steps.front().simple));
    EXPECT_FALSE(Selector().matchesSimple(first.get(), Selector::parse(":has(u)").steps.front().simple));
}

// Positions are counted once per child list, not once per child: the first positional test fills the
// cached positions of every sibling, so a query over a long list walks it once instead of once per item.
TEST(SelectorMatch, OnePositionLookupFillsEverySibling)
{
    const HtmlNodePtr document = parseHtml("<ul><li></li><!--c--><b></b>text<li></li><b></b><li></li></ul>");
    const HtmlNodePtr list = document->children.front();
    const Selector engine;
    HtmlNode* last = list->children.back().get();
    EXPECT_TRUE(engine.matchesSimple(last, Selector::parse(":nth-child(5)").steps.front().simple));
    EXPECT_TRUE(engine.matchesSimple(last, Selector::parse(":nth-of-type(3)").steps.front().simple));
    std::vector<int32_t> elementIndexes;
    std::vector<int32_t> typeIndexes;
    for (const HtmlNodePtr& child : list->children) {
        elementIndexes.push_back(child->elementIndex);
        typeIndexes.push_back(child->typeIndex);
    }
    EXPECT_EQ(elementIndexes, (std::vector<int32_t>{1, -1, 2, -1, 3, 4, 5}));
    EXPECT_EQ(typeIndexes, (std::vector<int32_t>{1, -1, 1, -1, 2, 2, 3}));
}

} // namespace

namespace {

// Positions are read from caches on the nodes; every insertion and removal must leave them as a fresh
// count of the list gives, for the nodes that moved and for those that stayed.
TEST(SelectorMatch, PositionsFollowEveryInsertionAndRemoval)
{
    const HtmlNodePtr document = parseHtml("<ul></ul>");
    const HtmlNodePtr list = document->children.front();
    int made = 0;
    auto make = [&made](const char* tag) {
        auto node = std::make_shared<HtmlNode>();
        if (tag) {
            node->tag = tag;
            node->attributes["k"] = std::string(tag) + std::to_string(made++);
        } else {
            node->type = HtmlNode::Type::Text;
            node->text = "t";
        }
        return node;
    };
    // What the queries must find, counted from the list as it is.
    auto expected = [&](const std::string& tag, int32_t position, bool fromEnd) {
        std::vector<HtmlNodePtr> elements;
        for (const HtmlNodePtr& child : list->children) {
            if (child->type == HtmlNode::Type::Element && (tag.empty() || child->tag == tag))
                elements.push_back(child);
        }
        const std::size_t count = elements.size();
        if (position < 1 || std::size_t(position) > count)
            return std::string();
        return name(*elements[fromEnd ? count - std::size_t(position) : std::size_t(position) - 1]);
    };
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        for (int32_t k = 1; k <= 4; ++k) {
            const std::string n = std::to_string(k);
            EXPECT_EQ(dump(querySelectorAll(document, "ul > :nth-child(" + n + ")")), expected("", k, false)) << k;
            EXPECT_EQ(dump(querySelectorAll(document, "ul > :nth-last-child(" + n + ")")), expected("", k, true)) << k;
            EXPECT_EQ(dump(querySelectorAll(document, "li:nth-of-type(" + n + ")")), expected("li", k, false)) << k;
            EXPECT_EQ(dump(querySelectorAll(document, "b:nth-last-of-type(" + n + ")")), expected("b", k, true)) << k;
        }
    };
    for (const char* tag : std::vector<const char*>{"li", "b", nullptr, "li", "b"})
        list->attachChild(make(tag), list->children.size());
    check("appended");
    list->attachChild(make("li"), 0);
    check("inserted at the front");
    list->attachChild(make(nullptr), 1);
    list->attachChild(make("b"), 3);
    check("inserted in the middle");
    list->remove(list->children[4]);
    check("removed from the middle");
    list->remove(list->children.front());
    check("removed from the front");
    list->attachChild(make("li"), list->children.size());
    list->remove(list->children.back());
    check("removed from the end");
    // A child moved within its own list and one taken from another list.
    list->attachChild(list->children.back(), 0);
    check("moved to the front");
    const HtmlNodePtr other = parseHtml("<ol><li k=\"moved\"></li></ol>")->children.front();
    list->attachChild(other->children.front(), 2);
    check("taken from another list");
}

} // namespace
