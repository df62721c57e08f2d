#include "engine/html/SelectorQuery.h"

#include "engine/html/HtmlNode.h"
#include "engine/html/Selector.h"

#include <absl/container/flat_hash_set.h>

namespace {

bool isElement(const HtmlNode* node)
{
    return node->type == HtmlNode::Type::Element;
}

bool inScope(const HtmlNode* node)
{
    return g_qs_scope == nullptr || isDescendantOf(node, g_qs_scope);
}

bool hasTextNodeKeyword(const SimpleSelector& simple)
{
    for (const std::string& entry : simple.pseudos) {
        if (entry == "node-all" || entry == "all-node" || entry == "nodes")
            return true;
    }
    return false;
}

// The candidates are handed to `visit` as they are found, which returns false to end the seeding: a
// query then matches each node while it is still in the cache and stops as soon as it has its answer.
// Walks and the id seed never hand over a node twice; index lists may hold an element more than once.
enum class Repeats
{
    Never,
    Possible,
};

// Pre-order walk taking the last pushed node first, so children come from the last to the first.
// Without text nodes, nodes that are neither elements nor hold children stay off the stack: they would
// add nothing.
template<typename Visit> void walkCandidates(HtmlNode* root, bool withText, Visit& visit)
{
    // When the walk's root is in scope, so is everything below it.
    const bool allInScope = inScope(root);
    std::vector<HtmlNode*> stack{root};
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        const bool kind = isElement(node) || (withText && node->type == HtmlNode::Type::Text);
        if (kind && (allInScope || inScope(node)) && !visit(node, Repeats::Never))
            return;
        for (const HtmlNodePtr& child : node->children) {
            if (withText || isElement(child.get()) || !child->children.empty())
                stack.push_back(child.get());
        }
    }
}

enum class IndexSeed
{
    Nothing, // no live element in scope under the key
    Seeded,
    Stopped, // the visitor ended the seeding
};

// Visits the live elements in scope listed under `key` whose tag is `tag` (any tag when null).
template<typename Visit>
IndexSeed seedFromIndex(const HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& index, std::string_view key,
                        const std::string* tag, Visit& visit)
{
    const auto found = index.find(key);
    if (found == index.end())
        return IndexSeed::Nothing;
    bool any = false;
    for (const HtmlNodeWeakPtr& entry : found->second) {
        const HtmlNodePtr node = entry.lock();
        if (!node || !isElement(node.get()) || !inScope(node.get()))
            continue;
        any = true;
        if ((!tag || node->tag == *tag) && !visit(node.get(), Repeats::Possible))
            return IndexSeed::Stopped;
    }
    return any ? IndexSeed::Seeded : IndexSeed::Nothing;
}

template<typename Visit> void forEachCandidate(HtmlNode* root, const Selector& selector, Visit&& visit)
{
    if (!root || selector.steps.empty())
        return;
    const SimpleSelector& simple = selector.steps.front().simple;
    if (hasTextNodeKeyword(simple)) {
        walkCandidates(root, true, visit);
        return;
    }
    const HtmlNodePtr document = root->documentRoot();
    if (!simple.id.empty()) {
        const auto found = document->idIndex.find(simple.id);
        if (found != document->idIndex.end()) {
            const HtmlNodePtr node = found->second.lock();
            if (node && isElement(node.get()) && inScope(node.get()))
                visit(node.get(), Repeats::Never);
        }
        return;
    }
    const bool namesTag = !simple.tag.empty() && simple.tag != "*";
    // A class seed stops the search once the index held any element in scope, even when none of them
    // has the wanted tag.
    if (!simple.classes.empty() && seedFromIndex(document->classIndex, simple.classes.front(),
                                                 namesTag ? &simple.tag : nullptr, visit) != IndexSeed::Nothing)
        return;
    if (namesTag && seedFromIndex(document->tagIndex, simple.tag, nullptr, visit) != IndexSeed::Nothing)
        return;
    walkCandidates(root, false, visit);
}

// Restores the empty scope however the query ends.
class ScopeGuard
{
public:
    explicit ScopeGuard(const HtmlNode* scope) { g_qs_scope = scope; }
    ~ScopeGuard() { g_qs_scope = nullptr; }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
};

// Runs the query steps over `root`, calling `accept` with each new match until it returns false.
template<typename Accept> void runQuery(HtmlNode* root, std::string_view text, Accept&& accept)
{
    const std::vector<std::string> pieces = Selector::splitSelectorList(text);
    if (pieces.empty())
        return;
    ScopeGuard scope(root);
    absl::flat_hash_set<const HtmlNode*> seen;
    bool done = false;
    for (const std::string& piece : pieces) {
        const Selector& selector = getOrParseSelector(piece);
        if (selector.steps.empty())
            continue;
        forEachCandidate(root, selector, [&](HtmlNode* candidate, Repeats repeats) {
            if (candidate == root || !matchFrom(candidate, selector, 0))
                return true;
            // A lone selector seeded without repeats cannot meet a node twice: the set is skipped.
            const bool track = pieces.size() > 1 || repeats == Repeats::Possible;
            if (track && !seen.insert(candidate).second)
                return true;
            done = !accept(candidate);
            return !done;
        });
        if (done)
            return;
    }
}

} // namespace

void seedCandidates(HtmlNode* root, const Selector& selector, std::vector<HtmlNode*>& out)
{
    forEachCandidate(root, selector, [&](HtmlNode* node, Repeats) {
        out.push_back(node);
        return true;
    });
}

std::vector<HtmlNodePtr> querySelectorAll(const HtmlNodePtr& root, std::string_view text)
{
    std::vector<HtmlNodePtr> result;
    if (!root)
        return result;
    runQuery(root.get(), text, [&](HtmlNode* node) {
        result.push_back(node->shared_from_this());
        return true;
    });
    return result;
}

HtmlNodePtr HtmlNode::querySelector(std::string_view selectorList)
{
    const HtmlNodePtr self = shared_from_this();
    HtmlNodePtr first;
    runQuery(self.get(), selectorList, [&](HtmlNode* node) {
        first = node->shared_from_this();
        return false;
    });
    return first;
}
