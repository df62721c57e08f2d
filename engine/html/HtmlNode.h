#pragma once

#include "engine/html/CompactVector.h"
#include "engine/html/HtmlAttributes.h"
#include "engine/html/HtmlNodeLink.h"
#include "engine/html/declarations.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The value of one style property on a node: the declared text, the HTML id of the widget whose node
// handed it down (empty for the node's own rules) and whether the declaration was important.
struct StyleValue
{
    std::string value;
    std::string inheritedFrom;
    bool important = false;
};

// Hash for text-keyed tables that also takes string views, so lookups need no copy.
struct HtmlTextHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

template<typename Value> using HtmlTextMap = std::unordered_map<std::string, Value, HtmlTextHash, std::equal_to<>>;
template<typename Value> using HtmlOrderedTextMap = std::map<std::string, Value, std::less<>>;

// One node of an HTML document: an element, a text, a comment or a declaration. Always created and
// owned through a shared pointer; a parent owns its children, the parent and sibling links are plain
// links that the tree keeps sound (HtmlNodeLink) and the index entries are weak. The topmost node of a tree (the element "root" made by the parser) carries the id,
// class and tag indexes of the document. Documents hold many nodes, so what only some nodes have (the
// indexes of a root, the style tables of a styled element) lies apart and is made on first use.
// Used on the logic thread only, without locks.
class HtmlNode : public std::enable_shared_from_this<HtmlNode>
{
public:
    enum class Type : int32_t
    {
        Element = 0,
        Text = 1,
        Comment = 2,
        Declaration = 3,
    };

    // Given a node with a widget that has just received a child, lets that widget settle its ids.
    using EnsureUniqueIdHook = void (*)(HtmlNode& node);

    HtmlNode();
    HtmlNode(const HtmlNode&) = delete;
    HtmlNode& operator=(const HtmlNode&) = delete;
    // Frees the subtree without recursion, however deep it is.
    ~HtmlNode();

    // The attribute value (name folded to lower case), or an empty text.
    const std::string& getAttr(std::string_view name) const;
    bool hasAttr(std::string_view name) const;
    // The inline value of `property`, else the first style group holding it, else an empty text.
    const std::string& getStyle(std::string_view property) const;
    // An element's own text followed by its children's text content, in order.
    std::string textContent() const;
    // The topmost live ancestor, or the node itself. Throws std::bad_weak_ptr when the node is not
    // owned by a shared pointer.
    HtmlNodePtr documentRoot() const;
    // The node as markup; an element of tag "root" writes only its children.
    std::string toString(bool includeChildren) const;
    // The first node below this one (never this node) that a selector of the list finds: the first
    // match of the first selector that matches anything. Throws std::bad_weak_ptr when the node is not
    // owned by a shared pointer.
    HtmlNodePtr querySelector(std::string_view selectorList);

    // Inserts `child` at `index` (clamped to the child count), first unlinking it from a previous
    // parent, and registers its subtree in this document's indexes. The node itself or one of its
    // ancestors is refused: the tree would become a cycle. Taken by value: the caller may pass an
    // entry of the old parent's `children`, which the unlinking erases.
    void attachChild(HtmlNodePtr child, std::size_t index);
    // Unregisters the subtree of `child` from the document, then unlinks it; a node that is not
    // among the children is left alone. Taken by value, as attachChild is: `child` may be an entry
    // of `children`.
    void remove(HtmlNodePtr child);
    // Removes the elements of the subtree from the indexes of this node's document.
    void unregisterSubtreeFromIndexes(const HtmlNodePtr& subtreeRoot);
    // Registers one element (other kinds are ignored) in this node's indexes: under its lower-case
    // tag unless empty or "root", under a non-empty "id" (the last one wins), under each class token.
    // The element is expected to be in this node's tree.
    void registerInIndexes(const HtmlNodePtr& element);

    // The document indexes this node holds as the topmost node of a tree: id to element, class token
    // to elements, lower-case tag to elements. A node that is attached below another loses them (only
    // the topmost node's count). The const forms read empty tables where none were made.
    HtmlTextMap<HtmlNodeWeakPtr>& idIndex();
    const HtmlTextMap<HtmlNodeWeakPtr>& idIndex() const;
    HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& classIndex();
    const HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& classIndex() const;
    HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& tagIndex();
    const HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& tagIndex() const;

    // State key ("styles", "$hover", "$!hover", ...) to the properties that apply in that state.
    HtmlTextMap<HtmlOrderedTextMap<StyleValue>>& styles();
    const HtmlTextMap<HtmlOrderedTextMap<StyleValue>>& styles() const;
    // State key to the property values the element hands down to its children.
    HtmlTextMap<HtmlOrderedTextMap<std::string>>& inheritedStyles();
    const HtmlTextMap<HtmlOrderedTextMap<std::string>>& inheritedStyles() const;
    // The declarations of the element's "style" attribute.
    HtmlOrderedTextMap<std::string>& inlineStyle();
    const HtmlOrderedTextMap<std::string>& inlineStyle() const;

    // Installed by the widget layer at start-up (it calls UIWidget::ensureUniqueId on `node.widget`);
    // attachChild calls it with the node that received the child, when that node has a widget.
    static void setEnsureUniqueIdHook(EnsureUniqueIdHook hook);

    // What a walk over the tree reads of every node (its children, its kind, its position) fills the
    // sixteen bytes after the base, which always lie in one cache line.
    CompactVector<HtmlNodePtr> children;
    Type type = Type::Element;
    int32_t elementIndex = -1;
    // The flags share one byte.
    bool hovered : 1 = false;
    bool focused : 1 = false;
    bool active : 1 = false;
    bool isExpression : 1 = false;
    bool processed : 1 = false;
    int32_t typeIndex = -1;
    HtmlNodeLink parent;
    HtmlNodeLink prevSibling;
    HtmlNodeLink nextSibling;
    std::string tag;
    std::string text;
    HtmlAttributes attributes;
    CompactVector<std::string> classList;
    UIWidgetPtr widget;

private:
    struct Indexes;
    struct Styles;
    struct Extras;

    static const Indexes& noIndexes();
    static const Styles& noStyles();
    Indexes& indexes();
    const Indexes* findIndexes() const;
    Styles& ownStyles();
    const Styles* findStyles() const;

    // Takes `child` out of `children` and clears its parent and sibling links; false when absent.
    bool unlinkChild(const HtmlNode* child);
    void unlinkChildAt(CompactVector<HtmlNodePtr>::iterator it);
    void clearChildPositions();

    std::unique_ptr<Extras> m_extras;
};
