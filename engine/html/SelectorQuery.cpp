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

// Pre-order walk taking the last pushed node first, so children come from the last to the first.
template<typename Visit> void walkSubtree(HtmlNode* root, Visit&& visit)
{
    std::vector<HtmlNode*> stack{root};
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        visit(node);
        for (const HtmlNodePtr& child : node->children)
            stack.push_back(child.get());
    }
}

void walkCandidates(HtmlNode* root, bool withText, std::vector<HtmlNode*>& out)
{
    // When the walk's root is in scope, so is everything below it.
    const bool allInScope = inScope(root);
    walkSubtree(root, [&](HtmlNode* node) {
        const bool kind = isElement(node) || (withText && node->type == HtmlNode::Type::Text);
        if (kind && (allInScope || inScope(node)))
            out.push_back(node);
    });
}

// Appends the live elements in scope listed under `key`; false when none was appended.
bool seedFromIndex(const HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& index, std::string_view key,
                   std::vector<HtmlNode*>& out)
{
    const auto found = index.find(key);
    if (found == index.end())
        return false;
    const size_t before = out.size();
    for (const HtmlNodeWeakPtr& entry : found->second) {
        const HtmlNodePtr node = entry.lock();
        if (node && isElement(node.get()) && inScope(node.get()))
            out.push_back(node.get());
    }
    return out.size() > before;
}

bool hasTextNodeKeyword(const SimpleSelector& simple)
{
    for (const std::string& entry : simple.pseudos) {
        if (entry == "node-all" || entry == "all-node" || entry == "nodes")
            return true;
    }
    return false;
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
    std::vector<HtmlNode*> candidates;
    for (const std::string& piece : pieces) {
        const Selector& selector = getOrParseSelector(piece);
        if (selector.steps.empty())
            continue;
        candidates.clear();
        seedCandidates(root, selector, candidates);
        for (HtmlNode* candidate : candidates) {
            if (candidate == root || !matchFrom(candidate, selector, 0) || !seen.insert(candidate).second)
                continue;
            if (!accept(candidate))
                return;
        }
    }
}

} // namespace

void seedCandidates(HtmlNode* root, const Selector& selector, std::vector<HtmlNode*>& out)
{
    if (!root || selector.steps.empty())
        return;
    const SimpleSelector& simple = selector.steps.front().simple;
    if (hasTextNodeKeyword(simple)) {
        walkCandidates(root, true, out);
        return;
    }
    const HtmlNodePtr document = root->documentRoot();
    if (!simple.id.empty()) {
        const auto found = document->idIndex.find(simple.id);
        if (found != document->idIndex.end()) {
            const HtmlNodePtr node = found->second.lock();
            if (node && isElement(node.get()) && inScope(node.get()))
                out.push_back(node.get());
        }
        return;
    }
    const bool namesTag = !simple.tag.empty() && simple.tag != "*";
    if (!simple.classes.empty()) {
        const size_t before = out.size();
        if (seedFromIndex(document->classIndex, simple.classes.front(), out)) {
            if (namesTag) {
                size_t kept = before;
                for (size_t i = before; i < out.size(); ++i) {
                    if (out[i]->tag == simple.tag)
                        out[kept++] = out[i];
                }
                out.resize(kept);
            }
            return;
        }
    }
    if (namesTag && seedFromIndex(document->tagIndex, simple.tag, out))
        return;
    walkCandidates(root, false, out);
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
