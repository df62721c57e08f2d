#pragma once

#include "engine/html/declarations.h"

#include <cstddef>
#include <string_view>
#include <vector>

class Selector;
struct SelectorMatchMemo;

// Selector matching and queries over HTML document trees. Matching runs right to left: a candidate
// satisfies the rightmost compound, then the combinators are followed towards the document root.
// Candidates come from the document's id, class and tag indexes, or from a walk of the subtree.
// Logic thread only; the tree must not change while a call runs.

// The root of the query running on this thread; null outside a query (":scope" then matches nothing).
extern thread_local const HtmlNode* g_qs_scope;

// Whether `node` satisfies step `depth` of `selector` and, through the combinators, every step after it.
bool matchFrom(HtmlNode* node, const Selector& selector, std::size_t depth);
// The same, learning from and adding to what earlier matches of `selector` found on this tree.
bool matchFrom(HtmlNode* node, const Selector& selector, std::size_t depth, SelectorMatchMemo& memo);
// Whether `ancestor` is `node` itself or one of its live ancestors.
bool isDescendantOf(const HtmlNode* node, const HtmlNode* ancestor);
// Appends the candidates for `selector` under `root`, in seeding order; the pointers stay valid while
// the tree is unchanged.
void seedCandidates(HtmlNode* root, const Selector& selector, std::vector<HtmlNode*>& out);
// The nodes under `root`, never `root` itself, that the selectors of the list `text` find, without
// duplicates: the matches of the first selector in candidate order, then the new ones of the next...
std::vector<HtmlNodePtr> querySelectorAll(const HtmlNodePtr& root, std::string_view text);
