#include "engine/ui/UIManager.h"

#include "engine/resources/QMMLNode.h"
#include "tests/engine/ui/UIManagerFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A script widget class that records its events in the global list "events": "create" (no id
// yet), "style <id>" when its style is applied, "setup <id>".
constexpr const char* RecordingClass = R"(
events = {}
function eventsText() return table.concat(events, ', ') end
UITestWidget = {}
function UITestWidget.create()
  local widget = UIWidget.create()
  widget.onCreate = function(self) table.insert(events, 'create') end
  widget.onStyleApply = function(self) table.insert(events, 'style ' .. self:getId()) end
  widget.onSetup = function(self) table.insert(events, 'setup ' .. self:getId()) end
  return widget
end
UINothing = { create = function() return nil end }
UINumber = { create = function() return 7 end }
)";

class UIManagerLoad : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        run(RecordingClass);
    }

    std::vector<std::string> ids(const UIWidgetPtr& widget)
    {
        std::vector<std::string> found;
        for (const UIWidgetPtr& child : widget->getChildren())
            found.push_back(child->getId());
        return found;
    }
};

} // namespace

// A widget is attached, told "onCreate", styled, given its children (those of the style first,
// then the instance's) and told "onSetup"; the kept style holds no child widgets.
TEST_F(UIManagerLoad, WidgetsAreBuiltInTheirOrder)
{
    write("ui/game.qmui", "Panel < UITestWidget\n"
                          "  id: panel\n"
                          "  UITestWidget\n"
                          "    id: fromStyle\n"
                          "\n"
                          "Panel\n"
                          "  id: main\n"
                          "  UITestWidget\n"
                          "    id: fromInstance\n");
    const UIWidgetPtr parent = g_ui.getRootWidget();
    const UIWidgetPtr main = g_ui.loadUI("/ui/game", parent);
    ASSERT_NE(main, nullptr) << testing::PrintToString(newLines());
    EXPECT_EQ(main->getParent(), parent);
    EXPECT_EQ(main->getId(), "main");
    EXPECT_EQ(ids(main), (std::vector<std::string>{"fromStyle", "fromInstance"}));
    EXPECT_EQ(eval("eventsText()"), "create, style main, create, style fromStyle, setup fromStyle, create, "
                                    "style fromInstance, setup fromInstance, setup main");
    EXPECT_EQ(main->getStyle()->get("UITestWidget"), nullptr);
    EXPECT_EQ(main->getStyle()->valueAt<std::string>("id", ""), "main");
    // Later widgets of the style are made from the flattened declaration.
    EXPECT_EQ(g_ui.getStyleClass("panel"), "UITestWidget");
}

// The parent's pending insert position places the widget and is used once.
TEST_F(UIManagerLoad, PendingInsertIndexPlacesTheNewWidgetOnce)
{
    const UIWidgetPtr parent = UIWidget::create();
    for (const char* id : {"a", "b"}) {
        const UIWidgetPtr child = UIWidget::create();
        child->setId(id);
        parent->addChild(child);
    }
    parent->setHtmlInsertPosition(1);
    const UIWidgetPtr first = g_ui.createWidget("UIWidget", parent);
    ASSERT_NE(first, nullptr);
    first->setId("first");
    EXPECT_EQ(parent->getHtmlInsertPosition(), -1);
    const UIWidgetPtr last = g_ui.createWidget("UIWidget", parent);
    ASSERT_NE(last, nullptr);
    last->setId("last");
    EXPECT_EQ(ids(parent), (std::vector<std::string>{"first", "a", "b", "last"}));
    parent->destroy();
}

// On desktop Linux the device and OS variants beside the file are read; the OS variant's main
// widget wins, and a variant's declarations stay registered.
TEST_F(UIManagerLoad, DeviceAndOsVariantsExtendTheFile)
{
    write("ui/game.qmui", "UITestWidget\n  id: base\n");
    write("ui/game.desktop.qmui", "DesktopStyle < UITestWidget\n  id: fromDesktop\nDesktopStyle\n");
    write("ui/game.linux.qmui", "LinuxStyle < DesktopStyle\n  id: fromLinux\nLinuxStyle\n");
    const UIWidgetPtr main = g_ui.loadUI("/ui/game.qmui", nullptr);
    ASSERT_NE(main, nullptr) << testing::PrintToString(newLines());
    EXPECT_EQ(main->getId(), "fromLinux");
    EXPECT_EQ(main->getParent(), nullptr);
    EXPECT_EQ(g_ui.getStyleName("desktopstyle"), "DesktopStyle");
    const auto info = newLines(Fw::LogLevel::Info);
    EXPECT_NE(std::find(info.begin(), info.end(), "found device style 'desktop' for '/ui/game'"), info.end());
    EXPECT_NE(std::find(info.begin(), info.end(), "found os style 'linux' for '/ui/game'"), info.end());
    main->destroy();

    // Without variants the base file's main widget is built; missing variants are only fine lines.
    write("plain.qmui", "UITestWidget\n  id: plain\n");
    const UIWidgetPtr plain = g_ui.loadUI("plain", nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getId(), "plain");
    EXPECT_TRUE(newLines().empty());
    plain->destroy();

    // A dot in a directory name cuts the base name there.
    write("my.dir/panel.qmui", "UITestWidget\n  id: dotted\n");
    write("my.linux.qmui", "UITestWidget\n  id: cut\n");
    const UIWidgetPtr cut = g_ui.loadUI("my.dir/panel", nullptr);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->getId(), "cut");
    cut->destroy();
}

// Each failure of the loaders is logged with its own words and answers null; widgets made before
// a failure stay where they were attached.
TEST_F(UIManagerLoad, FailuresAreLoggedWithTheirMessages)
{
    // The style of a class whose script table lost its "__class" entry.
    const QMMLNodePtr bare = g_ui.getStyle("UIBare");
    bare->removeChild(bare->get("__class"));

    struct Case
    {
        std::string markup;
        std::string error;
    };
    const Case cases[] = {
        {"Nope\n", "ERROR: failed to load UI from string: 'Nope' is not a defined style"},
        {"UINothing\n", "ERROR: failed to load UI from string: unable to create widget of type 'UINothing'"},
        {"UINumber\n", "ERROR: failed to load UI from string: unable to create widget of type 'UINumber'"},
        {"UIAbsent\n", "ERROR: failed to load UI from string: unable to create widget of type 'UIAbsent'"},
        {"UIBare\n",
         "ERROR: failed to load UI from string: QMML error in '(string):1': child node with tag '__class' not "
         "found"},
        {"UITestWidget\nUITestWidget\n",
         "ERROR: failed to load UI from string: cannot have multiple main widgets in qmui files"},
        {"A < B < C\n", "ERROR: failed to load UI from string: QMML error in '(string):1': not a valid style "
                        "declaration"},
        // The main widget is built where it stands: the style after it does not exist yet.
        {"Later\nLater < UITestWidget\n", "ERROR: failed to load UI from string: 'Later' is not a defined style"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(g_ui.loadUIFromString(c.markup, nullptr), nullptr);
        EXPECT_EQ(newLines(), std::vector<std::string>{c.error});
    }
    // The failing main widget ends the markup: the declaration after it is never reached.
    EXPECT_EQ(g_ui.getStyleName("later"), "");

    EXPECT_EQ(g_ui.createWidget("Nope", nullptr), nullptr);
    EXPECT_EQ(newLines(), std::vector<std::string>{
                              "ERROR: failed to create widget from style 'Nope': 'Nope' is not a defined style"});

    write("two.qmui", "UITestWidget\nKept < UIWidget\nUITestWidget\n");
    EXPECT_EQ(g_ui.loadUI("two", nullptr), nullptr);
    EXPECT_EQ(newLines(), std::vector<std::string>{
                              "ERROR: failed to load UI from 'two': cannot have multiple main widgets in qmui files"});
    EXPECT_NE(g_ui.getStyle("Kept"), nullptr);

    EXPECT_EQ(g_ui.loadUI("absent", nullptr), nullptr);
    const auto absent = newLines();
    ASSERT_EQ(absent.size(), 1u);
    EXPECT_TRUE(absent[0].starts_with("ERROR: failed to load UI from 'absent': ")) << absent[0];

    // Declarations only: no widget and no error.
    write("decls.qmui", "OnlyStyle < UIWidget\n");
    EXPECT_EQ(g_ui.loadUI("decls", nullptr), nullptr);
    EXPECT_TRUE(newLines(Fw::LogLevel::Error).empty());

    // A child that fails leaves its parent attached and built so far, without "onSetup".
    run("events = {}");
    const UIWidgetPtr root = g_ui.getRootWidget();
    EXPECT_EQ(g_ui.loadUIFromString("UITestWidget\n  id: half\n  UITestWidget\n    id: good\n  Nope\n", root), nullptr);
    EXPECT_EQ(newLines(),
              std::vector<std::string>{"ERROR: failed to load UI from string: 'Nope' is not a defined style"});
    ASSERT_EQ(root->getChildCount(), 1);
    EXPECT_EQ(root->getChildByIndex(1)->getId(), "half");
    EXPECT_EQ(eval("eventsText()"), "create, style half, create, style good, setup good");
}

// A style whose "onSetup" creates a widget of its own style, or a UI file loaded again from its
// own style's handler, stops before the stack overflows: past the depth bound the call is a
// script error naming the cause, once; the chain built so far stays and scripts run on.
TEST_F(UIManagerLoad, SelfCreatingStylesStopAtTheDepthBound)
{
    write("ui/again.qmui", "Again < UIWidget\n  @onSetup: g_ui.loadUI('/ui/again', self)\n\nAgain\n");
    write("ui/loop.qmui", "Loop < UIWidget\n  @onSetup: g_ui.createWidget('Loop', self)\n");
    ASSERT_TRUE(g_ui.importStyle("/ui/loop"));
    const std::string tooDeep = fmt::format(fmt::runtime(UIManager::CreationTooDeep), UIManager::MaxCreationDepth);
    const struct
    {
        const char* name;
        const char* code;
    } cases[] = {
        {"createWidget", "g_ui.createWidget('Loop', g_ui.getRootWidget())"},
        {"loadUI", "g_ui.loadUI('/ui/again', g_ui.getRootWidget())"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newLines();
        run(c.code);
        int depth = 0;
        for (UIWidgetPtr widget = g_ui.getRootWidget()->getFirstChild(); widget; widget = widget->getFirstChild())
            ++depth;
        EXPECT_EQ(depth, UIManager::MaxCreationDepth);
        const std::vector<std::string> lines = newLines(Fw::LogLevel::Error);
        // One failing handler: the script error, as the event call reports it (its two lines).
        size_t failures = 0;
        for (const std::string& line : lines)
            if (line.starts_with("ERROR: Lua exception: ") && line.find(tooDeep) != std::string::npos)
                ++failures;
        EXPECT_EQ(failures, 1u) << testing::PrintToString(lines);
        // The bound is per nesting, not per program: the next creation works.
        EXPECT_EQ(eval("g_ui.createWidget('UIWidget', nil) ~= nil"), "true");
        g_ui.getRootWidget()->destroyChildren();
    }
}

// A failing expression key is logged once, not by both the protected call and the style, and names
// the widget by the id the style or a script gave it rather than by its generated id.
TEST_F(UIManagerLoad, FailingExpressionKeyIsLoggedOnceUnderTheWidgetsId)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    const UIWidgetPtr shop = g_ui.loadUIFromString("UIWidget\n  !text: missing.field\n  id: shop\n", root);
    ASSERT_NE(shop, nullptr);
    std::vector<std::string> lines = newLines(Fw::LogLevel::Error);
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("ERROR: failed to apply style to widget 'shop': ")) << lines[0];
    EXPECT_NE(lines[0].find("[!text]"), std::string::npos) << lines[0];

    const UIWidgetPtr named = UIWidget::create();
    named->setId("named");
    root->addChild(named);
    const QMMLNodePtr failing = QMMLNode::create("Failing");
    failing->writeAt("!height", "nil + 1");
    named->applyStyle(failing);
    lines = newLines(Fw::LogLevel::Error);
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("ERROR: failed to apply style to widget 'named': ")) << lines[0];
}
