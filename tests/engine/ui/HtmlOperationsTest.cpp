#include "tests/engine/ui/WidgetFixture.h"

#include "engine/html/HtmlNode.h"
#include "engine/html/HtmlParser.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/ui/UIManager.h"
#include "tests/engine/ui/HtmlManagerTestPeer.h"
#include "tests/support/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A parsed document whose elements with an "id" each get a widget of that id, in a widget tree that
// mirrors the elements; the element "bare" keeps no widget. g_html holds the tree as document 7, so
// that fragments are built by the HTML manager into it.
class HtmlOperations : public WidgetTest
{
protected:
    static constexpr uint32_t DocumentId = 7;

    void SetUp() override
    {
        WidgetTest::SetUp();
        std::istringstream style("UIHTML < UIWidget\n");
        g_ui.importStyleFromQMML(QMMLDocument::parse(style, "/html.qmui")->atIndex(0));
        document = parseHtml(R"(<div id="panel"><p id="one" class="item">1</p><span class="item bare">2</span>)"
                             R"(<p id="two" class="item">3</p></div>)");
        panel = linkTree(document->children.front());
        panel->setHtmlDocumentId(DocumentId);
        HtmlManagerTestPeer::adopt(DocumentId, document, "mod");
        takeCalls();
    }

    void TearDown() override
    {
        HtmlManagerTestPeer::forget(DocumentId);
        WidgetTest::TearDown();
    }

    // The tags of the panel's element nodes, in document order.
    std::string panelTags() const
    {
        std::string tags;
        for (const HtmlNodePtr& node : panel->getHtmlNode()->children)
            if (node->type == HtmlNode::Type::Element)
                tags += (tags.empty() ? "" : " ") + node->tag;
        return tags;
    }

    // The widget for `node` and, below it, those for its element children that have an id.
    UIWidgetPtr linkTree(const HtmlNodePtr& node)
    {
        UIWidgetPtr widget = make(node->getAttr("id"));
        for (const HtmlNodePtr& child : node->children) {
            if (child->type == HtmlNode::Type::Element && child->hasAttr("id"))
                widget->addChild(linkTree(child));
        }
        widget->setHtmlNode(node);
        node->widget = widget;
        return widget;
    }

    static std::vector<std::string> widgetIds(const std::vector<UIWidgetPtr>& widgets)
    {
        std::vector<std::string> result;
        for (const UIWidgetPtr& widget : widgets)
            result.push_back(name(widget));
        return result;
    }

    HtmlNodePtr document;
    UIWidgetPtr panel;
};

TEST_F(HtmlOperations, QueriesAnswerWithTheWidgetsOfTheNodesFound)
{
    EXPECT_EQ(name(panel->querySelector("p")), "one");
    EXPECT_EQ(name(panel->querySelector("#two")), "two");
    EXPECT_EQ(panel->querySelector("section"), nullptr);
    // The span matches but has no widget.
    EXPECT_EQ(panel->querySelector("span"), nullptr);
    EXPECT_EQ(widgetIds(panel->querySelectorAll(".item")), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(widgetIds(panel->querySelectorAll("#two, #one")), (std::vector<std::string>{"two", "one"}));
    EXPECT_TRUE(panel->querySelectorAll("ul").empty());
    // The widget's own node is never a match.
    EXPECT_TRUE(panel->querySelectorAll("#panel").empty());

    const UIWidgetPtr plain = make("plain");
    plain->addChild(make("child"));
    EXPECT_EQ(plain->querySelector("*"), nullptr);
    EXPECT_TRUE(plain->querySelectorAll("*").empty());
    EXPECT_EQ(plain->remove("*"), 0);
    EXPECT_EQ(plain->getChildCount(), 1);
}

// Each fragment operation stores its insert position before the HTML manager reads it: the
// fragment's element lands there among the widget's nodes.
TEST_F(HtmlOperations, FragmentsGoToTheBuilderWithTheirInsertPosition)
{
    struct Step
    {
        std::function<UIWidgetPtr()> run;
        const char* tag;
        const char* tags;
    };
    const Step steps[] = {
        {[&] { return panel->insert(2, "<b>x</b>"); }, "b", "p b span p"},
        {[&] { return panel->append("<i>y</i>"); }, "i", "p b span p i"},
        {[&] { return panel->prepend("<u>z</u>"); }, "u", "u p b span p i"},
        {[&] { return panel->insert(10, "<s>w</s>"); }, "s", "u p b span p i s"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tag);
        const UIWidgetPtr built = step.run();
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(built->getHtmlNode()->tag, step.tag);
        EXPECT_EQ(built->getParent(), panel);
        EXPECT_EQ(built->getHtmlDocumentId(), static_cast<int32_t>(DocumentId));
        EXPECT_EQ(panelTags(), step.tags);
    }

    // A widget of a document that is not loaded has nothing to build with.
    panel->setHtmlDocumentId(8);
    EXPECT_EQ(panel->append("<b>x</b>"), nullptr);
    EXPECT_EQ(panelTags(), "u p b span p i s");

    const UIWidgetPtr plain = make("plain");
    EXPECT_EQ(plain->insert(3, "<b>x</b>"), nullptr);
    EXPECT_EQ(plain->prepend("<b>x</b>"), nullptr);
    EXPECT_EQ(plain->getHtmlInsertPosition(), -1);
}

TEST_F(HtmlOperations, HtmlReplacesTheContent)
{
    const UIWidgetPtr one = panel->getChildById("one");
    const UIWidgetPtr old = panel->insert(2, "<b>old</b>");
    ASSERT_NE(old, nullptr);
    const UIWidgetPtr made = panel->html("<i>new</i>");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(one->isDestroyed());
    EXPECT_TRUE(old->isDestroyed());
    EXPECT_EQ(panel->getChildren(), std::deque<UIWidgetPtr>{made});
    EXPECT_EQ(made->getHtmlNode()->tag, "i");
    EXPECT_EQ(panel->getHtmlInsertPosition(), -1);

    // A plain widget loses its children as well, and nothing is built.
    const UIWidgetPtr plain = make("plain");
    const UIWidgetPtr child = make("child");
    plain->addChild(child);
    EXPECT_EQ(plain->html("<b>x</b>"), nullptr);
    EXPECT_TRUE(child->isDestroyed());
    EXPECT_EQ(plain->getChildCount(), 0);
}

TEST_F(HtmlOperations, RemoveDestroysEveryMatchAndCountsThem)
{
    const UIWidgetPtr one = panel->getChildById("one");
    const UIWidgetPtr two = panel->getChildById("two");
    EXPECT_EQ(panel->remove("p"), 2);
    EXPECT_TRUE(one->isDestroyed());
    EXPECT_TRUE(two->isDestroyed());
    EXPECT_EQ(panel->getChildCount(), 0);
    // Their nodes left the document; the widgetless span is still there.
    EXPECT_EQ(panel->getHtmlNode()->querySelector("p"), nullptr);
    EXPECT_NE(panel->getHtmlNode()->querySelector("span"), nullptr);
    EXPECT_EQ(panel->remove("p"), 0);
    EXPECT_EQ(panel->remove("span"), 0);
}

// A match inside another match goes with the outer one; it is counted but not destroyed twice.
TEST_F(HtmlOperations, RemoveOfNestedMatchesDestroysEachOnce)
{
    const HtmlNodePtr nested =
        parseHtml(R"(<div id="box"><div id="nestOuter" class="x"><div id="nestInner" class="x"></div></div></div>)");
    const UIWidgetPtr box = linkTree(nested->children.front());
    const UIWidgetPtr inner = box->getChildById("nestOuter")->getChildById("nestInner");
    EXPECT_EQ(box->remove(".x"), 2);
    EXPECT_TRUE(inner->isDestroyed());
    for (const std::string& line : testing_support::loggedTexts(g_logger))
        EXPECT_EQ(line.find("attempt to destroy widget 'nest"), std::string::npos) << line;
}

TEST_F(HtmlOperations, ScriptsReachTheOperations)
{
    setGlobal("panel", panel);
    EXPECT_EQ(eval("#panel:querySelectorAll('.item')"), "2");
    EXPECT_EQ(eval("panel:querySelector('#two'):getId()"), "two");
    EXPECT_EQ(eval("panel:insert(3, '<b/>'):getParent():getId()"), "panel");
    EXPECT_EQ(eval("tostring(panel:html('<b/>') ~= nil)"), "true");
    EXPECT_EQ(eval("tostring(panel:append('<b/>') ~= panel:prepend('<i/>'))"), "true");
    EXPECT_EQ(eval("panel:remove('p')"), "0");
    run("panel:setPlacement('bottom-right')", "@/test.lua", 0);
    EXPECT_EQ(panel->getPlacement(), 10);
}

TEST_F(HtmlOperations, PlacementKeywords)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"", 0},
        {"auto", 0},
        {"AUTO", 0},
        {"top-left", 5},
        {"top-right", 6},
        {"bottom-left", 9},
        {"BOTTOM-RIGHT", 10},
        {"left-center", 33},
        {"center-left", 33},
        {"right-center", 34},
        {"center-right", 34},
        {"top-center", 20},
        {"center-top", 20},
        {"bottom-center", 24},
        {"center-bottom", 24},
        {"center", 48},
        {"Middle", 48},
        {"sideways", 5},
        {" center", 5},
    };
    for (const auto& [keyword, placement] : cases) {
        SCOPED_TRACE("keyword '" + keyword + "'");
        panel->setPlacement(keyword);
        EXPECT_EQ(panel->getPlacement(), placement);
        EXPECT_EQ(takeCalls(), Calls{"task panel place"});
    }
    // A plain widget stores it too; its placement task does nothing.
    const UIWidgetPtr plain = make("plain");
    plain->setPlacement("bottom-right");
    EXPECT_EQ(plain->getPlacement(), 10);
    EXPECT_EQ(takeCalls(), Calls{});
}

} // namespace
