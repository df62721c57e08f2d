#pragma once

#include "engine/html/HtmlNode.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

// Test helpers shared by the HTML tests and the parser fuzzer: a one-line dump of a tree and a
// check of the structural invariants of a document.
namespace html_test {

// Element: tag, [name=value,...] sorted by name, 'own text', (children); text: "text";
// expression: {{text}}; comment: <!--text-->; declaration: <!text>. The root gives its children.
inline std::string dumpTree(const HtmlNode& top)
{
    struct Step
    {
        const HtmlNode* node;
        bool closing;
    };
    std::string out;
    std::vector<Step> stack;
    auto pushChildren = [&stack](const HtmlNode& node) {
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({it->get(), false});
    };
    const bool isRoot = top.type == HtmlNode::Type::Element && top.tag == "root" && top.parent.expired();
    if (isRoot)
        pushChildren(top);
    else
        stack.push_back({&top, false});
    bool first = true;
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        if (step.closing) {
            out += ')';
            continue;
        }
        const HtmlNode& node = *step.node;
        if (!first && !out.empty() && out.back() != '(')
            out += ' ';
        first = false;
        switch (node.type) {
        case HtmlNode::Type::Element: {
            out += node.tag.empty() ? "<>" : node.tag;
            if (!node.attributes.empty()) {
                std::vector<std::pair<std::string, std::string>> sorted(node.attributes.begin(), node.attributes.end());
                std::sort(sorted.begin(), sorted.end());
                out += '[';
                for (size_t i = 0; i < sorted.size(); ++i) {
                    out += (i ? "," : "") + sorted[i].first;
                    if (!sorted[i].second.empty())
                        out += "=" + sorted[i].second;
                }
                out += ']';
            }
            if (!node.text.empty())
                out += "'" + node.text + "'";
            if (!node.children.empty()) {
                out += '(';
                stack.push_back({&node, true});
                pushChildren(node);
            }
            break;
        }
        case HtmlNode::Type::Text:
            out += node.isExpression ? "{{" + node.text + "}}" : "\"" + node.text + "\"";
            break;
        case HtmlNode::Type::Comment:
            out += "<!--" + node.text + "-->";
            break;
        case HtmlNode::Type::Declaration:
            out += "<!" + node.text + ">";
            break;
        }
    }
    return out;
}

inline bool isIndexed(const HtmlNode& node)
{
    return node.type == HtmlNode::Type::Element && !node.tag.empty() && node.tag != "root";
}

// Checks the parent and sibling links of every child below `root` and that only elements have
// children; collects the elements below `root` in document order. Returns the first fault found, or
// an empty text.
inline std::string checkLinks(const HtmlNodePtr& root, std::vector<HtmlNodePtr>* elementsOut = nullptr)
{
    std::vector<HtmlNodePtr> elements;
    std::vector<HtmlNodePtr> stack{root};
    while (!stack.empty()) {
        HtmlNodePtr node = std::move(stack.back());
        stack.pop_back();
        if (node->type == HtmlNode::Type::Element && node != root)
            elements.push_back(node);
        if (node->type != HtmlNode::Type::Element && !node->children.empty())
            return "a non-element has children";
        for (size_t i = 0; i < node->children.size(); ++i) {
            const HtmlNodePtr& child = node->children[i];
            if (!child)
                return "an empty child";
            if (child->parent.lock() != node)
                return "a child's parent link is wrong";
            const HtmlNodePtr prev = child->prevSibling.lock();
            const HtmlNodePtr next = child->nextSibling.lock();
            if (prev != (i > 0 ? node->children[i - 1] : nullptr))
                return "a previous-sibling link is wrong";
            if (next != (i + 1 < node->children.size() ? node->children[i + 1] : nullptr))
                return "a next-sibling link is wrong";
        }
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(*it);
    }
    if (elementsOut)
        *elementsOut = std::move(elements);
    return {};
}

// Whether every id of the tree must be found in the id index: true as the parser leaves a document;
// after a removal an id that another element still has may be gone from it.
enum class IdCoverage
{
    EveryId,
    ListedIdsOnly,
};

// Checks a document whose elements are each registered once (as the parser leaves it, and after
// removals and attachments of whole subtrees): the links, then the three indexes of `root` against
// the elements of the tree.
inline std::string checkDocument(const HtmlNodePtr& root, IdCoverage ids = IdCoverage::EveryId)
{
    std::vector<HtmlNodePtr> elements;
    if (std::string fault = checkLinks(root, &elements); !fault.empty())
        return fault;

    // Index entries are compared as (key, element) counts, so that the check stays linear.
    struct EntryHash
    {
        size_t operator()(const std::pair<std::string_view, const HtmlNode*>& entry) const
        {
            return std::hash<std::string_view>{}(entry.first) * 31 + std::hash<const HtmlNode*>{}(entry.second);
        }
    };
    using Listing = std::unordered_map<std::pair<std::string_view, const HtmlNode*>, long, EntryHash>;
    auto listing = [](const HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& index, Listing& out) {
        for (const auto& [key, list] : index) {
            for (const HtmlNodeWeakPtr& entry : list) {
                const HtmlNodePtr element = entry.lock();
                if (!element)
                    return false;
                ++out[{key, element.get()}];
            }
        }
        return true;
    };
    Listing tags;
    Listing classes;
    if (!listing(root->tagIndex(), tags) || !listing(root->classIndex(), classes))
        return "an index lists an element that no longer exists";
    Listing expectedTags;
    Listing expectedClasses;
    std::unordered_set<const HtmlNode*> inTree;
    for (const HtmlNodePtr& element : elements) {
        inTree.insert(element.get());
        if (isIndexed(*element))
            ++expectedTags[{element->tag, element.get()}];
        for (const std::string& token : element->classList)
            ++expectedClasses[{token, element.get()}];
        const std::string& id = element->getAttr("id");
        if (!id.empty()) {
            const auto it = root->idIndex().find(id);
            if (it == root->idIndex().end()) {
                if (ids == IdCoverage::ListedIdsOnly)
                    continue;
                return "an id is missing from the id index: " + id;
            }
            const HtmlNodePtr holder = it->second.lock();
            if (!holder || holder->getAttr("id") != id)
                return "the id index maps an id to an element without it: " + id;
        }
    }
    if (tags != expectedTags)
        return "the tag index does not list each element once under its tag";
    if (classes != expectedClasses)
        return "the class index does not list each element once per class token";
    for (const auto& [id, entry] : root->idIndex()) {
        const HtmlNodePtr holder = entry.lock();
        if (!holder || !inTree.contains(holder.get()))
            return "the id index maps to an element outside the tree: " + id;
    }
    return {};
}

} // namespace html_test
