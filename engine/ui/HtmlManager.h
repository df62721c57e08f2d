#pragma once

#include "engine/html/StyleSheet.h"
#include "engine/html/declarations.h"
#include "engine/ui/HtmlWidgetBuilder.h"
#include "engine/ui/declarations.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The record of one loaded HTML document: its parsed tree, the module it belongs to, the style
// sheets its style and link elements gave and its radio groups. `fragment` is set only in the
// working copy of a fragment pass.
struct DataRoot
{
    HtmlNodePtr root;
    HtmlNodePtr fragment;
    std::string moduleName;
    std::vector<css::StyleSheet> styleSheets;
    HtmlRadioGroups radioGroups;
};
using DataRootPtr = std::shared_ptr<DataRoot>;

// The loaded HTML documents of the modules, by document id, and the global style sheets every
// document pass applies first. A pass turns a document (or a fragment of one) into widgets and
// raises the script hooks through which a module binds itself to them. Script thread only; passes
// nest through those hooks, so each keeps its record alive by shared ownership.
class HtmlManager
{
public:
    // Loads "/modules/<module>/<file>" under `parent` (the UI root widget when null); the new
    // document id, or 0 when the file has no content.
    uint32_t load(const std::string& moduleName, const std::string& fileName, const UIWidgetPtr& parent);
    // Builds the widgets of a fragment under `parent`, a widget of document `id`: the widget of its
    // last top-level element, or null.
    UIWidgetPtr createWidgetFromHTML(const std::string& html, const UIWidgetPtr& parent, uint32_t id);
    // Destroys the document's widgets and radio groups and forgets it; an unknown id does nothing.
    void destroy(uint32_t id);
    // The document's record, not owned by the caller, or null for an unknown id.
    const DataRoot* getRoot(uint32_t id) const;
    // The widget of the first element child of the document's html element, or null.
    UIWidgetPtr getRootWidget(uint32_t id) const;
    // Reads and parses the CSS file at the path and applies it to every later pass.
    void addGlobalStyle(const std::string& path);
    // The document pass shared by load and createWidgetFromHTML.
    UIWidgetPtr readNode(DataRoot& record, const UIWidgetPtr& parent, const std::string& moduleName, uint32_t id);
    // Forgets every document without destroying a widget (application shut-down).
    void terminate();

    size_t documentCount() const { return m_documents.size(); }

    // A link element whose "href" would leave the module's directory.
    static constexpr std::string_view LinkOutsideModule = "[{}] style sheet link '{}' skipped: it leaves the module's directory";
    static constexpr std::string_view NoHtmlParent = "HTML fragment skipped: the parent widget has no HTML node";

private:
    // Tests stand parsed trees in as loaded documents.
    friend struct HtmlManagerTestPeer;
    std::unordered_map<uint32_t, DataRootPtr> m_documents;
};

extern HtmlManager g_html;
