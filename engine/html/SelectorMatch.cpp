/*
 * Decides whether a tree node satisfies a parsed selector, working from the rightmost compound to
 * the left. matchFrom tests the node with matchesSimple and then searches ancestors or earlier
 * siblings, as the combinators direct, for the remaining steps. Pseudo-class tests can lead back
 * into matchesSimple for ":is" and ":not", and into a separate matchFrom for ":has". Matching
 * writes to the tree: positions are cached in `elementIndex` and `typeIndex`, and a cached value
 * is used unchecked, so it holds only while the child list stays as it was. ":scope" depends on
 * `g_qs_scope`, which must be set on the same thread before matching.
 */
#include "engine/html/SelectorQuery.h"

#include "engine/core/StringUtils.h"
#include "engine/html/HtmlNode.h"
#include "engine/html/Selector.h"
#include "engine/html/SelectorMatchMemo.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <utility>

// One value per thread. While it is null, ":scope" matches nothing; here it is only compared with
// the node, never dereferenced.
thread_local const HtmlNode* g_qs_scope = nullptr;

namespace {

// Nodes reached through the weak links stay owned by the tree while a match runs, so plain pointers
// are safe for its duration.
HtmlNode* parentOf(const HtmlNode* node)
{
    return node->parent.get();
}

// Steps over text and other non-element nodes, which do not count for "+" and "~"; null when no
// earlier element exists.
HtmlNode* previousElementSibling(const HtmlNode* node)
{
    HtmlNode* sibling = node->prevSibling.get();
    while (sibling && sibling->type != HtmlNode::Type::Element)
        sibling = sibling->prevSibling.get();
    return sibling;
}

bool isElement(const HtmlNode* node)
{
    return node->type == HtmlNode::Type::Element;
}

bool isTrueFlag(std::string_view value)
{
    return value == "true" || value == "1";
}

using stdext::isWhitespace;

// Element positions are cached on the nodes; one walk fills every element sibling at once, so a query
// over a long child list does not walk it once per child.
int32_t elementPosition(HtmlNode* node)
{
    // -1 marks a position not yet computed. Real positions start at 1: among the children text, p,
    // text, p the two elements get 1 and 2.
    if (node->elementIndex != -1)
        return node->elementIndex;
    HtmlNode* parent = parentOf(node);
    if (!parent) {
        // Without a parent the position is 0, so "nth-child(1)" fails for such a node.
        node->elementIndex = 0;
        return 0;
    }
    int32_t count = 0;
    for (const HtmlNodePtr& child : parent->children) {
        if (isElement(child.get()))
            child->elementIndex = ++count;
    }
    // A node missing from its parent's list is counted as standing after every element.
    if (node->elementIndex == -1)
        node->elementIndex = count + 1;
    return node->elementIndex;
}

int32_t typePosition(HtmlNode* node)
{
    if (node->typeIndex != -1)
        return node->typeIndex;
    HtmlNode* parent = parentOf(node);
    if (!parent) {
        node->typeIndex = 0;
        return 0;
    }
    // One counter per tag fills all element children in a single walk: p, div, p get 1, 1, 2. The
    // keys view the children's tags, which do not change during the walk.
    absl::flat_hash_map<std::string_view, int32_t> counts;
    for (const HtmlNodePtr& child : parent->children) {
        if (isElement(child.get()))
            child->typeIndex = ++counts[child->tag];
    }
    if (node->typeIndex == -1)
        node->typeIndex = counts[node->tag] + 1;
    return node->typeIndex;
}

// The number of element siblings (with `tag` when given), read from the cached position of the last one.
int32_t elementSiblingCount(HtmlNode* parent, const std::string* tag)
{
    // Positions count from 1, so the position of the last matching child equals the number of
    // matches. Only the first call after a reset pays for the walk that fills them.
    for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it) {
        HtmlNode* child = it->get();
        if (!isElement(child) || (tag && child->tag != *tag))
            continue;
        return tag ? typePosition(child) : elementPosition(child);
    }
    return 0;
}

// Stops at the first hit and touches no cached positions, so "first-child" needs no walk over the
// whole list.
HtmlNode* firstElementChild(const HtmlNode* parent, const std::string* tag)
{
    for (const HtmlNodePtr& child : parent->children) {
        if (isElement(child.get()) && (!tag || child->tag == *tag))
            return child.get();
    }
    return nullptr;
}

HtmlNode* lastElementChild(const HtmlNode* parent, const std::string* tag)
{
    for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it) {
        if (isElement(it->get()) && (!tag || (*it)->tag == *tag))
            return it->get();
    }
    return nullptr;
}

// Whether the parent holds exactly one element (with `tag` when given); stops at the second.
bool isOnlyElementChild(const HtmlNode* parent, const std::string* tag)
{
    int count = 0;
    for (const HtmlNodePtr& child : parent->children) {
        // The increment comes last in the condition, so that only elements that pass the filter
        // are counted.
        if (isElement(child.get()) && (!tag || child->tag == *tag) && ++count > 1)
            return false;
    }
    return count == 1;
}

// A text child consisting only of whitespace counts as content. Empty text and nodes that are
// neither element nor text do not.
bool isEmptyNode(const HtmlNode* node)
{
    for (const HtmlNodePtr& child : node->children) {
        if (isElement(child.get()) || (child->type == HtmlNode::Type::Text && !child->text.empty()))
            return false;
    }
    return true;
}

bool attributePasses(const HtmlNode* node, const AttributeSelector& attribute)
{
    // Presence is decided before any value is read, because an attribute may be present with an
    // empty value.
    if (attribute.op == AttributeOp::Exists)
        return node->hasAttr(attribute.name);
    const std::string& v = node->getAttr(attribute.name);
    const std::string& value = attribute.value;
    switch (attribute.op) {
    case AttributeOp::Equals:
        return v == value;
    case AttributeOp::Includes: {
        if (value.empty())
            return false;
        // Splits the value at whitespace and compares whole words: "bc" is found in "a  bc" but
        // not in "abc".
        size_t i = 0;
        while (i < v.size()) {
            while (i < v.size() && isWhitespace(v[i]))
                ++i;
            size_t end = i;
            while (end < v.size() && !isWhitespace(v[end]))
                ++end;
            if (end > i && std::string_view(v).substr(i, end - i) == value)
                return true;
            i = end;
        }
        return false;
    }
    case AttributeOp::Prefix:
        return std::string_view(v).starts_with(value);
    case AttributeOp::Suffix:
        return std::string_view(v).ends_with(value);
    case AttributeOp::Substring:
        return v.find(value) != std::string::npos;
    case AttributeOp::DashMatch:
        // "en" accepts "en" and "en-US" but not "english". The size comparison comes first because
        // it keeps the index of the following character within the string.
        return v == value || (value.size() < v.size() && v.starts_with(value) && v[value.size()] == '-');
    default:
        return false;
    }
}

// Whether the node satisfies the first compound of one of the argument's selectors.
bool anyCompoundMatches(const Selector& engine, HtmlNode* node, const std::vector<SimpleSelector>& compounds)
{
    for (const SimpleSelector& compound : compounds) {
        if (engine.matchesSimple(node, compound))
            return true;
    }
    // An empty list ends here, which makes ":is()" fail and ":not()" pass for every element.
    return false;
}

bool hasMatchingDescendant(HtmlNode* node, const std::vector<Selector>& has)
{
    if (has.empty())
        return false;
    // The parser stores one selector at most for ":has", so the first is the only one.
    const Selector& selector = has.front();
    std::vector<HtmlNode*> stack;
    // Children are pushed in reverse, so the first child is popped first and the walk runs in
    // document order. The explicit stack keeps deep trees from exhausting the call stack.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
        if (isElement(it->get()))
            stack.push_back(it->get());
    }
    while (!stack.empty()) {
        HtmlNode* current = stack.back();
        stack.pop_back();
        // The match climbs by parent links and does not stop at the node under test. In ":has(div
        // p)" the "p" must lie below that node, but the "div" may be the node itself or one of its
        // ancestors.
        if (matchFrom(current, selector, 0))
            return true;
        for (auto it = current->children.rbegin(); it != current->children.rend(); ++it) {
            if (isElement(it->get()))
                stack.push_back(it->get());
        }
    }
    return false;
}

bool pseudoPasses(const Selector& engine, HtmlNode* node, const PseudoTest& test)
{
    using Kind = PseudoTest::Kind;
    switch (test.kind) {
    case Kind::Never:
        return false;
    case Kind::Disabled:
        return node->hasAttr("disabled") || isTrueFlag(node->getAttr("aria-disabled"));
    case Kind::Enabled:
        return !node->hasAttr("disabled") && !isTrueFlag(node->getAttr("aria-disabled"));
    case Kind::Checked:
        return isTrueFlag(node->getAttr("aria-checked")) || node->hasAttr("checked");
    case Kind::Root:
        return parentOf(node) == nullptr;
    case Kind::Scope:
        return g_qs_scope != nullptr && g_qs_scope == node;
    case Kind::Empty:
        return isEmptyNode(node);
    case Kind::NthChild:
        return test.nth.matches(elementPosition(node));
    case Kind::NthOfType:
        return test.nth.matches(typePosition(node));
    case Kind::Not:
        return !anyCompoundMatches(engine, node, test.compounds);
    case Kind::Is:
        return anyCompoundMatches(engine, node, test.compounds);
    case Kind::Has:
        return hasMatchingDescendant(node, test.has);
    // What is left depends on the parent and is handled by the second switch.
    default:
        break;
    }

    // The parent is looked up only by the rows that need it: positions, once cached, do not.
    HtmlNode* parent = parentOf(node);
    const bool ofType = test.kind == Kind::OnlyOfType || test.kind == Kind::FirstOfType ||
                        test.kind == Kind::LastOfType || test.kind == Kind::NthLastOfType;
    // A null tag makes the helpers below count every element; otherwise only those with the node's
    // own tag.
    const std::string* tag = ofType ? &node->tag : nullptr;
    switch (test.kind) {
    case Kind::FirstChild:
    case Kind::FirstOfType:
        // A node without a parent is neither a first, last nor only child.
        return parent && firstElementChild(parent, tag) == node;
    case Kind::LastChild:
    case Kind::LastOfType:
        return parent && lastElementChild(parent, tag) == node;
    case Kind::OnlyChild:
    case Kind::OnlyOfType:
        return parent && isOnlyElementChild(parent, tag);
    case Kind::NthLastChild:
    case Kind::NthLastOfType: {
        // Without siblings to count, the node is treated as the first from the end.
        if (!parent)
            return test.nth.matches(1);
        const int32_t position = ofType ? typePosition(node) : elementPosition(node);
        // Converts a position from the front into one from the back: the second of 5 elements is 5
        // - 2 + 1 = 4.
        return test.nth.matches(static_cast<int32_t>(int64_t(elementSiblingCount(parent, tag)) - position + 1));
    }
    default:
        return true;
    }
}

HtmlNode* firstCandidate(HtmlNode* node, Combinator combinator)
{
    switch (combinator) {
    case Combinator::Descendant:
    case Combinator::Child:
        return parentOf(node);
    case Combinator::Adjacent:
    case Combinator::Sibling:
        // The sibling combinators apply only between children of a common parent, so a node
        // without one has no candidate.
        return parentOf(node) ? previousElementSibling(node) : nullptr;
    default:
        return nullptr;
    }
}

// Child and Adjacent allow a single candidate, so they have no next one; Descendant goes on
// upwards and Sibling goes on to the left.
HtmlNode* nextCandidate(HtmlNode* candidate, Combinator combinator)
{
    switch (combinator) {
    case Combinator::Descendant:
        return parentOf(candidate);
    case Combinator::Sibling:
        return previousElementSibling(candidate);
    default:
        return nullptr;
    }
}

} // namespace

bool Selector::matchesSimple(HtmlNode* node, const SimpleSelector& simple) const
{
    if (!node)
        return false;
    if (!isElement(node)) {
        // A text node matches only a compound with a text-node keyword and no tag, id, class or
        // attribute condition: ":nodes" accepts it, "p:nodes" does not.
        return simple.textNodes && node->type == HtmlNode::Type::Text && (simple.tag.empty() || simple.tag == "*") &&
               simple.id.empty() && simple.classes.empty() && simple.attributes.empty();
    }
    // The parser has lowered the selector's tag and the comparison is exact, so node tags must be
    // in lower case to match.
    if (!simple.tag.empty() && simple.tag != node->tag && simple.tag != "*")
        return false;
    if (!simple.id.empty() && node->getAttr("id") != simple.id)
        return false;
    // Every class of the compound must be present, in any order and with the same case.
    for (const std::string& name : simple.classes) {
        if (std::find(node->classList.begin(), node->classList.end(), name) == node->classList.end())
            return false;
    }
    for (const AttributeSelector& attribute : simple.attributes) {
        if (!attributePasses(node, attribute))
            return false;
    }
    for (const PseudoTest& test : simple.tests) {
        if (!pseudoPasses(*this, node, test))
            return false;
    }
    return true;
}

// Uses a fresh memo for one isolated test. To test many candidates of one query, pass a shared
// memo to the other overload.
bool matchFrom(HtmlNode* node, const Selector& selector, std::size_t depth)
{
    SelectorMatchMemo memo;
    return matchFrom(node, selector, depth, memo);
}

// `depth` is the step that `node` itself must satisfy, 0 being the rightmost. The memo's keys hold
// a step number and a node but not the selector, so a memo may be reused only with the same
// selector and an unchanged tree.
bool matchFrom(HtmlNode* node, const Selector& selector, std::size_t depth, SelectorMatchMemo& memo)
{
    const std::vector<SelectorStep>& steps = selector.steps;
    // An empty selector fails here, since every depth is already past its last step.
    if (!node || depth >= steps.size() || !selector.matchesSimple(node, steps[depth].simple))
        return false;
    if (depth + 1 == steps.size())
        return true;

    // Depth-first search over (step, node) pairs with an explicit stack. A pair whose search failed is
    // remembered, so backtracking over ancestors and siblings tries it once: the work stays polynomial in
    // the selector and tree sizes instead of growing with every way of assigning the compounds. A climb
    // for a descendant step that found nothing marks the ancestors it passed, so that the next climb
    // through them (from any candidate of the same query) stops there: each ancestor is passed once
    // per step, and a query over a deep chain stays linear.
    struct Frame
    {
        std::size_t depth;
        HtmlNode* node;
        HtmlNode* candidate; // tried against step depth + 1
    };
    auto climbFailed = [&](const Frame& frame) {
        // Only a descendant climb visits all ancestors. A failed "parent" or sibling step says
        // nothing about the nodes further up.
        if (steps[frame.depth].combinator != Combinator::Descendant)
            return;
        // Stopping at an ancestor that is already marked is enough: each marking climb runs up to
        // the top or to an earlier mark, so everything above a mark is marked as well.
        for (HtmlNode* up = parentOf(frame.node); up && memo.noneUpFrom.insert({frame.depth + 1, up}).second;
             up = parentOf(up)) {
        }
    };
    std::vector<Frame> stack;
    stack.push_back({depth, node, firstCandidate(node, steps[depth].combinator)});
    // Example: for "div > p span" and a span in p in p in div, the inner p fits but its parent is
    // no div. That pair is recorded as failed, the climb goes on to the outer p, and its parent
    // div completes the match.
    while (true) {
        // Refers into the vector, so it must not be used after a push or pop; each such path ends
        // in `continue`.
        Frame& top = stack.back();
        const std::size_t next = top.depth + 1;
        if (top.candidate && steps[top.depth].combinator == Combinator::Descendant &&
            memo.noneUpFrom.contains({next, top.candidate}))
            top.candidate = nullptr;
        if (!top.candidate) {
            climbFailed(top);
            // The start node's own frame has run out of candidates, so nothing is left to
            // backtrack to.
            if (stack.size() == 1)
                return false;
            // Must come before pop_back, which destroys the frame that `top` refers to.
            memo.failed.insert({top.depth, top.node});
            stack.pop_back();
            Frame& below = stack.back();
            // The frame below had chosen the node that just failed as its candidate, so it moves
            // on to the next one.
            below.candidate = nextCandidate(below.candidate, steps[below.depth].combinator);
            continue;
        }
        HtmlNode* candidate = top.candidate;
        if (!memo.failed.contains({next, candidate}) && selector.matchesSimple(candidate, steps[next].simple)) {
            // The leftmost compound is satisfied. Its own combinator is never read, so one written
            // at the start of a selector has no effect.
            if (next + 1 == steps.size())
                return true;
            stack.push_back({next, candidate, firstCandidate(candidate, steps[next].combinator)});
            continue;
        }
        top.candidate = nextCandidate(candidate, steps[top.depth].combinator);
    }
}

// A node counts as its own descendant. A null `node` or a null `ancestor` gives false.
bool isDescendantOf(const HtmlNode* node, const HtmlNode* ancestor)
{
    while (node) {
        if (node == ancestor)
            return true;
        node = node->parent.get();
    }
    return false;
}
