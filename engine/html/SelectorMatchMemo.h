#pragma once

#include "engine/html/declarations.h"

#include <absl/container/flat_hash_set.h>

#include <cstddef>
#include <utility>

// What matching learns about the steps of one selector: true while the tree and the query scope stay
// as they were, so a query shares one memo among all candidates of a selector.
struct SelectorMatchMemo
{
    // (depth, node): the node does not match from step depth on.
    absl::flat_hash_set<std::pair<std::size_t, const HtmlNode*>> failed;
    // (depth, node): neither the node nor any of its ancestors matches from step depth on.
    absl::flat_hash_set<std::pair<std::size_t, const HtmlNode*>> noneUpFrom;
};
