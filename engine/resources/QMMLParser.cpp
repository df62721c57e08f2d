#include "engine/resources/QMMLParser.h"

#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

namespace {

// Below this many children a linear scan in addChild is cheaper than keeping an index.
constexpr size_t kIndexThreshold = 16;

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// Tag -> whether a unique child with that tag is present. Keys view the tags of nodes in the tree.
struct QMMLParser::TagIndex
{
    absl::flat_hash_map<std::string_view, bool> uniqueByTag;
};

QMMLParser::QMMLParser(QMMLDocumentPtr document) : m_document(std::move(document))
{
    m_parents.push_back(Parent{m_document.get(), nullptr});
}

QMMLParser::~QMMLParser() = default;

int QMMLParser::getLineDepth(std::string_view line, bool multilining) const
{
    size_t spaces = 0;
    while (spaces < line.size() && line[spaces] == ' ')
        ++spaces;
    size_t firstSolid = spaces;
    while (firstSolid < line.size() && isWhitespace(line[firstSolid]))
        ++firstSolid;
    if (firstSolid == line.size())
        return 0;

    const int depth = static_cast<int>(spaces / 2);
    if (multilining && depth > m_currentDepth)
        return depth;
    if (line[spaces] == '\t')
        throw QMMLException(m_document, "indentation with tabs are not allowed", m_currentLine);
    if (spaces % 2 != 0)
        throw QMMLException(m_document, "must indent every 2 spaces", m_currentLine);
    return depth;
}

void QMMLParser::setText(std::string text)
{
    m_text = std::move(text);
    m_position = 0;
    m_atEnd = false;
}

// One line up to "\n" (dropped). Reaching the end of the text without a "\n" marks the end of
// input, as a stream does; a text ending with "\n" thus gives one more, empty, line.
std::string_view QMMLParser::readLine()
{
    const std::string_view text = m_text;
    const size_t end = text.find('\n', m_position);
    std::string_view line;
    if (end == std::string_view::npos) {
        line = text.substr(m_position);
        m_position = text.size();
        m_atEnd = true;
    } else {
        line = text.substr(m_position, end - m_position);
        m_position = end + 1;
    }
    return line;
}

std::string QMMLParser::readMultiLineValue(std::string_view marker)
{
    const int depth = m_currentDepth;
    const size_t cut = static_cast<size_t>(depth + 1) * 2;
    std::string value;
    do {
        const size_t remembered = m_position;
        ++m_currentLine;
        const std::string_view line = readLine();
        if (getLineDepth(line, true) > depth) {
            value.append(line.substr(cut));
        } else {
            size_t solid = 0;
            while (solid < line.size() && isWhitespace(line[solid]))
                ++solid;
            if (solid < line.size()) {
                // This line belongs to the document again: read it anew as the next node line.
                m_position = remembered;
                m_atEnd = false;
                --m_currentLine;
                break;
            }
        }
        value += '\n';
    } while (!m_atEnd);

    if (marker == "|" || marker == "|-") {
        const size_t last = value.find_last_not_of('\n');
        value.resize(last == std::string::npos ? 0 : last + 1);
        if (marker == "|")
            value += '\n';
    }
    return value;
}

void QMMLParser::enterDepth(int depth)
{
    // Depth 0 holds the first level of nodes.
    if (depth >= QMMLNode::maxDepth)
        throw QMMLException(m_document, fmt::format("nesting deeper than {} levels", QMMLNode::maxDepth),
                            m_currentLine);
    if (depth == m_currentDepth + 1) {
        // There is no node to hold a first line that is indented.
        if (!m_previousNode)
            throw QMMLException(m_document, "invalid indentation depth, are you indenting correctly?", m_currentLine);
        m_parents.push_back(Parent{m_previousNode.get(), nullptr});
    } else if (depth < m_currentDepth) {
        m_parents.resize(m_parents.size() - static_cast<size_t>(m_currentDepth - depth));
    } else if (depth > m_currentDepth + 1) {
        throw QMMLException(m_document, "invalid indentation depth, are you indenting correctly?", m_currentLine);
    }
    m_currentDepth = depth;
}

// Same result as addChild on the current parent; wide parents answer "no sibling with this tag"
// from the index instead of a scan.
void QMMLParser::attach(const QMMLNodePtr& node)
{
    Parent& parent = m_parents.back();
    auto& siblings = parent.node->m_children;
    if (node->m_tag.empty()) {
        siblings.push_back(node);
        return;
    }
    if (!parent.index) {
        if (siblings.size() < kIndexThreshold) {
            parent.node->addChild(node);
            return;
        }
        parent.index = std::make_unique<TagIndex>();
        for (const auto& sibling : siblings) {
            if (!sibling->m_tag.empty())
                parent.index->uniqueByTag[sibling->m_tag] |= sibling->m_unique;
        }
    }

    auto& index = parent.index->uniqueByTag;
    const auto [found, inserted] = index.try_emplace(node->m_tag, node->m_unique);
    if (inserted) {
        siblings.push_back(node);
        return;
    }
    if (!found->second && !node->m_unique) {
        siblings.push_back(node);
        return;
    }
    // The key may view a sibling that addChild is about to remove.
    index.erase(found);
    parent.node->addChild(node);
    index.emplace(node->m_tag, true);
}
