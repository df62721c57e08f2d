#pragma once

#include "engine/resources/declarations.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The state of one QMML parse: the text being read, the current line and depth, the chain of
// parents that receive nodes and the node created last. Made and used only inside
// QMMLDocument::parse, on the calling thread; it owns nothing once the parse returns.
class QMMLParser
{
public:
    explicit QMMLParser(QMMLDocumentPtr document);
    ~QMMLParser();
    QMMLParser(const QMMLParser&) = delete;
    QMMLParser& operator=(const QMMLParser&) = delete;

    // The depth of a line (leading spaces / 2). Blank lines are 0 without checks; inside a
    // multi-line value a line deeper than the current depth is not checked either. Otherwise
    // throws "indentation with tabs are not allowed" or "must indent every 2 spaces" naming the
    // current line.
    int getLineDepth(std::string_view line, bool multilining) const;

private:
    friend class QMMLDocument;

    struct TagIndex;
    // A node that receives children at one depth, with an index of its children's tags once it
    // has many, so that neither a new tag nor a replaced one scans every sibling. Siblings that a
    // replacement removes are left as empty slots until the parent is closed.
    struct Parent
    {
        QMMLNode* node;
        std::unique_ptr<TagIndex> index;
    };

    void setText(std::string text);
    std::string_view readLine();
    std::string readMultiLineValue(std::string_view marker);
    void enterDepth(int depth);
    void attach(const QMMLNodePtr& node);
    void attachToIndexed(Parent& parent, const QMMLNodePtr& node);
    // Closes the innermost parents until `count` are left, dropping their empty slots.
    void closeParents(size_t count);
    static void replaceSibling(std::vector<QMMLNodePtr>& siblings, size_t position, const QMMLNodePtr& node);

    int m_currentDepth = 0;
    int m_currentLine = 0;
    QMMLDocumentPtr m_document;
    std::vector<Parent> m_parents;
    QMMLNodePtr m_previousNode;

    std::string m_text;
    size_t m_position = 0;
    bool m_atEnd = false;
};
