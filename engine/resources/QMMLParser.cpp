#include "engine/resources/QMMLParser.h"

#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace {

// Below this many children a linear scan in addChild is cheaper than keeping an index.
constexpr size_t kIndexThreshold = 16;

bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

// Tag -> where its first sibling stands, where later siblings with that tag stand (only for tags
// repeated without the unique flag) and whether a unique sibling holds it. Keys view the tag of
// the first sibling.
struct QMMLParser::TagIndex
{
    static constexpr uint32_t noRepeats = UINT32_MAX;

    struct Entry
    {
        uint32_t first;
        uint32_t repeats;
        bool unique;
    };

    absl::flat_hash_map<std::string_view, Entry> byTag;
    std::vector<std::vector<uint32_t>> repeats;
    bool hasEmptySlots = false;

    void add(const QMMLNode& node, size_t position)
    {
        const auto [found, inserted] =
            byTag.try_emplace(node.m_tag, Entry{static_cast<uint32_t>(position), noRepeats, node.m_unique});
        if (inserted)
            return;
        Entry& entry = found->second;
        entry.unique |= node.m_unique;
        if (entry.repeats == noRepeats) {
            entry.repeats = static_cast<uint32_t>(repeats.size());
            repeats.emplace_back();
        }
        repeats[entry.repeats].push_back(static_cast<uint32_t>(position));
    }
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
        closeParents(m_parents.size() - static_cast<size_t>(m_currentDepth - depth));
    } else if (depth > m_currentDepth + 1) {
        throw QMMLException(m_document, "invalid indentation depth, are you indenting correctly?", m_currentLine);
    }
    m_currentDepth = depth;
}

void QMMLParser::closeParents(size_t count)
{
    while (m_parents.size() > count) {
        Parent& parent = m_parents.back();
        if (parent.index && parent.index->hasEmptySlots)
            std::erase(parent.node->m_children, nullptr);
        m_parents.pop_back();
    }
}

// What addChild does when `node` replaces the sibling at `position`, except that the replaced
// sibling, which only this parse holds, gives up its children instead of being copied.
void QMMLParser::replaceSibling(std::vector<QMMLNodePtr>& siblings, size_t position, const QMMLNodePtr& node)
{
    const QMMLNodePtr replaced = siblings[position];
    node->m_unique = true;
    if (replaced->hasChildren() && node->hasChildren())
        node->takeOverReplaced(*replaced);
    siblings[position] = node;
}

// Same result as addChild on the current parent, in time independent of the number of siblings
// once the parent has many.
void QMMLParser::attach(const QMMLNodePtr& node)
{
    Parent& parent = m_parents.back();
    auto& siblings = parent.node->m_children;
    if (node->m_tag.empty()) {
        siblings.push_back(node);
        return;
    }
    if (parent.index) {
        attachToIndexed(parent, node);
        return;
    }
    if (siblings.size() >= kIndexThreshold) {
        parent.index = std::make_unique<TagIndex>();
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (!siblings[i]->m_tag.empty())
                parent.index->add(*siblings[i], i);
        }
        attachToIndexed(parent, node);
        return;
    }

    const auto sameTag = [&](const QMMLNodePtr& sibling) { return sibling->m_tag == node->m_tag; };
    const auto found = std::find_if(siblings.begin(), siblings.end(), [&](const QMMLNodePtr& sibling) {
        return sameTag(sibling) && (sibling->m_unique || node->m_unique);
    });
    if (found == siblings.end()) {
        siblings.push_back(node);
        return;
    }
    const auto position = static_cast<size_t>(found - siblings.begin());
    replaceSibling(siblings, position, node);
    size_t kept = 0;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (i != position && sameTag(siblings[i]))
            continue;
        siblings[kept++] = std::move(siblings[i]);
    }
    siblings.resize(kept);
}

void QMMLParser::attachToIndexed(Parent& parent, const QMMLNodePtr& node)
{
    auto& siblings = parent.node->m_children;
    TagIndex& index = *parent.index;
    const auto found = index.byTag.find(node->m_tag);
    if (found == index.byTag.end() || (!found->second.unique && !node->m_unique)) {
        index.add(*node, siblings.size());
        siblings.push_back(node);
        return;
    }

    // The key views the tag of the sibling about to be replaced.
    TagIndex::Entry entry = found->second;
    index.byTag.erase(found);
    replaceSibling(siblings, entry.first, node);
    if (entry.repeats != TagIndex::noRepeats) {
        for (const uint32_t position : index.repeats[entry.repeats])
            siblings[position] = nullptr;
        index.repeats[entry.repeats] = {};
        index.hasEmptySlots = true;
        entry.repeats = TagIndex::noRepeats;
    }
    entry.unique = node->m_unique;
    index.byTag.emplace(node->m_tag, entry);
}
