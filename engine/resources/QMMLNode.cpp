/*
 * Holds a node's children, searches and copies them, and converts its value text. Clones, copies,
 * merges and the write methods attach children through addChild, so its rule for unique tags is
 * applied again whenever a list is rebuilt. Lookups scan the list in order and hand out the shared
 * nodes themselves, not copies. Typed reads parse the raw text on each call and report a failed
 * conversion as a QMMLException. Raising that error goes through shared_from_this, so the node
 * must already be held by a shared pointer.
 */
#include "engine/resources/QMMLNode.h"

#include "engine/core/Cast.h"
#include "engine/core/Color.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/core/StringUtils.h"
#include "engine/resources/QMMLEmitter.h"
#include "engine/resources/QMMLException.h"

#include <fmt/core.h>

#include <algorithm>

namespace {

bool hasNonNullChild(const std::vector<QMMLNodePtr>& children)
{
    return std::any_of(children.begin(), children.end(), [](const QMMLNodePtr& child) { return !child->isNull(); });
}

} // namespace

QMMLNode::~QMMLNode()
{
    // Children whose last owner this is are taken apart here, one at a time, so that a deep tree
    // does not release itself through one nested destructor call per level.
    if (m_children.empty())
        return;
    std::vector<QMMLNodePtr> pending = std::move(m_children);
    while (!pending.empty()) {
        QMMLNodePtr node = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means this loop holds the last owner. The node's children move to the
        // pending list first, so its own destructor finds none and returns at once. A node with
        // other owners only loses this reference and keeps its subtree.
        if (node && node.use_count() == 1) {
            for (auto& child : node->m_children)
                pending.push_back(std::move(child));
            node->m_children.clear();
        }
    }
}

QMMLNodePtr QMMLNode::create(std::string_view tag, bool unique)
{
    return std::make_shared<QMMLNode>(tag, unique);
}

std::string QMMLNode::source() const
{
    std::string text = m_sourceName ? *m_sourceName : std::string();
    if (m_sourceLine > 0) {
        text += ':';
        text += std::to_string(m_sourceLine);
    }
    return text;
}

void QMMLNode::setSource(std::string_view source)
{
    // Puts a new string in place instead of changing the old one, because other nodes may share
    // it. The line goes back to 0, so source() returns exactly the given text.
    m_sourceName = source.empty() ? nullptr : std::make_shared<const std::string>(source);
    m_sourceLine = 0;
}

QMMLNodePtr QMMLNode::clone() const
{
    auto result = create(m_tag, m_unique);
    result->m_value = m_value;
    result->m_sourceName = m_sourceName;
    result->m_sourceLine = m_sourceLine;
    result->m_null = m_null;
    for (const auto& child : m_children)
        result->addChild(child->clone());
    return result;
}

void QMMLNode::copy(const QMMLNodeConstPtr& other)
{
    m_tag = other->m_tag;
    m_value = other->m_value;
    m_unique = other->m_unique;
    m_null = other->m_null;
    m_sourceName = other->m_sourceName;
    m_sourceLine = other->m_sourceLine;
    // `other` may be a descendant of this node: keep its children alive until they are cloned.
    const auto previous = std::move(m_children);
    m_children.clear();
    for (const auto& child : other->m_children)
        addChild(child->clone());
}

// Returns the first match in child order, or null when there is none; at() turns that null into an
// exception.
QMMLNodePtr QMMLNode::get(std::string_view tag) const
{
    for (const auto& child : m_children) {
        if (!child->m_null && child->m_tag == tag)
            return child;
    }
    return nullptr;
}

QMMLNodePtr QMMLNode::at(std::string_view tag) const
{
    if (auto child = get(tag))
        return child;
    throw QMMLException(shared_from_this(), fmt::format("child node with tag '{}' not found", tag));
}

// Positions here differ from those in children(): with A, a null node and B, B is atIndex(2) but
// children()[1].
QMMLNodePtr QMMLNode::atIndex(int index) const
{
    if (index < 0 || index >= size())
        throw QMMLException(shared_from_this(), fmt::format("child node with index '{}' not found", index));
    return m_children[static_cast<size_t>(index)];
}

std::vector<QMMLNodePtr> QMMLNode::children() const
{
    std::vector<QMMLNodePtr> result;
    result.reserve(m_children.size());
    for (const auto& child : m_children) {
        if (!child->m_null)
            result.push_back(child);
    }
    return result;
}

bool QMMLNode::hasChildren() const
{
    return hasNonNullChild(m_children);
}

// An untagged child is appended even when it is unique. For a tagged one, the slot of the first
// match is reused and the other siblings with that tag go: adding a unique "a" to a, b, a, c
// leaves the new a, then b, c.
void QMMLNode::addChild(const QMMLNodePtr& child)
{
    if (child->m_tag.empty()) {
        m_children.push_back(child);
        return;
    }

    const auto found = std::find_if(m_children.begin(), m_children.end(), [&](const QMMLNodePtr& existing) {
        return existing->m_tag == child->m_tag && (existing->m_unique || child->m_unique);
    });
    if (found == m_children.end()) {
        m_children.push_back(child);
        return;
    }

    // Marked even when only the old node was unique, so a later child with this tag replaces this
    // one in turn. A merge below takes over the old node's flag instead.
    child->m_unique = true;
    const QMMLNodePtr replaced = *found;
    // Adding the node already in this slot must not merge it with itself. If either side has only
    // null children, the new node replaces the old one outright, value included.
    if (replaced != child && hasNonNullChild(replaced->m_children) && hasNonNullChild(child->m_children)) {
        // The old node's value and flags, the old children followed by the new ones.
        const auto merged = replaced->clone();
        merged->merge(child);
        // The result is copied back into `child` because the caller may hold that pointer. Old "a:
        // 1" with child x and new "a: 2" with child y give "a: 1" with x and y.
        child->copy(merged);
    }

    const auto position = static_cast<size_t>(found - m_children.begin());
    m_children[position] = child;
    size_t kept = 0;
    // Closes the gaps in one pass. `kept` never passes `i`, so no slot is read after its node has
    // moved to an earlier one.
    for (size_t i = 0; i < m_children.size(); ++i) {
        if (i != position && m_children[i]->m_tag == child->m_tag)
            continue;
        m_children[kept++] = std::move(m_children[i]);
    }
    m_children.resize(kept);
}

// Gives the merge result of addChild without cloning. Only these two nodes change: this one keeps
// its tag and source, `replaced` ends without children, and the parent's list is left to the
// caller.
void QMMLNode::takeOverReplaced(QMMLNode& replaced)
{
    std::vector<QMMLNodePtr> own = std::move(m_children);
    m_children = std::move(replaced.m_children);
    replaced.m_children.clear();
    m_value = replaced.m_value;
    m_unique = replaced.m_unique;
    m_null = replaced.m_null;
    for (const auto& child : own)
        addChild(child);
}

void QMMLNode::removeChild(const QMMLNodePtr& child)
{
    // Compares pointers, not tags, so a clone of a child is not found; an absent child changes
    // nothing.
    const auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found != m_children.end())
        m_children.erase(found);
}

void QMMLNode::merge(const QMMLNodeConstPtr& other)
{
    for (const auto& child : other->m_children)
        addChild(child->clone());
    m_tag = other->m_tag;
    m_sourceName = other->m_sourceName;
    m_sourceLine = other->m_sourceLine;
}

template<> void QMMLNode::writeAt<std::string>(std::string_view tag, const std::string& value)
{
    // The new child has no children, so addChild never merges here: the old node's value and whole
    // subtree are dropped.
    auto child = create(tag, true);
    child->m_value = value;
    addChild(child);
}

template<> void QMMLNode::writeIn<std::string>(const std::string& value)
{
    auto child = create();
    child->m_value = value;
    addChild(child);
}

std::string QMMLNode::emit() const
{
    return QMMLEmitter::emitNode(shared_from_this(), 0);
}

// Typed reads.

namespace {

// Being noreturn lets the typed reads end in this call without a return value.
template<typename T> [[noreturn]] void throwCastFailure(const QMMLNodeConstPtr& node)
{
    throw QMMLException(
        node, fmt::format("failed to cast node value '{}' to type '{}'", node->rawValue(), stdext::demangle_type<T>()));
}

} // namespace

// The emitter calls this on a node that lives on the stack to test its quoted text, so this read
// must not use shared_from_this, and a change in the order of replacements also changes which
// texts get written in quotes.
template<> std::string QMMLNode::value<std::string>() const
{
    if (m_value.empty() || m_value.front() != '"' || m_value.back() != '"')
        return m_value;
    // A lone double quote is both first and last character; the size check makes it an empty text.
    std::string text = m_value.size() >= 2 ? m_value.substr(1, m_value.size() - 2) : std::string();
    // Each replacement runs over the whole text in turn, so "\\n" written ends as a line feed.
    stdext::replace_all(text, "\\\\", "\\");
    stdext::replace_all(text, "\\\"", "\"");
    stdext::replace_all(text, "\\t", "\t");
    stdext::replace_all(text, "\\n", "\n");
    stdext::replace_all(text, "\\'", "'");
    return text;
}

template<> int QMMLNode::value<int>() const
{
    try {
        return stdext::safe_cast<int>(m_value);
    } catch (const stdext::cast_exception&) {
        throwCastFailure<int>(shared_from_this());
    }
}

template<> double QMMLNode::value<double>() const
{
    try {
        return stdext::safe_cast<double>(m_value);
    } catch (const stdext::cast_exception&) {
        throwCastFailure<double>(shared_from_this());
    }
}

template<> float QMMLNode::value<float>() const
{
    try {
        return static_cast<float>(stdext::safe_cast<double>(m_value));
    } catch (const stdext::cast_exception&) {
        throwCastFailure<float>(shared_from_this());
    }
}

template<> bool QMMLNode::value<bool>() const
{
    // Only these two exact spellings are accepted; "True" or "1" throws.
    if (m_value == "true")
        return true;
    if (m_value == "false")
        return false;
    throwCastFailure<bool>(shared_from_this());
}

namespace {

// Reads the raw text through the type's stream reader; the whole text must be consumed.
template<typename T> T streamValue(const QMMLNode& node, T value)
{
    if (!stdext::cast(node.rawValue(), value))
        throwCastFailure<T>(node.shared_from_this());
    return value;
}

} // namespace

template<> TPoint<int> QMMLNode::value<TPoint<int>>() const
{
    return streamValue(*this, TPoint<int>());
}

template<> TPoint<float> QMMLNode::value<TPoint<float>>() const
{
    return streamValue(*this, TPoint<float>());
}

template<> TSize<int> QMMLNode::value<TSize<int>>() const
{
    return streamValue(*this, TSize<int>());
}

template<> TRect<int> QMMLNode::value<TRect<int>>() const
{
    try {
        return stdext::safe_cast<TRect<int>>(m_value);
    } catch (const stdext::cast_exception&) {
        throwCastFailure<TRect<int>>(shared_from_this());
    }
}

namespace {

// "#rrggbb" or "#rrggbbaa" and nothing else, the form nearly every style writes, read without a
// stream as the colour reader reads it.
bool readHexColor(std::string_view text, Color& color)
{
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        return false;
    // Alpha starts at 1 for the form without it. For "#ff8000" the pairs at 1, 3 and 5 give 255,
    // 128 and 0, so 1.0, about 0.502 and 0.0; the loop stops at i = 3, as 7 is not below 7.
    // `color` is set only after every pair has been read.
    float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (size_t i = 0; 1 + 2 * i < text.size(); ++i) {
        const int high = stdext::hexDigitValue(text[1 + 2 * i]);
        const int low = stdext::hexDigitValue(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            return false;
        channels[i] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    color.setRed(channels[0]);
    color.setGreen(channels[1]);
    color.setBlue(channels[2]);
    color.setAlpha(channels[3]);
    return true;
}

} // namespace

template<> Color QMMLNode::value<Color>() const
{
    if (Color color = Color::white; readHexColor(m_value, color))
        return color;
    // Errors the colour reader raises (a bad hexadecimal pair, a bad number) are failed reads too.
    try {
        return streamValue(*this, Color::white);
    } catch (const QMMLException&) {
        // QMMLException is itself a stdext::exception, so this handler must come first, or the
        // next one would build the same error a second time.
        throw;
    } catch (const stdext::exception&) {
        throwCastFailure<Color>(shared_from_this());
    }
}
