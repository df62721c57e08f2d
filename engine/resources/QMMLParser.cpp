#include "engine/resources/QMMLParser.h"

#include "engine/core/StringUtils.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"

#include <absl/container/flat_hash_map.h>
#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

namespace {

// Below this many children a linear scan in addChild is cheaper than keeping an index.
constexpr size_t kIndexThreshold = 16;
// Children a parent makes room for with its first one.
constexpr size_t kFirstChildren = 4;

// A piece of memory that parsed nodes are carved out of. It counts its living nodes and frees
// itself with the last one, on whichever thread that goes. While the parser may still carve from
// it, the count holds a large bias instead of the carved nodes, so that carving counts in a plain
// field; the parser trades the bias for the carved count when it lets the block go.
struct NodeBlock
{
    static constexpr size_t parserHold = size_t(1) << 62;

    std::atomic<size_t> references{parserHold};
    uintptr_t next;
    uintptr_t end;
    size_t carved = 0;

    static NodeBlock* make(size_t size)
    {
        void* memory = ::operator new(size);
        auto* block = new (memory) NodeBlock;
        block->next = reinterpret_cast<uintptr_t>(block + 1);
        block->end = reinterpret_cast<uintptr_t>(memory) + size;
        return block;
    }

    size_t room() const { return end - next; }
    bool holds(const void* memory) const
    {
        const auto at = reinterpret_cast<uintptr_t>(memory);
        return at >= reinterpret_cast<uintptr_t>(this + 1) && at < end;
    }

    void release(size_t count)
    {
        if (references.fetch_sub(count, std::memory_order_acq_rel) == count) {
            this->~NodeBlock();
            ::operator delete(this);
        }
    }
};

// Hands a node's shared allocation out of a block; a request the block has no room for goes to
// operator new. Returning memory to a block only counts it off.
template<typename T> class BlockAllocator
{
public:
    using value_type = T;

    explicit BlockAllocator(NodeBlock* block) noexcept : m_block(block) {}
    template<typename U> BlockAllocator(const BlockAllocator<U>& other) noexcept : m_block(other.block()) {}

    T* allocate(size_t count)
    {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        const size_t size = count * sizeof(T);
        const uintptr_t at = (m_block->next + alignof(T) - 1) & ~uintptr_t(alignof(T) - 1);
        if (at <= m_block->end && m_block->end - at >= size) {
            m_block->next = at + size;
            ++m_block->carved;
            return reinterpret_cast<T*>(at);
        }
        return static_cast<T*>(::operator new(size));
    }

    void deallocate(T* memory, size_t) noexcept
    {
        if (m_block->holds(memory))
            m_block->release(1);
        else
            ::operator delete(memory);
    }

    NodeBlock* block() const noexcept { return m_block; }

    friend bool operator==(const BlockAllocator& a, const BlockAllocator& b) { return a.m_block == b.m_block; }

private:
    NodeBlock* m_block;
};

} // namespace

// The block the parser carves from. Blocks double from 2 KiB to 64 KiB, so that a small file
// keeps little memory and a large one few blocks; a node kept alive keeps its whole block.
class QMMLParser::NodeBlocks
{
public:
    NodeBlocks() = default;
    NodeBlocks(const NodeBlocks&) = delete;
    NodeBlocks& operator=(const NodeBlocks&) = delete;
    ~NodeBlocks() { letGo(); }

    QMMLNodePtr create(std::string_view tag, bool unique)
    {
        if (!m_block || m_block->room() < kNodeRoom) {
            letGo();
            m_size = std::min(m_size * 2, kLargestBlock);
            m_block = NodeBlock::make(m_size);
        }
        return std::allocate_shared<QMMLNode>(BlockAllocator<QMMLNode>(m_block), tag, unique);
    }

private:
    // A node and its shared count with room to spare.
    static constexpr size_t kNodeRoom = sizeof(QMMLNode) + 64;
    static constexpr size_t kLargestBlock = 64 * 1024;

    void letGo()
    {
        if (m_block)
            m_block->release(NodeBlock::parserHold - m_block->carved);
        m_block = nullptr;
    }

    NodeBlock* m_block = nullptr;
    size_t m_size = 1024;
};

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

QMMLParser::QMMLParser(QMMLDocumentPtr document)
    : m_document(std::move(document)), m_blocks(std::make_unique<NodeBlocks>())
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
    while (firstSolid < line.size() && stdext::isWhitespace(line[firstSolid]))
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

void QMMLParser::parse(std::string text)
{
    m_text = std::move(text);
    m_position = 0;
    m_atEnd = false;
    do {
        ++m_currentLine;
        const std::string_view line = readLine();
        const int depth = getLineDepth(line, false);

        const std::string_view data = stdext::trimmed(line);
        if (data.empty() || data.starts_with("//") || data.front() == '#')
            continue;

        enterDepth(depth);
        readNode(data);
    } while (!m_atEnd);
    closeParents(0);
}

// One node line without its indentation: "tag", "tag: value", "- value" or "- key: value".
void QMMLParser::readNode(std::string_view data)
{
    const int nodeLine = m_currentLine;
    std::string_view tag;
    std::string_view valueText;
    bool unique = false;
    if (data.front() == '-') {
        valueText = stdext::trimmed(data.substr(1));
        unique = data.find(':') != std::string_view::npos;
    } else if (const size_t colon = data.find(':'); colon != std::string_view::npos) {
        tag = stdext::trimmed(data.substr(0, colon));
        valueText = stdext::trimmed(data.substr(colon + 1));
        unique = true;
    } else {
        tag = data;
    }

    std::string multiLineValue;
    if (valueText == "|" || valueText == "|-" || valueText == "|+") {
        multiLineValue = readMultiLineValue(valueText);
        valueText = multiLineValue;
    }

    auto node = createNode(tag, unique, nodeLine);
    if (valueText == "~") {
        node->m_null = true;
    } else if (valueText.size() >= 2 && valueText.front() == '[' && valueText.back() == ']') {
        // Each non-empty piece between commas becomes an untagged child holding it trimmed.
        const std::string_view items = valueText.substr(1, valueText.size() - 2);
        size_t count = 0;
        for (size_t position = 0; position < items.size();) {
            const size_t comma = std::min(items.find(',', position), items.size());
            count += comma > position ? 1 : 0;
            position = comma + 1;
        }
        node->m_children.reserve(count);
        for (size_t position = 0; position < items.size();) {
            const size_t comma = std::min(items.find(',', position), items.size());
            if (comma > position) {
                auto item = createNode({}, false, 0);
                item->m_value = stdext::trimmed(items.substr(position, comma - position));
                node->m_children.push_back(std::move(item));
            }
            position = comma + 1;
        }
    } else if (!multiLineValue.empty()) {
        node->m_value = std::move(multiLineValue);
    } else {
        node->m_value = valueText;
    }

    m_previousNode = node.get();
    attach(std::move(node));
}

// A node of this parse; a line above 0 becomes its source with the document's name.
QMMLNodePtr QMMLParser::createNode(std::string_view tag, bool unique, int line)
{
    auto node = m_blocks->create(tag, unique);
    if (line > 0) {
        node->m_sourceName = m_document->m_sourceName;
        node->m_sourceLine = line;
    }
    return node;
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
            while (solid < line.size() && stdext::isWhitespace(line[solid]))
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
        m_parents.push_back(Parent{m_previousNode, nullptr});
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
        if (parent.index && parent.index->hasEmptySlots) {
            m_siblingSteps += parent.node->m_children.size();
            std::erase(parent.node->m_children, nullptr);
        }
        m_parents.pop_back();
    }
}

// What addChild does when `node` replaces the sibling at `position`, except that the replaced
// sibling, which only this parse holds, gives up its children instead of being copied.
void QMMLParser::replaceSibling(std::vector<QMMLNodePtr>& siblings, size_t position, QMMLNodePtr&& node)
{
    const QMMLNodePtr replaced = std::move(siblings[position]);
    node->m_unique = true;
    if (replaced->hasChildren() && node->hasChildren())
        node->takeOverReplaced(*replaced);
    siblings[position] = std::move(node);
}

// Same result as addChild on the current parent, in time independent of the number of siblings
// once the parent has many.
void QMMLParser::attach(QMMLNodePtr&& node)
{
    Parent& parent = m_parents.back();
    auto& siblings = parent.node->m_children;
    if (siblings.capacity() == 0)
        siblings.reserve(kFirstChildren);
    if (node->m_tag.empty()) {
        siblings.push_back(std::move(node));
        return;
    }
    if (parent.index) {
        attachToIndexed(parent, std::move(node));
        return;
    }
    if (siblings.size() >= kIndexThreshold) {
        m_siblingSteps += siblings.size();
        parent.index = std::make_unique<TagIndex>();
        for (size_t i = 0; i < siblings.size(); ++i) {
            if (!siblings[i]->m_tag.empty())
                parent.index->add(*siblings[i], i);
        }
        attachToIndexed(parent, std::move(node));
        return;
    }

    const QMMLNode& added = *node;
    m_siblingSteps += siblings.size();
    const auto sameTag = [&](const QMMLNodePtr& sibling) { return sibling->m_tag == added.m_tag; };
    const auto found = std::find_if(siblings.begin(), siblings.end(), [&](const QMMLNodePtr& sibling) {
        return sameTag(sibling) && (sibling->m_unique || added.m_unique);
    });
    if (found == siblings.end()) {
        siblings.push_back(std::move(node));
        return;
    }
    const auto position = static_cast<size_t>(found - siblings.begin());
    m_siblingSteps += siblings.size() + node->m_children.size();
    replaceSibling(siblings, position, std::move(node));
    size_t kept = 0;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (i != position && sameTag(siblings[i]))
            continue;
        siblings[kept++] = std::move(siblings[i]);
    }
    siblings.resize(kept);
}

void QMMLParser::attachToIndexed(Parent& parent, QMMLNodePtr&& node)
{
    auto& siblings = parent.node->m_children;
    TagIndex& index = *parent.index;
    const QMMLNode& added = *node;
    const auto found = index.byTag.find(added.m_tag);
    if (found == index.byTag.end() || (!found->second.unique && !added.m_unique)) {
        index.add(added, siblings.size());
        siblings.push_back(std::move(node));
        return;
    }

    // The key views the tag of the sibling about to be replaced.
    TagIndex::Entry entry = found->second;
    index.byTag.erase(found);
    m_siblingSteps += 1 + node->m_children.size();
    replaceSibling(siblings, entry.first, std::move(node));
    if (entry.repeats != TagIndex::noRepeats) {
        m_siblingSteps += index.repeats[entry.repeats].size();
        for (const uint32_t position : index.repeats[entry.repeats])
            siblings[position] = nullptr;
        index.repeats[entry.repeats] = {};
        index.hasEmptySlots = true;
        entry.repeats = TagIndex::noRepeats;
    }
    entry.unique = added.m_unique;
    index.byTag.emplace(added.m_tag, entry);
}
