/*
 * Exercises the node tree without the parser: links between nodes, the tag, class and id indexes
 * kept at the topmost node, cached positions, serialisation and lifetime. Trees are built with
 * element, textNode and append, so most of them go through attachChild, the call that links a
 * node, registers its subtree and clears the caches. The results are read back as compact strings
 * through dumpTree and ids, while checkLinks and checkDocument return an empty string when they
 * find nothing wrong. Nodes have to be owned by a shared pointer before they are attached or asked
 * for their root.
 */
#include "engine/html/HtmlNode.h"
#include "tests/engine/html/HtmlTreeCheck.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using html_test::dumpTree;

// Fills the attributes directly, before the node is in any tree, so that a later attach finds the
// id and classes to register.
HtmlNodePtr element(std::string tag, std::initializer_list<std::pair<std::string, std::string>> attributes = {})
{
    auto node = std::make_shared<HtmlNode>();
    node->tag = std::move(tag);
    for (const auto& [name, value] : attributes) {
        node->attributes[name] = value;
        // The whole value becomes a single class; it is not split at blanks, so pass one class
        // name here.
        if (name == "class")
            node->classList.push_back(value);
    }
    return node;
}

// Also makes comments and declarations, which keep their content in the same `text` member.
HtmlNodePtr textNode(std::string text, HtmlNode::Type type = HtmlNode::Type::Text)
{
    auto node = std::make_shared<HtmlNode>();
    node->type = type;
    node->text = std::move(text);
    return node;
}

// The current child count as index means the end of the list. Returning the child lets calls nest,
// as in append(append(p, b), text).
HtmlNodePtr append(const HtmlNodePtr& parent, HtmlNodePtr child)
{
    parent->attachChild(child, parent->children.size());
    return child;
}

// Shows index order, which the tests rely on. An entry whose element has been destroyed reads
// "<dead>", and an element without an id gives an empty string.
std::vector<std::string> ids(const std::vector<HtmlNodeWeakPtr>& list)
{
    std::vector<std::string> out;
    for (const HtmlNodeWeakPtr& entry : list) {
        const HtmlNodePtr node = entry.lock();
        out.push_back(node ? node->getAttr("id") : "<dead>");
    }
    return out;
}

// A missing attribute and an empty one both read as "", so hasAttr is what tells `hidden` from
// `title`.
TEST(HtmlNode, AttributeLookupFoldsTheNameAndStyleLookupDoesNot)
{
    const auto node = element("p", {{"id", "x"}, {"hidden", ""}});
    EXPECT_EQ(node->getAttr("ID"), "x");
    EXPECT_EQ(node->getAttr("Id"), "x");
    EXPECT_EQ(node->getAttr("title"), "");
    EXPECT_TRUE(node->hasAttr("HIDDEN"));
    EXPECT_FALSE(node->hasAttr("title"));

    node->styles()["styles"]["color"] = {"red", "", false};
    // The property is found although it sits in another group than "styles", so getStyle does not
    // look at that one group only.
    node->styles()["$hover"]["width"] = {"5px", "", false};
    EXPECT_EQ(node->getStyle("color"), "red");
    EXPECT_EQ(node->getStyle("width"), "5px");
    EXPECT_EQ(node->getStyle("Color"), "");
    // The inline value wins over the "red" still stored in the "styles" group.
    node->inlineStyle()["color"] = "blue";
    EXPECT_EQ(node->getStyle("color"), "blue");
}

TEST(HtmlNode, TextContentJoinsOwnTextAndDescendantTextsOnly)
{
    const auto root = element("root");
    const auto p = append(root, element("p"));
    append(p, textNode("Hello "));
    append(append(p, element("b")), textNode("World"));
    append(p, textNode(" skipped", HtmlNode::Type::Comment));
    append(p, textNode("DOCTYPE", HtmlNode::Type::Declaration));
    const auto title = append(root, element("title"));
    // Here the text is kept on the element itself and not in a child node; textContent has to pick
    // up both forms.
    title->text = "!";
    EXPECT_EQ(p->textContent(), "Hello World");
    EXPECT_EQ(root->textContent(), "Hello World!");
}

TEST(HtmlNode, SerialisesEachKind)
{
    const auto root = element("root");
    const auto p = append(root, element("p"));
    append(p, textNode("Hi"));
    EXPECT_EQ(p->toString(true), "<p>Hi</p>");
    // Without its children the paragraph still gets an end tag, because it has some; an element
    // with no content at all takes the short " />" form, whether it is a `br` or an `a`.
    EXPECT_EQ(p->toString(false), "<p></p>");
    EXPECT_EQ(element("br")->toString(true), "<br />");
    EXPECT_EQ(element("input", {{"hidden", ""}})->toString(true), "<input hidden />");
    EXPECT_EQ(element("a", {{"title", "x"}})->toString(true), "<a title=\"x\" />");

    const auto expression = textNode("name");
    expression->isExpression = true;
    append(root, expression);
    append(root, textNode(" c ", HtmlNode::Type::Comment));
    append(root, textNode("DOCTYPE html", HtmlNode::Type::Declaration));
    // The root writes its children only, with or without their own children.
    EXPECT_EQ(root->toString(true), "<p>Hi</p>{{name}}<!-- c --><!DOCTYPE html>");
    EXPECT_EQ(root->toString(false), "<p></p>{{name}}<!-- c --><!DOCTYPE html>");
}

// The model holds decoded text; writing it back as stored would turn text into markup.
TEST(HtmlNode, SerialisationEscapesDecodedTextButKeepsRawBodies)
{
    const auto root = element("root");
    append(root, textNode("<b> & >"));
    // Inside a quoted value only the quote and the ampersand are escaped. The angle brackets stay,
    // as they cannot end the value.
    append(root, element("a", {{"title", "say \"a&b\" <now>"}}));
    const auto textarea = append(root, element("textarea"));
    textarea->text = "a <b>";
    // HTML does not decode references inside a script, so escaping "<" or "&&" there would change
    // the program. A textarea's text is decoded, hence the different treatment just above.
    const auto script = append(root, element("script"));
    script->text = "if (a<b && c>d) f();";
    const auto expression = append(root, textNode("a < b"));
    expression->isExpression = true;
    // References are not decoded in comments either, so "&amp;" is written back as it stands and
    // not as "&amp;amp;".
    append(root, textNode(" <b>&amp; ", HtmlNode::Type::Comment));
    EXPECT_EQ(root->toString(true), "&lt;b&gt; &amp; &gt;"
                                    "<a title=\"say &quot;a&amp;b&quot; <now>\" />"
                                    "<textarea>a &lt;b&gt;</textarea>"
                                    "<script>if (a<b && c>d) f();</script>"
                                    "{{a &lt; b}}"
                                    "<!-- <b>&amp; -->");
}

TEST(HtmlNode, AttachLinksSiblingsAndClampsTheIndex)
{
    const auto root = element("root");
    const auto a = append(root, element("a"));
    const auto b = append(root, element("b"));
    const auto c = element("c");
    // Index 99 in a list of two is taken as the end, giving position 2.
    root->attachChild(c, 99);
    EXPECT_EQ(dumpTree(*root), "a b c");
    EXPECT_EQ(html_test::checkLinks(root), "");

    // Moving the last child to the front within the same parent.
    root->attachChild(c, 0);
    EXPECT_EQ(dumpTree(*root), "c a b");
    EXPECT_TRUE(c->prevSibling.expired());
    EXPECT_EQ(c->nextSibling.lock(), a);
    EXPECT_TRUE(b->nextSibling.expired());
    EXPECT_EQ(html_test::checkLinks(root), "");

    // Moving into another parent relinks the neighbours left behind.
    root->attachChild(a, 1);
    // No remove call is needed first: attaching takes the node out of its old parent, and c and b
    // must then become neighbours.
    b->attachChild(a, 0);
    EXPECT_EQ(dumpTree(*root), "c b(a)");
    EXPECT_EQ(c->nextSibling.lock(), b);
    EXPECT_EQ(b->prevSibling.lock(), c);
    EXPECT_EQ(a->parent.lock(), b);
    EXPECT_TRUE(a->prevSibling.expired() && a->nextSibling.expired());

    // A null child is ignored and leaves the tree as it was.
    root->attachChild(nullptr, 0);
    EXPECT_EQ(dumpTree(*root), "c b(a)");
}

// A node attached below itself would make every walk over the tree endless.
TEST(HtmlNode, AttachRefusesTheNodeItselfAndItsAncestors)
{
    const auto root = element("root");
    const auto a = append(root, element("a"));
    const auto b = append(a, element("b"));
    const auto c = append(b, element("c"));
    // Tries the node itself, its parent, its grandparent and the root, then a parent below its own
    // child. The refusal is silent, and it has to come before the node is taken out of its old
    // place, or the unchanged dump below would fail.
    c->attachChild(c, 0);
    c->attachChild(b, 0);
    c->attachChild(a, 0);
    c->attachChild(root, 0);
    b->attachChild(a, 5);
    EXPECT_EQ(dumpTree(*root), "a(b(c))");
    EXPECT_EQ(c->documentRoot(), root);
    EXPECT_EQ(html_test::checkLinks(root), "");
}

// Pins the order in which elements enter an index, as lookups that walk the index see that order
// and not document order.
TEST(HtmlNode, AttachRegistersTheSubtreeChildFirstThenFromTheLastChild)
{
    const auto root = element("root");
    const auto a = element("x", {{"id", "A"}});
    // These are attached one by one while `a` is the topmost node, so its index lists them in
    // order of arrival, without `a` itself.
    append(a, element("x", {{"id", "B"}}));
    const auto c = append(a, element("x", {{"id", "C"}}));
    append(c, element("x", {{"id", "D"}}));
    append(c, textNode("text"));
    // Detached, `a` keeps indexes of its own.
    EXPECT_EQ(ids(a->tagIndex()["x"]), (std::vector<std::string>{"B", "C", "D"}));

    append(root, a);
    // Now the whole subtree arrives at once: A, then its last child C with D below it, and B at
    // the end. The text node adds nothing.
    EXPECT_EQ(ids(root->tagIndex()["x"]), (std::vector<std::string>{"A", "C", "D", "B"}));
    EXPECT_TRUE(std::as_const(*a).tagIndex().empty());
    EXPECT_EQ(root->idIndex()["D"].lock()->getAttr("id"), "D");
    EXPECT_EQ(root->tagIndex().count("root"), 0u);
}

// Of the four nodes only the "DIV" leaves a key, folded to "div". An empty tag, the tag "root", a
// text node and an empty id are all passed over.
TEST(HtmlNode, RegistrationFoldsTagsAndSkipsEmptyAndRootTags)
{
    const auto root = element("root");
    const auto upper = append(root, element("DIV", {{"id", ""}}));
    append(root, element(""));
    append(root, element("root"));
    append(root, textNode("t"));
    EXPECT_EQ(root->tagIndex().size(), 1u);
    EXPECT_EQ(root->tagIndex()["div"].size(), 1u);
    EXPECT_TRUE(root->idIndex().empty());
    // Removal has to fold the tag in the same way, or the entry under "div" would stay. The key
    // itself remains with an empty list.
    root->remove(upper);
    EXPECT_TRUE(root->tagIndex()["div"].empty());
}

// The id index has one slot per id, while the tag and class indexes hold lists.
TEST(HtmlNode, LaterDuplicateIdWinsAndOnlyItsRemovalErasesTheEntry)
{
    {
        const auto root = element("root");
        const auto first = append(root, element("p", {{"id", "a"}}));
        const auto second = append(root, element("p", {{"id", "a"}}));
        EXPECT_EQ(root->idIndex()["a"].lock(), second);
        // The slot points at the second element, so removing the first must leave it alone.
        root->remove(first);
        EXPECT_EQ(root->idIndex()["a"].lock(), second);
        root->remove(second);
        EXPECT_EQ(root->idIndex().count("a"), 0u);
    }
    {
        const auto root = element("root");
        append(root, element("p", {{"id", "a"}}));
        const auto second = append(root, element("p", {{"id", "a"}}));
        root->remove(second);
        // The earlier element is not found by id any more.
        EXPECT_EQ(root->idIndex().count("a"), 0u);
    }
}

TEST(HtmlNode, UnregistrationErasesRepeatsAndDeadEntriesAndAddsNoKey)
{
    const auto root = element("root");
    const auto twice = append(root, element("p", {{"id", "t"}}));
    // Append has already registered the tag and id, when there were no classes yet. Registering
    // again adds a second entry under "p", and the repeated class adds two under "a", so both
    // lists hold "t" twice.
    twice->classList = {"a", "a"};
    root->registerInIndexes(twice);
    const auto other = append(root, element("p", {{"id", "o"}}));
    other->classList = {"a"};
    root->registerInIndexes(other);
    {
        // An element that died without being unregistered leaves a dead entry.
        const auto gone = element("p", {{"class", "a"}});
        // Registered but not attached, so nothing owns the element after this block; the indexes
        // hold weak pointers and do not keep it alive.
        root->registerInIndexes(gone);
    }
    EXPECT_EQ(ids(root->classIndex()["a"]), (std::vector<std::string>{"t", "t", "o", "<dead>"}));
    EXPECT_EQ(ids(root->tagIndex()["p"]), (std::vector<std::string>{"t", "t", "o", "o", "<dead>"}));

    // One call takes out both entries of "t" and sweeps the dead one from the lists it visits,
    // leaving "o" once under the class and twice under the tag.
    root->unregisterSubtreeFromIndexes(twice);
    EXPECT_EQ(ids(root->classIndex()["a"]), (std::vector<std::string>{"o"}));
    EXPECT_EQ(ids(root->tagIndex()["p"]), (std::vector<std::string>{"o", "o"}));
    EXPECT_EQ(root->idIndex().count("t"), 0u);

    const auto stranger = element("span", {{"class", "new"}, {"id", "s"}});
    // The element was not registered here. Looking it up with operator[] would create the keys
    // "new" and "span", so the checks below use count, which adds nothing.
    root->unregisterSubtreeFromIndexes(stranger);
    root->unregisterSubtreeFromIndexes(nullptr);
    EXPECT_EQ(root->classIndex().count("new"), 0u);
    EXPECT_EQ(root->tagIndex().count("span"), 0u);

    // Keys stay, emptied.
    root->unregisterSubtreeFromIndexes(other);
    EXPECT_EQ(root->classIndex().count("a"), 1u);
    EXPECT_TRUE(root->classIndex()["a"].empty());
}

TEST(HtmlNode, RemoveUnregistersAndUnlinksOnlyOwnChildren)
{
    const auto root = element("root");
    const auto list = append(root, element("ul", {{"id", "list"}}));
    const auto first = append(list, element("li", {{"class", "item"}}));
    const auto middle = append(list, element("li", {{"class", "item"}, {"id", "m"}}));
    append(middle, element("b", {{"id", "inner"}}));
    const auto last = append(list, element("li", {{"class", "item"}}));

    // `middle` is a grandchild of the root and not its child, so this call does nothing, and
    // neither does the null one.
    root->remove(middle);
    root->remove(nullptr);
    EXPECT_EQ(list->children.size(), 3u);

    // Takes out the whole subtree: the `b` inside leaves the tag and id indexes as well, the outer
    // items become neighbours, and `middle` ends up as the root of its own detached tree.
    list->remove(middle);
    EXPECT_EQ(dumpTree(*root), "ul[id=list](li[class=item] li[class=item])");
    EXPECT_EQ(first->nextSibling.lock(), last);
    EXPECT_EQ(last->prevSibling.lock(), first);
    EXPECT_TRUE(middle->parent.expired() && middle->prevSibling.expired() && middle->nextSibling.expired());
    EXPECT_EQ(root->tagIndex()["li"].size(), 2u);
    EXPECT_EQ(root->classIndex()["item"].size(), 2u);
    EXPECT_TRUE(root->tagIndex()["b"].empty());
    EXPECT_EQ(root->idIndex().count("m") + root->idIndex().count("inner"), 0u);
    EXPECT_EQ(middle->documentRoot(), middle);
    EXPECT_EQ(html_test::checkDocument(root), "");
}

// An index holds the elements of its own tree only: a subtree moved straight into another tree leaves
// the old tree's indexes, moving within one tree keeps it there, and a former root attached below
// another node drops the indexes it had (only the topmost node's count).
TEST(HtmlNode, IndexesHoldOnlyTheirOwnTreesElements)
{
    const auto first = element("root");
    const auto second = element("root");
    const auto box = append(first, element("div"));
    const auto moved = append(box, element("p", {{"id", "m"}, {"class", "c"}}));
    append(moved, element("b"));

    // A move within one tree registers the element again without dropping the old entry, so "m" is
    // listed twice. Code that reads an index has to allow for such repeats.
    append(first, moved);
    EXPECT_EQ(ids(first->tagIndex()["p"]), (std::vector<std::string>{"m", "m"}));

    // Leaving the tree must erase both of those entries, not just one, along with those of the `b`
    // below.
    append(second, moved);
    EXPECT_TRUE(first->tagIndex()["p"].empty() && first->tagIndex()["b"].empty());
    EXPECT_TRUE(first->classIndex()["c"].empty());
    EXPECT_EQ(first->idIndex().count("m"), 0u);
    EXPECT_EQ(ids(second->tagIndex()["p"]), (std::vector<std::string>{"m"}));
    EXPECT_EQ(html_test::checkDocument(first), "");
    EXPECT_EQ(html_test::checkDocument(second), "");

    // The receiving root takes over the registrations: `p` is now in the first tree's index once,
    // and the second tree's own indexes are emptied.
    append(box, second);
    EXPECT_TRUE(std::as_const(*second).tagIndex().empty() && std::as_const(*second).idIndex().empty());
    EXPECT_EQ(ids(first->tagIndex()["p"]), (std::vector<std::string>{"m"}));
    EXPECT_EQ(html_test::checkDocument(first), "");
}

// The cached positions depend on the siblings, so a change to a child list has to reset them to -1
// for the children in that list.
TEST(HtmlNode, EveryChildListChangeClearsThePositionCaches)
{
    const auto root = element("root");
    const auto left = append(root, element("div"));
    const auto right = append(root, element("div"));
    const auto a = append(left, element("a"));
    const auto b = append(left, element("b"));
    const auto c = append(right, element("c"));
    // Puts 7 in both caches of each node, a value that only a reset can turn into -1.
    auto fill = [&] {
        for (const auto& node : {left, right, a, b, c})
            node->elementIndex = node->typeIndex = 7;
    };
    auto cleared = [](const HtmlNodePtr& node) { return node->elementIndex == -1 && node->typeIndex == -1; };

    fill();
    // Two lists change: the one `a` leaves, which holds b, and the one it joins, which holds c.
    // The position of `left` among the root's children is unaffected, so its cache stays.
    right->attachChild(a, 0);
    EXPECT_TRUE(cleared(a) && cleared(b) && cleared(c));
    EXPECT_FALSE(cleared(left));

    fill();
    // Only the list of `right` changes, so b under `left` keeps its values.
    right->remove(c);
    EXPECT_TRUE(cleared(a) && cleared(c));
    EXPECT_FALSE(cleared(b));
}

// Links are plain pointers: a node that another owner keeps must not point at its tree once the tree
// is gone, nor at siblings that went with it, nor a surviving subtree lose its own links.
TEST(HtmlNode, NodesThatOutliveTheirTreeKeepNoLinksIntoIt)
{
    auto root = element("root");
    auto list = append(root, element("ul"));
    append(list, element("li"));
    const auto kept = append(list, element("li"));
    append(list, element("li"));
    const auto keptChild = append(kept, textNode("x"));

    // The root goes, but the local pointer keeps the list alive, so only the link up to the root
    // is cleared and the children stay in place.
    root.reset();
    EXPECT_EQ(list->parent.lock(), nullptr);
    EXPECT_TRUE(list->parent.expired());
    EXPECT_EQ(list->children.size(), 3u);
    EXPECT_EQ(list->children[1], kept);

    // The list still owns its items; only once it goes do they lose their links.
    const HtmlNode* listAddress = list.get();
    EXPECT_EQ(kept->parent.get(), listAddress);
    // Lets the test confirm that the list was really destroyed by the reset; with another owner
    // left, the links checked afterwards would rightly still be set.
    std::weak_ptr<HtmlNode> listGone = list;
    list.reset();
    EXPECT_TRUE(listGone.expired());
    EXPECT_TRUE(kept->parent.expired() && kept->prevSibling.expired() && kept->nextSibling.expired());
    EXPECT_EQ(kept->prevSibling.get(), nullptr);
    EXPECT_EQ(kept->nextSibling.get(), nullptr);
    // Only links to destroyed nodes are cleared. `kept` is still alive, so its own child goes on
    // pointing at it.
    EXPECT_EQ(keptChild->parent.lock(), kept);
    EXPECT_EQ(kept->textContent(), "x");
}

// The hook is called for the node that receives a child, and only if that node has a widget: the
// root has none, so the first append leaves no entry.
TEST(HtmlNode, AttachCallsTheIdHookForTheReceivingNodeOnceRegistered)
{
    // Static, so that the lambda can use it without a capture. It would therefore keep its content
    // if the test ran again, hence the clear.
    static std::vector<std::string> calls;
    calls.clear();
    HtmlNode::setEnsureUniqueIdHook([](HtmlNode& node) {
        const HtmlNodePtr root = node.documentRoot();
        // The suffix proves the order: it appears only if the child's id is already in the root's
        // index when the hook runs.
        calls.push_back(node.tag + (root->idIndex().count("child") ? " sees child" : ""));
    });
    const auto root = element("root");
    const auto parent = append(root, element("div"));
    // Only the address matters to the hook; the widget is never used here.
    const auto owner = std::make_shared<int>(0);
    // Shares ownership of the int while pointing at its address, which makes the pointer non-null
    // without creating a widget.
    parent->widget = UIWidgetPtr(owner, reinterpret_cast<UIWidget*>(owner.get()));
    const auto child = element("span", {{"id", "child"}});
    child->widget = parent->widget;
    append(parent, child);
    append(child, element("b"));
    // The hook is shared by all nodes and not tied to one tree, so it is taken off for the tests
    // that follow. The append after it shows that no call is made without a hook.
    HtmlNode::setEnsureUniqueIdHook(nullptr);
    append(parent, element("i"));
    EXPECT_EQ(calls, (std::vector<std::string>{"div sees child", "span sees child"}));
}

// Finding the root and attaching both need a shared pointer to the node, which an object on the
// stack cannot give.
TEST(HtmlNode, NodesOutsideSharedOwnershipThrowBadWeakPointer)
{
    HtmlNode stackNode;
    EXPECT_THROW(stackNode.documentRoot(), std::bad_weak_ptr);
    EXPECT_THROW(stackNode.attachChild(element("p"), 0), std::bad_weak_ptr);
    // Must not throw: the null child is turned away before ownership matters.
    stackNode.attachChild(nullptr, 0);
}

TEST(HtmlNode, DeepTreeIsWalkedAndFreedWithoutRecursion)
{
    constexpr int depth = 100000;
    auto root = element("root");
    // A plain pointer is enough, as each node is owned by its parent's child list. It dangles once
    // the root is released, so it must not be used after that.
    HtmlNode* bottom = root.get();
    for (int i = 0; i < depth; ++i) {
        auto node = element("i");
        // Links each node by hand, so the build does not depend on attachChild and fills no
        // indexes.
        node->parent = bottom->weak_from_this();
        bottom->children.push_back(node);
        bottom = node.get();
    }
    bottom->children.push_back(textNode("x"));
    EXPECT_EQ(root->textContent(), "x");
    const std::string markup = root->toString(true);
    // Each level adds the 7 characters of "<i></i>" and the innermost text adds one, 700001 in
    // all; the root writes no tag of its own.
    EXPECT_EQ(markup.size(), depth * std::string("<i></i>").size() + 1);
    EXPECT_EQ(bottom->documentRoot(), root);
    // Releases the whole chain. If each node freed its child from within its own destructor, this
    // would nest 100000 calls deep and could exhaust the stack.
    root.reset();
}

} // namespace
