#include "engine/ui/UIWidget.h"

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/resources/QMMLException.h"
#include "engine/resources/QMMLNode.h"
#include "engine/resources/QMMLNodeLuaValues.h"
#include "engine/resources/ResourceManager.h"
#include "engine/script/LuaEvents.h"
#include "engine/script/LuaException.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/StyleTranslate.h"
#include "engine/ui/UIStyleKeyTable.h"
#include "engine/ui/UIManager.h"

#include <fmt/core.h>

namespace {

// Clears a flag of the widget when the scope ends, however it ends.
class PropScope
{
public:
    PropScope(UIWidget& widget, FlagProp prop) : m_widget(widget), m_prop(prop) { m_widget.setProp(m_prop, true); }
    ~PropScope() { m_widget.setProp(m_prop, false); }
    PropScope(const PropScope&) = delete;
    PropScope& operator=(const PropScope&) = delete;

private:
    UIWidget& m_widget;
    FlagProp m_prop;
};

// Whether every condition of a state block's tag (the text after "$") holds for the states.
bool stateConditionsHold(std::string_view conditions, uint32_t states)
{
    while (!conditions.empty()) {
        const size_t blank = conditions.find(' ');
        std::string_view word = conditions.substr(0, blank);
        conditions.remove_prefix(blank == std::string_view::npos ? conditions.size() : blank + 1);
        if (word.empty())
            continue;
        const bool negated = word.starts_with('!');
        if (negated)
            word.remove_prefix(1);
        const auto bit = static_cast<uint32_t>(Fw::translateState(word));
        const bool set = bit != 0 && (states & bit) != 0;
        if (negated == set)
            return false;
    }
    return true;
}

// The widget whose deferred style update runs on this thread, if any.
thread_local const UIWidget* t_deferredRestyle = nullptr;

} // namespace

bool UIWidget::isDownloadedStyleNode(const QMMLNodePtr& node)
{
    const std::string source = node->source();
    const std::string_view prefix = ResourceManager::downloadsDirectory;
    return source.starts_with(prefix) && source.size() > prefix.size() && source[prefix.size()] == '/';
}

bool UIWidget::refuseDownloadedScript(const QMMLNodePtr& node)
{
    if (!isDownloadedStyleNode(node))
        return false;
    const QMMLException refused(node, fmt::format(fmt::runtime(DownloadedScriptKey), node->tag()));
    g_logger.traceError(fmt::format(fmt::runtime(StyleApplyFailed), m_id, refused.what()));
    return true;
}

void UIWidget::updateStyle()
{
    if (isDestroyed())
        return;

    // A restyle asked for while a style applies (a key or a handler changed a state) is folded into
    // one update at the end of the poll; restyling at once from inside the application would let a
    // style whose blocks switch states back and forth recurse without end.
    if (hasProp(PropStyleApplying)) {
        if (!hasProp(PropStyleUpdatePending)) {
            setProp(PropStyleUpdatePending, true);
            auto update = [self = selfPointer()] {
                self->setProp(PropStyleUpdatePending, false);
                const UIWidget* const outer = t_deferredRestyle;
                t_deferredRestyle = self.get();
                self->updateStyle();
                t_deferredRestyle = outer;
            };
            // Asked again by its own deferred update, the restyle waits for the next poll, so that
            // such a style changes once per poll instead of keeping the poll from ending.
            if (t_deferredRestyle == this)
                g_dispatcher.addEvent(std::move(update));
            else
                g_dispatcher.deferEvent(std::move(update));
        }
        return;
    }

    if (!m_style)
        return;

    // After a state style that set nothing, a state with no block holding for it builds an empty
    // state style as well: nothing goes back and nothing applies. Focus and index changes restyle
    // every new widget several times, nearly always without a block that holds.
    if (!(m_stateStyle && m_stateStyle->hasChildren())) {
        bool blockHolds = false;
        forEachStyleChild(*m_style, [&](const QMMLNodePtr& node) {
            const std::string& tag = node->tag();
            blockHolds = blockHolds ||
                         (tag.starts_with('$') && stateConditionsHold(std::string_view(tag).substr(1), m_states));
        });
        if (!blockHolds)
            return;
    }

    const QMMLNodePtr newStateStyle = QMMLNode::create();

    // Keys the previous state style set go back to the base style's value, where it has one.
    if (m_stateStyle) {
        forEachStyleChild(*m_stateStyle, [&](const QMMLNodePtr& node) {
            if (const QMMLNodePtr base = m_style->get(node->tag()))
                newStateStyle->addChild(base->clone());
        });
    }

    forEachStyleChild(*m_style, [&](const QMMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag.starts_with('$') && stateConditionsHold(std::string_view(tag).substr(1), m_states))
            newStateStyle->merge(node);
    });

    applyStyle(newStateStyle);
    m_stateStyle = newStateStyle;
}

void UIWidget::applyStyle(const QMMLNodePtr& styleNode)
{
    if (isDestroyed() || !styleNode || !styleNode->hasChildren())
        return;

    const PropScope applying(*this, PropStyleApplying);
    try {
        evaluateExpressionKeys(styleNode);
        onStyleApply(styleNode->tag(), styleNode);
        callLuaField("onStyleApply", styleNode->tag(), styleNode);

        if (hasProp(PropFirstOnStyle) && isFocusable() && isExplicitlyVisible() && isExplicitlyEnabled()) {
            if (const UIWidgetPtr parent = getParent()) {
                const Fw::AutoFocusPolicy policy = parent->getAutoFocusPolicy();
                if (policy == Fw::AutoFocusPolicy::Last ||
                    (policy == Fw::AutoFocusPolicy::First && !parent->getFocusedChild()))
                    focus();
            }
        }
        setProp(PropFirstOnStyle, false);
    } catch (const stdext::exception& e) {
        // An expression key fails before the node's "id" key is read: the id the style gives the
        // widget names it all the same.
        const QMMLNodePtr idNode = styleNode->get("id");
        const std::string id = idNode ? idNode->value<std::string>() : m_id;
        g_logger.traceError(fmt::format(fmt::runtime(StyleApplyFailed), id, e.what()));
    }
}

void UIWidget::evaluateExpressionKeys(const QMMLNodePtr& styleNode)
{
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        if (!node->tag().starts_with('!') || refuseDownloadedScript(node))
            return;
        const std::string tag = node->tag();
        // Evaluated under the script's own protection: a failure is reported once, by the
        // application's error line, instead of also by the protected call.
        g_lua.loadBuffer(fmt::format("__styleKeyDone, __styleKeyValue = pcall(function() return tostring({}) end)",
                                     node->rawValue()),
                         fmt::format("@{}: [{}]", node->source(), tag));
        g_lua.safeCall(0, 0);
        g_lua.getGlobal("__styleKeyDone");
        const bool done = g_lua.popBoolean();
        g_lua.getGlobal("__styleKeyValue");
        std::string value = g_lua.popString();
        for (const char* name : {"__styleKeyDone", "__styleKeyValue"}) {
            g_lua.pushNil();
            g_lua.setGlobal(name);
        }
        if (!done)
            throw LuaException(value, 0);
        node->setValue(value);
        node->setTag(std::string_view(tag).substr(1));
    });
}

void UIWidget::onStyleApply(std::string_view, const QMMLNodePtr& styleNode)
{
    if (isDestroyed())
        return;

    if (const QMMLNodePtr id = styleNode->get("id"))
        setId(id->value<std::string>());

    parseBaseStyle(styleNode);
    parseImageStyle(styleNode);
    parseTextStyle(styleNode);
    parseCustomStyle(styleNode);
    repaint();
}

void UIWidget::setStyle(const std::string& styleName)
{
    const QMMLNodePtr registered = g_ui.getStyle(styleName);
    if (!registered) {
        g_logger.traceError(fmt::format(fmt::runtime(StyleNotDefined), styleName));
        return;
    }
    const QMMLNodePtr style = registered->clone();
    applyStyle(style);
    m_style = style;
    updateStyle();
}

void UIWidget::setStyleFromNode(const QMMLNodePtr& styleNode)
{
    applyStyle(styleNode);
    m_style = styleNode;
    updateStyle();
}

void UIWidget::mergeStyle(const QMMLNodePtr& styleNode)
{
    if (!styleNode)
        return;
    applyStyle(styleNode);
    if (!m_style)
        m_style = QMMLNode::create();
    const std::string tag = m_style->tag();
    const std::string source = m_style->source();
    m_style->merge(styleNode);
    m_style->setTag(tag);
    m_style->setSource(source);
    updateStyle();
}

std::string UIWidget::getStyleName() const
{
    return m_style ? m_style->tag() : std::string();
}
