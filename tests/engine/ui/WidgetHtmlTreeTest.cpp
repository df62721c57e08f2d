/*
 * Checks that editing a widget tree keeps a parallel tree of HTML nodes in step. The fixture
 * builds a small document whose body node belongs to a widget, and the tests then edit only
 * through widgets and compare the nodes afterwards. Child order, the document's id index, the
 * layout tasks queued by an edit and the pressed and hovered lists are covered. The body node has
 * to hang under the document root before children are added, since id lookups go through the
 * root's index.
 */
#include "engine/ui/UIWidget.h"

#include "engine/html/HtmlNode.h"
#include "tests/engine/ui/WidgetFixture.h"

#include <gtest/gtest.h>

namespace {

using Strings = std::vector<std::string>;

// Widgets made for the elements of a document built in code: a root node holding the indexes, a
// body element under it, and elements whose "id" attribute names them.
class WidgetHtmlTree : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_document = std::make_shared<HtmlNode>();
        m_document->tag = "root";
        m_body = htmlWidget("body");
        m_document->attachChild(m_body->getHtmlNode(), 0);
    }

    // The widget and its node get the same id, so one list of names can be checked against both
    // trees. The node stays outside the document until the widget is added to a parent that is in
    // it.
    UIWidgetPtr htmlWidget(const std::string& id)
    {
        auto node = std::make_shared<HtmlNode>();
        node->tag = "div";
        node->attributes["id"] = id;
        UIWidgetPtr widget = make(id);
        widget->setHtmlNode(node);
        return widget;
    }

    // Both orders, and every node's widget in the same place.
    void expectMirrored(const Strings& order)
    {
        EXPECT_EQ(ids(m_body->getChildren()), order);
        Strings nodes;
        for (const HtmlNodePtr& node : m_body->getHtmlNode()->children)
            nodes.push_back(node->getAttr("id"));
        EXPECT_EQ(nodes, order);
    }

    // An entry whose node is gone counts as absent, so a stale key left in the index does not pass
    // for an indexed node.
    bool indexed(const std::string& id) const
    {
        const auto it = m_document->idIndex().find(id);
        return it != m_document->idIndex().end() && !it->second.expired();
    }

    HtmlNodePtr m_document;
    UIWidgetPtr m_body;
};

TEST_F(WidgetHtmlTree, ChildEditsKeepTheNodeOrderEqual)
{
    for (const char* id : {"a", "b", "c"})
        m_body->addChild(htmlWidget(id));
    expectMirrored({"a", "b", "c"});
    EXPECT_TRUE(indexed("b"));

    // Positions count from 1, so 2 puts d second, between a and b.
    m_body->insertChild(2, htmlWidget("d"));
    expectMirrored({"a", "d", "b", "c"});
    // A negative position counts from the end: -1 lands just before the last child, giving a, d,
    // b, e, c.
    m_body->insertChild(-1, htmlWidget("e"));
    expectMirrored({"a", "d", "b", "e", "c"});

    m_body->getChildById("a")->raise();
    expectMirrored({"d", "b", "e", "c", "a"});
    m_body->getChildById("c")->lower();
    expectMirrored({"c", "d", "b", "e", "a"});
    m_body->moveChildToIndex(m_body->getChildById("c"), 4);
    expectMirrored({"d", "b", "e", "c", "a"});

    const auto reversed = m_body->getReverseChildren();
    m_body->reorderChildren({reversed.begin(), reversed.end()});
    expectMirrored({"a", "c", "e", "b", "d"});
    EXPECT_TRUE(indexed("e"));

    const UIWidgetPtr e = m_body->getChildById("e");
    m_body->removeChild(e);
    expectMirrored({"a", "c", "b", "d"});
    EXPECT_FALSE(indexed("e"));
    EXPECT_EQ(e->getHtmlNode()->parent.lock(), nullptr);

    // A plain widget among HTML ones has no node to mirror.
    m_body->addChild(make("plain"));
    EXPECT_EQ(m_body->getChildCount(), 5);
    EXPECT_EQ(m_body->getHtmlNode()->children.size(), 4u);
}

TEST_F(WidgetHtmlTree, EditsAskTheHtmlLayoutToRefresh)
{
    // The root has no node, it only gives the body a parent. The takeCalls after it clears the
    // marks left by the setup.
    make("root")->addChild(m_body);
    takeCalls();
    // An edit refreshes the edited parent, which is placed again among its own siblings.
    m_body->addChild(htmlWidget("a"));
    m_body->insertChild(1, htmlWidget("b"));
    Strings tasks;
    for (const std::string& call : takeCalls())
        if (call.rfind("task", 0) == 0)
            tasks.push_back(call);
    // Equality also shows that neither new child is queued itself.
    EXPECT_EQ(tasks, (Strings{"task body place"}));

    m_body->getChildById("a")->setTop(4);
    tasks.clear();
    for (const std::string& call : takeCalls())
        if (call.rfind("task", 0) == 0)
            tasks.push_back(call);
    EXPECT_EQ(tasks, (Strings{"task a size place"}));
}

TEST_F(WidgetHtmlTree, DestructionTakesTheNodeOutOfTheIndexes)
{
    const UIWidgetPtr panel = htmlWidget("panel");
    const UIWidgetPtr inner = htmlWidget("inner");
    m_body->addChild(htmlWidget("before"));
    m_body->addChild(panel);
    m_body->addChild(htmlWidget("after"));
    panel->addChild(inner);
    // Held here because destroying the panel clears the widget's pointer to its node, and the
    // node's parent is still checked afterwards.
    const HtmlNodePtr panelNode = panel->getHtmlNode();
    EXPECT_TRUE(indexed("inner"));

    // The two widgets stand in both lists of the pressed chain.
    for (std::deque<UIWidgetPtr>* list : {&UIManagerTestPeer::htmlPressed(), &UIManagerTestPeer::htmlHovered()})
        *list = {m_body, panel, inner};
    panel->destroy();
    expectMirrored({"before", "after"});
    EXPECT_FALSE(indexed("panel"));
    EXPECT_FALSE(indexed("inner"));
    EXPECT_EQ(panel->getHtmlNode(), nullptr);
    EXPECT_EQ(inner->getHtmlNode(), nullptr);
    EXPECT_EQ(panelNode->parent.lock(), nullptr);
    // The neighbours of the removed node must be linked to each other, not just adjacent in the
    // list.
    EXPECT_EQ(m_body->getHtmlNode()->children[0]->nextSibling.lock(), m_body->getHtmlNode()->children[1]);
    EXPECT_EQ(g_ui.getHtmlPressedWidgets(), std::deque<UIWidgetPtr>{m_body});
    EXPECT_EQ(g_ui.getHtmlHoveredWidgets(), std::deque<UIWidgetPtr>{m_body});
}

} // namespace
