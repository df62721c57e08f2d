#pragma once

#include "engine/core/declarations.h"
#include "engine/resources/declarations.h"

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// One node of a QMML tree: a tag, a value text as written, flags, the source it came from and the
// children it owns. Always held by a shared pointer (create, clone, the parser); a node never knows
// its parent. A tree is used by one thread at a time and has no locking.
class QMMLNode : public std::enable_shared_from_this<QMMLNode>
{
public:
    // The most levels of nodes a tree from outside holds below its root (a document's top-level
    // nodes are the first level). The parser, Config's setters and the conversion from script
    // tables refuse deeper trees, so that the recursive walks over a tree (copies, conversions)
    // stay well inside any thread's stack. Emitting and destruction do not recurse.
    static constexpr int maxDepth = 1000;

    // Use create(); the constructor is public only so that nodes share one allocation with their count.
    explicit QMMLNode(std::string_view tag = {}, bool unique = false) : m_tag(tag), m_unique(unique) {}
    virtual ~QMMLNode();

    static QMMLNodePtr create(std::string_view tag = {}, bool unique = false);
    // A deep copy as a plain node (also for documents); children attached with addChild.
    QMMLNodePtr clone() const;
    // Takes over the other node's fields and a clone of each of its children.
    void copy(const QMMLNodeConstPtr& other);

    const std::string& tag() const { return m_tag; }
    void setTag(std::string_view tag) { m_tag = tag; }
    const std::string& rawValue() const { return m_value; }
    void setValue(std::string_view value) { m_value = value; }
    // The file name, followed by ":" and the line for nodes read from a file.
    std::string source() const;
    void setSource(std::string_view source);
    bool isUnique() const { return m_unique; }
    void setUnique(bool unique) { m_unique = unique; }
    bool isNull() const { return m_null; }
    void setNull(bool null) { m_null = null; }
    bool hasTag() const { return !m_tag.empty(); }
    bool hasValue() const { return !m_value.empty(); }
    int size() const { return static_cast<int>(m_children.size()); }

    // Lookups pass over null children, except atIndex which counts every child.
    QMMLNodePtr get(std::string_view tag) const;
    QMMLNodePtr at(std::string_view tag) const;
    QMMLNodePtr atIndex(int index) const;
    std::vector<QMMLNodePtr> children() const;
    bool hasChildren() const;

    // Attaches `child` under the unique-replace rule: a tagged child replaces the first earlier
    // sibling with its tag when either is unique (merging their children when both have some)
    // and removes every other sibling with that tag.
    void addChild(const QMMLNodePtr& child);
    void removeChild(const QMMLNodePtr& child);
    void clear() { m_children.clear(); }
    // Attaches clones of the other's children and takes its tag and source; keeps value and flags.
    void merge(const QMMLNodeConstPtr& other);

    // A unique child `tag` holding the text unchanged, replacing a child with that tag.
    template<typename T = std::string> void writeAt(std::string_view tag, const std::type_identity_t<T>& value);
    // An untagged child holding the text, appended at the end.
    template<typename T = std::string> void writeIn(const std::type_identity_t<T>& value);

    // The value converted to T; throws QMMLException "failed to cast node value '{}' to type '{}'".
    template<typename T> T value() const;
    // The value of the first non-null child `tag` as T, or the default when there is none.
    template<typename T> T valueAt(std::string_view tag, const std::type_identity_t<T>& defaultValue) const
    {
        if (const auto child = get(tag))
            return child->value<T>();
        return defaultValue;
    }

    // This node's line(s) and its subtree at depth 0, with no newline after the last line.
    virtual std::string emit() const;

private:
    // Takes what addChild gives a node that replaces `replaced` when both hold children: the old
    // value and flags, the old children followed by its own. The old children are moved, not copied.
    void takeOverReplaced(QMMLNode& replaced);

    friend class QMMLEmitter;
    friend class QMMLParser;

    std::vector<QMMLNodePtr> m_children;
    std::string m_tag;
    std::string m_value;
    // Every node of one parse shares the file name; a line of 0 or less is not shown.
    std::shared_ptr<const std::string> m_sourceName;
    int m_sourceLine = 0;
    bool m_unique = false;
    bool m_null = false;
};

template<> void QMMLNode::writeAt<std::string>(std::string_view tag, const std::string& value);
template<> void QMMLNode::writeIn<std::string>(const std::string& value);

template<> std::string QMMLNode::value<std::string>() const;
template<> int QMMLNode::value<int>() const;
template<> float QMMLNode::value<float>() const;
template<> double QMMLNode::value<double>() const;
template<> bool QMMLNode::value<bool>() const;
template<> TPoint<int> QMMLNode::value<TPoint<int>>() const;
template<> TPoint<float> QMMLNode::value<TPoint<float>>() const;
template<> TSize<int> QMMLNode::value<TSize<int>>() const;
template<> TRect<int> QMMLNode::value<TRect<int>>() const;
template<> Color QMMLNode::value<Color>() const;
