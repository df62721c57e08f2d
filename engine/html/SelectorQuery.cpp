#include "engine/html/SelectorQuery.h"

#include "engine/html/HtmlNode.h"
#include "engine/html/Selector.h"
#include "engine/html/SelectorMatchMemo.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

namespace {

bool isElement(const HtmlNode* node)
{
    return node->type == HtmlNode::Type::Element;
}

// Whether nodes lie in the scope of the running query. A query on a document root has every element
// of the document's indexes in scope (the indexes hold the document's own elements only), so nothing is
// climbed for them; on a subtree each candidate climbs towards the root, and the nodes passed are
// remembered, so that no stretch of a path is climbed twice in one query.
class ScopeTest
{
public:
    ScopeTest(const HtmlNode* root, const HtmlNode* document)
        : m_everything(g_qs_scope == nullptr || (g_qs_scope == root && root == document))
    {
    }

    bool contains(const HtmlNode* node)
    {
        if (m_everything)
            return true;
        bool inside = false;
        std::vector<const HtmlNode*> path;
        while (node) {
            if (node == g_qs_scope) {
                inside = true;
                break;
            }
            if (const auto known = m_known.find(node); known != m_known.end()) {
                inside = known->second;
                break;
            }
            path.push_back(node);
            node = node->parent.get();
        }
        for (const HtmlNode* passed : path)
            m_known.emplace(passed, inside);
        return inside;
    }

private:
    bool m_everything;
    absl::flat_hash_map<const HtmlNode*, bool> m_known;
};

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
    const bool allInScope = g_qs_scope == nullptr || isDescendantOf(root, g_qs_scope);
    std::vector<HtmlNode*> stack{root};
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        const bool kind = isElement(node) || (withText && node->type == HtmlNode::Type::Text);
        if (kind && (allInScope || isDescendantOf(node, g_qs_scope)) && !visit(node, Repeats::Never))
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
                        const std::string* tag, ScopeTest& scope, Visit& visit)
{
    const auto found = index.find(key);
    if (found == index.end())
        return IndexSeed::Nothing;
    bool any = false;
    for (const HtmlNodeWeakPtr& entry : found->second) {
        const HtmlNodePtr node = entry.lock();
        if (!node || !isElement(node.get()) || !scope.contains(node.get()))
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
    if (simple.textNodes) {
        walkCandidates(root, true, visit);
        return;
    }
    const HtmlNodePtr documentPtr = root->documentRoot();
    const HtmlNode& document = *documentPtr;
    ScopeTest scope(root, &document);
    if (!simple.id.empty()) {
        const auto found = document.idIndex().find(simple.id);
        if (found != document.idIndex().end()) {
            const HtmlNodePtr node = found->second.lock();
            if (node && isElement(node.get()) && scope.contains(node.get()))
                visit(node.get(), Repeats::Never);
        }
        return;
    }
    const bool namesTag = !simple.tag.empty() && simple.tag != "*";
    // A class seed stops the search once the index held any element in scope, even when none of them
    // has the wanted tag.
    if (!simple.classes.empty() && seedFromIndex(document.classIndex(), simple.classes.front(),
                                                 namesTag ? &simple.tag : nullptr, scope, visit) != IndexSeed::Nothing)
        return;
    if (namesTag && seedFromIndex(document.tagIndex(), simple.tag, nullptr, scope, visit) != IndexSeed::Nothing)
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
        const std::shared_ptr<const Selector> parsed = getOrParseSelector(piece);
        const Selector& selector = *parsed;
        if (selector.steps.empty())
            continue;
        SelectorMatchMemo memo;
        // A lone compound needs none of the search over ancestors and siblings.
        const bool oneCompound = selector.steps.size() == 1;
        const SimpleSelector& first = selector.steps.front().simple;
        forEachCandidate(root, selector, [&](HtmlNode* candidate, Repeats repeats) {
            if (candidate == root)
                return true;
            if (oneCompound ? !selector.matchesSimple(candidate, first) : !matchFrom(candidate, selector, 0, memo))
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
