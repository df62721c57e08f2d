/*
 * Sends input events through the UI manager and checks which widgets hear them, in what order, and
 * which widget ends up pressed, dragged or hovered. Each case works on a small widget tree whose
 * Lua handlers append to a global "log"; the handlers' answers decide whether an event counts as
 * handled. send() keeps the window's pointer in step with the mouse events, and the tests then
 * compare the whole log and the manager's state. Hover updates may be deferred to the dispatcher,
 * so where a test polls, the checks before and after the poll mean different things.
 */
#include "engine/ui/UIManager.h"

#include "engine/core/InputEvent.h"
#include "engine/core/StringUtils.h"
#include "engine/html/HtmlNode.h"
#include "engine/resources/ModuleManager.h"
#include "tests/engine/ui/UIManagerFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Every handler appends "<id>:<event>" to the global list "log" and answers whether the event
// name is in the widget's "handles" set; "DragLeave" and "HoverChange" also note their argument.
constexpr const char* TrackingScript = R"(
log = {}
function logText() return table.concat(log, ' ') end
local events = { 'MousePress', 'MouseRelease', 'MouseWheel', 'Click', 'DragEnter', 'DragMove', 'Drop',
                 'KeyText', 'KeyDown', 'KeyPress', 'KeyUp' }
function track(widget, handles)
  for _, name in ipairs(events) do
    widget['on' .. name] = function(self) table.insert(log, self:getId() .. ':' .. name) return handles[name] end
  end
  widget.onDragLeave = function(self, dropped)
    table.insert(log, self:getId() .. ':DragLeave(' .. (dropped and dropped:getId() or 'nil') .. ')')
    return handles.DragLeave
  end
  widget.onHoverChange = function(self, hovered)
    table.insert(log, self:getId() .. ':HoverChange(' .. tostring(hovered) .. ')')
  end
end
)";

// Leaves mouseMoved unset, because only send() knows where the pointer was before.
InputEvent mouseEvent(Fw::InputEventType type, Point position, Fw::MouseButton button = Fw::MouseButton::Left)
{
    InputEvent event;
    event.type = type;
    event.mouseButton = button;
    event.mousePos = position;
    return event;
}

// The tree of every routing case, in root coordinates:
//   root   (0, 0)-(199, 199)
//     panel  (10, 10)-(109, 109)
//       button (20, 20)-(59, 59), draggable
//       off    (70, 70)-(99, 99), disabled
//     other  (120, 10)-(179, 69)
class UIManagerInput : public UIManagerTest
{
protected:
    void SetUp() override
    {
        // The base must run first: it initialises g_ui, which supplies the root widget that
        // buildTree() fills.
        UIManagerTest::SetUp();
        buildTree();
    }

    // A fresh manager, tree and log.
    void rebuild()
    {
        // Ending the old manager before init() yields a new root and drops grabs, focus and roles
        // left by the previous case. The pointer is parked outside the root before the widgets
        // appear, so none of them starts out hovered.
        g_ui.terminate();
        g_ui.init();
        WindowPointer::moveTo({-100, -100});
        buildTree();
    }

    // Reassigns all the widget members, so a pointer taken from them before a rebuild refers to
    // the old tree. Handlers are not installed here; a test calls track() for the widgets it wants
    // logged.
    void buildTree()
    {
        root = g_ui.getRootWidget();
        root->setRect({0, 0, 200, 200});
        panel = widgetAt({10, 10, 100, 100}, root, "panel");
        button = widgetAt({20, 20, 40, 40}, panel, "button");
        button->setDraggable(true);
        off = widgetAt({70, 70, 30, 30}, panel, "off");
        off->setEnabled(false);
        other = widgetAt({120, 10, 60, 60}, root, "other");
        // Also empties "log", which is why each rebuild starts with a clean record.
        run(TrackingScript);
        // Whatever the tree changes asked for is done before the case starts.
        g_dispatcher.poll();
    }

    // Builds a Lua set from a space-separated list: "DragEnter DragLeave" becomes {DragEnter =
    // true, DragLeave = true, }, where the trailing comma is legal Lua. An empty list has to give
    // no names, since an empty name would make the chunk a syntax error. A name that is not in the
    // set makes its handler return nil, which counts as not handled.
    void track(const std::string& id, const std::string& handled)
    {
        std::string handles = "{";
        for (const std::string& name : stdext::split(handled, " "))
            handles += name + " = true, ";
        run("track(" + path(id) + ", " + handles + "})");
    }

    // Gives a Lua expression, not a widget, so it is resolved against the current tree when the
    // script runs. "button" and "off" need the extra step through "panel"; the other ids are
    // direct children of the root.
    static std::string path(const std::string& id)
    {
        if (id == "root")
            return "g_ui.getRootWidget()";
        if (id == "button" || id == "off")
            return "g_ui.getRootWidget():getChildById('panel'):getChildById('" + id + "')";
        return "g_ui.getRootWidget():getChildById('" + id + "')";
    }

    UIWidgetPtr byId(const std::string& id)
    {
        // Searches the members rather than the tree, so it finds only the five widgets of
        // buildTree(). The callers use the result unchecked and must pass one of those ids.
        for (const UIWidgetPtr& widget : {root, panel, button, off, other})
            if (widget->getId() == id)
                return widget;
        return nullptr;
    }

    // Sends the event as the window would: a mouse event happens where the pointer is, and a move
    // carries the movement from the pointer's previous place.
    void send(InputEvent event)
    {
        // Relies on the mouse event types being declared after the key types in the enumeration;
        // key events leave the pointer where it is.
        if (event.type >= Fw::InputEventType::MousePress) {
            // The movement has to be computed before the pointer is moved, otherwise it would come
            // out as zero. After a press at (30, 30), a move to (33, 32) carries (3, 2).
            if (event.type == Fw::InputEventType::MouseMove)
                event.mouseMoved = event.mousePos - g_window.getMousePosition();
            WindowPointer::moveTo(event.mousePos);
        }
        g_ui.inputEvent(event);
    }

    // The id and rectangle are set before the widget joins its parent. With a null parent it stays
    // loose, which lets a caller finish the setup and add it later.
    static UIWidgetPtr widgetAt(const Rect& rect, const UIWidgetPtr& parent, const std::string& id = {})
    {
        UIWidgetPtr widget = UIWidget::create();
        if (!id.empty())
            widget->setId(id);
        widget->setRect(rect);
        if (parent)
            parent->addChild(widget);
        return widget;
    }

    // Maps "no widget" to an empty string, so an empty field in a case table means that nobody
    // holds the role.
    static std::string idOf(const UIWidgetPtr& widget) { return widget ? widget->getId() : ""; }

    UIWidgetPtr root, panel, button, off, other;
};

} // namespace

// Presses, releases, clicks, drags and drops, the wheel and keys, each case on a fresh tree.
TEST_F(UIManagerInput, EventsReachTheWidgetsAsTheRoutingRulesSay)
{
    using T = Fw::InputEventType;
    const Fw::MouseButton right = Fw::MouseButton::Right;
    InputEvent keyDown;
    keyDown.type = T::KeyDown;
    keyDown.keyCode = Fw::Key::A;
    InputEvent keyPress = keyDown;
    keyPress.type = T::KeyPress;
    InputEvent keyText;
    keyText.type = T::KeyText;
    // Text events carry the typed string in place of a key code.
    keyText.keyText = "a";
    InputEvent keyUp = keyDown;
    keyUp.type = T::KeyUp;
    InputEvent wheel = mouseEvent(T::MouseWheel, {30, 30});
    wheel.wheelDirection = Fw::MouseWheelDirection::Up;

    // One row of the table. The grabs and the focus are set up before the events are sent; log,
    // pressed and dragging are what must hold after the last one. The fields with defaults may be
    // left out of a row.
    struct Case
    {
        std::string name;
        // Widget id -> the events its handlers answer true to.
        std::map<std::string, std::string> handled;
        std::vector<InputEvent> events;
        std::string log;
        std::string pressed;
        std::string dragging;
        std::string mouseGrab = {};
        std::string keyboardGrab = {};
        std::string focus = {};
    };
    // An unhandled event walks from the deepest widget to the root, and a handler that answers
    // true ends the walk. For the drag threshold, the move from (30, 30) to (33, 32) is sqrt(9 +
    // 4) = 3.6 pixels and logs only a hover change, while (34, 30) is exactly 4 and brings
    // DragEnter. Dragging starts only if DragEnter is answered true: in the "moved off" rows it is
    // not, so no DragMove or Drop follows.
    const Case cases[] = {
        {"a left press and release on the button click it",
         {},
         {mouseEvent(T::MousePress, {30, 30}), mouseEvent(T::MouseRelease, {30, 30})},
         "button:MousePress panel:MousePress root:MousePress button:MouseRelease panel:MouseRelease "
         "root:MouseRelease button:Click",
         "",
         ""},
        {"a handled press stops the walk and leaves the button pressed",
         {{"button", "MousePress"}},
         {mouseEvent(T::MousePress, {30, 30})},
         "button:MousePress",
         "button",
         ""},
        {"moved off and released elsewhere: the pressed widget hears the release first, no click",
         {},
         {mouseEvent(T::MousePress, {30, 30}), mouseEvent(T::MouseMove, {150, 30}),
          mouseEvent(T::MouseRelease, {150, 30})},
         "button:MousePress panel:MousePress root:MousePress button:DragEnter other:HoverChange(true) "
         "button:MouseRelease other:MouseRelease root:MouseRelease",
         "",
         ""},
        {"moved off and back before the release: a click",
         {},
         {mouseEvent(T::MousePress, {30, 30}), mouseEvent(T::MouseMove, {150, 30}), mouseEvent(T::MouseMove, {31, 31}),
          mouseEvent(T::MouseRelease, {31, 31})},
         "button:MousePress panel:MousePress root:MousePress button:DragEnter other:HoverChange(true) "
         "other:HoverChange(false) button:HoverChange(true) button:MouseRelease panel:MouseRelease "
         "root:MouseRelease button:Click",
         "",
         ""},
        {"a disabled deepest widget is not pressed; the press still walks the list",
         {},
         {mouseEvent(T::MousePress, {80, 80}), mouseEvent(T::MouseRelease, {80, 80})},
         "panel:MousePress root:MousePress panel:MouseRelease root:MouseRelease",
         "",
         ""},
        {"a right press presses nothing",
         {},
         {mouseEvent(T::MousePress, {30, 30}, right)},
         "button:MousePress panel:MousePress root:MousePress",
         "",
         ""},
        {"a right release keeps the pressed widget",
         {},
         {mouseEvent(T::MousePress, {30, 30}), mouseEvent(T::MouseRelease, {30, 30}, right)},
         "button:MousePress panel:MousePress root:MousePress button:MouseRelease panel:MouseRelease "
         "root:MouseRelease",
         "button",
         ""},
        {"3.6 pixels start no drag, 4 pixels do",
         {{"button", "DragEnter"}},
         {mouseEvent(T::MousePress, {30, 30}), mouseEvent(T::MouseMove, {33, 32}), mouseEvent(T::MouseMove, {34, 30})},
         "button:MousePress panel:MousePress root:MousePress button:HoverChange(true) button:DragEnter "
         "button:DragMove",
         "button",
         "button"},
        {"a drop accepted by the target and the dragged widget consumes the release",
         {{"button", "DragEnter DragLeave"}, {"other", "Drop"}},
         {mouseEvent(T::MousePress, {30, 30}), mouseEvent(T::MouseMove, {40, 30}), mouseEvent(T::MouseMove, {150, 30}),
          mouseEvent(T::MouseRelease, {150, 30})},
         "button:MousePress panel:MousePress root:MousePress button:DragEnter button:HoverChange(true) "
         "button:DragMove button:HoverChange(false) other:HoverChange(true) button:DragMove other:Drop "
         "button:DragLeave(other)",
         "",
         ""},
        {"a drop nobody takes still releases and clicks nothing outside the widget",
         {{"button", "DragEnter"}},
         {mouseEvent(T::MousePress, {30, 30}), mouseEvent(T::MouseMove, {40, 30}), mouseEvent(T::MouseMove, {150, 30}),
          mouseEvent(T::MouseRelease, {150, 30})},
         "button:MousePress panel:MousePress root:MousePress button:DragEnter button:HoverChange(true) "
         "button:DragMove button:HoverChange(false) other:HoverChange(true) button:DragMove other:Drop "
         "button:DragLeave(nil) button:MouseRelease other:MouseRelease root:MouseRelease",
         "",
         ""},
        {"under a mouse grab the wheel reaches the whole tree, a press only the grabbing subtree",
         {},
         {wheel, mouseEvent(T::MousePress, {30, 30})},
         "button:MouseWheel panel:MouseWheel root:MouseWheel other:MousePress",
         "",
         "",
         "other"},
        {"keys run along the focus chain until one is handled",
         {{"panel", "KeyPress"}},
         {keyDown, keyPress, keyText, keyUp},
         "button:KeyDown panel:KeyDown root:KeyDown button:KeyPress panel:KeyPress button:KeyText panel:KeyText "
         "root:KeyText button:KeyUp panel:KeyUp root:KeyUp",
         "",
         "",
         "",
         "",
         "button"},
        {"a keyboard grab takes the keys", {}, {keyText}, "other:KeyText", "", "", "", "other", "button"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before track(), which attaches the handlers to the widgets of the current
        // tree.
        rebuild();
        // Widgets without an entry are tracked too, with an empty set, so that events reaching
        // them unexpectedly still show in the log.
        for (const char* id : {"root", "panel", "button", "off", "other"}) {
            const auto it = c.handled.find(id);
            track(id, it == c.handled.end() ? "" : it->second);
        }
        if (!c.mouseGrab.empty())
            byId(c.mouseGrab)->grabMouse();
        if (!c.keyboardGrab.empty())
            byId(c.keyboardGrab)->grabKeyboard();
        // Focusing the button makes the chain button, panel, root that the key rows expect.
        if (!c.focus.empty())
            byId(c.focus)->recursiveFocus(Fw::FocusReason::Programmatic);
        // Nothing is polled between events, so the hover changes in the expected logs come from
        // the mouse moves themselves. A press alone moves the pointer but logs no hover change.
        for (const InputEvent& event : c.events)
            send(event);
        EXPECT_EQ(eval("logText()"), c.log);
        EXPECT_EQ(idOf(g_ui.getPressedWidget()), c.pressed);
        EXPECT_EQ(idOf(g_ui.getDraggingWidget()), c.dragging);
        // The widget's own flags must agree with the manager's roles. Checking the button is
        // enough, as no row expects another widget to be pressed or dragged.
        EXPECT_EQ(button->isPressed(), c.pressed == "button");
        EXPECT_EQ(button->isDragging(), c.dragging == "button");
    }
}

namespace {

// Moves the pointer away when its hover changes, so a second run of the hover update in the same
// poll would show as a second change.
class PointerMover : public UIWidget
{
public:
    void onHoverChange(bool hovered) override
    {
        ++changes;
        // The new place lies outside the mover's rectangle, so a later update would take the hover
        // away and count again.
        WindowPointer::moveTo({150, 150});
    }
    int changes = 0;
};

} // namespace

TEST_F(UIManagerInput, TwoHoverRequestsInOnePollRunOneUpdate)
{
    g_lua.registerClass<PointerMover, UIWidget>();
    const auto mover = std::make_shared<PointerMover>();
    // Covers (20, 130) to (39, 149), below "panel" and clear of "other", so nothing else competes
    // for the hover.
    mover->setRect({20, 130, 20, 20});
    root->addChild(mover);
    // Flushes what adding the widget asked for while the pointer is still far away, so the count
    // starts at zero.
    g_dispatcher.poll();
    WindowPointer::moveTo({25, 135});
    // With false the update is only queued; the second request must join the first instead of
    // adding another.
    g_ui.updateHoveredWidget(false);
    g_ui.updateHoveredWidget(false);
    EXPECT_TRUE(g_ui.isHoverUpdateScheduled());
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
    g_dispatcher.poll();
    EXPECT_FALSE(g_ui.isHoverUpdateScheduled());
    EXPECT_EQ(g_ui.getHoveredWidget(), mover);
    EXPECT_TRUE(mover->isHovered());
    // A second run in that poll would have found the pointer at (150, 150) and raised the count to
    // 2.
    EXPECT_EQ(mover->changes, 1);

    // "now" runs at once; a widget appearing under the pointer asks for a deferred update.
    g_ui.updateHoveredWidget(true);
    // Only the root lies under (150, 150), and the manager reports that as no hovered widget.
    EXPECT_EQ(g_ui.getHoveredWidget(), nullptr);
    EXPECT_EQ(mover->changes, 2);
    // Covers (140, 140) to (159, 159), around the place where the mover put the pointer.
    const UIWidgetPtr appearing = widgetAt({140, 140, 20, 20}, root, "appearing");
    EXPECT_TRUE(g_ui.isHoverUpdateScheduled());
    g_dispatcher.poll();
    EXPECT_EQ(g_ui.getHoveredWidget(), appearing);
}

// Destroying a widget that holds a role of the manager hands the role back as the rules say.
TEST_F(UIManagerInput, DestroyingAWidgetWithARoleResetsIt)
{
    // Pairs the action that gives the button a role with a test of whether the role is still
    // taken.
    struct Case
    {
        std::string role;
        std::function<void()> take;
        std::function<bool()> stillHeld;
    };
    // The lambdas capture the fixture, not the button, so each call works on the button of the
    // latest rebuild.
    const Case cases[] = {
        {"mouse grab", [this] { button->grabMouse(); }, [] { return g_ui.isMouseGrabbed(); }},
        {"keyboard grab", [this] { button->grabKeyboard(); }, [] { return g_ui.isKeyboardGrabbed(); }},
        {"pressed",
         [this] {
             send(mouseEvent(Fw::InputEventType::MousePress, {30, 30}));
         },
         [] { return g_ui.getPressedWidget() != nullptr; }},
        {"hovered",
         [this] {
             // This row compares the id because "panel" becomes hovered once the button is gone,
             // so a null check would not do.
             send(mouseEvent(Fw::InputEventType::MouseMove, {30, 30}));
         },
         [] { return g_ui.getHoveredWidget() != nullptr && g_ui.getHoveredWidget()->getId() == "button"; }},
        {"dragging",
         [this] {
             // Without a true answer to DragEnter the press and move below would not start a drag.
             track("button", "DragEnter");
             send(mouseEvent(Fw::InputEventType::MousePress, {30, 30}));
             // Ten pixels is past the threshold of 4. As the last row, it also leaves the pointer
             // at (40, 30), inside "panel", which the check after the loop depends on.
             send(mouseEvent(Fw::InputEventType::MouseMove, {40, 30}));
         },
         [] { return g_ui.getDraggingWidget() != nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        rebuild();
        c.take();
        // Proves the role was really taken; otherwise the check after the destruction would pass
        // without testing anything.
        ASSERT_TRUE(c.stillHeld());
        button->destroy();
        // Runs the deferred hover update, which the "hovered" row and the final check rely on.
        g_dispatcher.poll();
        EXPECT_FALSE(c.stillHeld());
        // With no grab left, mouse and keyboard input go to the root again.
        EXPECT_EQ(g_ui.getMouseReceiver(), root);
        EXPECT_EQ(g_ui.getKeyboardReceiver(), root);
    }
    // The hover update after the destruction finds what is under the pointer now.
    EXPECT_EQ(idOf(g_ui.getHoveredWidget()), "panel");
}

// In an HTML document the whole chain under the pointer is pressed and hovered together: a release
// inside the outer element but outside the inner one clicks only the outer one, and a destroyed
// element leaves both chains.
TEST_F(UIManagerInput, HtmlChainsArePressedAndHoveredTogether)
{
    const auto htmlWidget = [](const Rect& rect, const UIWidgetPtr& parent, const std::string& id) {
        // Made without a parent so that the HTML node is in place before the widget enters the
        // tree.
        UIWidgetPtr widget = widgetAt(rect, nullptr, id);
        widget->setHtmlNode(std::make_shared<HtmlNode>());
        parent->addChild(widget);
        return widget;
    };
    // outer (0, 70)-(79, 139), where the HTML flow places it below "other", holds inner, which the
    // flow places at outer's top left: (0, 70)-(29, 99). The points lie outside "panel".
    const UIWidgetPtr outer = htmlWidget({0, 70, 80, 70}, root, "outer");
    const UIWidgetPtr inner = htmlWidget({0, 70, 30, 30}, outer, "inner");
    // Lets the pending layout work finish, so the rectangles are settled before points are aimed
    // at them.
    g_dispatcher.poll();
    const std::string outerPath = "g_ui.getRootWidget():getChildById('outer')";
    // The root is not tracked in this test, so it appears in the chains but not in the logs.
    run("track(" + outerPath + ", {})");
    run("track(" + outerPath + ":getChildById('inner'), {})");
    // Keeps the order of the chain, which runs from the innermost widget outwards.
    const auto ids = [](const std::deque<UIWidgetPtr>& widgets) {
        std::vector<std::string> taken;
        for (const UIWidgetPtr& widget : widgets)
            taken.push_back(widget->getId());
        return taken;
    };
    using Ids = std::vector<std::string>;

    // x = 5 is left of "panel", which starts at 10, and the point is inside both outer and inner.
    send(mouseEvent(Fw::InputEventType::MousePress, {5, 85}));
    EXPECT_EQ(ids(g_ui.getHtmlPressedWidgets()), (Ids{"inner", "outer", "root"}));
    EXPECT_EQ(g_ui.getPressedWidget(), inner);
    EXPECT_TRUE(inner->isPressed());
    EXPECT_TRUE(outer->isPressed());
    // The root is listed in the pressed chain but does not get the pressed state itself.
    EXPECT_FALSE(root->isPressed());
    // Inside outer, which ends at (79, 139), but past inner, which ends at (29, 99). No move is
    // sent first, so no drag can begin.
    send(mouseEvent(Fw::InputEventType::MouseRelease, {60, 125}));
    // The pressed inner element still hears the release, ahead of outer, but only outer contains
    // the point and is clicked.
    EXPECT_EQ(eval("logText()"), "inner:MousePress outer:MousePress inner:MouseRelease outer:MouseRelease outer:Click");
    EXPECT_TRUE(g_ui.getHtmlPressedWidgets().empty());
    EXPECT_FALSE(inner->isPressed());
    EXPECT_FALSE(outer->isPressed());

    run("log = {}");
    send(mouseEvent(Fw::InputEventType::MouseMove, {5, 85}));
    EXPECT_EQ(ids(g_ui.getHtmlHoveredWidgets()), (Ids{"inner", "outer", "root"}));
    EXPECT_TRUE(inner->isHovered());
    EXPECT_TRUE(outer->isHovered());
    // The inner element is told once as a member of the chain and once as the hovered widget.
    EXPECT_EQ(eval("logText()"), "inner:HoverChange(true) outer:HoverChange(true) inner:HoverChange(true)");
    run("log = {}");
    send(mouseEvent(Fw::InputEventType::MouseMove, {60, 125}));
    EXPECT_EQ(ids(g_ui.getHtmlHoveredWidgets()), (Ids{"outer", "root"}));
    EXPECT_FALSE(inner->isHovered());
    EXPECT_TRUE(outer->isHovered());
    // Inner is told twice again, as a chain member and as the former hovered widget. Outer never
    // left the chain; its one event comes from becoming the hovered widget.
    EXPECT_EQ(eval("logText()"), "inner:HoverChange(false) inner:HoverChange(false) outer:HoverChange(true)");

    // Hover and press are both set on inner again, so that its destruction has to clear both
    // chains.
    send(mouseEvent(Fw::InputEventType::MouseMove, {5, 85}));
    send(mouseEvent(Fw::InputEventType::MousePress, {5, 85}));
    ASSERT_EQ(ids(g_ui.getHtmlPressedWidgets()).front(), "inner");
    inner->destroy();
    // Checked before the poll: a destroyed element leaves the chains at once.
    EXPECT_EQ(ids(g_ui.getHtmlPressedWidgets()), (Ids{"outer", "root"}));
    EXPECT_EQ(ids(g_ui.getHtmlHoveredWidgets()), (Ids{"outer", "root"}));
    g_dispatcher.poll();
    // Only the deferred update is relied on to make outer the hovered widget in place of inner.
    EXPECT_EQ(g_ui.getHoveredWidget(), outer);
}
