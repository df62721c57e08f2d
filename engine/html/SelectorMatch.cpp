#include "engine/html/SelectorQuery.h"

#include "engine/core/StringUtils.h"
#include "engine/html/HtmlNode.h"
#include "engine/html/Selector.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

thread_local const HtmlNode* g_qs_scope = nullptr;

namespace {

// Nodes reached through the weak links stay owned by the tree while a match runs, so plain pointers
// are safe for its duration.
HtmlNode* parentOf(const HtmlNode* node)
{
    return node->parent.lock().get();
}

HtmlNode* previousElementSibling(const HtmlNode* node)
{
    HtmlNode* sibling = node->prevSibling.lock().get();
    while (sibling && sibling->type != HtmlNode::Type::Element)
        sibling = sibling->prevSibling.lock().get();
    return sibling;
}

bool isElement(const HtmlNode* node)
{
    return node->type == HtmlNode::Type::Element;
}

bool isTextNodeKeyword(std::string_view entry)
{
    return entry == "node-all" || entry == "all-node" || entry == "nodes";
}

bool hasTextNodeKeyword(const SimpleSelector& simple)
{
    for (const std::string& entry : simple.pseudos) {
        if (isTextNodeKeyword(entry))
            return true;
    }
    return false;
}

bool isTrueFlag(std::string_view value)
{
    return value == "true" || value == "1";
}

using stdext::isWhitespace;

// An optional sign and the leading decimal digits; what follows is ignored. Nothing when the text does
// not start with a number or the number leaves the 32-bit range.
std::optional<int64_t> readInteger(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return value;
}

// Element positions are cached on the nodes; one walk fills every element sibling at once, so a query
// over a long child list does not walk it once per child.
int32_t elementPosition(HtmlNode* node)
{
    if (node->elementIndex != -1)
        return node->elementIndex;
    HtmlNode* parent = parentOf(node);
    if (!parent) {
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
    for (auto it = parent->children.rbegin(); it != parent->children.rend(); ++it) {
        HtmlNode* child = it->get();
        if (!isElement(child) || (tag && child->tag != *tag))
            continue;
        return tag ? typePosition(child) : elementPosition(child);
    }
    return 0;
}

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
        if (isElement(child.get()) && (!tag || child->tag == *tag) && ++count > 1)
            return false;
    }
    return count == 1;
}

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
        return v == value || (value.size() < v.size() && v.starts_with(value) && v[value.size()] == '-');
    default:
        return false;
    }
}

enum class PrefixState
{
    Absent,       // the entry has another prefix
    Unrecognised, // the prefix without the closing ")": passes
    Argument,
};

PrefixState argumentOf(std::string_view entry, std::string_view prefix, std::string_view& argument)
{
    if (!entry.starts_with(prefix))
        return PrefixState::Absent;
    if (entry.back() != ')' || entry.size() == prefix.size())
        return PrefixState::Unrecognised;
    argument = entry.substr(prefix.size(), entry.size() - prefix.size() - 1);
    return PrefixState::Argument;
}

// Whether some element of `list`'s pieces, parsed, has steps and a first compound the node satisfies;
// `usable` tells whether any piece had steps.
bool anyFirstCompoundMatches(const Selector& engine, HtmlNode* node, std::string_view list, bool& usable)
{
    usable = false;
    for (const std::string& piece : Selector::splitSelectorList(list)) {
        const Selector& selector = getOrParseSelector(piece);
        if (selector.steps.empty())
            continue;
        usable = true;
        if (engine.matchesSimple(node, selector.steps.front().simple))
            return true;
    }
    return false;
}

bool hasMatchingDescendant(HtmlNode* node, std::string_view argument)
{
    const Selector& selector = getOrParseSelector(argument);
    if (selector.steps.empty())
        return false;
    std::vector<HtmlNode*> stack;
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
        if (isElement(it->get()))
            stack.push_back(it->get());
    }
    while (!stack.empty()) {
        HtmlNode* current = stack.back();
        stack.pop_back();
        if (matchFrom(current, selector, 0))
            return true;
        for (auto it = current->children.rbegin(); it != current->children.rend(); ++it) {
            if (isElement(it->get()))
                stack.push_back(it->get());
        }
    }
    return false;
}

bool pseudoPasses(const Selector& engine, HtmlNode* node, std::string_view entry)
{
    if (isTextNodeKeyword(entry))
        return true;
    if (entry == "hover" || entry == "focus" || entry == "active" || entry == "focus-visible" ||
        entry == "focus-within")
        return false;
    if (entry == "disabled")
        return node->hasAttr("disabled") || isTrueFlag(node->getAttr("aria-disabled"));
    if (entry == "enabled")
        return !node->hasAttr("disabled") && !isTrueFlag(node->getAttr("aria-disabled"));
    if (entry == "checked")
        return isTrueFlag(node->getAttr("aria-checked")) || node->hasAttr("checked");
    if (entry == "root")
        return parentOf(node) == nullptr;
    if (entry == "scope")
        return g_qs_scope != nullptr && g_qs_scope == node;
    if (entry == "empty")
        return isEmptyNode(node);

    // The parent is looked up only by the rows that need it: positions, once cached, do not.
    if (entry == "first-child" || entry == "last-child" || entry == "only-child" || entry == "only-of-type" ||
        entry == "first-of-type" || entry == "last-of-type") {
        const HtmlNode* parent = parentOf(node);
        if (!parent)
            return false;
        const std::string* tag = entry.ends_with("-of-type") ? &node->tag : nullptr;
        if (entry.starts_with("first"))
            return firstElementChild(parent, tag) == node;
        if (entry.starts_with("last"))
            return lastElementChild(parent, tag) == node;
        return isOnlyElementChild(parent, tag);
    }

    std::string_view argument;
    switch (argumentOf(entry, "nth-child(", argument)) {
    case PrefixState::Argument:
        return Selector::matchesNth(elementPosition(node), argument);
    case PrefixState::Unrecognised:
        return true;
    case PrefixState::Absent:
        break;
    }
    switch (argumentOf(entry, "nth-last-child(", argument)) {
    case PrefixState::Argument: {
        HtmlNode* parent = parentOf(node);
        if (!parent)
            return Selector::matchesNth(1, argument);
        const int64_t fromEnd = int64_t(elementSiblingCount(parent, nullptr)) - elementPosition(node) + 1;
        return Selector::matchesNth(static_cast<int32_t>(fromEnd), argument);
    }
    case PrefixState::Unrecognised:
        return true;
    case PrefixState::Absent:
        break;
    }
    switch (argumentOf(entry, "nth-of-type(", argument)) {
    case PrefixState::Argument:
        return Selector::matchesNth(typePosition(node), argument);
    case PrefixState::Unrecognised:
        return true;
    case PrefixState::Absent:
        break;
    }
    switch (argumentOf(entry, "nth-last-of-type(", argument)) {
    case PrefixState::Argument: {
        HtmlNode* parent = parentOf(node);
        if (!parent)
            return Selector::matchesNth(1, argument);
        const int64_t fromEnd = int64_t(elementSiblingCount(parent, &node->tag)) - typePosition(node) + 1;
        return Selector::matchesNth(static_cast<int32_t>(fromEnd), argument);
    }
    case PrefixState::Unrecognised:
        return true;
    case PrefixState::Absent:
        break;
    }
    bool usable = false;
    switch (argumentOf(entry, "not(", argument)) {
    case PrefixState::Argument:
        return !anyFirstCompoundMatches(engine, node, argument, usable);
    case PrefixState::Unrecognised:
        return true;
    case PrefixState::Absent:
        break;
    }
    for (const std::string_view prefix : {std::string_view("is("), std::string_view("where(")}) {
        switch (argumentOf(entry, prefix, argument)) {
        case PrefixState::Argument:
            return anyFirstCompoundMatches(engine, node, argument, usable);
        case PrefixState::Unrecognised:
            return true;
        case PrefixState::Absent:
            break;
        }
    }
    switch (argumentOf(entry, "has(", argument)) {
    case PrefixState::Argument:
        return hasMatchingDescendant(node, argument);
    case PrefixState::Unrecognised:
        return true;
    case PrefixState::Absent:
        break;
    }
    return true;
}

HtmlNode* firstCandidate(HtmlNode* node, Combinator combinator)
{
    switch (combinator) {
    case Combinator::Descendant:
    case Combinator::Child:
        return parentOf(node);
    case Combinator::Adjacent:
    case Combinator::Sibling:
        return parentOf(node) ? previousElementSibling(node) : nullptr;
    default:
        return nullptr;
    }
}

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
    if (hasTextNodeKeyword(simple)) {
        if (node->type == HtmlNode::Type::Text) {
            return (simple.tag.empty() || simple.tag == "*") && simple.id.empty() && simple.classes.empty() &&
                   simple.attributes.empty();
        }
        if (!isElement(node))
            return false;
    } else if (!isElement(node)) {
        return false;
    }
    if (!simple.tag.empty() && simple.tag != "*" && simple.tag != node->tag)
        return false;
    if (!simple.id.empty() && node->getAttr("id") != simple.id)
        return false;
    for (const std::string& name : simple.classes) {
        if (std::find(node->classList.begin(), node->classList.end(), name) == node->classList.end())
            return false;
    }
    for (const AttributeSelector& attribute : simple.attributes) {
        if (!attributePasses(node, attribute))
            return false;
    }
    for (const std::string& entry : simple.pseudos) {
        if (!pseudoPasses(*this, node, entry))
            return false;
    }
    return true;
}

bool Selector::matchesNth(int32_t position, std::string_view expression)
{
    // Expressions are short: fold them into a buffer on the stack, on the heap only when long.
    char local[32];
    std::string heap;
    char* buffer = local;
    if (expression.size() > sizeof(local)) {
        heap.resize(expression.size());
        buffer = heap.data();
    }
    size_t length = 0;
    for (const char c : expression) {
        if (!isWhitespace(c))
            buffer[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view folded(buffer, length);
    const int64_t p = position;
    if (folded == "odd")
        return p % 2 == 1;
    if (folded == "even")
        return p % 2 == 0;
    if (folded.empty())
        return false;
    const size_t n = folded.find('n');
    if (n == std::string_view::npos) {
        const std::optional<int64_t> b = readInteger(folded);
        return b && p == *b;
    }
    const std::string_view a = folded.substr(0, n);
    const std::string_view rest = folded.substr(n + 1);
    if (a.empty() || a == "+" || a == "-") {
        if (rest.empty())
            return a == "-" ? p <= 0 : p >= 0;
        const std::optional<int64_t> b = readInteger(rest);
        if (!b)
            return false;
        return a == "-" ? *b - p >= 0 : p - *b >= 0;
    }
    const std::optional<int64_t> step = readInteger(a);
    if (!step)
        return false;
    int64_t offset = 0;
    if (!rest.empty()) {
        const std::optional<int64_t> b = readInteger(rest);
        if (!b)
            return false;
        offset = *b;
    }
    if (*step == 0)
        return p == offset;
    const int64_t distance = p - offset;
    return distance % *step == 0 && distance / *step >= 0;
}

bool matchFrom(HtmlNode* node, const Selector& selector, std::size_t depth)
{
    const std::vector<SelectorStep>& steps = selector.steps;
    if (!node || depth >= steps.size() || !selector.matchesSimple(node, steps[depth].simple))
        return false;
    if (depth + 1 == steps.size())
        return true;

    // Depth-first search over (step, node) pairs with an explicit stack. A pair whose search failed is
    // remembered, so backtracking over ancestors and siblings tries it once: the work stays polynomial in
    // the selector and tree sizes instead of growing with every way of assigning the compounds.
    struct Frame
    {
        std::size_t depth;
        HtmlNode* node;
        HtmlNode* candidate; // tried against step depth + 1
    };
    absl::flat_hash_set<std::pair<std::size_t, const HtmlNode*>> failed;
    std::vector<Frame> stack;
    stack.push_back({depth, node, firstCandidate(node, steps[depth].combinator)});
    while (true) {
        Frame& top = stack.back();
        if (!top.candidate) {
            if (stack.size() == 1)
                return false;
            failed.insert({top.depth, top.node});
            stack.pop_back();
            Frame& below = stack.back();
            below.candidate = nextCandidate(below.candidate, steps[below.depth].combinator);
            continue;
        }
        const std::size_t next = top.depth + 1;
        HtmlNode* candidate = top.candidate;
        if (!failed.contains({next, candidate}) && selector.matchesSimple(candidate, steps[next].simple)) {
            if (next + 1 == steps.size())
                return true;
            stack.push_back({next, candidate, firstCandidate(candidate, steps[next].combinator)});
            continue;
        }
        top.candidate = nextCandidate(candidate, steps[top.depth].combinator);
    }
}

bool isDescendantOf(const HtmlNode* node, const HtmlNode* ancestor)
{
    HtmlNodePtr holder;
    while (node) {
        if (node == ancestor)
            return true;
        holder = node->parent.lock();
        node = holder.get();
    }
    return false;
}
