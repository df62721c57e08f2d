#include "engine/ui/UIManager.h"

#include "engine/core/Exception.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLNode.h"
#include "tests/engine/ui/UIManagerFixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Imports every top-level node of the markup as a declaration; the text of the first failure,
// empty when all went in. A line starting with "#" is a comment in markup, so a leading "!" stands
// for the "#" of a unique declaration, which only nodes made in code can carry.
std::string declare(const std::string& markup)
{
    std::istringstream stream(markup);
    const QMMLDocumentPtr document = QMMLDocument::parse(stream, "decl");
    try {
        for (const QMMLNodePtr& node : document->children()) {
            if (node->tag().starts_with("!"))
                node->setTag("#" + node->tag().substr(1));
            g_ui.importStyleFromQMML(node);
        }
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return {};
}

// "name|class|color" of a registered style, or "null".
std::string describe(const std::string& name)
{
    const QMMLNodePtr style = g_ui.getStyle(name);
    if (!style)
        return "null";
    return style->tag() + "|" + g_ui.getStyleClass(name) + "|" + style->valueAt<std::string>("color", "");
}

} // namespace

// The registry keeps the exact and the lower-case name, honours "#" unique styles, flattens the
// base into the new style and makes implicit class styles only for names beginning with "UI".
TEST_F(UIManagerTest, StyleRegistryFollowsTheDeclarationRules)
{
    struct Lookup
    {
        std::string name;
        std::string expected;
    };
    struct Case
    {
        std::string markup;
        std::string error;
        std::vector<Lookup> lookups;
    };
    const Case cases[] = {
        {"Btn < UIButton\n  color: red\n", "", {{"Btn", "Btn|UIButton|red"}, {"btn", "Btn|UIButton|red"}}},
        // The lower-case entry follows the latest declaration; the exact names keep their own.
        {"Btn < UIButton\n  color: red\nBTN < UIWidget\n  color: blue\n",
         "",
         {{"Btn", "Btn|UIButton|red"}, {"btn", "BTN|UIWidget|blue"}, {"BTN", "BTN|UIWidget|blue"}}},
        // A plain declaration does not replace a unique one; a later unique one does.
        {"!Fixed < UIWidget\n  color: red\nFixed < UIWidget\n  color: blue\n", "", {{"Fixed", "Fixed|UIWidget|red"}}},
        {"!Fixed < UIWidget\n  color: red\n!Fixed < UIWidget\n  color: green\n",
         "",
         {{"Fixed", "Fixed|UIWidget|green"}, {"fixed", "Fixed|UIWidget|green"}}},
        // The base is copied in: the derived style keeps what it does not override.
        {"Base < UIWidget\n  color: red\n  width: 10\nDerived < Base\n  color: blue\n",
         "",
         {{"Derived", "Derived|UIWidget|blue"}, {"Base", "Base|UIWidget|red"}}},
        // A failed declaration leaves nothing behind; the implicit class style still answers.
        {"UIFoo < Missing\n  color: red\n", "base style 'Missing', is not defined", {{"UIFoo", "UIFoo|UIFoo|"}}},
        {"A < B < C\n", "QMML error in 'decl:1': not a valid style declaration", {{"A", "null"}}},
        {"Plain\n  color: red\n", "QMML error in 'decl:1': not a valid style declaration", {{"Plain", "null"}}},
        // A base declared later in the same markup is not there yet; earlier ones stay.
        {"First < UIWidget\nSecond < Later\nLater < UIWidget\n",
         "base style 'Later', is not defined",
         {{"First", "First|UIWidget|"}, {"Second", "null"}, {"Later", "null"}}},
        {"", "", {{"Foo", "null"}, {"U", "null"}, {"UI", "UI|UI|"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        g_ui.clearStyles();
        EXPECT_EQ(declare(c.markup), c.error);
        for (const Lookup& lookup : c.lookups)
            EXPECT_EQ(describe(lookup.name), lookup.expected) << lookup.name;
    }
}

TEST_F(UIManagerTest, ImplicitStylesAreRegisteredOnlyForClassNames)
{
    EXPECT_EQ(g_ui.getStyle("Foo"), nullptr);
    EXPECT_EQ(g_ui.getStyleName("Foo"), "");
    EXPECT_EQ(g_ui.getStyleClass("Foo"), "");

    const QMMLNodePtr implicit = g_ui.getStyle("UIQrCode");
    ASSERT_NE(implicit, nullptr);
    // The same node under both names, and the same node again on the next look-up.
    EXPECT_EQ(g_ui.getStyle("uiqrcode"), implicit);
    EXPECT_EQ(g_ui.getStyle("UIQrCode"), implicit);
    EXPECT_EQ(implicit->children().size(), 1u);

    g_ui.clearStyles();
    EXPECT_NE(g_ui.getStyle("UIQrCode"), implicit);
}

// Style files: every declaration in order, then with the flag the variants "desktop.<base>" and
// "linux.<base>"; a failure stops the file with the error line and false, a missing variant is
// reported the same way without changing the result.
TEST_F(UIManagerTest, ImportStyleReadsTheFileAndItsVariants)
{
    write("broken.qmui", "Btn < UIWidget\n  color: red\nBroken < Nowhere\nAfter < UIWidget\n");
    write("desktop.broken.qmui", "FromVariant < UIWidget\n");
    EXPECT_FALSE(g_ui.importStyle("broken", true));
    EXPECT_EQ(newLines(), std::vector<std::string>{"ERROR: Failed to import UI styles from 'broken.qmui': base "
                                                   "style 'Nowhere', is not defined"});
    EXPECT_EQ(describe("Btn"), "Btn|UIWidget|red");
    EXPECT_EQ(describe("After"), "null");
    EXPECT_EQ(describe("FromVariant"), "null");

    write("buttons.qmui", "Btn2 < UIWidget\n");
    write("desktop.buttons.qmui", "Btn2 < UIWidget\n  color: blue\nDesktopBtn < Btn2\n");
    EXPECT_TRUE(g_ui.importStyle("buttons.qmui", true));
    EXPECT_EQ(describe("Btn2"), "Btn2|UIWidget|blue");
    EXPECT_EQ(describe("DesktopBtn"), "DesktopBtn|UIWidget|blue");
    const auto missing = newLines();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].starts_with("ERROR: Failed to import UI styles from 'linux.buttons.qmui': ")) << missing[0];

    // The variant names put the short name in front of the whole base, directories included.
    write("styles/panels.qmui", "Panel < UIWidget\n");
    write("linux.styles/panels.qmui", "LinuxPanel < Panel\n");
    EXPECT_TRUE(g_ui.importStyle("styles/panels", true));
    EXPECT_NE(g_ui.getStyle("LinuxPanel"), nullptr);
    const auto variants = newLines();
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_TRUE(variants[0].starts_with("ERROR: Failed to import UI styles from 'desktop.styles/panels.qmui': "))
        << variants[0];

    // Without the flag no variant is read; a main widget in a style file is no declaration.
    write("main.qmui", "Good < UIWidget\nUIWidget\n  id: x\n");
    EXPECT_FALSE(g_ui.importStyle("main"));
    EXPECT_EQ(newLines(), std::vector<std::string>{"ERROR: Failed to import UI styles from 'main.qmui': QMML error in "
                                                   "'/main.qmui:2': not a valid style declaration"});
    EXPECT_NE(g_ui.getStyle("Good"), nullptr);
}

// Scripts reach the registry and the root through "g_ui"; a style file imported without the flag
// tries no variant.
TEST_F(UIManagerTest, ScriptsReachTheRegistryThroughGUi)
{
    write("styles.qmui", "Btn < UIWidget\n  color: red\n");
    run("imported = g_ui.importStyle('styles')");
    EXPECT_EQ(eval("imported"), "true");
    EXPECT_EQ(eval("g_ui.getStyleName('btn')"), "Btn");
    EXPECT_EQ(eval("g_ui.getStyleClass('Btn')"), "UIWidget");
    EXPECT_EQ(eval("g_ui.getStyle('Btn') ~= nil"), "true");
    EXPECT_EQ(eval("g_ui.getStyle('Nope')"), "nil");
    EXPECT_EQ(eval("g_ui.getRootWidget():getId()"), "root");
    EXPECT_EQ(eval("g_ui.isMouseGrabbed() or g_ui.isKeyboardGrabbed()"), "false");
    EXPECT_EQ(eval("g_ui.getPressedWidget() == nil and g_ui.getDraggingWidget() == nil"), "true");
    run("g_ui.setDebugBoxesDrawing(true)");
    EXPECT_TRUE(g_ui.isDrawingDebugBoxes());
    g_ui.setDebugBoxesDrawing(false);
    EXPECT_FALSE(g_ui.isDrawingDebugBoxes());
    EXPECT_TRUE(newLines().empty());
    run("g_ui.clearStyles()");
    EXPECT_EQ(g_ui.getStyle("Btn"), nullptr);
}
