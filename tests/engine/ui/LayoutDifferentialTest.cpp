#include "engine/html/HtmlNode.h"
#include "engine/ui/HtmlManager.h"
#include "engine/ui/UITextEdit.h"
#include "tests/engine/ui/TextEditFixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One change sequence: the tree as it starts, the script steps that change it (each followed by a
// dispatcher poll, as a user's changes arrive), and the same tree written down in its final state.
// HTML rows load their markup as the body of a page element into the host (the global `doc` is the
// page, `q(selector)` finds below it); script rows build with Lua under the global `host`.
struct Row
{
    const char* name;
    const char* initial;
    std::vector<const char*> steps;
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
        write("html.qmui", "UIHTML < UIWidget\n");
        ASSERT_TRUE(g_ui.importStyle("html.qmui"));
        g_ui.getRootWidget()->setRect({0, 0, 400, 400});
        run(R"(
            function q(selector) return doc:querySelector(selector) end
        )");
        g_dispatcher.poll();
    }

    void TearDown() override
    {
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

    static bool isHtml(const char* source) { return std::string_view(source).starts_with("<"); }

    // A fresh host under the root, the tree built into it from markup or a script.
    UIWidgetPtr build(const char* source)
    {
        UIWidgetPtr host = g_ui.createWidget("UIWidget", g_ui.getRootWidget());
        host->setId("host");
        host->setRect({10, 10, 300, 300});
        g_lua.pushObject(host);
        g_lua.setGlobal("host");
        if (isHtml(source)) {
            const std::string file = fmt::format("doc{}.html", m_documents.size());
            write("modules/testmod/" + file, fmt::format("<html><div id='page'>{}</div></html>", source));
            const uint32_t id = g_html.load("testmod", file, host);
            m_documents.push_back(id);
            g_lua.pushObject(g_html.getRootWidget(id));
            g_lua.setGlobal("doc");
        } else {
            run(source);
        }
        settle();
        return host;
    }

    static std::string name(const UIWidgetPtr& widget, int index)
    {
        if (const HtmlNodePtr node = widget->getHtmlNode())
            return fmt::format("{}:{}", index, node->type == HtmlNode::Type::Text ? "#text" : node->tag);
        return fmt::format("{}:{}", index, widget->getId());
    }

    static std::string rect(const Rect& r)
    {
        return fmt::format("{},{} {}x{}", r.left(), r.top(), r.width(), r.height());
    }

    // What a text edit shows beside its rectangle: every glyph, the sizes, the scroll, the cursor and
    // the characters under a grid of points.
    static void describeEdit(UITextEdit& edit, const std::string& path,
                             std::vector<std::pair<std::string, std::string>>& out)
    {
        std::string glyphs;
        for (const UITextEdit::GlyphRect& glyph : edit.getGlyphRects())
            glyphs += rect(glyph.dest) + ";";
        out.emplace_back(path + " glyphs", glyphs);
        out.emplace_back(path + " sizes",
                         fmt::format("virtual {}x{} total {}x{} area {}", edit.getTextVirtualSize().width(),
                                     edit.getTextVirtualSize().height(), edit.getTextTotalSize().width(),
                                     edit.getTextTotalSize().height(), rect(edit.getDrawArea())));
        out.emplace_back(path + " scroll",
                         fmt::format("{},{}", edit.getTextVirtualOffset().x, edit.getTextVirtualOffset().y));
        out.emplace_back(path + " cursor", fmt::format("{} text '{}'", edit.getCursorPos(), edit.getDisplayedText()));
        std::string hits;
        const Rect& area = edit.getRect();
        for (int y = area.top(); y <= area.bottom(); y += 5)
            for (int x = area.left(); x <= area.right(); x += 7)
                hits += std::to_string(edit.getTextPos({x, y})) + ",";
        out.emplace_back(path + " hits", hits);
    }

    static void describe(const UIWidgetPtr& widget, const std::string& path,
                         std::vector<std::pair<std::string, std::string>>& out)
    {
        out.emplace_back(path, widget->isVisible() ? rect(widget->getRect()) : "hidden " + rect(widget->getRect()));
        if (widget->isTextEdit())
            describeEdit(static_cast<UITextEdit&>(*widget), path, out);
        int index = 0;
        for (const UIWidgetPtr& child : widget->getChildren())
            describe(child, path + "/" + name(child, index++), out);
    }

    static std::vector<std::pair<std::string, std::string>> snapshot(const UIWidgetPtr& host)
    {
        std::vector<std::pair<std::string, std::string>> out;
        describe(host, "host", out);
        return out;
    }

    void check(const Row& row)
    {
        SCOPED_TRACE(row.name);
        const UIWidgetPtr stepped = build(row.initial);
        for (const char* step : row.steps) {
            run(step);
            settle();
        }
        const auto changed = snapshot(stepped);
        stepped->destroy();
        settle();

        const UIWidgetPtr fresh = build(row.final);
        const auto built = snapshot(fresh);
        fresh->destroy();
        settle();

        const size_t count = std::max(changed.size(), built.size());
        for (size_t k = 0; k < count; ++k) {
            const auto missing = std::pair<std::string, std::string>{"(none)", ""};
            const auto& a = k < changed.size() ? changed[k] : missing;
            const auto& b = k < built.size() ? built[k] : missing;
            if (a == b)
                continue;
            ADD_FAILURE() << row.name << ": " << a.first << " is " << a.second << " after the changes, " << b.first
                          << " is " << b.second << " when built so";
            // Once the trees differ in shape every later line would differ too.
            if (a.first != b.first)
                break;
        }
    }

    void checkAll(const std::vector<Row>& rows)
    {
        for (const Row& row : rows)
            check(row);
    }

    std::vector<uint32_t> m_documents;
};

TEST_F(X11LayoutDifferential, HtmlTextFollowsItsElementsWidth)
{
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
         "<div id='f' style='display: flex; width: 100px'><div style='width: 40px'>ab</div>"
         "<div style='width: 40px'>cd</div><div style='width: 40px'>ef</div></div>",
         {"q('#f'):mergeStyle({['flex-wrap'] = 'wrap'})"},
         "<div id='f' style='display: flex; width: 100px; flex-wrap: wrap'><div style='width: 40px'>ab</div>"
         "<div style='width: 40px'>cd</div><div style='width: 40px'>ef</div></div>"},
        {"flex wrap toggled off",
         "<div id='f' style='display: flex; width: 100px; flex-wrap: wrap'><div style='width: 40px'>ab</div>"
         "<div style='width: 40px'>cd</div><div style='width: 40px'>ef</div></div>",
         {"q('#f'):mergeStyle({['flex-wrap'] = 'nowrap'})"},
         "<div id='f' style='display: flex; width: 100px'><div style='width: 40px'>ab</div>"
         "<div style='width: 40px'>cd</div><div style='width: 40px'>ef</div></div>"},
    });
}

} // namespace
