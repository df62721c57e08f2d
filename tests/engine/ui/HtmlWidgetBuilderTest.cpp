/*
 * Checks how parsed markup turns into widgets: which style, id, attributes and inherited
 * properties a widget ends up with, and what happens when one cannot be made. A test hands markup,
 * sometimes with style sheets, to the base fixture's build or pass, then looks nodes and widgets
 * up by selector. What the builder told the scripts is read back as recorded call lines through
 * takeCalls, and what it logged through newLines. The fixture's own helpers cut those call lines
 * into fields and HTML ids into numbers, so that tests can compare values and creation order.
 */
#include "engine/ui/HtmlWidgetBuilder.h"

#include "engine/core/Color.h"
#include "engine/core/EventDispatcher.h"
#include "engine/html/HtmlNode.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/UITextEdit.h"
#include "engine/ui/UIVerticalLayout.h"
#include "engine/ui/UIWidget.h"
#include "tests/engine/ui/HtmlDocumentFixture.h"
#include "tests/engine/ui/HtmlManagerTestPeer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class HtmlWidgetBuilder : public HtmlDocumentTest
{
protected:
    void TearDown() override
    {
        // The peer is reached through static calls, so a document adopted under kDocumentId would
        // still be registered when the next test starts. A duplicate id would then raise a warning
        // in a test that expects none.
        HtmlManagerTestPeer::forget(kDocumentId);
        HtmlDocumentTest::TearDown();
    }

    // "name=value inherited" of each attribute offered to the widget of the element, in order.
    std::vector<std::string> offered(const std::string& elementId)
    {
        std::vector<std::string> found;
        // The separator at the end completes the id field: without it "te" would also match a
        // longer id such as "te2".
        for (const std::string& call : takeCalls("__applyOrBindHtmlAttribute | " + elementId + " | ")) {
            std::vector<std::string> fields;
            // Cuts the line at its separators. For the last field find gives npos, and end - start
            // is then a huge count that substr clamps to the rest of the line. The field is stored
            // before the test for npos, so the last one is not lost.
            for (size_t start = 0;;) {
                const size_t end = call.find(" | ", start);
                fields.push_back(call.substr(start, end - start));
                if (end == std::string::npos)
                    break;
                start = end + 3;
            }
            // Field 0 is the function, 1 the widget id, 2 the attribute name, 3 its value and 4
            // the inherited flag; the module and the markup behind them are ignored. A call with
            // the fields te, text, v, false becomes "text=v false". With too few fields at()
            // throws and the test fails. A value that holds the separator itself would shift the
            // flag, so test values must not contain it.
            found.push_back(fields.at(2) + "=" + fields.at(3) + " " + fields.at(4));
        }
        return found;
    }

    // Gives the number behind the "html_" prefix, 42 for "html_42". Tests compare these numbers
    // with each other and not with constants, because the count goes on from one build to the
    // next.
    static uint64_t htmlNumber(const UIWidgetPtr& widget)
    {
        const std::string id = widget->getHtmlId();
        EXPECT_TRUE(id.starts_with("html_")) << id;
        // The prefix check above does not stop the test; an id without a number at this place
        // makes stoull or substr throw instead.
        return std::stoull(id.substr(5));
    }
};

} // namespace

TEST_F(HtmlWidgetBuilder, ElementsTakeTheStyleTheirTagNames)
{
    build(R"(<select id="sel"></select><hr id="hr"><input id="cb" type="checkbox"><input id="rd" type="radio">)"
          R"(<input id="te"><input id="tx" type="text"><textarea id="ta"></textarea><panel id="pn"></panel>)"
          R"(<section id="sec">words</section>)");
    // An input is told apart by its type, and one without a type counts as text. Checkbox and
    // radio share a style. Tags such as hr, textarea and section end up with the general UIHTML
    // style.
    const std::map<std::string, std::string> expected = {
        {"#sel", "QtComboBox"}, {"#hr", "UIHTML"}, {"#cb", "QtCheckBox"}, {"#rd", "QtCheckBox"}, {"#te", "TextEdit"},
        {"#tx", "TextEdit"},    {"#ta", "UIHTML"}, {"#pn", "Panel"},      {"#sec", "UIHTML"},
    };
    for (const auto& [selector, style] : expected) {
        SCOPED_TRACE(selector);
        ASSERT_NE(widget(selector), nullptr);
        EXPECT_EQ(widget(selector)->getStyleName(), style);
    }
    // The style name alone does not prove the class of the widget, hence the cast. The markup
    // gives the panel no colour either, so the green below must come from its style.
    EXPECT_NE(std::dynamic_pointer_cast<UITextEdit>(widget("#te")), nullptr);
    EXPECT_EQ(widget("#pn")->getColor(), Color(0, 255, 0));

    // A text node's widget lets the mouse through, takes no focus and sits at the top left.
    const UIWidgetPtr text = node("#sec")->children.front()->widget;
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getStyleName(), "UIHTML");
    EXPECT_TRUE(text->isPhantom());
    EXPECT_FALSE(text->isFocusable());
    EXPECT_EQ(text->getTextAlign(), Fw::AlignmentFlag::TopLeft);
    EXPECT_EQ(text->getParent(), widget("#sec"));
    // Node and widget refer to each other: the selector found the widget through the node, and
    // this is the way back.
    EXPECT_EQ(widget("#sec")->getHtmlNode(), node("#sec"));
    EXPECT_EQ(widget("#sec")->getHtmlDocumentId(), static_cast<int32_t>(kDocumentId));
    // Nine elements and the text node inside the section make ten. The list is in creation order,
    // so the first element of the document stands at its front.
    EXPECT_EQ(widgets.size(), 10u);
    EXPECT_EQ(widgets.front(), widget("#sel"));
}

// Ids: a fresh HTML id per widget in creation order; the "id" attribute where the document maps it
// to the node, or where the parent has no node; the generated id for a duplicate.
TEST_F(HtmlWidgetBuilder, WidgetsSettleTheirIdsFromTheDocumentIndex)
{
    const std::string html = R"(<div id="box"><p id="dup"></p><span id="dup"></span><i></i></div><b id="box"></b>)";
    build(html);
    // Numbers are given parent first, then children in document order: div, p, span, i, and b
    // after the whole subtree of the div.
    const uint64_t first = htmlNumber(widget("div"));
    EXPECT_EQ(htmlNumber(widget("p")), first + 1);
    EXPECT_EQ(htmlNumber(widget("span")), first + 2);
    EXPECT_EQ(htmlNumber(widget("i")), first + 3);
    EXPECT_EQ(htmlNumber(widget("b")), first + 4);
    // The index holds the last element of an id; the top-level ones take theirs as they are.
    EXPECT_EQ(widget("div")->getId(), "box");
    EXPECT_EQ(widget("b")->getId(), "box");
    EXPECT_EQ(widget("span")->getId(), "dup");
    // The index maps "dup" to the span, the later of the two, so the p falls back on its HTML id
    // although it was built first.
    EXPECT_EQ(widget("p")->getId(), widget("p")->getHtmlId());
    EXPECT_FALSE(widget("i")->getId().starts_with("html_"));
    // Without a loaded document of that id there is nobody to tell.
    EXPECT_EQ(newLines(), Lines{});

    // Another loaded document does not stand for this one.
    HtmlManagerTestPeer::adopt(kDocumentId + 1, parseHtml("<p></p>"), "other");
    build(html);
    EXPECT_EQ(newLines(), Lines{});
    HtmlManagerTestPeer::forget(kDocumentId + 1);
    HtmlManagerTestPeer::adopt(kDocumentId, parseHtml("<p></p>"), "mod");
    build(html);
    // Exactly one line is expected. The two elements with the id "box" are at the top level, where
    // the parent has no node, and raise no warning.
    EXPECT_EQ(newLines(), Lines{fmt::format("WARNING: [mod] Duplicate id 'dup' detected. Widget id reassigned to '{}'.",
                                            widget("p")->getHtmlId())});

    // A node that receives a child lets its widget choose its ids again.
    const UIWidgetPtr box = widget("div");
    const uint64_t before = htmlNumber(box);
    const UIWidgetPtr added = g_ui.createWidget("UIHTML", nullptr);
    // The node must be set before addChild, since adding the widget is what hangs its node below
    // the node of the parent.
    added->setHtmlNode(parseHtml("<u></u>")->children.front());
    box->addChild(added);
    EXPECT_EQ(node("div")->children.back(), added->getHtmlNode());
    EXPECT_GT(htmlNumber(box), before);
    EXPECT_EQ(box->getId(), "box");
}

// A select's children and "*for" elements become script calls instead of widgets.
TEST_F(HtmlWidgetBuilder, SelectOptionsAndRepeatersGoToTheParentsHooks)
{
    build(R"(<select id="sel"><option value="1">One</option></select>)"
          R"(<ul id="list"><li id="first"></li><li class="x" *for="entry in entries">{{entry}}</li></ul>)");
    EXPECT_EQ(node("option")->widget, nullptr);
    EXPECT_EQ(node(".x")->widget, nullptr);
    // The repeater attribute is taken off the node, so the markup handed to __childFor below lacks
    // it. Otherwise an item made from that markup would be a repeater again.
    EXPECT_FALSE(node(".x")->hasAttr("*for"));
    EXPECT_EQ(widget("#sel")->getChildCount(), 0);
    // The hook gets the select's id, then the option's text and its value.
    EXPECT_EQ(takeCalls("addOptionFromHtml"), Lines{"addOptionFromHtml | sel | One | 1"});
    EXPECT_EQ(takeCalls("__childFor"),
              Lines{"__childFor | list | mod | entry in entries | <li class=\"x\">{{entry}}</li> | 1"});
}

TEST_F(HtmlWidgetBuilder, AttributesReachTheScriptUnderTheirTranslatedNames)
{
    pass(R"(<input id="te" value="v" *value="x" onclick="go" anchor="parent" style="width: 5px" *if="c" *style="s")"
         R"( *for="e in l" data-x="1">)"
         R"(<checkbox id="cb" value="1" *value="2"></checkbox>)"
         R"(<img id="im" src="a.png" width="10" color="red" alt="pic">)"
         R"(<div id="dv" width="10" color="red" *font-size="9"></div>)");
    // On a text input "value" becomes "text", also behind a star, and "*if" and "*style" get new
    // names. The id, onclick, anchor, style and "*for" attributes are not offered at all. Order is
    // that of the markup.
    EXPECT_EQ(offered("te"), (Lines{"text=v false", "*text=x false", "*condition-if=c false", "*mergeStyle=s false",
                                    "data-x=1 false"}));
    EXPECT_EQ(widget("#te")->getText(), "v");
    // The renaming depends on the element: a checkbox keeps "value" as it is, and an image gets
    // the prefix "image-" for its source, width and colour but not for "alt".
    EXPECT_EQ(offered("cb"), (Lines{"value=1 false", "*value=2 false"}));
    EXPECT_EQ(offered("im"),
              (Lines{"image-source=a.png false", "image-width=10 false", "image-color=red false", "alt=pic false"}));
    // The flag marks properties that children inherit: colour and font size do, width does not,
    // and a star in front of the name makes no difference.
    EXPECT_EQ(offered("dv"), (Lines{"width=10 false", "color=red true", "*font-size=9 true"}));

    // The full call: the module and the node's markup come last.
    pass(R"(<p id="one" title="t"><b>x</b></p>)");
    EXPECT_EQ(
        takeCalls("__applyOrBindHtmlAttribute | one"),
        Lines{R"(__applyOrBindHtmlAttribute | one | title | t | false | mod | <p id="one" title="t"><b>x</b></p>)"});
}

TEST_F(HtmlWidgetBuilder, NodeStylesBecomeTheWidgetsStyle)
{
    // The inline style holds two odd parts on purpose of the check below: "bold" has no colon and
    // is dropped, and "a: b: c" keeps just "b" as its value.
    pass(R"(<div id="d" style="color: #ff0000; bold; a: b: c"><span id="s">t</span></div>)"
         R"(<div id="c" class="Highlight Unknown"></div><a id="a">link</a>)"
         R"(<div id="l" layout="type: verticalBox; spacing: 3"></div><!-- note -->)",
         {"div { color: #00ff00 !important; width: 7px } a:hover { color: #ff0000 } a { height: 4px }"});
    // The inline style beats an important rule and hands itself down.
    EXPECT_EQ(node("#d")->inlineStyle(), (HtmlOrderedTextMap<std::string>{{"a", "b"}, {"color", "#ff0000"}}));
    EXPECT_EQ(widget("#d")->getColor(), Color(255, 0, 0));
    // The span has no rule or style of its own, so its red can only come down from the inline
    // style of the div.
    EXPECT_EQ(widget("#s")->getColor(), Color(255, 0, 0));
    // The inline style sets no width, so the value of the div rule stays.
    EXPECT_EQ(widget("#d")->getStyle()->valueAt<std::string>("width", ""), "7px");
    // Class styles come after the rules; a class without a style is passed over.
    EXPECT_EQ(widget("#c")->getColor(), Color(0, 0, 255));
    // A state rule becomes a state block; the base state keeps only the plain rules.
    const QMMLNodePtr hover = widget("#a")->getStyle()->get("$hover");
    ASSERT_NE(hover, nullptr);
    EXPECT_EQ(hover->valueAt<std::string>("color", ""), "#ff0000");
    EXPECT_EQ(widget("#a")->getStyle()->get("color"), nullptr);
    EXPECT_EQ(widget("#a")->getStyle()->valueAt<std::string>("height", ""), "4px");
    const auto layout = std::dynamic_pointer_cast<UIVerticalLayout>(widget("#l")->getLayout());
    ASSERT_NE(layout, nullptr);
    // Texts and comments.
    EXPECT_EQ(node("#a")->children.front()->widget->getText(), "link");
    EXPECT_EQ(document->children.back()->type, HtmlNode::Type::Comment);
    EXPECT_EQ(document->children.back()->widget, nullptr);
    for (const UIWidgetPtr& made : widgets)
        EXPECT_TRUE(made->getHtmlNode()->processed);

    // Each widget reports where its inherited properties came from, also when none did.
    const Lines reports = takeCalls("__onHtmlProcessFinished | ");
    EXPECT_EQ(reports.size(), widgets.size());
    // The report names, for an inherited property, the HTML id of the widget it came from. For the
    // div itself the list is empty, because its own inline style is not inherited.
    const std::string fromD = "{color=" + widget("#d")->getHtmlId() + "}";
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "__onHtmlProcessFinished | s | " + fromD), 1);
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "__onHtmlProcessFinished | d | {}"), 1);
}

TEST_F(HtmlWidgetBuilder, ExpressionTextsAreOfferedAsTheirText)
{
    pass(R"(<p id="p">{{name}}</p>)");
    const HtmlNodePtr expression = node("#p")->children.front();
    ASSERT_TRUE(expression->isExpression);
    // The braces are stripped and the expression is kept as a "*text" attribute, which then goes
    // to the script like one written in the markup.
    EXPECT_EQ(expression->getAttr("*text"), "name");
    EXPECT_EQ(offered(expression->widget->getId()), Lines{"*text=name false"});
}

TEST_F(HtmlWidgetBuilder, DeclarationTextsParseIntoNameValuePairs)
{
    // The pairs are separated by semicolons, names and values are trimmed and keep their case, and
    // the last of two equal names wins. A part without a colon, a name or a value gives nothing.
    const std::map<std::string, std::map<std::string, std::string>> cases = {
        {"color: red; bold", {{"color", "red"}}},
        {"a: b: c", {{"a", "b"}}},
        {"  x : 1 ;; y:2  ;", {{"x", "1"}, {"y", "2"}}},
        {"a: 1; a: 2", {{"a", "2"}}},
        {"Name: Value", {{"Name", "Value"}}},
        {"a:; :b; c: ; : ", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // The entry "kept" is there before the call and must survive it: parsing adds to the map
        // and does not clear it. It is erased from the copy so that the expected maps need not
        // list it.
        std::map<std::string, std::string, std::less<>> out{{"kept", "1"}};
        parseAttrPropList(text, out);
        std::map<std::string, std::string> plain(out.begin(), out.end());
        plain.erase("kept");
        EXPECT_EQ(plain, expected);
        EXPECT_EQ(out.at("kept"), "1");
    }
}

TEST_F(HtmlWidgetBuilder, RadioInputsJoinTheGroupTheirNameNames)
{
    pass(R"(<input id="r1" type="radio" name="g"><input id="r2" type="radio" name="g"><input id="r3" type="radio">)"
         R"(<input id="r4" type="radio" name="h"><input id="c1" type="checkbox" name="g">)");
    // Four of the five inputs are radios, and three of them have a name. The first "g" makes
    // group1, the second joins it, "h" makes group2. The nameless r3 and the checkbox named "g"
    // join none.
    EXPECT_EQ(eval("groupsMade"), "2");
    EXPECT_EQ(takeCalls("addWidget"),
              (Lines{"addWidget | group1 | r1", "addWidget | group1 | r2", "addWidget | group2 | r4"}));
    ASSERT_EQ(radioGroups.size(), 2u);
    EXPECT_EQ(radioGroups.at("g")->getId(), "group1");
    EXPECT_EQ(radioGroups.at("h")->getId(), "group2");
}

// A widget the UI manager cannot make costs its node's subtree only.
TEST_F(HtmlWidgetBuilder, AFailingStyleSkipsOnlyItsSubtree)
{
    pass(R"(<div id="a"></div><broken id="x"><p id="in"></p></broken><div id="outer"><broken></broken>)"
         R"(<span id="sib"></span></div>)");
    const std::string failure =
        "ERROR: failed to create widget from style 'Broken': unable to create widget of type 'UIMissingClass'";
    // One error for each broken element. The p inside the first gives no line of its own, as its
    // subtree is not entered.
    EXPECT_EQ(newLines(), (Lines{failure, failure}));
    EXPECT_NE(widget("#a"), nullptr);
    EXPECT_EQ(widget("#x"), nullptr);
    EXPECT_EQ(widget("#in"), nullptr);
    ASSERT_NE(widget("#sib"), nullptr);
    EXPECT_EQ(widget("#sib")->getParent(), widget("#outer"));
    // The widgets left are #a, #outer and #sib; building went on behind the second broken element.
    EXPECT_EQ(widgets.size(), 3u);
}

TEST_F(HtmlWidgetBuilder, ARadioGroupThatCannotBeMadeIsReported)
{
    const std::string warning =
        "WARNING: radio group 'g' could not be created: \"UIRadioGroup\".\"create\" gave no widget";
    // The global is missing, create returns nothing, or it returns something that is no widget.
    // The three must end in the same warning.
    const std::string scripts[] = {
        "UIRadioGroup = nil",
        "function UIRadioGroup.create() end",
        "function UIRadioGroup.create() return 5 end",
    };
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script);
        // The fresh table comes first because the script before may have left nil there, and
        // defining a function in nil would be a Lua error.
        run("UIRadioGroup = {} " + script);
        parent->destroyChildren();
        widgets.clear();
        pass(R"(<input type="radio" name="g"><input type="radio" name="g">)");
        // Two radios, two warnings: a failed group is not remembered, so the second input tries
        // again.
        EXPECT_EQ(newLines(), (Lines{warning, warning}));
        EXPECT_TRUE(radioGroups.empty());
        EXPECT_EQ(takeCalls("addWidget"), Lines{});
    }
}

// Each level of a document becomes a widget whose layout and drawing recurse, so a document deeper
// than any interface gets widgets only down to the bound; the cascade walks the whole tree.
TEST_F(HtmlWidgetBuilder, ADeepDocumentGetsWidgetsDownToTheBound)
{
    constexpr int levels = 100000;
    std::string html = R"(<div id="top">)";
    // Starts at 1 because the top element is already the first level; the closing loop runs over
    // the full count.
    for (int i = 1; i < levels; ++i)
        html += "<div>";
    for (int i = 0; i < levels; ++i)
        html += "</div>";
    pass(html, {"#top { color: #ff0000 } div { width: 1px }"});
    // The parent and the root lie above the document.
    EXPECT_EQ(widgets.size(), static_cast<size_t>(kMaxHtmlWidgetDepth - 2));
    EXPECT_EQ(newLines(), Lines{fmt::format("WARNING: [mod] HTML elements nested more than {} widgets deep get no "
                                            "widgets",
                                            kMaxHtmlWidgetDepth)});
    // Walks down in a loop, as a recursive search could exhaust the stack at this depth.
    HtmlNode* deepest = node("#top").get();
    while (!deepest->children.empty())
        deepest = deepest->children.front().get();
    // The colour set at the top has reached the last node, far below the last widget, so the
    // styles were computed past the bound.
    EXPECT_EQ(deepest->getStyle("color"), "#ff0000");
    EXPECT_EQ(widgets.back()->getColor(), Color(255, 0, 0));
    // Runs what the pass left in the dispatcher while the deep widget chain still exists.
    g_dispatcher.poll();
}

// The secret of a password input is never displayed, whatever its styles say.
TEST_F(HtmlWidgetBuilder, APasswordInputDisplaysOnlyStars)
{
    pass(R"(<input id="pw" type="PassWord" value="secret" style="text-hidden: false"><input id="open" value="plain">)");
    const auto password = std::dynamic_pointer_cast<UITextEdit>(widget("#pw"));
    const auto open = std::dynamic_pointer_cast<UITextEdit>(widget("#open"));
    ASSERT_NE(password, nullptr);
    ASSERT_NE(open, nullptr);
    // The text itself is unchanged for scripts; just the display is masked, with six stars for six
    // letters. The type is matched without regard to case, and the style's "text-hidden: false"
    // loses.
    EXPECT_EQ(password->getText(), "secret");
    EXPECT_EQ(password->getDisplayedText(), "******");
    EXPECT_EQ(open->getDisplayedText(), "plain");
    EXPECT_EQ(offered("pw"), (Lines{"type=PassWord false", "text=secret false"}));
}
