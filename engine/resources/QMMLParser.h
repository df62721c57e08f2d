#pragma once

#include "engine/resources/declarations.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Reads one QMML text into a document: the current line and depth, the chain of parents that
// receive nodes and the node created last. Made for one parse on the calling thread; it owns
// nothing once the parse returns. The nodes it creates share the document's source name and are
// carved out of blocks that are released when their last node goes.
class QMMLParser
{
public:
    // The document receives the nodes; its source names the text in every node's source.
    explicit QMMLParser(QMMLDocumentPtr document);
    ~QMMLParser();
    QMMLParser(const QMMLParser&) = delete;
    QMMLParser& operator=(const QMMLParser&) = delete;

    // Reads every line of `text` into the document. Throws QMMLException naming the line on
    // malformed text; the document then holds the nodes read before it.
    void parse(std::string text);

    // The depth of a line (leading spaces / 2). Blank lines are 0 without checks; inside a
    // multi-line value a line deeper than the current depth is not checked either. Otherwise
    // throws "indentation with tabs are not allowed" or "must indent every 2 spaces" naming the
    // current line.
    int getLineDepth(std::string_view line, bool multilining) const;

private:
    friend struct QMMLParserTestPeer;
    struct TagIndex;
    class NodeBlocks;
    // A node that receives children at one depth, with an index of its children's tags once it
    // has many, so that neither a new tag nor a replaced one scans every sibling. Siblings that a
    // replacement removes are left as empty slots until the parent is closed.
    struct Parent
    {
        QMMLNode* node;
        std::unique_ptr<TagIndex> index;
    };

    std::string_view readLine();
    std::string readMultiLineValue(std::string_view marker);
    void readNode(std::string_view data);
    QMMLNodePtr createNode(std::string_view tag, bool unique, int line);
    void enterDepth(int depth);
    void attach(QMMLNodePtr&& node);
    void attachToIndexed(Parent& parent, QMMLNodePtr&& node);
    // Closes the innermost parents until `count` are left, dropping their empty slots.
    void closeParents(size_t count);
    static void replaceSibling(std::vector<QMMLNodePtr>& siblings, size_t position, QMMLNodePtr&& node);

    int m_currentDepth = 0;
    int m_currentLine = 0;
    QMMLDocumentPtr m_document;
    std::vector<Parent> m_parents;
    // The node read last; the tree holds it as long as the next line may nest in it.
    QMMLNode* m_previousNode = nullptr;
    std::unique_ptr<NodeBlocks> m_blocks;
    // Sibling slots the attach and close steps have looked at, added per step rather than per slot:
    // the measure that a parse stays linear in its lines, which tests read through a peer.
    size_t m_siblingSteps = 0;

    std::string m_text;
    size_t m_position = 0;
    bool m_atEnd = false;
};
