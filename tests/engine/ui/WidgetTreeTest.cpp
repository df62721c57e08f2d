/*
 * Builds small widget trees and checks that each edit leaves parent links, child order, 1-based
 * indices, id lookup, layout calls and script fields in agreement. A typical case edits through
 * one parent or child, then compares the whole list of ids and indices, so a neighbour left with
 * an old number shows up as well as the edited widget. The fixture records layout calls, log text
 * and hover requests; these are drained before the step under test, so that what is read
 * afterwards belongs to that step alone. State recomputation is queued, and a case must call poll
 * before looking at its result. Two cases use tens of thousands of widgets to check stack depth
 * and index range.
 */
#include "engine/ui/UIWidget.h"

#include "engine/resources/ModuleManager.h"
#include "tests/engine/ui/WidgetFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using Strings = std::vector<std::string>;
using WidgetTree = WidgetTest;

// Positive positions name the place the new child ends up in, counted from 1. Zero appends,
// negative positions count back from the last child, and positions beyond either end are clamped
// rather than refused.
TEST_F(WidgetTree, InsertPositionsCountFromTheFrontOrFromTheEnd)
{
    const auto parent = make("parent");
    for (const char* id : {"P", "Q", "R"})
        parent->addChild(make(id));
    EXPECT_EQ(indices(parent->getChildren()), (std::vector<int>{1, 2, 3}));

    struct Case
    {
        int index;
        const char* id;
        Strings order;
    };
    // The cases build on one another, so their order matters. For -1 the list is S P Q R T and U
    // lands before the last child T, which is why 0 and -1 differ. With seven children, 100 clamps
    // to the end, and with V present as well -100 clamps to the front.
    for (const Case& c :
         {Case{1, "S", {"S", "P", "Q", "R"}}, Case{0, "T", {"S", "P", "Q", "R", "T"}},
          Case{-1, "U", {"S", "P", "Q", "R", "U", "T"}}, Case{100, "V", {"S", "P", "Q", "R", "U", "T", "V"}},
          Case{-100, "W", {"W", "S", "P", "Q", "R", "U", "T", "V"}}}) {
        SCOPED_TRACE(c.index);
        parent->insertChild(c.index, make(c.id));
        EXPECT_EQ(ids(parent->getChildren()), c.order);
        std::vector<int> expected(c.order.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<int>(i) + 1;
        EXPECT_EQ(indices(parent->getChildren()), expected);
    }
    // The final order is W S P Q R U T V, so U is sixth although it was inserted by a negative
    // position.
    EXPECT_EQ(parent->getChildById("U")->getChildIndex(), 6);
    // Lookup reads negative numbers differently from insertion: -1 is the last child itself, and
    // -8 the first of eight. Lookup does not clamp either, so 0, 9 and -9 give null.
    EXPECT_EQ(parent->getChildByIndex(-1)->getId(), "V");
    EXPECT_EQ(parent->getChildByIndex(-8)->getId(), "W");
    EXPECT_EQ(parent->getChildByIndex(0), nullptr);
    EXPECT_EQ(parent->getChildByIndex(9), nullptr);
    EXPECT_EQ(parent->getChildByIndex(-9), nullptr);
}

// Re-parenting through insertChild: the old parent lets go and the new place sets the index.
TEST_F(WidgetTree, InsertingAChildOfAnotherParentMovesIt)
{
    const auto left = make("left");
    const auto right = make("right");
    for (const char* id : {"a", "b", "c"})
        left->addChild(make(id));
    right->addChild(make("x"));
    right->addChild(make("y"));
    // This pointer keeps the widget at hand while its parents change, and lets the checks below
    // read its links after each move.
    const UIWidgetPtr moved = left->getChildById("b");

    // Position 2 falls between x and y. In the old parent, c must close the gap and go from index
    // 3 to 2.
    right->insertChild(2, moved);
    EXPECT_EQ(ids(right->getChildren()), (Strings{"x", "b", "y"}));
    EXPECT_EQ(indices(right->getChildren()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ids(left->getChildren()), (Strings{"a", "c"}));
    EXPECT_EQ(indices(left->getChildren()), (std::vector<int>{1, 2}));
    EXPECT_EQ(moved->getParent(), right);
    EXPECT_EQ(left->getChildById("b"), nullptr);

    // And the same through addChild and setParent.
    left->addChild(moved);
    // Both addChild and setParent append: b joins two remaining children each time and gets index
    // 3, first after a and c, then after x and y.
    EXPECT_EQ(moved->getChildIndex(), 3);
    EXPECT_EQ(right->getChildCount(), 2);
    moved->setParent(right);
    EXPECT_EQ(moved->getChildIndex(), 3);
    EXPECT_EQ(left->getChildCount(), 2);
    // A null parent detaches the widget. Index -1 marks a widget without a parent, since real
    // indices start at 1.
    moved->setParent(nullptr);
    EXPECT_EQ(moved->getChildIndex(), -1);
    EXPECT_EQ(moved->getParent(), nullptr);
    EXPECT_FALSE(right->hasChild(moved));
}

// Refused calls must leave the tree as it was and say so in the log. A single capture spans all
// the calls, so a message logged by a second call as well would break the exact counts.
TEST_F(WidgetTree, MisuseIsLoggedAndChangesNothing)
{
    const auto parent = make("parent");
    const auto child = make("child");
    const auto stranger = make("stranger");
    parent->addChild(child);
    const auto destroyed = make("gone");
    destroyed->destroy();

    LogCapture log;
    parent->addChild(nullptr);
    parent->addChild(destroyed);
    parent->addChild(child);
    parent->insertChild(1, nullptr);
    parent->insertChild(1, destroyed);
    parent->insertChild(1, child);
    parent->removeChild(stranger);
    parent->raiseChild(stranger);
    parent->lowerChild(stranger);
    parent->moveChildToIndex(stranger, 1);
    // With one child the only valid target is index 1, so 0 and 2 are the nearest values outside
    // the range on either side.
    parent->moveChildToIndex(child, 0);
    parent->moveChildToIndex(child, 2);
    // No child has this index. The unknown-child error is expected once, for the stranger above,
    // so this call must not log that same error too.
    parent->removeChildByIndex(7);
    const std::string text = log.take();

    for (const char* message :
         {"WARNING: attempt to add a null child into a UIWidget",
          "WARNING: attempt to add a destroyed child into a UIWidget",
          "WARNING: attempt to add a child again into a UIWidget",
          "WARNING: attempt to insert a null child into a UIWidget",
          "WARNING: attempt to insert a destroyed child into a UIWidget",
          "WARNING: attempt to insert a child again into a UIWidget",
          "ERROR: attempt to remove an unknown child from a UIWidget", "ERROR: moving child to index 0 on parent",
          "ERROR: moving child to index 2 on parent"}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(countOccurrences(text, message), 1u);
    }
    // raiseChild, lowerChild and moveChildToIndex of a stranger.
    EXPECT_EQ(countOccurrences(text, "ERROR: cannot find child"), 3u);
    EXPECT_EQ(ids(parent->getChildren()), (Strings{"child"}));
    EXPECT_EQ(destroyed->getParent(), nullptr);
}

// A removed child loses its parent, index and id entry but stays usable while someone holds it, so
// it can join another parent and be numbered afresh there.
TEST_F(WidgetTree, RemovalRenumbersAndFreesTheChild)
{
    const auto parent = make("parent");
    for (const char* id : {"P", "Q", "R"})
        parent->addChild(make(id));
    const UIWidgetPtr q = parent->getChildById("Q");
    parent->removeChild(q);
    EXPECT_EQ(ids(parent->getChildren()), (Strings{"P", "R"}));
    EXPECT_EQ(indices(parent->getChildren()), (std::vector<int>{1, 2}));
    EXPECT_EQ(q->getChildIndex(), -1);
    EXPECT_EQ(q->getParent(), nullptr);
    EXPECT_EQ(parent->getChildById("Q"), nullptr);

    const auto other = make("other");
    other->addChild(q);
    EXPECT_EQ(q->getChildIndex(), 1);

    // P is the first child now that Q is gone; removing by index takes it and leaves R alone.
    parent->removeChildByIndex(1);
    EXPECT_EQ(ids(parent->getChildren()), (Strings{"R"}));
    parent->removeChildren();
    EXPECT_FALSE(parent->hasChildren());
}

// A parent has no layout until its first child arrives, and later children share the one made
// then. The second half swaps in a recording layout to see which edits reach it and whether
// updates are held meanwhile.
TEST_F(WidgetTree, TheFirstChildBringsAnAnchorLayoutAndEditsReachIt)
{
    const auto parent = make("parent");
    const auto a = make("a");
    const auto b = make("b");
    EXPECT_EQ(parent->getLayout(), nullptr);
    parent->addChild(a);
    const UILayoutPtr made = parent->getLayout();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isUIAnchorLayout());
    EXPECT_EQ(made->getParentWidget(), parent);
    parent->insertChild(1, b);
    EXPECT_EQ(parent->getLayout(), made);
    // A removed child leaves the layout, anchors and all.
    a->addAnchor(Fw::AnchorEdge::Left, "parent", Fw::AnchorEdge::Left);
    EXPECT_EQ(a->getAnchors(), std::vector<Fw::AnchorEdge>{Fw::AnchorEdge::Left});
    parent->removeChild(a);
    EXPECT_EQ(std::static_pointer_cast<UIAnchorLayout>(made)->getAnchorGroup(a), nullptr);

    // Every edit reaches the layout the widget has; bulk edits hold its updates while they work.
    recordLayout(parent);
    parent->insertChild(1, a);
    // The child b was there before the recording layout took over, so it is handed over with
    // updates held. The single insert of a that follows is not held.
    EXPECT_EQ(takeCalls(), (Strings{"add #1 b held", "add #1 a"}));
    // The replaced layout must let go of the widget, since a widget answers to one layout at a
    // time.
    EXPECT_EQ(made->getParentWidget(), nullptr);
    parent->removeChild(a);
    parent->addChild(a);
    EXPECT_EQ(takeCalls(), (Strings{"remove #1 a", "add #1 a"}));
    parent->removeChildren();
    // Removing and re-adding a put it behind b, so the order is b, a, and the bulk removal reports
    // the children from front to back.
    EXPECT_EQ(takeCalls(), (Strings{"remove #1 b held", "remove #1 a held"}));
    // The hold must end with the bulk edit; if it stayed on, later changes would no longer update
    // the layout.
    EXPECT_FALSE(parent->getLayout()->isUpdateDisabled());
    parent->addChild(a);
    parent->addChild(b);
    // Drops the records of the two adds, so that the next comparison sees the destruction alone.
    takeCalls();
    parent->destroyChildren();
    EXPECT_EQ(takeCalls(), (Strings{"remove #1 a held", "remove #1 b held"}));
    EXPECT_FALSE(parent->getLayout()->isUpdateDisabled());
    EXPECT_TRUE(a->isDestroyed());
    EXPECT_TRUE(b->isDestroyed());
    EXPECT_EQ(a->getChildIndex(), -1);
}

// Each way a widget appears or goes under the pointer asks the UI manager for a later hover update;
// nothing is asked for a widget away from the pointer.
TEST_F(WidgetTree, AppearingWidgetsAskTheManagerForAHoverUpdate)
{
    const auto parent = make("parent");
    const auto child = make("child");
    child->setRect(Rect(0, 0, 10, 10));
    UIManagerTestPeer::takeHoverRequest();
    struct Step
    {
        const char* name;
        std::function<void()> run;
    };
    // The steps run in sequence and each needs the state the one before it left: remove needs the
    // add, hide needs the insert, and show needs the hide. They end with the child attached and
    // visible.
    const std::vector<Step> steps = {
        {"add", [&] { parent->addChild(child); }},
        {"remove", [&] { parent->removeChild(child); }},
        {"insert", [&] { parent->insertChild(1, child); }},
        {"hide", [&] { child->setVisible(false); }},
        {"show", [&] { child->setVisible(true); }},
    };
    for (const bool underPointer : {false, true}) {
        // The child covers 0,0 to 10,10, so 5,5 hits it and -100,-100 misses it.
        WindowPointer::moveTo(underPointer ? Point(5, 5) : Point(-100, -100));
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.name) + (underPointer ? " under the pointer" : " away from it"));
            step.run();
            EXPECT_EQ(UIManagerTestPeer::takeHoverRequest(), underPointer);
        }
        // Detaches the child so that the next pass can start with the add step again, and the
        // following line discards the request this removal may leave behind.
        parent->removeChild(child);
        UIManagerTestPeer::takeHoverRequest();
    }
}

TEST_F(WidgetTree, RaiseLowerMoveAndReorderRenumber)
{
    const auto parent = make("parent");
    for (const char* id : {"a", "b", "c"})
        parent->addChild(make(id));
    const UIWidgetPtr a = parent->getChildById("a");
    const UIWidgetPtr c = parent->getChildById("c");

    // Raising moves a widget behind its siblings in the list and lowering moves it to the front: a
    // b c becomes b c a, then c b a.
    a->raise();
    EXPECT_EQ(ids(parent->getChildren()), (Strings{"b", "c", "a"}));
    c->lower();
    EXPECT_EQ(ids(parent->getChildren()), (Strings{"c", "b", "a"}));
    EXPECT_EQ(indices(parent->getChildren()), (std::vector<int>{1, 2, 3}));

    // The target is the index the child has after the move, so c goes from 1 to 3 and the others
    // shift down to give b a c.
    parent->moveChildToIndex(c, 3);
    EXPECT_EQ(ids(parent->getChildren()), (Strings{"b", "a", "c"}));
    EXPECT_EQ(indices(parent->getChildren()), (std::vector<int>{1, 2, 3}));

    // The list is taken before the reordering and copied through its iterators into the argument:
    // b a c reversed is c a b.
    const auto reversed = parent->getReverseChildren();
    parent->reorderChildren({reversed.begin(), reversed.end()});
    EXPECT_EQ(ids(parent->getChildren()), (Strings{"c", "a", "b"}));
    EXPECT_EQ(indices(parent->getChildren()), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c->getNextWidget()->getId(), "a");
    EXPECT_EQ(c->getPrevWidget(), nullptr);
    EXPECT_EQ(parent->getLastChild()->getNextWidget(), nullptr);
}

// Only a permutation of the children is taken; before, a list of the right length with a stranger,
// a repeat or a null replaced the children with it.
TEST_F(WidgetTree, ReorderTakesOnlyAPermutationOfTheChildren)
{
    const auto parent = make("parent");
    for (const char* id : {"a", "b", "c"})
        parent->addChild(make(id));
    const UIWidgetPtr a = parent->getChildById("a");
    const UIWidgetPtr b = parent->getChildById("b");
    const UIWidgetPtr c = parent->getChildById("c");
    const auto stranger = make("stranger");
    const auto otherParent = make("otherParent");
    const auto foreign = make("foreign");
    otherParent->addChild(foreign);

    // The lists are too short, too long, or hold the right number of entries but not the right
    // ones: a, a, b fills three places yet leaves out c. The last one names a child that belongs
    // to another parent.
    for (const std::vector<UIWidgetPtr>& list : {std::vector<UIWidgetPtr>{a, b},
                                                 {a, b, c, a},
                                                 {a, b, nullptr},
                                                 {a, a, b},
                                                 {a, b, stranger},
                                                 {foreign, b, c}}) {
        SCOPED_TRACE(list.size());
        LogCapture log;
        parent->reorderChildren(list);
        EXPECT_EQ(countOccurrences(log.take(), "ERROR: Invalid parameter for reorderChildren"), 1u);
        EXPECT_EQ(ids(parent->getChildren()), (Strings{"a", "b", "c"}));
        EXPECT_EQ(indices(parent->getChildren()), (std::vector<int>{1, 2, 3}));
    }
    // A refused list must not have touched the parent links of the widgets it named.
    EXPECT_EQ(stranger->getParent(), nullptr);
    EXPECT_EQ(foreign->getParent(), otherParent);
}

TEST_F(WidgetTree, IndexStatesAreRecomputedOncePerPoll)
{
    const auto parent = make("parent");
    parent->addChild(make("a"));
    parent->addChild(make("b"));
    // Runs whatever the setup queued, so that no waiting task is counted in the reference count
    // taken next.
    poll();
    takeCalls();

    // Each queued task holds the parent; each new child holds it too.
    const long before = parent.use_count();
    // Inserting c and then d in front gives d c a b, and raising c gives d a b c, the order
    // checked after the poll.
    parent->insertChild(1, make("c"));
    parent->insertChild(1, make("d"));
    parent->raiseChild(parent->getChildById("c"));
    parent->updateChildrenIndexStates();
    EXPECT_TRUE(parent->hasProp(PropIndexStatesPending));
    // Two references come from the new children and one from a queued task. Four calls changed or
    // requested index states, yet one task serves them all; a task for each would raise the count
    // further.
    EXPECT_EQ(parent.use_count(), before + 2 + 1);
    poll();
    // Once run, the task releases the parent and only the two new children still add to the count.
    EXPECT_EQ(parent.use_count(), before + 2);
    EXPECT_FALSE(parent->hasProp(PropIndexStatesPending));

    // d a b c: first, middle, middle, last; odd positions alternate.
    const auto children = parent->getChildren();
    const uint32_t first = static_cast<uint32_t>(Fw::WidgetState::First);
    const uint32_t middle = static_cast<uint32_t>(Fw::WidgetState::Middle);
    const uint32_t last = static_cast<uint32_t>(Fw::WidgetState::Last);
    const uint32_t alternate = static_cast<uint32_t>(Fw::WidgetState::Alternate);
    // A widget's states may include others, so the mask keeps only the four that depend on
    // position. Comparing for equality then also shows that no unexpected position state is set.
    const uint32_t mask = first | middle | last | alternate;
    EXPECT_EQ(ids(children), (Strings{"d", "a", "b", "c"}));
    EXPECT_EQ(children[0]->getStates() & mask, first | alternate);
    EXPECT_EQ(children[1]->getStates() & mask, middle);
    EXPECT_EQ(children[2]->getStates() & mask, middle | alternate);
    EXPECT_EQ(children[3]->getStates() & mask, last);
}

// Appending changes the position states of at most two widgets, the new child and the one that was
// last, so both are right at once without a poll.
TEST_F(WidgetTree, AddingUpdatesTheNewChildAndThePreviousLastDirectly)
{
    const auto parent = make("parent");
    parent->addChild(make("a"));
    parent->addChild(make("b"));
    EXPECT_FALSE(parent->hasProp(PropIndexStatesPending)); // no task needed
    EXPECT_TRUE(parent->getChildById("a")->isFirst());
    EXPECT_FALSE(parent->getChildById("a")->isLast());
    EXPECT_TRUE(parent->getChildById("b")->isLast());
    const auto single = make("single");
    const auto holder = make("holder");
    holder->addChild(single);
    // An only child is first and last at the same time, and middle excludes both.
    EXPECT_TRUE(single->isFirst());
    EXPECT_TRUE(single->isLast());
    EXPECT_FALSE(single->isMiddle());
    EXPECT_TRUE(make("detached")->getStates() == 0);
}

// A child with an id can be reached from scripts as a field of its parent. The field follows
// renames and removal, in step with the lookup by id.
TEST_F(WidgetTree, CustomIdsAreMirroredInTheParentsScriptFields)
{
    const auto parent = track(std::make_shared<UIWidget>());
    setGlobal("parent", parent);
    const auto child = track(std::make_shared<UIWidget>());
    setGlobal("child", child);

    child->setId("okButton");
    parent->addChild(child);
    EXPECT_EQ(eval("tostring(parent.okButton == child)"), "true");
    EXPECT_EQ(parent->getChildById("okButton"), child);

    child->setId("cancelButton");
    // Renaming an attached child must clear the old name in the script table and in the id lookup,
    // or both would still lead to the child under a name it no longer has.
    EXPECT_EQ(eval("tostring(parent.okButton)"), "nil");
    EXPECT_EQ(eval("tostring(parent.cancelButton == child)"), "true");
    EXPECT_EQ(parent->getChildById("okButton"), nullptr);
    EXPECT_EQ(parent->getChildById("cancelButton"), child);

    parent->removeChild(child);
    EXPECT_EQ(eval("tostring(parent.cancelButton)"), "nil");

    // An occupied field keeps its value on addChild; setId always overwrites it.
    run("parent.cancelButton = 42");
    parent->addChild(child);
    EXPECT_EQ(eval("tostring(parent.cancelButton)"), "42");
    run("parent.okButton = 7");
    child->setId("okButton");
    EXPECT_EQ(eval("tostring(parent.okButton == child)"), "true");

    run("ids = {} function child.onIdChange(self, id) ids[#ids + 1] = id end");
    child->setId("okButton"); // unchanged: no event
    child->setId("other");
    EXPECT_EQ(eval("table.concat(ids, ',')"), "other");
}

// The lookup holds one widget per id, and the latest one added takes the entry. Removing either
// holder of the id drops the entry, so the lookup gives null even though the second widget is
// still a child.
TEST_F(WidgetTree, TwoChildrenSharingAnIdMapToTheLastOne)
{
    const auto parent = make("parent");
    const auto first = make("same");
    const auto second = make("same");
    parent->addChild(first);
    parent->addChild(second);
    EXPECT_EQ(parent->getChildById("same"), second);
    parent->removeChild(first);
    EXPECT_EQ(parent->getChildById("same"), nullptr);
}

TEST_F(WidgetTree, DestroyRunsDescendantsFirstAndEachCallbackOnce)
{
    const auto root = make("root");
    const auto panel = make("panel");
    const auto button = make("button");
    root->addChild(panel);
    panel->addChild(button);
    setGlobal("panel", panel);
    setGlobal("button", button);
    run("order = {}\n"
        "function panel.onDestroy() order[#order + 1] = 'panel' end\n"
        "function button.onDestroy() order[#order + 1] = 'button' end");
    // The amounts added differ per callback, so a wrong total tells which one ran: 1 for the
    // accepted, 1000 for the refused and 100 for the removed callback.
    int panelCallbacks = 0;
    int buttonCallbacks = 0;
    panel->addOnDestroyCallback("attached", [&] { ++panelCallbacks; });
    button->addOnDestroyCallback("attached", [&] { ++buttonCallbacks; });
    // A second callback under a name in use is refused: the first one stays.
    button->addOnDestroyCallback("attached", [&] { buttonCallbacks += 1000; });
    button->addOnDestroyCallback("removed", [&] { buttonCallbacks += 100; });
    button->removeOnDestroyCallback("removed");

    // Only the panel is destroyed directly. The button goes with it and reports first, while the
    // root survives and merely loses its child.
    panel->destroy();
    EXPECT_EQ(eval("table.concat(order, ',')"), "button,panel");
    EXPECT_EQ(panelCallbacks, 1);
    EXPECT_EQ(buttonCallbacks, 1);
    EXPECT_TRUE(panel->isDestroyed());
    EXPECT_TRUE(button->isDestroyed());
    EXPECT_FALSE(panel->isExplicitlyVisible());
    EXPECT_FALSE(button->isExplicitlyEnabled());
    EXPECT_FALSE(root->hasChildren());
    EXPECT_EQ(panel->getParent(), nullptr);
    EXPECT_FALSE(panel->hasChildren());
    EXPECT_EQ(button->getParent(), nullptr);
    EXPECT_EQ(panel->getLayout(), nullptr);
    // The script fields went with the widget.
    EXPECT_EQ(eval("tostring(panel.onDestroy)"), "nil");

    LogCapture log;
    // A second destroy is logged and otherwise ignored: neither the native callbacks nor the
    // script handlers run again.
    panel->destroy();
    const std::string text = log.take();
    EXPECT_EQ(countOccurrences(text, "WARNING: attempt to destroy widget 'panel' (:0) two times"), 1u);
    EXPECT_EQ(panelCallbacks, 1);
    EXPECT_EQ(eval("#order"), "2");
}

// Trees built from documents nest tens of thousands of levels deep; hit-testing, the two mouse
// collections and destruction walk such a chain without a native frame per level, which would
// overflow the stack.
TEST_F(WidgetTree, DeepChainsAreWalkedWithoutRunningOutOfStack)
{
    constexpr size_t Depth = 60000;
    // Built from the bottom up, so that each new parent takes a one-level-deeper chain.
    const UIWidgetPtr deepest = std::make_shared<CountedWidget>();
    deepest->setRect(Rect(0, 0, 10, 10));
    UIWidgetPtr top = deepest;
    // The loop starts at 1 because the deepest widget already exists, which makes 60000 widgets in
    // all.
    for (size_t level = 1; level < Depth; ++level) {
        UIWidgetPtr parent = std::make_shared<CountedWidget>();
        parent->setRect(Rect(0, 0, 10, 10));
        parent->addChild(top);
        top = std::move(parent);
    }
    takeCalls();
    const Point inside(5, 5);

    EXPECT_EQ(top->recursiveGetChildByPos(inside, false), deepest);
    std::deque<UIWidgetPtr> moved;
    // Every level has the same rectangle, so the point lies in all of them. Each widget is
    // collected once, from the deepest up to the top.
    top->propagateOnMouseMove(inside, Point(1, 1), moved);
    ASSERT_EQ(moved.size(), Depth);
    EXPECT_EQ(moved.front(), deepest);
    EXPECT_EQ(moved.back(), top);
    std::deque<UIWidgetPtr> pressed;
    EXPECT_TRUE(top->propagateOnMouseEvent(inside, pressed, false));
    ASSERT_EQ(pressed.size(), Depth);
    EXPECT_EQ(pressed.front(), deepest);
    EXPECT_EQ(pressed.back(), top);
    // The queues own references to the whole chain and must be emptied, or the count of living
    // widgets at the end would include it.
    moved.clear();
    pressed.clear();

    top->destroy();
    EXPECT_TRUE(deepest->isDestroyed());
    EXPECT_EQ(deepest->getParent(), nullptr);
    top.reset();
    // Queued tasks and script objects can hold widgets as well, so both are flushed before
    // counting.
    poll();
    g_lua.collectGarbage();
    EXPECT_EQ(CountedWidget::s_alive, 1); // the deepest, still held here
}

// Adding scanned the children for the new one, so a million children never finished; the index
// also stopped at 32,767. Adding answers from the child's own parent link and index.
TEST_F(WidgetTree, ManyChildrenKeepTheirIndices)
{
    // Larger than 65,535, so an index kept in 16 bits, signed or not, could not number these
    // children.
    constexpr int Count = 70000;
    const UIWidgetPtr parent = make("parent");
    std::vector<UIWidgetPtr> children;
    children.reserve(Count);
    for (int i = 0; i < Count; ++i) {
        children.push_back(std::make_shared<UIWidget>());
        parent->addChild(children.back());
    }
    takeCalls();
    ASSERT_EQ(parent->getChildCount(), Count);
    EXPECT_TRUE(parent->hasChild(children.back()));
    EXPECT_EQ(parent->getChildIndex(children.back()), Count);
    // A vector position is one less than the child index, so neighbours in the vector are siblings
    // in the tree.
    EXPECT_EQ(parent->getChildAfter(children[40000]), children[40001]);
    EXPECT_EQ(children[50000]->getPrevWidget(), children[49999]);

    // Adding again is refused; removing renumbers what follows.
    LogCapture log;
    parent->addChild(children[60000]);
    EXPECT_EQ(countOccurrences(log.take(), "attempt to add a child again into a UIWidget"), 1u);
    parent->removeChild(children[50000]);
    EXPECT_FALSE(parent->hasChild(children[50000]));
    // One removal ahead of it moves the last child from 70000 to 69999, and the sibling links
    // close over the gap.
    EXPECT_EQ(parent->getChildIndex(children.back()), Count - 1);
    EXPECT_EQ(parent->getChildAfter(children[49999]), children[50001]);

    // A child moved to another parent leaves this one.
    const UIWidgetPtr other = make("other");
    other->addChild(children[65000]);
    EXPECT_FALSE(parent->hasChild(children[65000]));
    EXPECT_TRUE(other->hasChild(children[65000]));
    EXPECT_EQ(parent->getChildCount(), Count - 2);
    EXPECT_EQ(parent->getChildAfter(children[64999]), children[65001]);
    // setParent moves it back to the end.
    children[65000]->setParent(parent);
    // Two children had left, so 69998 remained and the returning one takes index 69999.
    EXPECT_EQ(parent->getChildIndex(children[65000]), Count - 1);
    EXPECT_FALSE(other->hasChild(children[65000]));
    parent->destroyChildren();
    takeCalls();
}

// A widget may hold several roles in the UI manager when it is destroyed. The input receivers fall
// back to the root, while the pressed and dragged widgets become null.
TEST_F(WidgetTree, DestructionHandsTheManagersRolesBack)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    const auto grabber = make("grabber");
    const std::shared_ptr<RecordingLayout> rootLayout = recordLayout(root);
    root->addChild(grabber);
    grabber->grabMouse();
    grabber->grabKeyboard();
    ASSERT_EQ(g_ui.getMouseReceiver(), grabber);
    UIManagerTestPeer::setHovered(grabber);
    UIManagerTestPeer::setPressed(grabber);
    UIManagerTestPeer::setDragging(grabber);
    // Discards the layout call and hover request caused by the setup, so the checks below see only
    // what the destruction does.
    takeCalls();
    UIManagerTestPeer::takeHoverRequest();

    grabber->destroy();
    EXPECT_EQ(g_ui.getMouseReceiver(), root);
    EXPECT_EQ(g_ui.getKeyboardReceiver(), root);
    EXPECT_EQ(takeCalls(), (Strings{"remove #1 grabber"}));
    EXPECT_TRUE(UIManagerTestPeer::takeHoverRequest());
    EXPECT_EQ(g_ui.getPressedWidget(), nullptr);
    EXPECT_EQ(g_ui.getDraggingWidget(), nullptr);
}

TEST_F(WidgetTree, DestroyedWidgetsJoinTheReferenceCheckOnlyUnderAutoReload)
{
    const UIWidgetPtr root = g_ui.getRootWidget();
    // Counts entries instead of only looking for one, so a widget that joined twice would also
    // fail the check.
    const auto joined = [](const UIWidgetPtr& widget) {
        const std::vector<UIWidgetPtr>& list = UIManagerTestPeer::destroyedWidgets();
        return std::count(list.begin(), list.end(), widget);
    };
    const auto first = make("first");
    root->addChild(first);
    first->destroy();
    EXPECT_EQ(joined(first), 0);

    g_modules.enableAutoReload();
    const auto second = make("second");
    root->addChild(second);
    second->destroy();
    EXPECT_EQ(joined(second), 1);
    // The root itself never joins.
    root->destroy();
    EXPECT_EQ(joined(root), 0);
}

TEST_F(WidgetTree, SwitchesRaiseTheirEventsOnce)
{
    const auto widget = make("box");
    setGlobal("box", widget);
    // Restyles show as applications of state styles, counted by the style event.
    run("checks = {} enabled = {} restyles = 0\n"
        "box:setStyleFromNode({ opacity = 1, ['$checked'] = { opacity = 0.5 }, ['$on'] = { opacity = 0.25 } })\n"
        "function box.onStyleApply() restyles = restyles + 1 end\n"
        "function box.onCheckChange(self, value) checks[#checks + 1] = tostring(value) end\n"
        "function box.onEnabled(self, value) enabled[#enabled + 1] = tostring(value) end");
    // The script counters were installed after the style was set, so applying the base style is
    // not part of the count.
    takeCalls();
    widget->setChecked(true);
    widget->setChecked(true);
    widget->setChecked(false);
    EXPECT_EQ(eval("table.concat(checks, ',')"), "true,false");
    widget->setOn(true);
    widget->setOn(true);
    EXPECT_TRUE(widget->isOn());
    // Checking, unchecking and switching on each apply styles once, which makes 3. The repeated
    // calls change no state and add nothing.
    EXPECT_EQ(eval("restyles"), "3");

    widget->disable();
    // The widget is already disabled, so this raises no event; the handler sees false from the
    // first call and true from enable.
    widget->setDisabled(true);
    widget->enable();
    EXPECT_EQ(eval("table.concat(enabled, ',')"), "false,true");
}

} // namespace
