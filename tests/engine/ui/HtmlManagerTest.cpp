#include "engine/ui/HtmlManager.h"

#include "engine/core/Color.h"
#include "engine/html/HtmlNode.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/engine/ui/HtmlDocumentFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Documents of a generated module "testmod" loaded through g_html, with "g_html" in the script
// state and the pass hooks recorded beside those of the builder.
class HtmlManagerTest : public HtmlDocumentTest
{
protected:
    void SetUp() override
    {
        HtmlDocumentTest::SetUp();
        uibindings::registerHtmlManager();
        run(R"(
            function UIWidget:__scriptHtml(module, text, markup)
              calls[#calls + 1] = table.concat({ '__scriptHtml', self:getId(), module, text, markup }, ' | ')
            end
            function UIWidget:onCreateByHTML(tag, attributes, module, markup)
              calls[#calls + 1] = table.concat({ 'onCreateByHTML', self:getId(), tag, module, markup }, ' | ')
              if onCreate then onCreate(self, tag, attributes) end
            end
        )");
        takeCalls();
    }

    void TearDown() override
    {
        for (uint32_t id = 1; id <= 1000; ++id)
            g_html.destroy(id);
        g_html.terminate();
        HtmlDocumentTest::TearDown();
    }

    void module(const std::string& file, const std::string& text) { write("modules/testmod/" + file, text); }
    uint32_t load(const std::string& file, const UIWidgetPtr& under) { return g_html.load("testmod", file, under); }
};

// A document becomes styled widgets: link sheets, then style sheets, in the order they stand; the
// script hook on the returned widget, then each widget's attributes and "onCreateByHTML" in pre-order.
TEST_F(HtmlManagerTest, ADocumentBecomesStyledWidgetsWithItsHooksInOrder)
{
    module("a.css", "p { color: #ff0000 } .box { background-color: #0000ff }");
    module("doc.html", R"(<link href="a.css"><style>p { color: #00ff00 }</style>)"
                       R"(<script>first()</script><script>second()</script>)"
                       R"(<html><style>p { color: #123456 }</style><div id="box" class="box"><p>hi</p></div></html>)");
    const uint32_t id = load("doc.html", parent);
    ASSERT_GT(id, 0u);
    const UIWidgetPtr box = g_html.getRootWidget(id);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getId(), "box");
    EXPECT_EQ(box->getParent(), parent);
    EXPECT_EQ(box->getBackgroundColor(), Color(0, 0, 255));
    const UIWidgetPtr p = box->querySelector("p");
    ASSERT_NE(p, nullptr);
    // The style element comes after the link, so it wins; the parser moved the one inside html to
    // the front of the document, so it counts first.
    EXPECT_EQ(p->getColor(), Color(0, 255, 0));
    ASSERT_FALSE(p->getHtmlNode()->children.empty());
    EXPECT_EQ(p->getHtmlNode()->children.front()->widget->getText(), "hi");

    const std::vector<std::string> calls = takeCalls();
    std::vector<std::string> passHooks;
    for (const std::string& call : calls) {
        if (call.starts_with("__scriptHtml") || call.starts_with("onCreateByHTML"))
            passHooks.push_back(call.substr(0, call.find(" | <")));
    }
    ASSERT_EQ(passHooks.size(), 4u) << testing::PrintToString(calls);
    EXPECT_EQ(passHooks[0], "__scriptHtml | box | testmod | second()");
    EXPECT_EQ(calls.front(), "__scriptHtml | box | testmod | second() | <script>second()</script>");
    EXPECT_TRUE(passHooks[1].starts_with("onCreateByHTML | box | div | testmod")) << passHooks[1];
    EXPECT_TRUE(passHooks[2].starts_with("onCreateByHTML | " + p->getId() + " | p | testmod")) << passHooks[2];
    ASSERT_EQ(g_html.getRoot(id)->styleSheets.size(), 3u);
    EXPECT_EQ(g_html.getRoot(id)->moduleName, "testmod");
}

// Blank files use no id; loads count on; a document destroyed twice is gone after the first.
TEST_F(HtmlManagerTest, IdsCountOnlyDocumentsWithContent)
{
    module("blank.html", " \n\t ");
    module("doc.html", "<html><div></div></html>");
    const uint32_t first = load("doc.html", parent);
    EXPECT_EQ(load("blank.html", parent), 0u);
    const uint32_t second = load("doc.html", parent);
    EXPECT_EQ(second, first + 1);
    EXPECT_NE(g_html.getRootWidget(first), g_html.getRootWidget(second));
    EXPECT_EQ(parent->getChildCount(), 2);

    g_html.destroy(first);
    EXPECT_EQ(g_html.getRoot(first), nullptr);
    EXPECT_EQ(g_html.getRootWidget(first), nullptr);
    EXPECT_EQ(parent->getChildCount(), 1);
    g_html.destroy(first);
    EXPECT_EQ(parent->getChildCount(), 1);
    EXPECT_NE(g_html.getRoot(second), nullptr);
}

// A hook may load another document, and may destroy the document whose pass is running: the pass
// goes on over its own record and skips the destroyed widgets.
TEST_F(HtmlManagerTest, PassesNestThroughTheirHooks)
{
    module("inner.html", "<html><span></span></html>");
    module("outer.html", "<html><div id='outer'><p></p></div></html>");
    run(R"(
        function onCreate(widget, tag)
          if tag == 'div' and not innerId then innerId = g_html.load('testmod', 'inner.html', nil) end
        end
    )");
    const uint32_t outer = load("outer.html", parent);
    EXPECT_EQ(eval("innerId"), std::to_string(outer + 1));
    EXPECT_NE(g_html.getRootWidget(outer + 1), nullptr);

    run(fmt::format("nextId = {}", outer + 2));
    run("function onCreate(widget, tag) if tag == 'div' then g_html.destroy(nextId) end end");
    const uint32_t destroyed = load("outer.html", parent);
    EXPECT_EQ(destroyed, outer + 2);
    EXPECT_EQ(g_html.getRoot(destroyed), nullptr);
    // The p's widget went with its div before its turn, so it raised no hook.
    const std::vector<std::string> creates = takeCalls("onCreateByHTML");
    EXPECT_EQ(std::count_if(creates.begin(), creates.end(),
                            [](const std::string& call) { return call.find(" | p | ") != std::string::npos; }),
              1);
    g_dispatcher.poll();
}

// Fragments are trimmed and wrapped; only the last top-level node joins the document at its place.
TEST_F(HtmlManagerTest, FragmentsJoinTheDocumentAtTheirPosition)
{
    module("list.html", "<html><ul id='list'><li>1</li><li>2</li><li>3</li><li>4</li><li>5</li></ul></html>");
    const uint32_t id = load("list.html", parent);
    const UIWidgetPtr list = g_html.getRootWidget(id);
    ASSERT_NE(list, nullptr);
    const HtmlNodePtr listNode = list->getHtmlNode();

    const UIWidgetPtr inserted = list->insert(2, "  <li id='two'>x</li>\n");
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(listNode->children.at(1), inserted->getHtmlNode());
    const UIWidgetPtr prepended = list->prepend("<li id='zero'></li>");
    EXPECT_EQ(listNode->children.at(0), prepended->getHtmlNode());
    const UIWidgetPtr appended = list->append("<li id='end'></li>");
    EXPECT_EQ(listNode->children.back(), appended->getHtmlNode());
    EXPECT_EQ(list->querySelector("#two"), inserted);

    // Two top-level elements: both get widgets, only the second joins the tree.
    const size_t before = listNode->children.size();
    const UIWidgetPtr second = list->append("<li id='a'></li><li id='b'></li>");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list->querySelector("#b"), second);
    EXPECT_EQ(list->querySelector("#a"), nullptr);
    EXPECT_EQ(listNode->children.size(), before + 1);
    EXPECT_EQ(list->getChildCount(), static_cast<int>(before) + 2);

    // A fragment already wrapped keeps its own trailing sheet, for itself only.
    const UIWidgetPtr styled = list->append("<html><li class='s'>y</li></html><style>.s { color: #ff0000 }</style>");
    ASSERT_NE(styled, nullptr);
    EXPECT_EQ(styled->getColor(), Color(255, 0, 0));
    EXPECT_EQ(g_html.getRoot(id)->styleSheets.size(), 0u);

    // A trailing comment makes the pass return null without styles or hooks.
    takeCalls();
    EXPECT_EQ(list->append("<li id='c'></li><!-- done -->"), nullptr);
    EXPECT_TRUE(takeCalls("onCreateByHTML").empty());
}

// An element added later takes its "id" attribute as its widget id once it joins the document, as
// one loaded with the document does; a fragment's element that stays outside the tree keeps its
// generated id.
TEST_F(HtmlManagerTest, AddedElementsTakeTheirIdAttribute)
{
    module("list.html", "<html><ul id='list'><li id='first'><b id='inner'>1</b></li></ul></html>");
    const UIWidgetPtr list = g_html.getRootWidget(load("list.html", parent));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->querySelector("#first")->getId(), "first");
    EXPECT_EQ(list->querySelector("#inner")->getId(), "inner");

    struct Case
    {
        std::function<UIWidgetPtr()> add;
        const char* id;
    };
    const Case cases[] = {
        {[&] { return list->append("<li id='end'><b id='endInner'>x</b></li>"); }, "end"},
        {[&] { return list->insert(2, "<li id='two'></li>"); }, "two"},
        {[&] { return list->prepend("<li id='zero'></li>"); }, "zero"},
    };
    for (const Case& added : cases) {
        SCOPED_TRACE(added.id);
        const UIWidgetPtr widget = added.add();
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->getId(), added.id);
        EXPECT_TRUE(list->getChildById(added.id) == widget);
        EXPECT_TRUE(widget->getHtmlId().starts_with("html_")) << widget->getHtmlId();
    }
    EXPECT_EQ(list->querySelector("#endInner")->getId(), "endInner");

    // Of two top-level elements only the last joins; the first keeps its generated id.
    const UIWidgetPtr second = list->append("<li id='a'></li><li id='b'></li>");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getId(), "b");
    const UIWidgetPtr first = list->getChildByIndex(list->getChildCount() - 1);
    EXPECT_TRUE(first != second);
    EXPECT_TRUE(first->getId().starts_with("html_")) << first->getId();
    EXPECT_TRUE(newLines().empty());
}

TEST_F(HtmlManagerTest, AFragmentNeedsAParentWithANode)
{
    module("doc.html", "<html><div></div></html>");
    const uint32_t id = load("doc.html", parent);
    newLines();
    EXPECT_EQ(g_html.createWidgetFromHTML("<p></p>", nullptr, id), nullptr);
    EXPECT_EQ(g_html.createWidgetFromHTML("<p></p>", parent, id), nullptr);
    EXPECT_EQ(newLines(), (Lines{fmt::format("WARNING: {}", HtmlManager::NoHtmlParent),
                                 fmt::format("WARNING: {}", HtmlManager::NoHtmlParent)}));
    EXPECT_EQ(g_html.createWidgetFromHTML("<p></p>", g_html.getRootWidget(id), id + 5), nullptr);
    EXPECT_EQ(parent->getChildCount(), 1);
}

// A link leaving the module's directory is skipped with a warning; an unreadable one fails the
// load after its widgets, groups and record are gone, and its id stays used.
TEST_F(HtmlManagerTest, LinkedFilesAreReadFromTheModuleOnly)
{
    write("secret.css", "div { color: #ff0000 }");
    module("up.html", "<link href='../../secret.css'><html><div></div></html>");
    const uint32_t id = load("up.html", parent);
    EXPECT_EQ(newLines(), Lines{"WARNING: [testmod] style sheet link '../../secret.css' skipped: it leaves the "
                                "module's directory"});
    EXPECT_NE(g_html.getRootWidget(id)->getColor(), Color(255, 0, 0));

    module("missing.html", "<html><input type='radio' name='g'><div></div></html><link href='gone.css'>");
    const int children = parent->getChildCount();
    try {
        load("missing.html", parent);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("unable to open file '/modules/testmod/gone.css': "))
            << error.what();
    }
    EXPECT_EQ(parent->getChildCount(), children);
    EXPECT_EQ(g_html.getRoot(id + 1), nullptr);
    EXPECT_EQ(load("up.html", parent), id + 2);
}

// The duplicate-id warning names the module of the loaded document.
TEST_F(HtmlManagerTest, ADuplicateIdNamesTheModule)
{
    module("dup.html", "<html><div id='x'><p id='x'></p><span id='x'></span></div></html>");
    load("dup.html", parent);
    const Lines lines = newLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().starts_with("WARNING: [testmod] Duplicate id 'x' detected.")) << lines.front();
}

// The script table, called the way modules call it.
TEST_F(HtmlManagerTest, TheScriptTableReachesTheManager)
{
    module("doc.html", "<html><div id='top'></div></html>");
    run(R"(
        names = {}
        for _, name in ipairs({ 'load', 'destroy', 'addGlobalStyle', 'getRootWidget', 'createWidgetFromHTML' }) do
          names[#names + 1] = type(g_html[name])
        end
        id = g_html.load('testmod', 'doc.html', nil)
        top = g_html.getRootWidget(id)
        ok, err = pcall(g_html.load, 'testmod', 'absent.html')
    )");
    EXPECT_EQ(eval("table.concat(names, ',')"), "function,function,function,function,function");
    EXPECT_EQ(eval("top:getId()"), "top");
    EXPECT_EQ(eval("top:getParent() == g_ui.getRootWidget()"), "true");
    EXPECT_EQ(eval("g_html.getRootWidget(999)"), "nil");
    EXPECT_EQ(eval("select('#', g_html.destroy(999))"), "0");
    EXPECT_EQ(eval("ok"), "false");
    EXPECT_TRUE(eval("err").find("C++ call failed: unable to open file '/modules/testmod/absent.html': ") !=
                std::string::npos)
        << eval("err");
    run("g_html.destroy(id)");
    EXPECT_EQ(eval("top:isDestroyed()"), "true");
}

} // namespace

namespace {

// "inherit-text" takes the node's text as the widget's own; a leading expression goes to the script
// with the document's module first.
TEST_F(HtmlManagerTest, InheritTextTakesTheNodesText)
{
    module("doc.html", "<html><div><p id='bound' style='inherit-text: true'>{{name}}</p>"
                       "<p id='plain' style='inherit-text: true'>plain <b>words</b></p></div></html>");
    const uint32_t id = load("doc.html", parent);
    const UIWidgetPtr top = g_html.getRootWidget(id);
    ASSERT_NE(top, nullptr);
    const UIWidgetPtr bound = top->querySelector("#bound");
    const UIWidgetPtr plain = top->querySelector("#plain");
    ASSERT_NE(bound, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(bound->getText(), "name");
    EXPECT_EQ(plain->getText(), "plain words");
    EXPECT_EQ(bound->getChildCount(), 0);
    EXPECT_EQ(plain->getChildCount(), 0);
    const std::vector<std::string> offers = takeCalls("__applyOrBindHtmlAttribute | bound | *text");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers.front(), "__applyOrBindHtmlAttribute | bound | *text | name | false | testmod | "
                              "<p id=\"bound\" style=\"inherit-text: true\">{{name}}</p>");
    EXPECT_TRUE(takeCalls("__applyOrBindHtmlAttribute | plain | *text").empty());
}

} // namespace

namespace {

// Global sheets apply before the document's: the document wins unless the global value is important.
// The global list lives as long as the process, so its selector matches nothing in other tests.
TEST_F(HtmlManagerTest, GlobalSheetsComeFirst)
{
    write("global.css", ".globalonly { color: #ff0000 !important; background-color: #ff0000 }");
    g_html.addGlobalStyle("/global.css");
    EXPECT_THROW(g_html.addGlobalStyle("/absent.css"), std::exception);
    module("doc.html", "<style>.globalonly { color: #00ff00; background-color: #00ff00 }</style>"
                       "<html><div class='globalonly'></div></html>");
    const UIWidgetPtr top = g_html.getRootWidget(load("doc.html", parent));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->getColor(), Color(255, 0, 0));
    EXPECT_EQ(top->getBackgroundColor(), Color(0, 255, 0));
}

} // namespace
