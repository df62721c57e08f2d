#pragma once

#include "engine/resources/QMMLNode.h"

#include <iosfwd>
#include <string>
#include <string_view>

// The root of a QMML text: its children are the top-level nodes. Built by parse (any thread; the
// parse keeps its state to itself) or by create; held by shared pointer like every node.
class QMMLDocument : public QMMLNode
{
public:
    explicit QMMLDocument(std::string_view tag = {}) : QMMLNode(tag) {}

    // An empty document with the tag "doc".
    static QMMLDocumentPtr create();
    // Parses the whole stream; every node's source is `source` + ":" + its line number.
    // Throws QMMLException on malformed text; nothing is returned then.
    static QMMLDocumentPtr parse(std::istream& in, std::string_view source);
    // Parses a file of the virtual file system; the source is its resolved path. An empty file
    // fails with "cannot read from input stream"; file-system errors pass through.
    static QMMLDocumentPtr parse(const std::string& fileName);

    // The top-level nodes at depth 0 and a newline after the last line.
    std::string emit() const override;
};
