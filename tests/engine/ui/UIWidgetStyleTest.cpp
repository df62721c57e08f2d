/*
 * Checks how a widget turns style nodes into properties: plain keys, state blocks that come and go
 * with its states, script keys, merged styles and the errors of bad keys. Most tests parse a short
 * QMML text, give it to a widget and read the property back. A state change picks the blocks that
 * now hold, but one made while a style applies waits for the poll. The script engine, style
 * manager and resources are global objects, so tests that register a style or a download lookup
 * take it back at the end. The keyword test needs no widget and checks the word translation alone.
 */
#include "engine/ui/StyleTranslate.h"
#include "engine/ui/UIWidget.h"

#include "engine/core/Color.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLNode.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIManager.h"
#include "tests/engine/ui/StyleFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Counts the style nodes a widget reads.
class CountingWidget : public UIWidget
{
public:
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override
    {
        // Counted before the base class reads the node, so an application that fails part way is
        // counted too.
        ++applied;
        UIWidget::onStyleApply(styleName, styleNode);
    }
    // Tests compare this with a value saved after the first style, so the number of nodes that the
    // first style takes does not matter.
    int applied = 0;
};

class WidgetStyle : public StyleTest
{
protected:
    void SetUp() override
    {
        StyleTest::SetUp();
        g_lua.registerClass<CountingWidget, UIWidget>();
    }
};

const Color black("#000000");
// Also the value expected from the style word "red".
const Color red("#ff0000");
const Color green("#00ff00");

} // namespace

TEST_F(WidgetStyle, LaterMatchingBlockWinsAndBaseValueComesBack)
{
    const UIWidgetPtr widget = styled("Button\n"
                                      "  color: #000000\n"
                                      "  $on:\n"
                                      "    color: #ff0000\n"
                                      "  $checked:\n"
                                      "    color: #00ff00\n");
    EXPECT_EQ(widget->getColor(), black);
    widget->setOn(true);
    EXPECT_EQ(widget->getColor(), red);
    // Both blocks hold now and both set the color; the one written later wins. Unchecking brings
    // back red from the block that still holds, and only switching On off brings back the base
    // black.
    widget->setChecked(true);
    EXPECT_EQ(widget->getColor(), green);
    widget->setChecked(false);
    EXPECT_EQ(widget->getColor(), red);
    widget->setOn(false);
    EXPECT_EQ(widget->getColor(), black);
}

TEST_F(WidgetStyle, StateBlockConditions)
{
    struct Case
    {
        const char* block;
        bool on;
        bool checked;
        bool applies;
    };
    // The words of a block are joined by "and", and "!" negates one. A bare "$" holds at all
    // times, an unknown state counts as not set, and letter case and a blank after "$" make no
    // difference.
    const Case cases[] = {
        {"$on !checked", true, false, true}, {"$on !checked", true, true, false}, {"$on !checked", false, false, false},
        {"$", false, false, true},           {"$nosuch", true, true, false},      {"$!nosuch", false, false, true},
        {"$On", true, false, true},          {"$ on", true, false, true},         {"$!on", true, false, false},
        {"$on checked", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        // The base opacity of 1 tells the two outcomes apart, and a new widget for each case keeps
        // states from leaking into the next.
        const UIWidgetPtr widget = styled(std::string("Panel\n  opacity: 1\n  ") + c.block + ":\n    opacity: 0.5\n");
        widget->setOn(c.on);
        widget->setChecked(c.checked);
        EXPECT_FLOAT_EQ(widget->getOpacity(), c.applies ? 0.5f : 1.0f);
    }
}

// A state change for which no block holds, after a state style that set nothing, applies no
// node; the first block that holds still applies and its keys go back when it stops holding.
TEST_F(WidgetStyle, StateChangesWithoutAHoldingBlockApplyNothing)
{
    const auto widget = std::make_shared<CountingWidget>();
    widget->setStyleFromNode(style("Button\n  opacity: 1\n  $on checked:\n    opacity: 0.5\n"));
    const int afterStyle = widget->applied;
    widget->setOn(true);
    // The widget is not checked at this point, so this call changes nothing; the calls around it
    // switch On alone, which is not enough for "$on checked".
    widget->setChecked(false);
    widget->setOn(false);
    EXPECT_EQ(widget->applied, afterStyle);

    widget->setOn(true);
    widget->setChecked(true);
    EXPECT_EQ(widget->applied, afterStyle + 1);
    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.5f);
    widget->setOn(false);
    // The second node is the one that puts the base opacity back after the block stops holding.
    EXPECT_EQ(widget->applied, afterStyle + 2);
    EXPECT_FLOAT_EQ(widget->getOpacity(), 1.0f);
}

TEST_F(WidgetStyle, KeySetOnlyByABlockKeepsItsLastValue)
{
    const UIWidgetPtr widget = styled("Panel\n  $on:\n    rotation: 30\n");
    widget->setOn(true);
    EXPECT_FLOAT_EQ(widget->getRotation(), 30.0f);
    // The style has no base rotation to return to, so the block's 30 stays. A key that must be
    // undone needs a base value outside the blocks.
    widget->setOn(false);
    EXPECT_FLOAT_EQ(widget->getRotation(), 30.0f);
}

// A state change made by a key while a style applies is folded into one update after the poll.
TEST_F(WidgetStyle, StateChangeWhileApplyingIsDeferred)
{
    const auto widget = std::make_shared<CountingWidget>();
    widget->setStyleFromNode(style("Panel\n"
                                   "  $on:\n"
                                   "    checked: true\n"
                                   "  $checked:\n"
                                   "    opacity: 0.25\n"));
    const int before = widget->applied;
    widget->setOn(true);
    // Only the "$on" block has been read. It set Checked during its own application, so the
    // restyle for that change is marked as pending instead of running inside this one.
    EXPECT_EQ(widget->applied, before + 1);
    EXPECT_TRUE(widget->isChecked());
    EXPECT_FLOAT_EQ(widget->getOpacity(), 1.0f) << "the checked block waits for the end of the poll";
    EXPECT_TRUE(widget->hasProp(PropStyleUpdatePending));
    poll();
    EXPECT_EQ(widget->applied, before + 2);
    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.25f);
    EXPECT_FALSE(widget->hasProp(PropStyleUpdatePending));
}

// Blocks that switch the states they test: the style flips once per poll, so two changes in one
// application do not restyle inside the application and recurse until the stack runs out.
TEST_F(WidgetStyle, StatesSwitchedByTheirOwnBlocksChangeOncePerPoll)
{
    const UIWidgetPtr widget = styled("Panel\n"
                                      "  $on:\n"
                                      "    on: false\n"
                                      "    checked: true\n"
                                      "  $!on:\n"
                                      "    on: true\n"
                                      "    checked: false\n");
    // The first style's own state style already switched On.
    EXPECT_TRUE(widget->isOn());
    // The first poll sees On, so the "$on" block switches it off and sets Checked; the second sees
    // it off, and the "$!on" block turns both around again.
    poll();
    EXPECT_FALSE(widget->isOn());
    EXPECT_TRUE(widget->isChecked());
    poll();
    EXPECT_TRUE(widget->isOn());
    EXPECT_FALSE(widget->isChecked());
    // Each flip leaves another update waiting, so the cycle has no end of its own; destroying the
    // widget ends it here.
    widget->destroy();
}

TEST_F(WidgetStyle, ExpressionKeysAreEvaluatedOnceAndRewrittenInPlace)
{
    // Loading only compiles the chunk; the call on the next line runs it and defines the function.
    // The counter starts from nil, so the first call makes it 1.
    g_lua.loadBuffer("function half() calls = (calls or 0) + 1 return 0.5 end", "@/test.lua");
    g_lua.safeCall(0, 0);
    const QMMLNodePtr node = style("Panel\n  !opacity: half()\n  !text: 1 + 1\n");
    const UIWidgetPtr widget = UIWidget::create();
    widget->applyStyle(node);
    // The first application replaced "!opacity" with a plain "opacity" holding the result, so this
    // one finds nothing to evaluate and the counter stays at 1. The node itself changes, which
    // matters to whoever shares it.
    widget->applyStyle(node);

    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.5f);
    g_lua.evaluateExpression("calls");
    EXPECT_EQ(g_lua.popString(), "1");
    EXPECT_EQ(node->get("!text"), nullptr);
    ASSERT_NE(node->get("text"), nullptr);
    EXPECT_EQ(node->get("text")->rawValue(), "2");
}

TEST_F(WidgetStyle, FirstStyleFocusesByTheParentsPolicy)
{
    struct Case
    {
        Fw::AutoFocusPolicy policy;
        // Position of the focused child counted from 1, so the array index below is one less.
        int focused; // 0 for none
    };
    for (const Case c : {Case{Fw::AutoFocusPolicy::First, 1}, Case{Fw::AutoFocusPolicy::Last, 2},
                         Case{Fw::AutoFocusPolicy::None, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        const UIWidgetPtr parent = UIWidget::create();
        parent->setAutoFocusPolicy(c.policy);
        UIWidgetPtr children[2];
        for (UIWidgetPtr& child : children) {
            child = UIWidget::create();
            // The child joins its parent before it is styled, because its first style consults the
            // parent's policy. With First the first child keeps the focus; with Last each newly
            // styled child takes it, which leaves it with the second.
            parent->addChild(child);
            child->setStyleFromNode(style("Button\n  color: red\n"));
            EXPECT_FALSE(child->isFirstOnStyle());
        }
        EXPECT_EQ(parent->getFocusedChild(), c.focused == 0 ? nullptr : children[c.focused - 1]);
        parent->destroy();
    }
}

TEST_F(WidgetStyle, HandlerKeysCompileOnTheFirstStyleOnly)
{
    const UIWidgetPtr widget = styled("Button\n"
                                      "  @onClick: self:setOpacity(0.5)\n"
                                      "  @onSetup: function(self, value) return value end\n"
                                      "  $on:\n"
                                      "    @onDestroy: return 1\n");
    // A field is compared as text, and searching backwards from position 0 tests only for a match
    // at the start. Both forms end up as functions: a bare body and a complete function
    // expression.
    EXPECT_EQ(field(widget, "onClick").rfind("function", 0), 0u);
    EXPECT_EQ(field(widget, "onSetup").rfind("function", 0), 0u);
    widget->setOn(true);
    // The block is read on a state change, after the first style is done, so its handler is not
    // compiled.
    EXPECT_EQ(field(widget, "onDestroy"), "nil");

    // The body runs with the widget as self.
    widget->luaGetField("onClick");
    // The function is already on the stack, and its one argument must follow it before the call.
    g_lua.pushObject(widget);
    g_lua.safeCall(1, 0);
    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.5f);

    // A later style never compiles handlers.
    widget->applyStyle(style("Button\n  @onHover: return 1\n"));
    EXPECT_EQ(field(widget, "onHover"), "nil");
}

TEST_F(WidgetStyle, EmptyHandlerKeyClearsTheField)
{
    const UIWidgetPtr widget = UIWidget::create();
    // A value is planted first, so that nil afterwards shows that the key cleared the field and
    // not that it was never set.
    g_lua.pushInteger(7);
    widget->luaSetField("onClick");
    widget->applyStyle(style("Button\n  @onClick:\n  color: red\n"));
    EXPECT_EQ(field(widget, "onClick"), "nil");
}

TEST_F(WidgetStyle, FieldKeysAreSetAtEveryApplication)
{
    const QMMLNodePtr node = style("Panel\n  &answer: 40 + 2\n  &nothing:\n");
    const UIWidgetPtr widget = UIWidget::create();
    widget->applyStyle(node);
    EXPECT_EQ(field(widget, "answer"), "42");
    // Overwriting the field between the two applications shows that the second sets it again; the
    // key is not used up as an expression key is.
    g_lua.pushInteger(0);
    widget->luaSetField("answer");
    widget->applyStyle(node);
    EXPECT_EQ(field(widget, "answer"), "42");
    EXPECT_EQ(field(widget, "nothing"), "nil");
}

// Script keys of styles read from the download cache never run: each is refused by name and the
// rest of the style applies.
TEST_F(WidgetStyle, CodeKeysFromTheDownloadCacheAreRefused)
{
    g_lua.loadBuffer("ran = 0 function mark() ran = ran + 1 return 1 end", "@/test.lua");
    g_lua.safeCall(0, 0);
    struct Case
    {
        const char* key;
        // Empty for the expression key, which sets a property and leaves no script field to look
        // at.
        const char* fieldName;
    };
    std::string body;
    // The lookup sees paths without the "/downloads" prefix. It holds the body by reference, so
    // each case only has to change the text, and the lookup must be removed before the body goes
    // out of scope.
    g_resources.setDownloadLookup([&body](const std::string& path) -> std::shared_ptr<const std::string> {
        return path == "/shop.qmui" ? std::make_shared<const std::string>(body) : nullptr;
    });
    for (const Case c :
         {Case{"!opacity: mark()", ""}, Case{"@onClick: mark()", "onClick"}, Case{"&answer: mark()", "answer"}}) {
        SCOPED_TRACE(c.key);
        body = std::string("Panel\n  color: red\n  ") + c.key + "\n  rotation: 5\n";
        const UIWidgetPtr widget = UIWidget::create();
        widget->applyStyle(QMMLDocument::parse("/downloads/shop.qmui")->atIndex(0));
        EXPECT_FLOAT_EQ(widget->getRotation(), 5.0f) << "the keys after the refused one apply";
        EXPECT_EQ(widget->getColor(), red);
        if (*c.fieldName) {
            EXPECT_EQ(field(widget, c.fieldName), "nil");
        }
        // Copies the characters before the first colon: "@onClick: mark()" gives "@onClick".
        const std::string tag(c.key, std::string_view(c.key).find(':'));
        ASSERT_FALSE(errors().empty());
        EXPECT_EQ(errors().back(),
                  fmt::format("failed to apply style to widget '{}': QMML error in '/downloads/shop.qmui:3': script "
                              "key '{}' refused: the style comes from the download cache",
                              widget->getId(), tag));
    }
    g_resources.setDownloadLookup(nullptr);
    g_lua.evaluateExpression("ran");
    EXPECT_EQ(g_lua.popString(), "0");

    // The same keys from the program's own files run.
    const UIWidgetPtr local = UIWidget::create();
    // The directory only begins with the same letters as "/downloads", so the whole directory name
    // must be compared, not just a prefix.
    local->applyStyle(style("Panel\n  &answer: mark()\n", "/downloadsmore/shop.qmui"));
    EXPECT_EQ(field(local, "answer"), "1");
}

TEST_F(WidgetStyle, FailedKeyStopsTheNodeAndKeepsTheFirstStyleFlag)
{
    const UIWidgetPtr widget = UIWidget::create();
    widget->setId("panel");
    widget->applyStyle(style("Panel\n  color: red\n  opacity: lots\n  rotation: 10\n"));
    EXPECT_EQ(widget->getColor(), red);
    // Unlike a refused script key, a value that cannot be converted ends the node: the color
    // before it was applied, the rotation after it was not.
    EXPECT_FLOAT_EQ(widget->getRotation(), 0.0f);
    // The flag stays set, so a later style that succeeds still counts as the first one.
    EXPECT_TRUE(widget->isFirstOnStyle());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "failed to apply style to widget 'panel': QMML error in '/ui/test.qmui:3': failed to "
                           "cast node value 'lots' to type 'float'");
    // The mark of a running application must be removed on failure as well, or later state changes
    // would be taken for changes made during one.
    EXPECT_FALSE(widget->hasProp(PropStyleApplying));
}

TEST_F(WidgetStyle, FailingExpressionIsLogged)
{
    const UIWidgetPtr widget = UIWidget::create();
    widget->setId("panel");
    widget->applyStyle(style("Panel\n  !opacity: nosuch()\n"));
    // Once: the protected call of the expression logged it as well.
    ASSERT_EQ(errors().size(), 1u);
    const std::string error = errors().back();
    EXPECT_TRUE(error.starts_with("failed to apply style to widget 'panel': LUA ERROR:")) << error;
    // The location has two parts: the style file with the line of the key, then the key in
    // brackets with the line inside its own expression.
    EXPECT_NE(error.find("/ui/test.qmui:2: [!opacity]:1: attempt to call global 'nosuch'"), std::string::npos) << error;
}

TEST_F(WidgetStyle, SetStyleClonesTheRegisteredStyle)
{
    std::map<std::string, QMMLNodePtr> registry;
    g_ui.importStyleFromQMML(style("Label < UIWidget\n  !opacity: 0.5\n  $on:\n    opacity: 0.25\n"));
    // Keeps hold of the registered node, to compare it with the widget's own after the style is
    // applied.
    registry["Label"] = g_ui.getStyle("Label");
    ASSERT_NE(registry["Label"], nullptr);
    const UIWidgetPtr widget = UIWidget::create();
    widget->setStyle("Label");
    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.5f);
    EXPECT_EQ(widget->getStyleName(), "Label");
    // The widget works on a copy, since evaluating "!opacity" rewrites the node; on the shared
    // node that would replace the expression for later users of the style.
    EXPECT_NE(widget->getStyle(), registry["Label"]);
    EXPECT_NE(registry["Label"]->get("!opacity"), nullptr) << "the registered style keeps its expression";
    widget->setOn(true);
    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.25f);

    // An unknown name is logged and the widget keeps the style it has.
    widget->setStyle("Nope");
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "unable to retrieve style 'Nope': not a defined style");
    EXPECT_EQ(widget->getStyleName(), "Label");
    // The registry is global, so the imported style would otherwise still be there for later
    // tests.
    g_ui.clearStyles();
}

TEST_F(WidgetStyle, MergeStyleKeepsTheStyleNameAndSource)
{
    const UIWidgetPtr widget = styled("Label\n  opacity: 0.5\n  $on:\n    rotation: 5\n");
    widget->mergeStyle(style("Extra\n  rotation: 20\n  $on:\n    rotation: 40\n", "/ui/extra.qmui"));
    // Keys are merged one by one: opacity stays, the rotation is added, and 40 replaces 5 inside
    // the "$on" block. The name and the source remain those of the first style.
    EXPECT_EQ(widget->getStyleName(), "Label");
    EXPECT_EQ(widget->getStyle()->source(), "/ui/test.qmui:1");
    EXPECT_FLOAT_EQ(widget->getOpacity(), 0.5f);
    EXPECT_FLOAT_EQ(widget->getRotation(), 20.0f);
    widget->setOn(true);
    EXPECT_FLOAT_EQ(widget->getRotation(), 40.0f);

    // A widget that never had a style takes the merged keys into a fresh one.
    const UIWidgetPtr bare = UIWidget::create();
    EXPECT_EQ(bare->getStyleName(), "");
    bare->mergeStyle(style("Extra\n  rotation: 20\n"));
    EXPECT_FLOAT_EQ(bare->getRotation(), 20.0f);
    // The tag of a merged node is not taken over, even when there was no style before it.
    EXPECT_EQ(bare->getStyleName(), "");
    ASSERT_NE(bare->getStyle(), nullptr);
    EXPECT_NE(bare->getStyle()->get("rotation"), nullptr);
}

// A style without state blocks has nothing to do on a state change; blocks that come later with a
// merged style, and the keys a block set, are still followed.
TEST_F(WidgetStyle, StateBlocksMergedLaterApplyAndTheirKeysGoBack)
{
    const UIWidgetPtr widget = styled("Panel\n  color: #000000\n");
    widget->setOn(true);
    EXPECT_EQ(widget->getColor(), black);
    // The widget is already On, so the new block applies with the merge and does not wait for a
    // state change.
    widget->mergeStyle(style("Extra\n  $on:\n    color: #ff0000\n"));
    EXPECT_EQ(widget->getColor(), red);
    widget->setOn(false);
    EXPECT_EQ(widget->getColor(), black);
    widget->setOn(true);
    EXPECT_EQ(widget->getColor(), red);
    // A new style without blocks: the key the last block set goes back to the new base value.
    widget->setStyleFromNode(style("Panel\n  color: #00ff00\n"));
    // The value must be the new style's green; the black belonged to the style that was replaced.
    widget->setOn(false);
    EXPECT_EQ(widget->getColor(), green);
}

TEST_F(WidgetStyle, DestroyedWidgetIgnoresStyles)
{
    const UIWidgetPtr widget = UIWidget::create();
    widget->destroy();
    widget->applyStyle(style("Panel\n  opacity: 0.5\n"));
    // The opacity is still the default of a new widget, and the ignored style does not use up the
    // first-style flag.
    EXPECT_FLOAT_EQ(widget->getOpacity(), 1.0f);
    EXPECT_TRUE(widget->isFirstOnStyle());
}

TEST(StyleTranslate, Keywords)
{
    struct AlignCase
    {
        const char* word;
        int bits;
    };
    // Single sides carry a centre bit: left and right include 32, top and bottom 16, and "center"
    // is 16 + 32 = 48. Corners are plain sums without it, so "topleft" is 4 + 1 = 5. Blanks and
    // letter case are ignored, but a hyphen makes the word unknown, which gives 0. Only the first
    // entry names its type; the list takes it from there.
    for (const AlignCase c : {AlignCase{"left", 33},
                              {"right", 34},
                              {"top", 20},
                              {"bottom", 24},
                              {"center", 48},
                              {"topleft", 5},
                              {"Top Left", 5},
                              {"topright", 6},
                              {"bottomleft", 9},
                              {"BOTTOMRIGHT", 10},
                              {"top-left", 0},
                              {"", 0}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(static_cast<int>(Fw::translateAlignment(c.word)), c.bits);
    }
    struct EdgeCase
    {
        const char* word;
        Fw::AnchorEdge edge;
    };
    // Blanks and letter case are ignored here too, and an unknown word gives None.
    for (const EdgeCase c : {EdgeCase{"top", Fw::AnchorEdge::Top},
                             {"Bottom", Fw::AnchorEdge::Bottom},
                             {"left", Fw::AnchorEdge::Left},
                             {"right", Fw::AnchorEdge::Right},
                             {"vertical center", Fw::AnchorEdge::VerticalCenter},
                             {"horizontalCenter", Fw::AnchorEdge::HorizontalCenter},
                             {"middle", Fw::AnchorEdge::None}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Fw::translateAnchorEdge(c.word), c.edge);
    }
    struct PolicyCase
    {
        const char* word;
        Fw::AutoFocusPolicy policy;
    };
    // Blanks are dropped at the ends only, so "la st" is unknown and gives None, the same result
    // as the word "none".
    for (const PolicyCase c : {PolicyCase{" First ", Fw::AutoFocusPolicy::First},
                               {"last", Fw::AutoFocusPolicy::Last},
                               {"la st", Fw::AutoFocusPolicy::None},
                               {"none", Fw::AutoFocusPolicy::None}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Fw::translateAutoFocusPolicy(c.word), c.policy);
    }
}

TEST_F(WidgetStyle, ScriptsStyleWidgetsWithTables)
{
    // The "$on" key is quoted in brackets because "$" cannot appear in a Lua name. Opacity 0.25
    // comes from that block and rotation 15 from the merge.
    g_lua.loadBuffer(R"(
        w = UIWidget.create()
        w:setStyleFromNode({ __class = 'Label', opacity = 0.5, ['$on'] = { opacity = 0.25 } })
        w:setOn(true)
        w:mergeStyle({ rotation = 15 })
        w:applyStyle({ color = 'red' })
        result = string.format('%.2f %.0f %s %s %s', w:getOpacity(), w:getRotation(), w:getStyleName(),
                               tostring(w:getStyle() ~= nil), tostring(w:isFirstOnStyle()))
    )",
                     "@/test.lua");
    g_lua.safeCall(0, 0);
    g_lua.getGlobal("result");
    // The two blanks in a row surround an empty style name: the table's "__class" entry does not
    // show up in getStyleName.
    EXPECT_EQ(g_lua.popString(), "0.25 15  true false");
}
