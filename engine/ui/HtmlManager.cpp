/*
 * Builds widgets from the HTML files of modules and from markup strings, and keeps each loaded
 * document in a table under its id. Both ways in, load and createWidgetFromHTML, end in readNode,
 * which makes the widgets first, then runs the script, applies the style sheets to the document's
 * tree, and last gives each new widget its attributes and its creation event. Script and event
 * hooks may destroy widgets or whole documents midway, so the code holds shared pointers and asks
 * isDestroyed before it goes on with a widget. The id counter and the global sheets are shared by
 * all documents.
 */
#include "engine/ui/HtmlManager.h"

#include "engine/core/Logger.h"
#include "engine/html/CssParser.h"
#include "engine/html/HtmlNode.h"
#include "engine/html/HtmlParser.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/HtmlStyleCascade.h"
#include "engine/ui/UIManager.h"
#include "engine/ui/UIWidget.h"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <optional>
#include <utility>

HtmlManager g_html;

namespace {

// The document id of the last load that found content; ids are never given out twice.
uint32_t ID = 0;
// Applied by readNode in the order they were added, ahead of the document's own sheets. A sheet
// added after a document was loaded reaches it only with a later pass over that document.
std::vector<css::StyleSheet> GLOBAL_STYLES;

// Whether a link's value has a ".." path segment, which would reach outside the module's directory.
bool leavesDirectory(std::string_view href)
{
    // Splits at both kinds of slash and compares whole segments: "a/../b" is caught at its second
    // segment, while "a..b/c" passes because no segment is exactly "..".
    size_t start = 0;
    while (start <= href.size()) {
        size_t end = href.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = href.size();
        if (href.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

void destroyWidgets(const std::vector<UIWidgetPtr>& widgets)
{
    // Destroying one widget may already have destroyed another in the list, so each is asked just
    // before its turn.
    for (const UIWidgetPtr& widget : widgets) {
        if (!widget->isDestroyed())
            widget->destroy();
    }
}

void destroyRadioGroups(HtmlRadioGroups& groups)
{
    for (auto& [name, group] : groups) {
        if (group && !group->isDestroyed())
            group->destroy();
    }
}

// The widget's node takes the inherited styles of the parent's node, as coming from the parent.
void handDownFromParent(HtmlNode& child, const UIWidget& parent)
{
    const HtmlNodePtr parentNode = parent.getHtmlNode();
    if (!parentNode)
        return;
    // The child first gets a copy of the parent's inherited styles, then each of them is also
    // written into its own styles under the same state, replacing a value already there for that
    // property.
    child.inheritedStyles() = std::as_const(*parentNode).inheritedStyles();
    const std::string htmlId = parent.getHtmlId();
    for (const auto& [stateKey, properties] : std::as_const(child).inheritedStyles()) {
        auto& target = child.styles()[stateKey];
        for (const auto& [property, value] : properties)
            target[property] = StyleValue{value, htmlId, false};
    }
}

} // namespace

uint32_t HtmlManager::load(const std::string& moduleName, const std::string& fileName, const UIWidgetPtr& parent)
{
    const std::string path = "/modules/" + moduleName + "/" + fileName;
    HtmlNodePtr root = parseHtml(g_resources.readFileContents(path));
    // An empty document returns before an id is taken. As ids start at 1, a result of 0 means that
    // nothing was loaded.
    if (root->children.empty())
        return 0;
    const UIWidgetPtr target = parent ? parent : g_ui.getRootWidget();

    const uint32_t id = ++ID;
    auto record = std::make_shared<DataRoot>();
    record->root = std::move(root);
    record->moduleName = moduleName;
    // The record is in the table before the pass runs, so hooks called during the pass can already
    // look the document up by its id.
    m_documents[id] = record;
    try {
        readNode(*record, target, moduleName, id);
    } catch (const std::exception&) {
        // The pass destroyed its widgets; the record and its groups go too, the id stays used.
        destroyRadioGroups(record->radioGroups);
        // A hook may have removed the document already, so the entry is erased only if it is still
        // this record.
        if (const auto it = m_documents.find(id); it != m_documents.end() && it->second == record)
            m_documents.erase(it);
        throw;
    }
    if (target && target->getHtmlNode())
        target->refreshHtml(true);
    return id;
}

UIWidgetPtr HtmlManager::createWidgetFromHTML(const std::string& html, const UIWidgetPtr& parent, uint32_t id)
{
    const auto it = m_documents.find(id);
    if (it == m_documents.end())
        return nullptr;
    if (!parent || !parent->getHtmlNode()) {
        g_logger.warning(std::string(NoHtmlParent));
        return nullptr;
    }

    // isspace is defined only for values of an unsigned char and EOF, hence the casts for bytes
    // above 127.
    std::string_view text = html;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    std::string markup(text);
    // readNode makes widgets only from the children of a top-level html element, so "<b>x</b>" is
    // wrapped to "<html><b>x</b></html>". The test is case-sensitive.
    if (!(markup.size() > 5 && markup.starts_with("<html>")))
        markup = "<html>" + markup + "</html>";

    // The copy keeps the record's tree alive, also when a hook of the pass destroys the document.
    DataRoot copy = *it->second;
    // Set on the copy alone, the fragment switches this one pass to fragment mode and leaves the
    // stored record as it was.
    copy.fragment = parseHtml(markup);
    return readNode(copy, parent, copy.moduleName, id);
}

void HtmlManager::destroy(uint32_t id)
{
    const auto it = m_documents.find(id);
    if (it == m_documents.end())
        return;
    // The record lives until its widgets are gone, whatever their hooks do to the table.
    const DataRootPtr record = it->second;
    // With the entry gone first, a hook that destroys the same id again finds nothing and returns.
    m_documents.erase(it);
    // The widgets of the html element's direct children are gathered before the first is
    // destroyed, so the walk does not depend on a tree that hooks may change.
    std::vector<UIWidgetPtr> widgets;
    if (const HtmlNodePtr html = record->root->querySelector("html")) {
        for (const HtmlNodePtr& child : html->children) {
            if (child->widget)
                widgets.push_back(child->widget);
        }
    }
    destroyWidgets(widgets);
    destroyRadioGroups(record->radioGroups);
}

// The pointer is borrowed from the table: do not keep it past a call that may destroy the
// document. An unknown id gives null.
const DataRoot* HtmlManager::getRoot(uint32_t id) const
{
    const auto it = m_documents.find(id);
    return it == m_documents.end() ? nullptr : it->second.get();
}

UIWidgetPtr HtmlManager::getRootWidget(uint32_t id) const
{
    const auto it = m_documents.find(id);
    if (it == m_documents.end())
        return nullptr;
    // Null comes back for an unknown id, when nothing matches, and when the matched node has no
    // widget.
    const HtmlNodePtr node = it->second->root->querySelector("html > :first");
    return node ? node->widget : nullptr;
}

void HtmlManager::addGlobalStyle(const std::string& path)
{
    GLOBAL_STYLES.push_back(css::parse(g_resources.readFileContents(path)));
}

UIWidgetPtr HtmlManager::readNode(DataRoot& record, const UIWidgetPtr& parent, const std::string& moduleName,
                                  uint32_t id)
{
    const bool fragmentMode = record.fragment != nullptr;
    // Both trees stay alive for the whole pass, whatever its hooks destroy.
    const HtmlNodePtr root = record.root;
    // The nodes to turn into widgets come from the fragment if there is one, but the style sheets
    // below always run over the document's root.
    const HtmlNodePtr scanned = fragmentMode ? record.fragment : record.root;
    if (scanned->children.empty())
        return nullptr;
    const int32_t insertPosition = parent ? parent->getHtmlInsertPosition() : -1;
    const HtmlNodePtr parentNode = parent ? parent->getHtmlNode() : nullptr;

    std::vector<UIWidgetPtr> widgets;
    UIWidgetPtr lastWidget;
    std::string scriptText;
    std::string scriptMarkup;
    // A copy, as is the list of children further down, so that changes to the tree during the pass
    // cannot upset the loops.
    const std::vector<HtmlNodePtr> topLevel = scanned->children;
    try {
        for (const HtmlNodePtr& node : topLevel) {
            if (node->type != HtmlNode::Type::Element)
                continue;
            if (node->tag == "style") {
                // Sheets are only collected here and applied once the widgets exist, so a style
                // element counts even when it follows the html element.
                record.styleSheets.push_back(css::parse(node->textContent()));
            } else if (node->tag == "link") {
                if (!node->hasAttr("href"))
                    continue;
                const std::string& href = node->getAttr("href");
                if (leavesDirectory(href)) {
                    g_logger.warning(fmt::format(fmt::runtime(LinkOutsideModule), moduleName, href));
                    continue;
                }
                record.styleSheets.push_back(
                    css::parse(g_resources.readFileContents("/modules/" + moduleName + "/" + href)));
            } else if (node->tag == "script") {
                // A later script element replaces an earlier one; only the last is run.
                scriptText = node->text;
                scriptMarkup = node->toString(true);
            } else if (node->tag == "html") {
                const std::vector<HtmlNodePtr> children = node->children;
                for (const HtmlNodePtr& child : children) {
                    if (fragmentMode && parent)
                        handDownFromParent(*child, *parent);
                    lastWidget = createWidgetFromNode(child, parent, id, moduleName, widgets);
                }
            }
        }
    } catch (const std::exception&) {
        // A failure while widgets are being made takes back those made so far before the caller
        // sees the exception.
        destroyWidgets(widgets);
        throw;
    }
    if (!lastWidget)
        return nullptr;

    if (!scriptText.empty())
        lastWidget->callLuaField("__scriptHtml", moduleName, scriptText, scriptMarkup);

    if (fragmentMode && parentNode && !lastWidget->isDestroyed()) {
        if (const HtmlNodePtr lastNode = lastWidget->getHtmlNode()) {
            // Insert positions count from 1: position 1 gives index 0, position 5 among two
            // children is cut to 2, the end, and 0 or -1 appends.
            const size_t count = parentNode->children.size();
            const size_t index =
                insertPosition >= 1 ? std::min(static_cast<size_t>(insertPosition - 1), count) : count;
            parentNode->attachChild(lastNode, index);
            // Made before its node joined the document, the widget found no entry for its "id"
            // attribute; now the document maps the id to its node, as it does for a loaded element.
            lastWidget->ensureUniqueId();
        }
    }

    // The sheets are matched against the tree under the root, so a fragment's node has to be
    // attached above before they can reach it.
    for (const css::StyleSheet& sheet : GLOBAL_STYLES)
        applyStyleSheet(root.get(), sheet);
    for (const css::StyleSheet& sheet : record.styleSheets)
        applyStyleSheet(root.get(), sheet);

    for (const UIWidgetPtr& widget : widgets) {
        if (widget->isDestroyed())
            continue;
        const HtmlNodePtr node = widget->getHtmlNode();
        if (!node)
            continue;
        // Runs after the sheets, so that the styles they gave the node are in place. It may
        // destroy the widget, hence the second test below.
        applyAttributesAndStyles(widget.get(), node.get(), record.radioGroups, moduleName);
        if (widget->isDestroyed())
            continue;
        widget->scheduleHtmlTask(PropHtmlSizeTask);
        widget->scheduleHtmlTask(PropHtmlPlacementTask);
        // The event gets its own copy of the attributes, sorted by name.
        std::map<std::string, std::string> attributes;
        for (const auto& [name, value] : node->attributes)
            attributes[name] = value;
        widget->callLuaField("onCreateByHTML", node->tag, attributes, moduleName, node->toString(true));
    }

    if (fragmentMode && !lastWidget->isDestroyed())
        lastWidget->refreshHtml(insertPosition >= 0);
    return lastWidget;
}

void HtmlManager::terminate()
{
    // Lets go of the records without calling destroy on their widgets; the id counter and the
    // global sheets stay.
    m_documents.clear();
}
