#pragma once

#include "engine/resources/QMMLNode.h"

#include <string>

namespace qmml_test {

// A one-line picture of a subtree for comparisons: tag ("-" when empty), "!" unique, "~" null,
// "='raw value'" with control characters escaped, "{children}" separated by blanks.
inline std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

inline std::string dumpNode(const QMMLNode& node)
{
    std::string out = node.hasTag() ? node.tag() : "-";
    if (node.isUnique())
        out += '!';
    if (node.isNull())
        out += '~';
    if (node.hasValue())
        out += "='" + escaped(node.rawValue()) + "'";
    if (node.size() > 0) {
        out += '{';
        for (int i = 0; i < node.size(); ++i) {
            if (i > 0)
                out += ' ';
            out += dumpNode(*node.atIndex(i));
        }
        out += '}';
    }
    return out;
}

// The children of a node (a document's top-level nodes) side by side.
inline std::string dumpChildren(const QMMLNode& node)
{
    std::string out;
    for (int i = 0; i < node.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += dumpNode(*node.atIndex(i));
    }
    return out;
}

} // namespace qmml_test
