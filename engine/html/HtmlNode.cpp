/*
 * Links nodes into a tree, keeps lookup indexes of its elements by id, class and tag, and turns a
 * tree back into text or markup. The indexes in use are those of the topmost node: attaching a
 * child registers its whole subtree there, and removing one takes the subtree out while the parent
 * link still leads to that node. Indexes and styles sit in side storage that is made on first
 * write, and const readers get shared empty tables instead. Walks over a subtree, destruction
 * included, use an explicit stack, so a deep tree does not deepen the call stack. Finding the root
 * takes a shared pointer from the node, so nodes must be owned by one.
 */
#include "engine/html/HtmlNode.h"

#include <absl/container/flat_hash_set.h>

#include <algorithm>

namespace {

// One hook for the whole program, null until setEnsureUniqueIdHook is called; attachChild tests it
// before each call.
HtmlNode::EnsureUniqueIdHook g_ensureUniqueIdHook = nullptr;

// Gives getAttr and getStyle something lasting to refer to when they find nothing, as they return
// references.
const std::string g_emptyText;

bool hasUpperCase(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string lowerCaseCopy(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// Runs `use` with `key` folded to lower case, copying only when there is something to fold.
template<typename Use> decltype(auto) withLowerCase(std::string_view key, Use&& use)
{
    if (!hasUpperCase(key))
        return use(key);
    const std::string folded = lowerCaseCopy(key);
    // The view dies with `folded` when this function returns, so `use` must not return or store
    // anything that refers to its key. A reference to something else, such as an attribute value,
    // passes through decltype(auto) without a copy.
    return use(std::string_view(folded));
}

// Whether the weak entry refers to `node`, without taking a strong reference.
bool sameOwner(const HtmlNodeWeakPtr& entry, const HtmlNodePtr& node)
{
    // Two pointers share an owner when neither orders before the other. This also works for an
    // entry whose node has already gone, where lock() would only give null.
    return !entry.owner_before(node) && !node.owner_before(entry);
}

// "root" is the tag of the container that toString writes without a tag of its own. Expects the
// tag already folded to lower case, and registering and unregistering must both ask here so that
// they agree.
bool isIndexedTag(std::string_view tag)
{
    return !tag.empty() && tag != "root";
}

// Text as markup: the bytes the parser decodes are written back as references, so the parse of
// the output gives the same text again.
void appendEscapedText(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
}

// The value is written between double quotes, so only the quote and "&" need a reference; "<" and
// ">" stay as they are.
void appendEscapedAttributeValue(std::string& out, std::string_view value)
{
    for (char c : value) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

// Script and style bodies are read verbatim up to their closing tag, so they are written verbatim.
bool hasRawText(const HtmlNode& node)
{
    return node.tag == "script" || node.tag == "style";
}

} // namespace

// Entries are weak, so an index keeps no element alive, and a reader must expect entries that have
// expired. An id maps to one element, a class or tag to a list.
struct HtmlNode::Indexes
{
    HtmlTextMap<HtmlNodeWeakPtr> ids;
    HtmlTextMap<std::vector<HtmlNodeWeakPtr>> classes;
    HtmlTextMap<std::vector<HtmlNodeWeakPtr>> tags;
};

// The outer key of `byState` is a state and the inner one a property; getStyle reads `inlineStyle`
// before it and does not consult `inherited`.
struct HtmlNode::Styles
{
    HtmlTextMap<HtmlOrderedTextMap<StyleValue>> byState;
    HtmlTextMap<HtmlOrderedTextMap<std::string>> inherited;
    HtmlOrderedTextMap<std::string> inlineStyle;
};

// Apart from the node, each made when first needed.
struct HtmlNode::Extras
{
    std::unique_ptr<Indexes> indexes;
    std::unique_ptr<Styles> styles;
};

// Defined here, where Extras is complete, because the unique_ptr member needs the full type to
// destroy it.
HtmlNode::HtmlNode() = default;

// One empty object serves every node without indexes, so const lookups neither allocate nor need a
// null check.
const HtmlNode::Indexes& HtmlNode::noIndexes()
{
    static const Indexes none;
    return none;
}

const HtmlNode::Styles& HtmlNode::noStyles()
{
    static const Styles none;
    return none;
}

namespace {

template<typename Part> Part& madeOnFirstUse(std::unique_ptr<Part>& slot)
{
    if (!slot)
        slot = std::make_unique<Part>();
    return *slot;
}

} // namespace

// Makes the storage even if the caller only looks something up. Code that merely wants to know
// whether there are indexes should ask findIndexes, which changes nothing.
HtmlNode::Indexes& HtmlNode::indexes()
{
    return madeOnFirstUse(madeOnFirstUse(m_extras).indexes);
}

const HtmlNode::Indexes* HtmlNode::findIndexes() const
{
    return m_extras ? m_extras->indexes.get() : nullptr;
}

HtmlNode::Styles& HtmlNode::ownStyles()
{
    return madeOnFirstUse(madeOnFirstUse(m_extras).styles);
}

const HtmlNode::Styles* HtmlNode::findStyles() const
{
    return m_extras ? m_extras->styles.get() : nullptr;
}

// On a non-const node this overload is chosen and allocates; read through a const reference to
// avoid that.
HtmlTextMap<HtmlNodeWeakPtr>& HtmlNode::idIndex()
{
    return indexes().ids;
}

const HtmlTextMap<HtmlNodeWeakPtr>& HtmlNode::idIndex() const
{
    const Indexes* found = findIndexes();
    // Both branches are const lvalues of the same type, so the choice yields a reference and no
    // table is copied.
    return (found ? *found : noIndexes()).ids;
}

HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& HtmlNode::classIndex()
{
    return indexes().classes;
}

const HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& HtmlNode::classIndex() const
{
    const Indexes* found = findIndexes();
    return (found ? *found : noIndexes()).classes;
}

HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& HtmlNode::tagIndex()
{
    return indexes().tags;
}

const HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& HtmlNode::tagIndex() const
{
    const Indexes* found = findIndexes();
    return (found ? *found : noIndexes()).tags;
}

HtmlTextMap<HtmlOrderedTextMap<StyleValue>>& HtmlNode::styles()
{
    return ownStyles().byState;
}

const HtmlTextMap<HtmlOrderedTextMap<StyleValue>>& HtmlNode::styles() const
{
    const Styles* found = findStyles();
    return (found ? *found : noStyles()).byState;
}

HtmlTextMap<HtmlOrderedTextMap<std::string>>& HtmlNode::inheritedStyles()
{
    return ownStyles().inherited;
}

const HtmlTextMap<HtmlOrderedTextMap<std::string>>& HtmlNode::inheritedStyles() const
{
    const Styles* found = findStyles();
    return (found ? *found : noStyles()).inherited;
}

HtmlOrderedTextMap<std::string>& HtmlNode::inlineStyle()
{
    return ownStyles().inlineStyle;
}

const HtmlOrderedTextMap<std::string>& HtmlNode::inlineStyle() const
{
    const Styles* found = findStyles();
    return (found ? *found : noStyles()).inlineStyle;
}

HtmlNode::~HtmlNode()
{
    // Children whose last owner is this tree hand their own children to the loop before they go,
    // so that no destructor runs inside another. Every child that loses its parent here loses its
    // links too: a child kept alive elsewhere must not point at the nodes going away.
    std::vector<HtmlNodePtr> pending;
    auto release = [&pending](CompactVector<HtmlNodePtr>& list) {
        for (HtmlNodePtr& child : list) {
            child->parent.reset();
            child->prevSibling.reset();
            child->nextSibling.reset();
            pending.push_back(std::move(child));
        }
        // The moved-from pointers are all null now; putting an empty list in place drops them, so
        // a node's own destructor later finds no children.
        list = CompactVector<HtmlNodePtr>();
    };
    release(children);
    while (!pending.empty()) {
        HtmlNodePtr node = std::move(pending.back());
        pending.pop_back();
        // A count of 1 means that only the local `node` is left, so it dies at the end of this
        // round and its children must be taken first. For a chain a, b, c, destroying a queues b,
        // then b hands over c and goes childless, then c goes. A node with other owners keeps its
        // subtree whole.
        if (node.use_count() == 1)
            release(node->children);
    }
}

void HtmlNode::setEnsureUniqueIdHook(EnsureUniqueIdHook hook)
{
    g_ensureUniqueIdHook = hook;
}

// Only the asked name is folded, so attributes must be stored under lower-case names to be found.
// A missing attribute and an empty one give the same result; hasAttr tells them apart. The
// reference points into the node's attributes and lasts only until they change.
const std::string& HtmlNode::getAttr(std::string_view name) const
{
    return withLowerCase(name, [this](std::string_view key) -> const std::string& {
        const auto it = attributes.find(key);
        return it != attributes.end() ? it->second : g_emptyText;
    });
}

bool HtmlNode::hasAttr(std::string_view name) const
{
    return withLowerCase(name, [this](std::string_view key) { return attributes.find(key) != attributes.end(); });
}

// An inline value wins over those of the state groups, and a property set in neither gives the
// empty string. The property name is compared as given, without folding.
const std::string& HtmlNode::getStyle(std::string_view property) const
{
    const Styles* own = findStyles();
    if (!own)
        return g_emptyText;
    if (const auto it = own->inlineStyle.find(property); it != own->inlineStyle.end())
        return it->second;
    for (const auto& [stateKey, group] : own->byState) {
        if (const auto it = group.find(property); it != group.end())
            return it->second.value;
    }
    return g_emptyText;
}

std::string HtmlNode::textContent() const
{
    std::string out;
    std::vector<const HtmlNode*> stack{this};
    while (!stack.empty()) {
        const HtmlNode* node = stack.back();
        stack.pop_back();
        if (node->type == Type::Text) {
            out += node->text;
        } else if (node->type == Type::Element) {
            out += node->text;
            // Pushed in reverse so that they are popped in document order. An element with text
            // "a" and the text children "b" and "c" gives "abc"; comments and declarations add
            // nothing.
            for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
                stack.push_back(it->get());
        }
    }
    return out;
}

// Climbs by raw pointer and takes a strong reference only at the top. A node without a parent is
// its own root.
HtmlNodePtr HtmlNode::documentRoot() const
{
    const HtmlNode* node = this;
    while (const HtmlNode* up = node->parent.get())
        node = up;
    return std::const_pointer_cast<HtmlNode>(node->shared_from_this());
}

// Each element is visited twice, once for its start tag and once for its closing tag, with its
// children between. Without `includeChildren` the children are left out, but the element's own
// text and both tags are still written.
std::string HtmlNode::toString(bool includeChildren) const
{
    struct Step
    {
        const HtmlNode* node;
        bool includeChildren;
        bool closing;
    };
    std::string out;
    std::vector<Step> stack{{this, includeChildren, false}};
    auto pushChildren = [&stack](const HtmlNode& node, bool withChildren) {
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({it->get(), withChildren, false});
    };
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        const HtmlNode& node = *step.node;
        if (step.closing) {
            if (hasRawText(node))
                out += node.text;
            else
                appendEscapedText(out, node.text);
            out += "</";
            out += node.tag;
            out += '>';
            continue;
        }
        switch (node.type) {
        case Type::Element:
            if (node.tag == "root") {
                // The container adds no markup and passes the flag on, so with false its children
                // are still written, only without theirs.
                pushChildren(node, step.includeChildren);
                break;
            }
            out += '<';
            out += node.tag;
            for (const auto& [name, value] : node.attributes) {
                out += ' ';
                out += name;
                // An attribute with an empty value is written as its bare name.
                if (!value.empty()) {
                    out += "=\"";
                    appendEscapedAttributeValue(out, value);
                    out += '"';
                }
            }
            if (node.children.empty() && node.text.empty()) {
                out += " />";
                break;
            }
            out += '>';
            // Goes on the stack before the children and so comes off after all of them, which puts
            // the closing tag in its place.
            stack.push_back({&node, false, true});
            if (step.includeChildren)
                pushChildren(node, true);
            break;
        case Type::Text:
            if (node.isExpression) {
                out += "{{";
                appendEscapedText(out, node.text);
                out += "}}";
            } else {
                appendEscapedText(out, node.text);
            }
            break;
        case Type::Comment:
            out += "<!--";
            out += node.text;
            out += "-->";
            break;
        case Type::Declaration:
            out += "<!";
            out += node.text;
            out += '>';
            break;
        }
    }
    return out;
}

// Adds the element alone, not its children, to the indexes of the node it is called on;
// attachChild calls it on the root for each node of a subtree. Tags are keyed in lower case, ids
// and classes as written.
void HtmlNode::registerInIndexes(const HtmlNodePtr& element)
{
    if (!element || element->type != Type::Element)
        return;
    Indexes& own = indexes();
    withLowerCase(element->tag, [&](std::string_view tag) {
        if (!isIndexedTag(tag))
            return;
        // Looks up by view first, so that a key string is built only for the first element with a
        // tag.
        auto it = own.tags.find(tag);
        if (it == own.tags.end())
            it = own.tags.emplace(std::string(tag), std::vector<HtmlNodeWeakPtr>{}).first;
        it->second.push_back(element);
    });
    // With a duplicate id the element registered last takes the entry. Unregistering therefore
    // checks whose entry it is before erasing it.
    if (const std::string& id = element->getAttr("id"); !id.empty())
        own.ids[id] = element;
    for (const std::string& token : element->classList)
        own.classes[token].push_back(element);
}

// Changes links only; the indexes and the stored child positions are left to the caller.
bool HtmlNode::unlinkChild(const HtmlNode* child)
{
    const auto it = std::find_if(children.begin(), children.end(),
                                 [child](const HtmlNodePtr& node) { return node.get() == child; });
    if (it == children.end())
        return false;
    unlinkChildAt(it);
    return true;
}

void HtmlNode::unlinkChildAt(CompactVector<HtmlNodePtr>::iterator it)
{
    // These are copies, not references: the erase below invalidates `it` and drops the list's hold
    // on the child, whose links are still to be cleared.
    const HtmlNodePtr removed = *it;
    const HtmlNodePtr before = it != children.begin() ? *(it - 1) : nullptr;
    const HtmlNodePtr after = it + 1 != children.end() ? *(it + 1) : nullptr;
    if (before)
        before->nextSibling = after;
    if (after)
        after->prevSibling = before;
    children.erase(it);
    removed->parent.reset();
    removed->prevSibling.reset();
    removed->nextSibling.reset();
}

// An insertion or removal may shift any sibling, so the stored positions of all children go back
// to -1.
void HtmlNode::clearChildPositions()
{
    for (const HtmlNodePtr& child : children) {
        child->elementIndex = -1;
        child->typeIndex = -1;
    }
}

// Moves or adds `child` so that it ends up at `index`, or last when `index` is too large. A null
// child, this node itself or one of its ancestors is ignored without notice, since linking an
// ancestor would close a cycle.
void HtmlNode::attachChild(HtmlNodePtr child, std::size_t index)
{
    if (!child)
        return;
    // One walk finds the document root and refuses a child that is this node or an ancestor.
    HtmlNode* top = this;
    if (top == child.get())
        return;
    while (HtmlNode* up = top->parent.get()) {
        if (up == child.get())
            return;
        top = up;
    }
    const HtmlNodePtr root = top->shared_from_this();

    // A child taken from another tree leaves that tree's indexes, and a former root's own indexes go:
    // an index then only ever holds elements of its own tree, which lets a query on a whole document
    // take index entries without checking where they are.
    const HtmlNodePtr oldParent = child->parent.lock();
    if (oldParent) {
        if (oldParent->documentRoot() != root)
            oldParent->unregisterSubtreeFromIndexes(child);
        oldParent->unlinkChild(child.get());
    }
    if (child->m_extras)
        child->m_extras->indexes.reset();

    // Clamped only after the child has left its old place, so `index` counts without it when it
    // moves within the same parent. With children a, b, c, attaching a at 2 first leaves b, c,
    // then puts a at the end: b, c, a.
    index = std::min(index, children.size());
    // The neighbours are linked before the insert, while `children[index]` is still the node that
    // will follow the child.
    if (index > 0) {
        child->prevSibling = children[index - 1];
        children[index - 1]->nextSibling = child;
    } else {
        child->prevSibling.reset();
    }
    if (index < children.size()) {
        child->nextSibling = children[index];
        children[index]->prevSibling = child;
    } else {
        child->nextSibling.reset();
    }
    child->parent = HtmlNodeLink(this);
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), child);

    // Registers the whole subtree, as a child may arrive with descendants. Siblings are popped
    // last first, so an index list is not in document order.
    std::vector<HtmlNodePtr> stack{child};
    while (!stack.empty()) {
        HtmlNodePtr node = std::move(stack.back());
        stack.pop_back();
        root->registerInIndexes(node);
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }

    clearChildPositions();
    if (oldParent && oldParent.get() != this)
        oldParent->clearChildPositions();

    // Runs last, when links and indexes already show the new child, and only for a receiving node
    // that has a widget.
    if (widget && g_ensureUniqueIdHook)
        g_ensureUniqueIdHook(*this);
}

// Takes out a direct child only; null or any other node is ignored. The child keeps its own
// subtree, and the by-value parameter keeps it alive throughout the call.
void HtmlNode::remove(HtmlNodePtr child)
{
    if (!child)
        return;
    const auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end())
        return;
    // Must come before the unlinking: the root is found through the child's parent link. Once
    // unlinked, the child would be its own root and its entries would stay behind in the old tree.
    child->unregisterSubtreeFromIndexes(child);
    unlinkChildAt(it);
    clearChildPositions();
    // The child is no longer in `children`, so the call above did not reach it.
    child->elementIndex = -1;
    child->typeIndex = -1;
}

void HtmlNode::unregisterSubtreeFromIndexes(const HtmlNodePtr& subtreeRoot)
{
    if (!subtreeRoot)
        return;
    const HtmlNodePtr root = documentRoot();
    // Asked first because the non-const accessor below would create empty indexes just to remove
    // nothing.
    if (!root->findIndexes())
        return;
    Indexes& indexes = root->indexes();

    // Every list the subtree touches is swept once for all of its elements, so that taking out a
    // long list of siblings that share a tag or class stays linear. Entries are compared by owner,
    // which needs no lock of each entry.
    std::vector<HtmlNodePtr> leaving;
    // Holds addresses of lists inside the maps, which stay valid because the class and tag maps
    // gain and lose no keys before the sweep. A hundred siblings with the same tag add one entry
    // here.
    absl::flat_hash_set<std::vector<HtmlNodeWeakPtr>*> touched;
    auto touch = [&touched](HtmlTextMap<std::vector<HtmlNodeWeakPtr>>& index, std::string_view key) {
        if (const auto it = index.find(key); it != index.end())
            touched.insert(&it->second);
    };

    std::vector<HtmlNodePtr> stack{subtreeRoot};
    while (!stack.empty()) {
        HtmlNodePtr node = std::move(stack.back());
        stack.pop_back();
        stack.insert(stack.end(), node->children.begin(), node->children.end());
        if (node->type != Type::Element)
            continue;
        withLowerCase(node->tag, [&](std::string_view tag) {
            if (isIndexedTag(tag))
                touch(indexes.tags, tag);
        });
        if (const std::string& id = node->getAttr("id"); !id.empty()) {
            const auto it = indexes.ids.find(id);
            // Another element with the same id may have taken the entry since; it must keep it.
            if (it != indexes.ids.end() && sameOwner(it->second, node))
                indexes.ids.erase(it);
        }
        for (const std::string& token : node->classList)
            touch(indexes.classes, token);
        leaving.push_back(std::move(node));
    }

    const std::owner_less<> ownerLess;
    // Sorted by owner, the same order the search below uses, so each index entry costs a binary
    // search and not a pass over all leaving nodes.
    std::sort(leaving.begin(), leaving.end(), ownerLess);
    auto isLeaving = [&](const HtmlNodeWeakPtr& entry) {
        const auto it = std::lower_bound(leaving.begin(), leaving.end(), entry, ownerLess);
        // lower_bound finds the first node not ordered before the entry; if the entry is not
        // ordered before it either, both have the same owner.
        return it != leaving.end() && !ownerLess(entry, *it);
    };
    // Expired entries go in the same pass. A list that ends up empty stays in the map under its
    // key.
    for (std::vector<HtmlNodeWeakPtr>* list : touched)
        std::erase_if(*list, [&](const HtmlNodeWeakPtr& entry) { return entry.expired() || isLeaving(entry); });
}
