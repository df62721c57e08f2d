#pragma once

#include "engine/resources/declarations.h"

#include <string>
#include <string_view>

// Writes a QMML tree as text in the one canonical form the parser reads back: two spaces per level,
// "tag:" or "-" heads, " ~" for null, multi-line values with the marker that keeps their trailing
// newlines, and the quoted form for values that would otherwise read back differently (a block
// where the quotes cannot carry them). Walks without recursion, so any depth of tree is written.
// Stateless; any thread may emit a tree it holds.
class QMMLEmitter
{
public:
    // The node's head and value at `depth`, then its subtree; with a negative depth only the
    // children, the first level at depth 0. No newline after the last line. Never throws.
    static std::string emitNode(const QMMLNodeConstPtr& node, int depth);
    // True when a node line written with this tag reads back with the same tag: not empty, no ":"
    // or line feed, no blank at either end, and no "-", "#" or "//" in front (an item or a comment).
    static bool isWritableTag(std::string_view tag);

private:
    friend class QMMLDocument;

    // The whole document followed by one "\n"; knows which value ends the text.
    static std::string emitDocument(const QMMLNode& document);
    static void emitInto(std::string& out, const QMMLNode& node, int depth, bool endsDocument);
    static void emitHead(std::string& out, const QMMLNode& node, int depth, bool endsDocument);
};
