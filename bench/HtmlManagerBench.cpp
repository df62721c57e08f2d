#include "engine/ui/HtmlManager.h"

#include "bench/HtmlBenchSupport.h"
#include "engine/core/EventDispatcher.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"
#include "engine/ui/UiLuaBindings.h"
#include "tests/support/TempDir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <physfs.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

constexpr int Sections = 50;
constexpr int ChildrenPerSection = 9;
constexpr int Rules = 200;

// The colour and left margin of rule `index`, which the class "c<index>" selects.
int ruleRed(int index) { return index * 37 % 256; }
int ruleMargin(int index) { return index % 7; }

// A module-sized document: a page div holding 50 sections of a div with 9 spans (500 elements),
// each section element with one of 200 class rules in the document's own sheet.
std::string generatedDocument()
{
    std::string html = "<html><style>\n";
    for (int rule = 0; rule < Rules; ++rule)
        html += fmt::format(".c{} {{ color: #{:02x}8040; margin-left: {}px; }}\n", rule, ruleRed(rule), ruleMargin(rule));
    html += "</style>\n<div id=\"page\">\n";
    int element = 0;
    for (int section = 0; section < Sections; ++section) {
        html += fmt::format("<div id=\"s{}\" class=\"c{}\">", section, element++ % Rules);
        for (int child = 0; child < ChildrenPerSection; ++child)
            html += fmt::format("<span class=\"c{}\"></span>", element++ % Rules);
        html += "</div>\n";
    }
    return html + "</div></html>\n";
}

// The same tree as a UI file: the page widget, then the sections and their children, each with the
// colour and margin its rule gives.
std::string generatedUiFile()
{
    std::string ui = "UIWidget\n  id: page\n";
    const auto widget = [&](const std::string& indent, int element) {
        const int rule = element % Rules;
        ui += fmt::format("{}UIWidget\n{}  color: #{:02x}8040\n{}  margin-left: {}\n", indent, indent, ruleRed(rule),
                          indent, ruleMargin(rule));
    };
    int element = 0;
    for (int section = 0; section < Sections; ++section) {
        widget("  ", element++);
        for (int child = 0; child < ChildrenPerSection; ++child)
            widget("    ", element++);
    }
    return ui;
}

// A temporary resource root holding the module and the UI file, a script state with "g_ui" and
// "g_html", and the UI manager.
class HtmlManagerSession
{
public:
    HtmlManagerSession()
    {
        m_dir.write("modules/benchmod/page.html", generatedDocument());
        m_dir.write("ui/page.qmui", generatedUiFile());
        m_dir.write("ui/html.qmui", "UIHTML < UIWidget\n");
        // What an earlier benchmark of the run started is kept, and left running at the end.
        m_ownsFiles = !PHYSFS_isInit();
        if (m_ownsFiles)
            PHYSFS_init(nullptr);
        g_resources.addSearchPath(m_dir.path().string() + "/", false);
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
        m_ownsScripts = !g_lua.hasState();
        if (m_ownsScripts)
            g_lua.init();
        uibindings::registerUIManager();
        uibindings::registerWidgetClasses();
        uibindings::registerHtmlManager();
        g_ui.init();
        g_ui.getRootWidget()->setRect({0, 0, 1024, 768});
        ok = g_ui.importStyle("/ui/html.qmui");
    }
    ~HtmlManagerSession()
    {
        g_html.terminate();
        g_ui.terminate();
        g_dispatcher.poll();
        if (m_ownsScripts)
            g_lua.closeState();
        g_resources.removeSearchPath(m_dir.path().string() + "/");
        if (m_ownsFiles)
            PHYSFS_deinit();
    }
    HtmlManagerSession(const HtmlManagerSession&) = delete;
    HtmlManagerSession& operator=(const HtmlManagerSession&) = delete;

    bool ok = false;

private:
    testing_support::TempDir m_dir;
    bool m_ownsFiles = false;
    bool m_ownsScripts = false;
};

// One load of the document through g_html and one of the UI file through g_ui per iteration, each
// with the events it queued; the fastest run of each side is kept, and the ratio is the document's
// time over that of the UI file that gives the same widgets.
void BM_HtmlManagerLoad500ElementsBesideUiFile(benchmark::State& state)
{
    HtmlManagerSession session;
    if (!session.ok) {
        state.SkipWithError("the widget styles did not load");
        return;
    }
    const UIWidgetPtr& root = g_ui.getRootWidget();
    double document = 1e9;
    double uiFile = 1e9;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const uint32_t id = g_html.load("benchmod", "page.html", root);
        g_dispatcher.poll();
        document = std::min(document, htmlbench::secondsSince(start));
        state.PauseTiming();
        if (id == 0 || root->getChildCount() != 1 || root->getFirstChild()->getChildCount() != Sections) {
            state.SkipWithError("the document did not make its page widget");
            break;
        }
        g_html.destroy(id);
        g_dispatcher.poll();
        state.ResumeTiming();

        start = std::chrono::steady_clock::now();
        const UIWidgetPtr widget = g_ui.loadUI("/ui/page", root);
        g_dispatcher.poll();
        uiFile = std::min(uiFile, htmlbench::secondsSince(start));
        state.PauseTiming();
        if (!widget || widget->getChildCount() != Sections) {
            state.SkipWithError("the UI file made no widgets");
            break;
        }
        widget->destroy();
        g_dispatcher.poll();
        state.ResumeTiming();
    }
    state.counters["html_ms"] = document * 1e3;
    state.counters["ui_file_ms"] = uiFile * 1e3;
    state.counters["ratio"] = document / uiFile;
}
BENCHMARK(BM_HtmlManagerLoad500ElementsBesideUiFile)->Unit(benchmark::kMillisecond);

} // namespace
