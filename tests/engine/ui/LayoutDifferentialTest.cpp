/*
 * Tests incremental layout against a layout from scratch. A Row holds a starting tree, the script
 * steps that change it and the finished tree; check builds the first, runs the steps, takes a
 * snapshot, destroys the tree, builds the last and compares the two snapshots entry by entry. The
 * trees are built one after the other because the scripts reach them through the Lua globals
 * "host" and "doc", which build sets anew. A snapshot is a flat list of paths and texts, so it
 * outlives its widgets. The tests at the end are tables of such rows for anchors, HTML flow,
 * tables, flex boxes and text edits.
 */
#include "engine/html/HtmlNode.h"
#include "engine/ui/HtmlManager.h"
#include "engine/ui/UITextEdit.h"
#include "tests/engine/ui/TextEditFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The displays and sizes the elements of the rows stand for: the widgets know no default display per
// tag, and a widget's width and height start as 0 pixels.
constexpr const char* DefaultDisplays = "* { width: auto; height: auto } div, p, ul, li { display: block } "
                                        "table { display: table } tr { display: table-row } td { display: table-cell }";

// One change sequence: the tree as it starts, the script steps that change it (each followed by a
// dispatcher poll, as a user's changes arrive), and the same tree written down in its final state.
// HTML rows load their markup as the body of a page element into the host (the global `doc` is the
// page, `q(selector)` finds below it); script rows build with Lua under the global `host`.
struct Row
{
    // Shown in the trace and in failure messages. The Row does not own its texts: name, sources
    // and steps must stay alive until check returns.
    const char* name;
    // Markup if its first character is "<", otherwise Lua, as isHtml decides.
    const char* initial;
    // Lua for both kinds of row. A single step may hold several statements; they then reach the
    // layout together, without a poll between them.
    std::vector<const char*> steps;
    // Must give the same shape as the changed tree: the same child order, and the same tags or
    // ids, since the paths of the two snapshots are compared as well as the values.
    const char* final;
};

// Every cached or incremental layout answers what a fresh layout of the final state answers: a tree
// is changed step by step from scripts, the same tree is built directly in its final state, and the
// two are compared widget by widget (rectangles; for text edits also glyph rectangles, sizes,
// scroll, cursor and hit tests). Widgets are named by their path of tags or ids and child indexes.
class X11LayoutDifferential : public TextEditTest
{
protected:
    void SetUp() override
    {
        TextEditTest::SetUp();
        uibindings::registerHtmlManager();
        // Elements are built with the UIHTML style, so it has to be imported before a page is
        // loaded.
        write("html.qmui", "UIHTML < UIWidget\n");
        ASSERT_TRUE(g_ui.importStyle("html.qmui"));
        // Gives the root a fixed size in which the host, 300 by 300 at 10,10, fits completely.
        g_ui.getRootWidget()->setRect({0, 0, 400, 400});
        // Helpers shared by the rows. make sizes the widget and runs the setup before it adds
        // anchors. An anchor names its target by id, so the target may be created later. edit adds
        // the widget to the host before anchoring it, since anchors belong to the parent's layout.
        // Both w and q look up a global on every call, so the same step text works on whatever
        // tree build made last.
        run(R"(
            function q(selector) return doc:querySelector(selector) end
            T, B, L, R, V, H = 1, 2, 3, 4, 5, 6
            -- A plain widget of the given size under `parent` (the host when nil), set up by `setup`
            -- before its anchors {edge, hooked id, hooked edge} are added.
            function make(id, parent, width, height, anchors, setup)
              local widget = g_ui.createWidget('UIWidget', parent or host)
              widget:setId(id)
              widget:resize(width, height)
              if setup then setup(widget) end
              for _, anchor in ipairs(anchors or {}) do widget:addAnchor(anchor[1], anchor[2], anchor[3]) end
              return widget
            end
            function w(id) return host:recursiveGetChildById(id) end
            function edit(id, width, height, setup)
              local widget = UITextEdit.create()
              widget:setId(id)
              host:addChild(widget)
              widget:setRect({x = 0, y = 0, width = width, height = height})
              widget:addAnchor(T, 'parent', T)
              widget:addAnchor(L, 'parent', L)
              if setup then setup(widget) end
              return widget
            end
        )");
        g_dispatcher.poll();
    }

    void TearDown() override
    {
        // Documents go before the manager is terminated, and the poll after it runs what both have
        // queued, while the base fixture is still up. The widgets of these documents were already
        // destroyed by check; here their entries in the manager follow.
        for (uint32_t id : m_documents)
            g_html.destroy(id);
        g_html.terminate();
        g_dispatcher.poll();
        TextEditTest::TearDown();
    }

    void write(const std::string& relative, const std::string& text) { m_dir.write(relative, text); }

    static void settle()
    {
        // Deferred layouts, flushes and notifications may queue more; a few polls let them all run.
        for (int poll = 0; poll < 3; ++poll)
            g_dispatcher.poll();
    }

    // Looks at the very first character, so markup must not start with a blank or a line break.
    // Scripts written as raw strings start with a line break and are taken for Lua.
    static bool isHtml(const char* source) { return std::string_view(source).starts_with("<"); }

    // A fresh host under the root, the tree built into it from markup or a script.
    UIWidgetPtr build(const char* source)
    {
        // Both trees of a row get a host of the same id, place and size under the same root.
        // Rectangles are compared as they are, so a difference here would show up in every widget
        // below.
        UIWidgetPtr host = g_ui.createWidget("UIWidget", g_ui.getRootWidget());
        host->setId("host");
        host->setRect({10, 10, 300, 300});
        // Set before the source runs, because make, edit and w use the global.
        g_lua.pushObject(host);
        g_lua.setGlobal("host");
        if (isHtml(source)) {
            // The count of loaded documents numbers the files: doc0.html, doc1.html and so on. As
            // each load adds an id to the list, no name is used twice within a test.
            const std::string file = fmt::format("doc{}.html", m_documents.size());
            // A row's own sheet comes after the defaults, so that it wins.
            std::string_view body = source;
            std::string_view sheet;
            if (body.starts_with("<style>")) {
                // The 8 is the length of the closing style tag, so the sheet is cut off together
                // with its tags. A row may have one such sheet, at its very start, and must close
                // it.
                const size_t end = body.find("</style>") + 8;
                sheet = body.substr(0, end);
                body.remove_prefix(end);
            }
            // The page element wraps the row's markup, so that a row may have several top-level
            // elements. The texts are passed as arguments and not as part of the format, so the
            // braces in their CSS are left alone.
            write("modules/testmod/" + file,
                  fmt::format("<style>{}</style>{}<html><div id='page'>{}</div></html>", DefaultDisplays, sheet, body));
            const uint32_t id = g_html.load("testmod", file, host);
            // Kept for TearDown; destroying the host in check does not take the id off this list.
            m_documents.push_back(id);
            // The steps of an HTML row search from here. Script rows leave "doc" as it was, so
            // their steps must use w or host.
            g_lua.pushObject(g_html.getRootWidget(id));
            g_lua.setGlobal("doc");
        } else {
            run(source);
        }
        // The tree has to be at rest before the first step. Otherwise that step could fall into
        // the layout still pending from the build, and no earlier result would be there to go
        // stale.
        settle();
        return host;
    }

    // Names a child within its parent, such as "0:div" or "1:#text". The index tells siblings of
    // the same tag apart. For a widget with a node the id is left out: ids generated for elements
    // without one count on from build to build and would differ between the two trees.
    static std::string name(const UIWidgetPtr& widget, int index)
    {
        if (const HtmlNodePtr node = widget->getHtmlNode())
            return fmt::format("{}:{}", index, node->type == HtmlNode::Type::Text ? "#text" : node->tag);
        // Script-built widgets have no node, so their id stands in the path. A step that renames
        // one therefore needs the new name in the final source.
        return fmt::format("{}:{}", index, widget->getId());
    }

    // Writes for example "10,10 300x300": left and top, then width and height. Comparing text
    // keeps the snapshot uniform and makes a failure readable.
    static std::string rect(const Rect& r)
    {
        return fmt::format("{},{} {}x{}", r.left(), r.top(), r.width(), r.height());
    }

    // What a text edit shows beside its rectangle: every glyph, the sizes, the scroll, the cursor and
    // the characters under a grid of points.
    static void describeEdit(UITextEdit& edit, const std::string& path,
                             std::vector<std::pair<std::string, std::string>>& out)
    {
        // One rectangle per displayed character; entries past the text are no answer.
        std::string glyphs;
        const std::vector<UITextEdit::GlyphRect>& rects = edit.getGlyphRects();
        for (size_t k = 0; k < std::min(rects.size(), edit.getDisplayedText().size()); ++k)
            glyphs += rect(rects[k].dest) + ";";
        // Each aspect gets an entry of its own under the path of the edit, so a failure tells
        // whether glyphs, sizes, scroll, cursor or hits went wrong.
        out.emplace_back(path + " glyphs", glyphs);
        // The virtual size, the total size and the drawing area are kept beside the glyphs, as
        // they can be stale even where the glyphs are right.
        out.emplace_back(path + " sizes",
                         fmt::format("virtual {}x{} total {}x{} area {}", edit.getTextVirtualSize().width(),
                                     edit.getTextVirtualSize().height(), edit.getTextTotalSize().width(),
                                     edit.getTextTotalSize().height(), rect(edit.getDrawArea())));
        out.emplace_back(path + " scroll",
                         fmt::format("{},{}", edit.getTextVirtualOffset().x, edit.getTextVirtualOffset().y));
        // Holds the displayed text and not the stored one, so an edit with hidden text is compared
        // by what it shows.
        out.emplace_back(path + " cursor", fmt::format("{} text '{}'", edit.getCursorPos(), edit.getDisplayedText()));
        std::string hits;
        const Rect& area = edit.getRect();
        // Asks for the text position at points 7 pixels apart across and 5 down, over the whole
        // rectangle of the edit and not just its text, so points beside and below the glyphs are
        // asked too. The order of the points is fixed, which makes the joined answers comparable.
        for (int y = area.top(); y <= area.bottom(); y += 5)
            for (int x = area.left(); x <= area.right(); x += 7)
                hits += std::to_string(edit.getTextPos({x, y})) + ",";
        out.emplace_back(path + " hits", hits);
    }

    static void describe(const UIWidgetPtr& widget, const std::string& path,
                         std::vector<std::pair<std::string, std::string>>& out)
    {
        // A hidden widget is not laid out: where it stays is no answer of the layout.
        out.emplace_back(path, widget->isVisible() ? rect(widget->getRect()) : "hidden");
        // The check is what makes the static cast valid.
        if (widget->isTextEdit())
            describeEdit(static_cast<UITextEdit&>(*widget), path, out);
        int index = 0;
        // Goes on below a hidden widget as well, so its children still count for the shape of the
        // tree. Children are taken in their present order; a wrong order after a move thus shows
        // as a different path.
        for (const UIWidgetPtr& child : widget->getChildren())
            describe(child, path + "/" + name(child, index++), out);
    }

    // Lists the tree depth first, a parent before its children. The entries are copies of text, so
    // check may destroy the widgets afterwards.
    static std::vector<std::pair<std::string, std::string>> snapshot(const UIWidgetPtr& host)
    {
        std::vector<std::pair<std::string, std::string>> out;
        describe(host, "host", out);
        return out;
    }

    // Builds, changes and compares one row. A mismatch is reported without ending the test, so the
    // rows after it still run.
    void check(const Row& row)
    {
        SCOPED_TRACE(row.name);
        const UIWidgetPtr stepped = build(row.initial);
        for (const char* step : row.steps) {
            run(step);
            // Settling after each step, and not once at the end, makes the layout compute and keep
            // a result in between. The next step then has something old to update, which is what
            // the row is about.
            settle();
        }
        // Must be taken before the tree is destroyed. The first tree then has to be gone before
        // the second is built: both would hang under the same root with the id "host".
        const auto changed = snapshot(stepped);
        stepped->destroy();
        settle();

        const UIWidgetPtr fresh = build(row.final);
        const auto built = snapshot(fresh);
        fresh->destroy();
        settle();

        // Runs to the end of the longer list, so widgets that exist in one tree only are noticed
        // too.
        const size_t count = std::max(changed.size(), built.size());
        for (size_t k = 0; k < count; ++k) {
            // Stands in for the entry the shorter list lacks. Real paths start with "host", so it
            // never equals one of them.
            const auto missing = std::pair<std::string, std::string>{"(none)", ""};
            const auto& a = k < changed.size() ? changed[k] : missing;
            const auto& b = k < built.size() ? built[k] : missing;
            // Compares path and value together: a widget of the right size in the wrong place of
            // the tree is a difference.
            if (a == b)
                continue;
            // Names both paths, since they may differ. With equal paths the loop goes on, and a
            // row reports all the widgets whose values are off.
            ADD_FAILURE() << row.name << ": " << a.first << " is " << a.second << " after the changes, " << b.first
                          << " is " << b.second << " when built so";
            // Once the trees differ in shape every later line would differ too.
            if (a.first != b.first)
                break;
        }
    }

    void checkAll(const std::vector<Row>& rows)
    {
        // The rows share the Lua state and the fixture but no tree, as check destroys both hosts
        // before it returns.
        for (const Row& row : rows)
            check(row);
    }

    // The ids of the pages loaded so far, in order. The length also numbers the next file in
    // build, so entries must not be removed during a test.
    std::vector<uint32_t> m_documents;
};

// Two widgets in a row below the host's top-left corner, a third below the second.
constexpr const char* Chain = R"(
    make('a', host, 30, 20, {{T, 'parent', T}, {L, 'parent', L}})
    make('b', host, 20, 10, {{T, 'parent', T}, {L, 'a', R}})
    make('c', host, 10, 10, {{T, 'b', B}, {L, 'b', L}})
)";

// In the Chain b hangs on a, and c hangs on b. A step that touches just a or b must therefore also
// move the widgets behind it, though nothing about those was changed. Several rows check this with
// margins, sizes and a hidden target; others change the hooks themselves, the parent or the order
// of siblings.
TEST_F(X11LayoutDifferential, AnchorsAnswerAsBuiltInTheirFinalState)
{
    // Adding an anchor for an edge that has one replaces it, so the final source of the
    // re-targeted row lists c with one T and one L. In the row on siblings, moving c to index 1
    // gives c, a, b, and lowering b gives b, c, a; that is the order in which the final source
    // makes them. There b is made before the a it hooks to, which works because the target is
    // found by its id at layout time. Where host is resized, the final source does so before it
    // makes the widgets.
    checkAll({
        {"margins",
         Chain,
         {"w('a'):setMarginLeft(5)", "w('b'):setMarginTop(3)", "w('c'):setMargin(2)"},
         R"(
             make('a', host, 30, 20, {{T, 'parent', T}, {L, 'parent', L}}, function(x) x:setMarginLeft(5) end)
             make('b', host, 20, 10, {{T, 'parent', T}, {L, 'a', R}}, function(x) x:setMarginTop(3) end)
             make('c', host, 10, 10, {{T, 'b', B}, {L, 'b', L}}, function(x) x:setMargin(2) end)
         )"},
        {"padding of the parent",
         "make('p', host, 100, 60, {{T, 'parent', T}, {L, 'parent', L}})\n"
         "make('f', w('p'), 5, 5, {{T, 'parent', T}, {B, 'parent', B}, {L, 'parent', L}, {R, 'parent', R}})",
         {"w('p'):setPadding(7)", "w('p'):setPaddingLeft(12)"},
         "make('p', host, 100, 60, {{T, 'parent', T}, {L, 'parent', L}}, function(x) x:setPadding(7) "
         "x:setPaddingLeft(12) end)\n"
         "make('f', w('p'), 5, 5, {{T, 'parent', T}, {B, 'parent', B}, {L, 'parent', L}, {R, 'parent', R}})"},
        {"re-targeted anchors",
         Chain,
         {"w('c'):addAnchor(L, 'a', L)", "w('c'):addAnchor(T, 'a', B)"},
         R"(
             make('a', host, 30, 20, {{T, 'parent', T}, {L, 'parent', L}})
             make('b', host, 20, 10, {{T, 'parent', T}, {L, 'a', R}})
             make('c', host, 10, 10, {{T, 'a', B}, {L, 'a', L}})
         )"},
        {"removed and replaced anchors",
         Chain,
         {"w('c'):removeAnchor(L)", "w('c'):addAnchor(R, 'parent', R)", "w('b'):breakAnchors()",
          "w('b'):addAnchor(B, 'parent', B) w('b'):addAnchor(H, 'parent', H)"},
         R"(
             make('a', host, 30, 20, {{T, 'parent', T}, {L, 'parent', L}})
             make('b', host, 20, 10, {{B, 'parent', B}, {H, 'parent', H}})
             make('c', host, 10, 10, {{T, 'b', B}, {R, 'parent', R}})
         )"},
        {"hidden target",
         Chain,
         {"w('b'):hide()"},
         R"(
             make('a', host, 30, 20, {{T, 'parent', T}, {L, 'parent', L}})
             make('b', host, 20, 10, {{T, 'parent', T}, {L, 'a', R}}, function(x) x:hide() end)
             make('c', host, 10, 10, {{T, 'b', B}, {L, 'b', L}})
         )"},
        {"hidden and shown again",
         Chain,
         {"w('b'):hide()", "w('a'):resize(40, 20)", "w('b'):show()"},
         R"(
             make('a', host, 40, 20, {{T, 'parent', T}, {L, 'parent', L}})
             make('b', host, 20, 10, {{T, 'parent', T}, {L, 'a', R}})
             make('c', host, 10, 10, {{T, 'b', B}, {L, 'b', L}})
         )"},
        {"resized targets",
         Chain,
         {"w('a'):resize(50, 25)", "w('b'):resize(8, 30)", "host:resize(200, 150)"},
         R"(
             host:resize(200, 150)
             make('a', host, 50, 25, {{T, 'parent', T}, {L, 'parent', L}})
             make('b', host, 8, 30, {{T, 'parent', T}, {L, 'a', R}})
             make('c', host, 10, 10, {{T, 'b', B}, {L, 'b', L}})
         )"},
        {"centred and filled widgets follow their parent",
         "make('p', host, 100, 60, {{T, 'parent', T}, {L, 'parent', L}})\n"
         "make('m', w('p'), 20, 10, {{V, 'parent', V}, {H, 'parent', H}})\n"
         "make('r', w('p'), 20, 10, {{B, 'parent', B}, {R, 'parent', R}})",
         {"w('p'):resize(150, 90)", "w('p'):setMarginTop(4)"},
         "make('p', host, 150, 90, {{T, 'parent', T}, {L, 'parent', L}}, function(x) x:setMarginTop(4) end)\n"
         "make('m', w('p'), 20, 10, {{V, 'parent', V}, {H, 'parent', H}})\n"
         "make('r', w('p'), 20, 10, {{B, 'parent', B}, {R, 'parent', R}})"},
        {"a widget moved to another parent",
         "make('p', host, 100, 60, {{T, 'parent', T}, {R, 'parent', R}})\n"
         "make('b', host, 20, 10, {{T, 'parent', T}, {L, 'parent', L}})",
         // Anchors belong to the parent's layout: the new parent's come with the move's next step.
         {"w('p'):addChild(w('b'))", "w('b'):addAnchor(T, 'parent', T) w('b'):addAnchor(L, 'parent', L)"},
         "make('p', host, 100, 60, {{T, 'parent', T}, {R, 'parent', R}})\n"
         "make('b', w('p'), 20, 10, {{T, 'parent', T}, {L, 'parent', L}})"},
        {"moved among its siblings",
         Chain,
         {"host:moveChildToIndex(w('c'), 1)", "host:lowerChild(w('b'))"},
         R"(
             make('b', host, 20, 10, {{T, 'parent', T}, {L, 'a', R}})
             make('c', host, 10, 10, {{T, 'b', B}, {L, 'b', L}})
             make('a', host, 30, 20, {{T, 'parent', T}, {L, 'parent', L}})
         )"},
        {"a hooked id that appears later, then a pass",
         "make('a', host, 30, 20, {{T, 'parent', T}, {L, 'parent', L}})\n"
         "make('c', host, 10, 10, {{T, 'x', B}, {L, 'x', R}})",
         // A new id asks for no pass of its own; the next pass looks the ids up again.
         {"w('a'):setId('x')", "host:updateLayout()"},
         "make('x', host, 30, 20, {{T, 'parent', T}, {L, 'parent', L}})\n"
         "make('c', host, 10, 10, {{T, 'x', B}, {L, 'x', R}})"},
        {"a hooked widget renamed and another named in its place, then a pass",
         Chain,
         {"w('b'):setId('old')", "w('a'):setId('b')", "host:updateLayout()"},
         R"(
             make('b', host, 30, 20, {{T, 'parent', T}, {L, 'parent', L}})
             make('old', host, 20, 10, {{T, 'parent', T}, {L, 'b', R}})
             make('c', host, 10, 10, {{T, 'b', B}, {L, 'b', L}})
         )"},
    });
}

// The steps change the width of an element, directly or through its flex container, and never the
// text in it. The text has a widget of its own below the element, so it shows up in the snapshot
// as a child that has to follow.
TEST_F(X11LayoutDifferential, HtmlTextFollowsItsElementsWidth)
{
    // In the wrap rows three items of 40 pixels stand in a container of 100. Two need 80 and fit,
    // all three need 120, so wrapping sends the third to a second line. The same change is tried
    // with a height of 30 pixels, where the container stays as it is, and without one, where the
    // container and the elements above it have to grow. One row takes the wrapping away again.
    // mergeStyle in a step corresponds to an inline style in the final markup.
    checkAll({
        {"block width",
         "<div id='box' style='width: 50px'>hello</div>",
         {"q('#box'):mergeStyle({width = '80px'})"},
         "<div id='box' style='width: 80px'>hello</div>"},
        {"flex item grown",
         "<div style='display: flex; width: 200px'><div id='a'>ab</div><div>cd</div></div>",
         {"q('#a'):mergeStyle({['flex-grow'] = '1'})"},
         "<div style='display: flex; width: 200px'><div id='a' style='flex-grow: 1'>ab</div><div>cd</div></div>"},
        {"flex item widened",
         "<div style='display: flex; width: 200px'><div id='a'>ab</div><div>cd</div></div>",
         {"q('#a'):mergeStyle({width = '80px'})"},
         "<div style='display: flex; width: 200px'><div id='a' style='width: 80px'>ab</div><div>cd</div></div>"},
        {"flex wrap toggled",
         "<div id='f' style='display: flex; width: 100px; height: 30px'><div style='width: 40px'>ab</div>"
         "<div style='width: 40px'>cd</div><div style='width: 40px'>ef</div></div>",
         {"q('#f'):mergeStyle({['flex-wrap'] = 'wrap'})"},
         "<div id='f' style='display: flex; width: 100px; height: 30px; flex-wrap: wrap'><div style='width: "
         "40px'>ab</div>"
         "<div style='width: 40px'>cd</div><div style='width: 40px'>ef</div></div>"},
        {"wrapping grows the flex container's parent",
         "<div id='f' style='display: flex; width: 100px'><div style='width: 40px'>ab</div>"
         "<div style='width: 40px'>cd</div><div style='width: 40px'>ef</div></div>",
         {"q('#f'):mergeStyle({['flex-wrap'] = 'wrap'})"},
         "<div id='f' style='display: flex; width: 100px; flex-wrap: wrap'><div style='width: 40px'>ab</div>"
         "<div style='width: 40px'>cd</div><div style='width: 40px'>ef</div></div>"},
        {"flex wrap toggled off",
         "<div id='f' style='display: flex; width: 100px; height: 30px; flex-wrap: wrap'><div style='width: "
         "40px'>ab</div>"
         "<div style='width: 40px'>cd</div><div style='width: 40px'>ef</div></div>",
         {"q('#f'):mergeStyle({['flex-wrap'] = 'nowrap'})"},
         "<div id='f' style='display: flex; width: 100px; height: 30px'><div style='width: 40px'>ab</div>"
         "<div style='width: 40px'>cd</div><div style='width: 40px'>ef</div></div>"},
    });
}

// Covers normal flow: inline lines, blocks, floats, inserted and removed elements, display
// changes, percentages and absolute offsets. Many changes come twice, once in a parent of fixed
// height and once in a parent that must take its height from the content. The first checks the
// places of the children alone, the second also that the new height travels up.
TEST_F(X11LayoutDifferential, HtmlFlowAnswersAsLoadedInItsFinalState)
{
    // Child indexes start at 1, so getChildByIndex(1) is the text widget of an element. Selectors
    // are resolved when the step runs: in the nth-child row the second item is b, which gets the
    // width; after z is put in front, the second is a, which gets the height. Some steps undo
    // earlier ones, as with the float on the left block, so the final markup shows just what
    // remains. A checked state cannot be written in markup, hence the last row uses a plain rule
    // for the same width.
    checkAll({
        {"inline text grows and wraps the line",
         "<div id='box' style='width: 120px'><span id='s'>aa</span><span>bb</span><span>cc</span></div>",
         {"q('#s'):getChildByIndex(1):setText('aaaaaaaaaa')"},
         "<div id='box' style='width: 120px'><span id='s'>aaaaaaaaaa</span><span>bb</span><span>cc</span></div>"},
        {"a block after a line of inline widgets",
         "<div style='height: 80px'><span style='display: inline-block; width: 30px; height: 10px'></span>"
         "<span id='tall' style='display: inline-block; width: 30px; height: 20px'></span><div>after</div></div>",
         {"q('#tall'):mergeStyle({height = '35px'})"},
         "<div style='height: 80px'><span style='display: inline-block; width: 30px; height: 10px'></span>"
         "<span id='tall' style='display: inline-block; width: 30px; height: 35px'></span><div>after</div></div>"},
        {"floats added and taken away",
         "<div style='height: 80px'><div id='l' style='width: 40px; height: 20px'>l</div><div id='r' style='width: "
         "40px; height: 20px'>r</div><div>rest</div></div>",
         {"q('#r'):mergeStyle({float = 'right'})", "q('#l'):mergeStyle({float = 'left'})",
          "q('#l'):mergeStyle({float = 'none'})"},
         "<div style='height: 80px'><div id='l' style='width: 40px; height: 20px'>l</div><div id='r' style='width: "
         "40px; height: 20px; float: right'>r</div><div>rest</div></div>"},
        {"a sized block beside a float, then floating itself",
         "<div style='height: 80px'><div id='l' style='width: 40px; height: 20px'>l</div><div id='r' style='width: "
         "40px; height: 20px'>r</div><div>rest</div></div>",
         {"q('#l'):mergeStyle({float = 'left'})", "q('#r'):mergeStyle({float = 'right'})",
          "q('#l'):mergeStyle({float = 'none'})"},
         "<div style='height: 80px'><div id='l' style='width: 40px; height: 20px'>l</div><div id='r' style='width: "
         "40px; height: 20px; float: right'>r</div><div>rest</div></div>"},
        {"elements appended, inserted and prepended",
         "<ul id='list' style='height: 80px'><li>one</li><li>two</li><li>three</li></ul>",
         {"q('#list'):append('<li>four</li>')", "q('#list'):insert(2, '<li>between</li>')",
          "q('#list'):prepend('<li>zero</li>')"},
         "<ul id='list' style='height: 80px'><li>zero</li><li>one</li><li>between</li><li>two</li><li>three</li>"
         "<li>four</li></ul>"},
        {"elements removed",
         "<ul id='list' style='height: 80px'><li>one</li><li id='two'>two</li><li>three</li><li>four</li></ul>",
         {"q('#list'):remove('#two')", "q('#list'):remove('li:nth-child(2)')"},
         "<ul id='list' style='height: 80px'><li>one</li><li>four</li></ul>"},
        {"elements moved among their siblings",
         "<ul id='list' style='height: 80px'><li id='a'>one</li><li id='b'>two</li><li id='c'>three</li></ul>",
         {"q('#list'):moveChildToIndex(q('#c'), 1)", "q('#list'):lowerChild(q('#b'))"},
         "<ul id='list' style='height: 80px'><li id='b'>two</li><li id='c'>three</li><li id='a'>one</li></ul>"},
        {"nth-child positions after an insertion",
         "<ul id='list' style='height: 80px'><li>a</li><li>b</li><li>c</li></ul>",
         {"q('li:nth-child(2)'):mergeStyle({width = '50px'})", "q('#list'):prepend('<li>z</li>')",
          "q('li:nth-child(2)'):mergeStyle({height = '14px'})"},
         "<ul id='list' style='height: 80px'><li>z</li><li style='height: 14px'>a</li><li style='width: 50px'>b</li>"
         "<li>c</li></ul>"},
        {"display none and back",
         "<div style='height: 80px'><div id='a'>first</div><div id='b'>second</div><span>x</span><span "
         "id='c'>y</span></div>",
         {"q('#a'):setDisplay(0)", "q('#c'):mergeStyle({display = 'none'})", "q('#b'):mergeStyle({display = 'none'})",
          "q('#c'):mergeStyle({display = 'inline'})", "q('#b'):mergeStyle({display = 'block'})"},
         "<div style='height: 80px'><div id='a' style='display: none'>first</div><div id='b'>second</div>"
         "<span>x</span><span id='c'>y</span></div>"},
        {"block and inline-block take turns",
         "<div style='height: 80px'><div id='a'>first</div><div id='b' style='display: inline-block'>second</div>"
         "<span>x</span></div>",
         {"q('#a'):mergeStyle({display = 'inline-block'})", "q('#b'):mergeStyle({display = 'block'})"},
         "<div style='height: 80px'><div id='a' style='display: inline-block'>first</div><div id='b'>second</div>"
         "<span>x</span></div>"},
        {"a taller inline-block grows its ancestors",
         "<div><span style='display: inline-block; width: 30px; height: 10px'></span>"
         "<span id='tall' style='display: inline-block; width: 30px; height: 20px'></span><div>after</div></div>",
         {"q('#tall'):mergeStyle({height = '35px'})"},
         "<div><span style='display: inline-block; width: 30px; height: 10px'></span>"
         "<span id='tall' style='display: inline-block; width: 30px; height: 35px'></span><div>after</div></div>"},
        {"longer text grows a fit-content block through its span",
         "<div id='fit' style='width: fit-content'><span id='s'>ab</span></div>",
         {"q('#s'):getChildByIndex(1):setText('abcdefgh')"},
         "<div id='fit' style='width: fit-content'><span id='s'>abcdefgh</span></div>"},
        {"appended items grow the list",
         "<ul id='list'><li>one</li><li>two</li></ul>",
         {"q('#list'):append('<li>three</li>')", "q('#list'):prepend('<li>zero</li>')"},
         "<ul id='list'><li>zero</li><li>one</li><li>two</li><li>three</li></ul>"},
        {"floats change the height of their parent",
         "<div><div id='l' style='width: 40px; height: 20px'>l</div><div id='r' style='width: 40px; height: "
         "20px'>r</div><div>rest</div></div>",
         {"q('#r'):mergeStyle({float = 'right'})", "q('#l'):mergeStyle({float = 'left'})",
          "q('#l'):mergeStyle({float = 'none'})"},
         "<div><div id='l' style='width: 40px; height: 20px'>l</div><div id='r' style='width: 40px; height: 20px; "
         "float: right'>r</div><div>rest</div></div>"},
        {"hidden elements change the height of their parent",
         "<div><div id='a'>first</div><div id='b'>second</div><span>x</span><span id='c'>y</span></div>",
         {"q('#a'):setDisplay(0)", "q('#c'):mergeStyle({display = 'none'})", "q('#b'):mergeStyle({display = 'none'})",
          "q('#c'):mergeStyle({display = 'inline'})", "q('#b'):mergeStyle({display = 'block'})"},
         "<div><div id='a' style='display: none'>first</div><div id='b'>second</div><span>x</span><span "
         "id='c'>y</span></div>"},
        {"removed elements shrink the list",
         "<ul id='list'><li>one</li><li id='two'>two</li><li>three</li></ul>",
         {"q('#list'):remove('#two')"},
         "<ul id='list'><li>one</li><li>three</li></ul>"},
        {"a taller list item grows the list",
         "<ul id='list'><li>a</li><li>b</li><li>c</li></ul>",
         {"q('li:nth-child(2)'):mergeStyle({height = '14px'})"},
         "<ul id='list'><li>a</li><li style='height: 14px'>b</li><li>c</li></ul>"},
        {"a condition turned off and on",
         "<div><p id='a'>first</p><p id='b'>second</p></div>",
         {"q('#a'):setConditionIf(false)", "q('#b'):mergeStyle({width = '60px'})", "q('#a'):setConditionIf(true)"},
         "<div><p id='a'>first</p><p id='b' style='width: 60px'>second</p></div>"},
        {"margins and text alignment from styles",
         "<div id='box' style='width: 150px'><p id='p'>words</p><p>more</p></div>",
         {"q('#p'):mergeStyle({['margin-top'] = '4px', ['margin-left'] = '3px'})",
          "q('#box'):mergeStyle({['text-align'] = 'center'})"},
         "<div id='box' style='width: 150px; text-align: center'><p id='p' style='margin-top: 4px; margin-left: 3px'>"
         "words</p><p>more</p></div>"},
        {"percent widths follow their container",
         "<div id='box' style='width: 200px'><div style='width: 50%'>half</div><div style='width: "
         "25%'>quarter</div></div>",
         {"q('#box'):mergeStyle({width = '120px'})"},
         "<div id='box' style='width: 120px'><div style='width: 50%'>half</div><div style='width: "
         "25%'>quarter</div></div>"},
        {"a fit-content block measures its new content",
         "<div id='fit' style='width: fit-content'>ab</div>",
         {"q('#fit'):getChildByIndex(1):setText('abcdefgh')"},
         "<div id='fit' style='width: fit-content'>abcdefgh</div>"},
        {"absolute offsets",
         "<div style='position: relative; width: 200px; height: 100px'><div id='abs' style='position: absolute; "
         "left: 10px; width: 50px'>abs</div></div>",
         {"q('#abs'):setLeft(30)", "q('#abs'):setTop(12)", "q('#abs'):mergeStyle({width = '70px'})"},
         "<div style='position: relative; width: 200px; height: 100px'><div id='abs' style='position: absolute; "
         "left: 30px; top: 12px; width: 70px'>abs</div></div>"},
        {"a checked state with its own width",
         "<style>div:checked { width: 70px }</style><div><div id='a'>toggle</div></div>",
         {"q('#a'):setChecked(true)"},
         "<style>#a { width: 70px }</style><div><div id='a'>toggle</div></div>"},
    });
}

// A cell's width depends on the other rows of its table, so a change in one row can move cells in
// rows that were not touched. The rows alter text, cell counts, widths and the table itself, with
// the table alone and inside a parent of fixed height.
TEST_F(X11LayoutDifferential, TablesAnswerAsLoadedInTheirFinalState)
{
    // Some numbers are chosen so that the width does not divide evenly: 100 pixels over three
    // columns leave 1 over, and a cell of 81 in a table of 200 leaves 119 for two others. The
    // changed tree must place such a remainder in the same column as the fresh one. In the row
    // with a group, the table row is destroyed through its own widget instead of the table's
    // remove, with a tbody between it and the table.
    checkAll({
        {"cell content",
         "<table id='t'><tr><td id='c'>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
         {"q('#c'):getChildByIndex(1):setText('a much longer cell')"},
         "<table id='t'><tr><td id='c'>a much longer cell</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"},
        {"a row appended",
         "<div style='height: 80px'><table id='t'><tr><td>a</td><td>b</td></tr></table></div>",
         {"q('#t'):append('<tr><td>e</td><td>ffff</td></tr>')"},
         "<div style='height: 80px'><table id='t'><tr><td>a</td><td>b</td></tr><tr><td>e</td><td>ffff</td></tr>"
         "</table></div>"},
        {"a row removed",
         "<div style='height: 80px'><table id='t'><tr id='gone'><td>a</td><td>b</td></tr><tr><td>c</td>"
         "<td>dddd</td></tr></table></div>",
         {"q('#t'):remove('#gone')"},
         "<div style='height: 80px'><table id='t'><tr><td>c</td><td>dddd</td></tr></table></div>"},
        {"a row removed shrinks the table and its parent",
         "<table id='t'><tr id='gone'><td>a</td><td>b</td></tr><tr><td>c</td><td>dddd</td></tr></table>",
         {"q('#t'):remove('#gone')"},
         "<table id='t'><tr><td>c</td><td>dddd</td></tr></table>"},
        {"a row appended grows the table and its parent",
         "<table id='t'><tr><td>a</td><td>b</td></tr></table>",
         {"q('#t'):append('<tr><td>e</td><td>ffff</td></tr>')"},
         "<table id='t'><tr><td>a</td><td>b</td></tr><tr><td>e</td><td>ffff</td></tr></table>"},
        {"spanning cells given content",
         "<table id='t' style='width: 200px'><tr><td>a</td><td>b</td><td>c</td></tr>"
         "<tr><td id='w' colspan='2'>w</td><td>x</td></tr></table>",
         {"q('#w'):getChildByIndex(1):setText('wide cell text')"},
         "<table id='t' style='width: 200px'><tr><td>a</td><td>b</td><td>c</td></tr>"
         "<tr><td id='w' colspan='2'>wide cell text</td><td>x</td></tr></table>"},
        {"a cell's width",
         "<table id='t' style='width: 200px'><tr><td id='c'>a</td><td>b</td></tr></table>",
         {"q('#c'):mergeStyle({width = '80px'})"},
         "<table id='t' style='width: 200px'><tr><td id='c' style='width: 80px'>a</td><td>b</td></tr></table>"},
        // The column pass splits a table's width by the cell count of its widest row and by the cells'
        // own widths; each change below alters one of those.
        {"a row with another cell count appended",
         "<table id='t' style='width: 200px'><tr><td>a</td><td>b</td></tr></table>",
         {"q('#t'):append('<tr><td>c</td><td>d</td><td>e</td></tr>')"},
         "<table id='t' style='width: 200px'><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td><td>e</td></tr>"
         "</table>"},
        {"the widest row removed",
         "<table id='t' style='width: 200px'><tr id='gone'><td>a</td><td>b</td><td>c</td></tr><tr><td>d</td>"
         "<td>e</td></tr></table>",
         {"q('#t'):remove('#gone')"},
         "<table id='t' style='width: 200px'><tr><td>d</td><td>e</td></tr></table>"},
        {"a row with a wide cell removed from a group",
         "<style>tbody { display: table-row-group }</style><table id='t' style='width: 200px'><tbody>"
         "<tr id='gone'><td style='width: 150px'>a</td><td>b</td></tr><tr><td>d</td><td>e</td></tr></tbody></table>",
         {"q('#gone'):destroy()"},
         "<style>tbody { display: table-row-group }</style><table id='t' style='width: 200px'><tbody>"
         "<tr><td>d</td><td>e</td></tr></tbody></table>"},
        {"the table narrowed",
         "<table id='t' style='width: 240px'><tr><td>a</td><td>b</td></tr></table>",
         {"q('#t'):mergeStyle({width = '160px'})"},
         "<table id='t' style='width: 160px'><tr><td>a</td><td>b</td></tr></table>"},
        {"the table narrowed to an uneven split",
         "<table id='t' style='width: 200px'><tr><td>a</td><td>b</td><td>c</td></tr></table>",
         {"q('#t'):mergeStyle({width = '100px'})"},
         "<table id='t' style='width: 100px'><tr><td>a</td><td>b</td><td>c</td></tr></table>"},
        {"a cell's percent width",
         "<table id='t' style='width: 200px'><tr><td id='c'>a</td><td>b</td><td>c</td></tr></table>",
         {"q('#c'):mergeStyle({width = '25%'})"},
         "<table id='t' style='width: 200px'><tr><td id='c' style='width: 25%'>a</td><td>b</td><td>c</td></tr>"
         "</table>"},
        {"a cell's width beside two others",
         "<table id='t' style='width: 200px'><tr><td id='c'>a</td><td>b</td><td>c</td></tr></table>",
         {"q('#c'):mergeStyle({width = '81px'})"},
         "<table id='t' style='width: 200px'><tr><td id='c' style='width: 81px'>a</td><td>b</td><td>c</td></tr>"
         "</table>"},
        {"a cell's width in the second row",
         "<table id='t' style='width: 200px'><tr><td>a</td><td>b</td></tr><tr><td id='c'>a</td><td>b</td></tr></table>",
         {"q('#c'):mergeStyle({width = '150px'})"},
         "<table id='t' style='width: 200px'><tr><td>a</td><td>b</td></tr><tr><td id='c' style='width: 150px'>a</td>"
         "<td>b</td></tr></table>"},
    });
}

// All rows but their steps start from the same container of 200 by 60 pixels with three items, so
// a failure points to the one flex property that its steps change.
TEST_F(X11LayoutDifferential, FlexAnswersAsLoadedInItsFinalState)
{
    // The widths add up to 30 + 40 + 50 = 120, which leaves 80 of the 200 pixels free for growing,
    // justifying and reordering.
    constexpr const char* Items = "<div id='a' style='width: 30px'>ab</div><div id='b' style='width: 40px'>cd</div>"
                                  "<div id='c' style='width: 50px'>ef</div>";
    const auto page = [](const std::string& style, const std::string& items) {
        // The extra style is put last, and the later of two equal names wins. A row can thus
        // replace the width of 200 pixels by passing its own.
        return fmt::format("<div id='f' style='display: flex; width: 200px; height: 60px; {}'>{}</div>", style, items);
    };
    // These strings must be named variables, or temporaries within the call below, because a Row
    // keeps bare pointers to their characters.
    const std::string initial = page("", Items);
    // The order property moves b in the layout but not in the tree, so the markup still lists a,
    // b, c and the paths stay equal.
    const std::string ordered =
        page("", "<div id='a' style='width: 30px'>ab</div><div id='b' style='width: 40px; order: -1'>"
                 "cd</div><div id='c' style='width: 50px'>ef</div>");
    // The free 80 pixels are shared by a and b in the ratio 1 to 2, while c, without a grow
    // factor, takes no part.
    const std::string grown =
        page("", "<div id='a' style='width: 30px; flex-grow: 1'>ab</div><div id='b' style='width: "
                 "40px; flex-grow: 2'>cd</div><div id='c' style='width: 50px'>ef</div>");
    // With c at 150 the items need 30 + 40 + 150 = 220 pixels, 20 more than there are, so they
    // have to shrink. A factor on b alone would change nothing while the items still fit.
    const std::string narrow = page("", "<div id='a' style='width: 30px'>ab</div><div id='b' style='width: 40px; "
                                        "flex-shrink: 3'>cd</div><div id='c' style='width: 150px'>ef</div>");
    const std::string justified = page("justify-content: space-between", Items);
    // In 90 pixels a and b fit in one line with 70, and c with its 50 goes to the next.
    const std::string wrapped = page("flex-wrap: wrap; width: 90px", Items);
    const std::string column = page("flex-direction: column; align-items: center", Items);
    // The last two rows take the pointer from a temporary string. It lives until the end of this
    // full expression, which includes the whole call; storing the rows in a variable first would
    // leave the pointers dangling.
    checkAll({
        {"order", initial.c_str(), {"q('#b'):mergeStyle({order = '-1'})"}, ordered.c_str()},
        {"grow",
         initial.c_str(),
         {"q('#a'):mergeStyle({['flex-grow'] = '1'})", "q('#b'):mergeStyle({['flex-grow'] = '2'})"},
         grown.c_str()},
        {"shrink",
         initial.c_str(),
         {"q('#b'):mergeStyle({['flex-shrink'] = '3'})", "q('#c'):mergeStyle({width = '150px'})"},
         narrow.c_str()},
        {"justify",
         initial.c_str(),
         {"q('#f'):mergeStyle({['justify-content'] = 'space-between'})"},
         justified.c_str()},
        {"wrap and a narrower container",
         initial.c_str(),
         {"q('#f'):mergeStyle({['flex-wrap'] = 'wrap'})", "q('#f'):mergeStyle({width = '90px'})"},
         wrapped.c_str()},
        {"direction and alignment",
         initial.c_str(),
         {"q('#f'):mergeStyle({['flex-direction'] = 'column'})", "q('#f'):mergeStyle({['align-items'] = 'center'})"},
         column.c_str()},
        {"an item hidden",
         initial.c_str(),
         {"q('#b'):mergeStyle({display = 'none'})"},
         page("", "<div id='a' style='width: 30px'>ab</div><div id='b' style='width: 40px; display: none'>cd</div>"
                  "<div id='c' style='width: 50px'>ef</div>")
             .c_str()},
        {"an item appended",
         initial.c_str(),
         {"q('#f'):append('<div style=\"width: 20px\">gh</div>')"},
         page("", std::string(Items) + "<div style='width: 20px'>gh</div>").c_str()},
    });
}

// Typing inserts at the cursor, which setText leaves at the start; the scroll follows the cursor only
// when a move asks for it, so each sequence ends where the cursor decides the scroll.
TEST_F(X11LayoutDifferential, TextEditsAnswerAsBuiltInTheirFinalState)
{
    // The final texts and cursors follow from the steps. "hello" and 16 more characters end at
    // cursor 21. From "abcdefghijkl" with the cursor at 3, removeCharacter(false) takes the c
    // before it and moves to 2, then del(true) takes the d behind it, which leaves "abefghijkl" at
    // 2. The wrapped text has 23 characters, so cursor 23 is its end. A second argument of true
    // asks for the scroll to follow. The rows on hidden text and on alignment set the same things
    // in another order, which must not matter.
    checkAll({
        {"text typed at the end scrolls",
         "edit('e', 60, 20)",
         {"w('e'):setText('hello')", "w('e'):setCursorPos(5)", "w('e'):appendText(' world, and more')"},
         "edit('e', 60, 20, function(x) x:setText('hello world, and more') x:setCursorPos(21) end)"},
        {"cursor back to the start",
         "edit('e', 60, 20, function(x) x:setText('a long line of text') x:setCursorPos(19, true) end)",
         {"w('e'):setCursorPos(0, true)"},
         "edit('e', 60, 20, function(x) x:setText('a long line of text') end)"},
        {"characters removed",
         "edit('e', 60, 20, function(x) x:setText('abcdefghijkl') end)",
         {"w('e'):setCursorPos(3)", "w('e'):removeCharacter(false)", "w('e'):del(true)"},
         "edit('e', 60, 20, function(x) x:setText('abefghijkl') x:setCursorPos(2) end)"},
        {"the end removed from a scrolled edit until it fits",
         "edit('e', 60, 20, function(x) x:setText('abcdefghijkl') x:setCursorPos(12, true) end)",
         {"for _ = 1, 6 do w('e'):removeCharacter(false) end"},
         "edit('e', 60, 20, function(x) x:setText('abcdef') x:setCursorPos(6, true) end)"},
        {"multiline text wrapped in a resized edit",
         "edit('e', 80, 40, function(x) x:setMultiline(true) x:setTextWrap(true) x:setText('one two three four five') "
         "end)",
         {"w('e'):resize(50, 40)", "w('e'):setCursorPos(23)", "w('e'):appendText(' six')",
          "w('e'):setCursorPos(0, true)"},
         "edit('e', 50, 40, function(x) x:setMultiline(true) x:setTextWrap(true) x:setText('one two three four five "
         "six') "
         "end)"},
        {"hidden text",
         "edit('e', 80, 20, function(x) x:setText('secret') x:setCursorPos(6) end)",
         {"w('e'):setTextHidden(true)", "w('e'):appendText('s')"},
         "edit('e', 80, 20, function(x) x:setTextHidden(true) x:setText('secrets') x:setCursorPos(7) end)"},
        {"alignment and paddings",
         "edit('e', 80, 30, function(x) x:setText('mid') end)",
         {"w('e'):setTextAlign(48)", "w('e'):setPadding(4)"},
         "edit('e', 80, 30, function(x) x:setPadding(4) x:setTextAlign(48) x:setText('mid') end)"},
    });
}

} // namespace
