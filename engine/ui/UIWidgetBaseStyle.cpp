/*
 * Applies style nodes to a widget by looking up each child's tag in a table of handlers and
 * calling the one that is found. parseBaseStyle walks the node twice, first for Lua handlers and
 * fields, then for ordinary and anchor keys, while parseTextStyle walks it separately with its own
 * table. The tables are built on first use and shared between widgets, so a handler holds no state
 * and receives the widget as an argument. Keys take effect in node order, and a handler's return
 * value tells the base walk whether to go on. Malformed values throw QMMLException in several
 * places, which leaves the keys already applied in force.
 */
#include "engine/ui/UIWidget.h"

#include "engine/core/Cast.h"
#include "engine/core/Color.h"
#include "engine/core/StringUtils.h"
#include "engine/resources/QMMLException.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/FlexParsers.h"
#include "engine/ui/StyleTranslate.h"
#include "engine/ui/UIStyleKeyTable.h"
#include "engine/ui/UILayout.h"
#include "engine/ui/UILayoutFactory.h"

#include <fmt/core.h>

#include <string>
#include <vector>

namespace {

// The chunk name of a script key: where it was written and its tag.
std::string scriptKeyChunkName(const QMMLNodePtr& node)
{
    // Lua treats a chunk name that starts with '@' as a file name and shows the rest as it is in
    // error messages. A source of "a.ui" with the tag "@onClick" gives "@a.ui: [@onClick]", so a
    // failing script points back to its style key.
    return fmt::format("@{}: [{}]", node->source(), node->tag());
}

// A whole number as style values write it: "10px" reads as 10, a text without digits as 0.
int number(const QMMLNodePtr& node)
{
    // Starts from the raw text, because the keys that use this accept a unit after the digits. The
    // result is a plain int and the unit is lost, so "10px" and "10" can't be told apart
    // afterwards.
    return static_cast<int>(stdext::to_number(node->rawValue()));
}

// Draw orders are bytes whose low eight bits count; anything above the last list becomes it.
uint8_t drawOrder(const QMMLNodePtr& node)
{
    // The cast wraps and does not clamp: 260 arrives at the setter as 4, and -1 as 255.
    return static_cast<uint8_t>(node->value<int>());
}

} // namespace

// The ordinary keys of the second pass, one group per function. Another group (the CSS layout
// keys) joins by adding its own add...StyleKeys(keys) call here, defined in its own source file.
const UIStyleKeyTable& UIWidget::baseStyleKeys()
{
    // A function-local static is initialised once, on the first call, even if several threads
    // arrive together. The lambda fills a local table and returns it, so no caller sees it half
    // built and it stays const from then on.
    static const UIStyleKeyTable table = [] {
        UIStyleKeyTable keys;
        addGeometryStyleKeys(keys);
        addAppearanceStyleKeys(keys);
        addBoxStyleKeys(keys);
        addCssLayoutStyleKeys(keys);
        return keys;
    }();
    return table;
}

// Scripts are set in a walk of their own, so the handlers and fields of this node are in place
// before any setter of the second walk runs, wherever they stand in the node. Merging the two
// loops would make the result depend on the order in which the keys were written.
void UIWidget::parseBaseStyle(const QMMLNodePtr& styleNode)
{
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag.starts_with('@')) {
            // Handlers are taken only while the first-style flag is set, so applying a style again
            // later does not replace a handler that was assigned in the meantime. Fields marked
            // with '&' have no such condition and are evaluated on each call.
            if (hasProp(PropFirstOnStyle))
                setScriptHandler(node);
        } else if (tag.starts_with('&')) {
            setScriptField(node);
        }
    });

    const UIStyleKeyTable& keys = baseStyleKeys();
    // The callback can't stop forEachStyleChild, so this flag makes the remaining calls return at
    // once. On an HTML widget with the keys x, size and color, x is applied, size returns false,
    // and neither size nor color has an effect.
    bool reading = true;
    forEachStyleChild(*styleNode, [&](const QMMLNodePtr& node) {
        if (!reading)
            return;
        const std::string& tag = node->tag();
        // The table is asked first and the anchor prefix is tried only for tags it does not hold.
        // A tag that matches neither is skipped without an error, which lets one node also carry
        // keys meant for other parsers, such as those of parseTextStyle.
        if (const UIStyleKeyTable::Handler handler = keys.find(tag))
            reading = handler(*this, node);
        else if (tag.starts_with(AnchorKeyPrefix))
            parseAnchorKey(node);
    });
}

// Turns the text of an '@' key into a Lua function and stores it as a field of the widget. Every
// path that gets past the refusal check leaves exactly one value on the Lua stack for luaSetField,
// either nil or the function; a new branch must do the same or the stack goes out of balance.
void UIWidget::setScriptHandler(const QMMLNodePtr& node)
{
    if (refuseDownloadedScript(node))
        return;
    // Drops the marker, so "@onClick" sets the field "onClick".
    const std::string_view name = std::string_view(node->tag()).substr(1);
    const std::string& body = node->rawValue();
    // An empty body is meaningful: it stores nil and so clears a handler that the field held
    // before.
    if (body.empty()) {
        g_lua.pushNil();
    } else {
        // A body that begins with "function" is taken as a complete function expression and keeps
        // its own parameters. Anything else, such as "self:hide()", becomes the body of a function
        // whose only parameter is self. The line break before "end" matters, since a body that
        // finishes with a "--" comment would otherwise swallow it.
        const std::string code = body.starts_with("function") ? fmt::format("__func = {}", body)
                                                              : fmt::format("__func = function(self)\n{}\nend", body);
        // The chunk returns nothing, it only assigns the global __func, which is why the call asks
        // for no results and the function is fetched by name afterwards.
        g_lua.loadBuffer(code, scriptKeyChunkName(node));
        g_lua.safeCall(0, 0);
        g_lua.getGlobal("__func");
        // Clearing the global removes only the name, while the function itself stays on the stack.
        // Without this, __func would remain visible to other scripts and keep the last handler
        // alive.
        g_lua.pushNil();
        g_lua.setGlobal("__func");
    }
    luaSetField(name);
}

void UIWidget::setScriptField(const QMMLNodePtr& node)
{
    // The check comes before any evaluation, so a refused node runs no Lua and leaves the field as
    // it was.
    if (refuseDownloadedScript(node))
        return;
    // Unlike a handler, the value is evaluated right here and its result is stored: "&count: 2 +
    // 3" puts 5 into the field "count". The expression runs again each time the style is parsed,
    // which overwrites changes scripts made to that field.
    g_lua.evaluateExpression(node->rawValue(), scriptKeyChunkName(node));
    luaSetField(std::string_view(node->tag()).substr(1));
}

// Handles one anchor key, whose part after the prefix is fill, centerIn or the name of an edge of
// this widget. The first two take the raw value as their target, while an edge needs a target and
// an edge of that target.
void UIWidget::parseAnchorKey(const QMMLNodePtr& node)
{
    const UIWidgetPtr parent = getParent();
    if (!parent) {
        // A missing parent is an error only during the first style. When a style is applied later
        // to a widget that has no parent, its anchor keys are ignored, so restyling such a widget
        // does not throw.
        if (hasProp(PropFirstOnStyle))
            throw QMMLException(node, NoAnchorParent);
        return;
    }
    if (!getAnchoredLayout())
        throw QMMLException(node, ParentNotAnchorLayout);

    const std::string_view what = std::string_view(node->tag()).substr(AnchorKeyPrefix.size());
    const std::string& value = node->rawValue();
    // fill and centerIn stand for several anchors at once and are not edge names, so they have to
    // be handled before the text is translated as an edge.
    if (what == "fill") {
        fill(value);
        return;
    }
    if (what == "centerIn") {
        centerIn(value);
        return;
    }

    const Fw::AnchorEdge anchoredEdge = Fw::translateAnchorEdge(what);
    // "none" has no dot and would fail the two-part check below, so it has to be recognised first.
    if (value == "none") {
        removeAnchor(anchoredEdge);
        return;
    }
    // For the edge "left", the value "prev.right" splits into "prev" and "right" and ties this
    // widget's left edge to the right edge of prev. Exactly two parts are needed, so "right" alone
    // throws, and so does a target id that itself contains a dot.
    const std::vector<std::string> parts = stdext::split(value, ".");
    if (parts.size() != 2)
        throw QMMLException(node, InvalidAnchorDescription);
    if (anchoredEdge == Fw::AnchorEdge::None)
        throw QMMLException(node, InvalidAnchorEdge);
    const Fw::AnchorEdge hookedEdge = Fw::translateAnchorEdge(parts[1]);
    if (hookedEdge == Fw::AnchorEdge::None)
        throw QMMLException(node, InvalidAnchorTargetEdge);
    addAnchor(anchoredEdge, parts[0], hookedEdge);
}

void UIWidget::parseLayoutKey(const QMMLNodePtr& node)
{
    // The type can be written on the key itself or as a "type" child in its block. The inline form
    // wins if both are present, since the child is read only when the inline value is empty.
    std::string type = node->value<std::string>();
    if (type.empty())
        type = node->valueAt<std::string>("type", "");

    if (!type.empty()) {
        // The layout is created and checked before setLayout is called, so an unknown type throws
        // while the widget still has its previous layout.
        const UILayoutPtr layout = uilayouts::createLayout(type, selfPointer());
        if (!layout)
            throw QMMLException(node, UnknownLayoutType);
        setLayout(layout);
    }

    // A block without a type hands its keys to the current layout; a widget without one ignores them.
    if (node->hasChildren() && m_layout)
        m_layout->applyStyle(node);
}

// Each handler uses the comma operator to call a setter and then return true, which means "go on
// with the next key". Adding a key takes one more add call here; returning false also drops the
// keys after it in the node.
void UIWidget::addGeometryStyleKeys(UIStyleKeyTable& keys)
{
    // move takes both coordinates, so x passes on the current y, and the y key does the reverse.
    // The two keys can therefore stand in either order.
    keys.add("x", [](UIWidget& w, const QMMLNodePtr& n) { return w.move(n->value<int>(), w.getY()), true; });
    keys.add("y", [](UIWidget& w, const QMMLNodePtr& n) { return w.move(w.getX(), n->value<int>()), true; });
    keys.add("pos", [](UIWidget& w, const QMMLNodePtr& n) {
        const auto pos = n->value<Point>();
        return w.move(pos.x, pos.y), true;
    });
    // Width and height pass their text on unparsed, so the setters still see a unit or keyword.
    // The minimum and maximum keys below reduce theirs to an int first.
    keys.add("width", [](UIWidget& w, const QMMLNodePtr& n) { return w.setWidth(n->value<std::string>()), true; });
    keys.add("height", [](UIWidget& w, const QMMLNodePtr& n) { return w.setHeight(n->value<std::string>()), true; });
    keys.add("min-width", [](UIWidget& w, const QMMLNodePtr& n) { return w.setMinWidth(number(n)), true; });
    keys.add("max-width", [](UIWidget& w, const QMMLNodePtr& n) { return w.setMaxWidth(number(n)), true; });
    keys.add("min-height", [](UIWidget& w, const QMMLNodePtr& n) { return w.setMinHeight(number(n)), true; });
    keys.add("max-height", [](UIWidget& w, const QMMLNodePtr& n) { return w.setMaxHeight(number(n)), true; });
    keys.add("min-size", [](UIWidget& w, const QMMLNodePtr& n) { return w.setMinSize(n->value<Size>()), true; });
    keys.add("max-size", [](UIWidget& w, const QMMLNodePtr& n) { return w.setMaxSize(n->value<Size>()), true; });
    keys.add("rect", [](UIWidget& w, const QMMLNodePtr& n) { return w.setRect(n->value<Rect>()), true; });
    keys.add("size", [](UIWidget& w, const QMMLNodePtr& n) {
        // HTML widgets size themselves; the key and every later one of the node are not read.
        if (w.isOnHtml())
            return false;
        const auto size = n->value<Size>();
        return w.resize(size.width(), size.height()), true;
    });
    keys.add("fixed-size", [](UIWidget& w, const QMMLNodePtr& n) { return w.setFixedSize(n->value<bool>()), true; });
    keys.add("enabled", [](UIWidget& w, const QMMLNodePtr& n) { return w.setEnabled(n->value<bool>()), true; });
    keys.add("visible", [](UIWidget& w, const QMMLNodePtr& n) { return w.setVisible(n->value<bool>()), true; });
    // Only the exact text "visible" shows the widget; any other value, "hidden" and "collapse"
    // included, hides it.
    keys.add("visibility", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setVisible(n->value<std::string>() == "visible"), true;
    });
    keys.add("checked", [](UIWidget& w, const QMMLNodePtr& n) { return w.setChecked(n->value<bool>()), true; });
    keys.add("on", [](UIWidget& w, const QMMLNodePtr& n) { return w.setOn(n->value<bool>()), true; });
    keys.add("draggable", [](UIWidget& w, const QMMLNodePtr& n) { return w.setDraggable(n->value<bool>()), true; });
    keys.add("focusable", [](UIWidget& w, const QMMLNodePtr& n) { return w.setFocusable(n->value<bool>()), true; });
    keys.add("auto-focus", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setAutoFocusPolicy(Fw::translateAutoFocusPolicy(n->value<std::string>())), true;
    });
    keys.add("phantom", [](UIWidget& w, const QMMLNodePtr& n) { return w.setPhantom(n->value<bool>()), true; });
    // Sets the same property as "phantom" from the CSS spelling: "none" turns it on, and any other
    // value turns it off again.
    keys.add("pointer-events",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setPhantom(n->value<std::string>() == "none"), true; });
    keys.add("clipping", [](UIWidget& w, const QMMLNodePtr& n) { return w.setClipping(n->value<bool>()), true; });
    keys.add("shader", [](UIWidget& w, const QMMLNodePtr& n) { return w.setShader(n->value<std::string>()), true; });
    keys.add("layout", [](UIWidget& w, const QMMLNodePtr& n) { return w.parseLayoutKey(n), true; });
}

void UIWidget::addAppearanceStyleKeys(UIStyleKeyTable& keys)
{
    keys.add("color", [](UIWidget& w, const QMMLNodePtr& n) { return w.setColor(n->value<Color>()), true; });
    keys.add("background",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBackgroundColor(n->value<Color>()), true; });
    // Shares its setter with "background", so if a node has both keys the later one decides the
    // colour.
    keys.add("background-color",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBackgroundColor(n->value<Color>()), true; });
    keys.add("background-offset-x",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBackgroundOffsetX(n->value<int>()), true; });
    keys.add("background-offset-y",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBackgroundOffsetY(n->value<int>()), true; });
    keys.add("background-offset",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBackgroundOffset(n->value<Point>()), true; });
    keys.add("background-width",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBackgroundWidth(n->value<int>()), true; });
    keys.add("background-height",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBackgroundHeight(n->value<int>()), true; });
    keys.add("background-size",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBackgroundSize(n->value<Size>()), true; });
    keys.add("background-rect",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBackgroundRect(n->value<Rect>()), true; });
    for (const std::string_view key : {"icon", "icon-source"})
        keys.add(key, [](UIWidget& w, const QMMLNodePtr& n) {
            // The path is resolved against the source of the style node, so a relative icon path
            // is read from where the style was written and not from where the widget is used.
            return w.setIcon(stdext::resolve_path(n->value<std::string>(), n->source())), true;
        });
    keys.add("icon-color", [](UIWidget& w, const QMMLNodePtr& n) { return w.setIconColor(n->value<Color>()), true; });
    keys.add("icon-offset-x",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setIconOffsetX(n->value<int>()), true; });
    keys.add("icon-offset-y",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setIconOffsetY(n->value<int>()), true; });
    keys.add("icon-offset", [](UIWidget& w, const QMMLNodePtr& n) { return w.setIconOffset(n->value<Point>()), true; });
    keys.add("icon-width", [](UIWidget& w, const QMMLNodePtr& n) { return w.setIconWidth(n->value<int>()), true; });
    keys.add("icon-height", [](UIWidget& w, const QMMLNodePtr& n) { return w.setIconHeight(n->value<int>()), true; });
    keys.add("icon-size", [](UIWidget& w, const QMMLNodePtr& n) { return w.setIconSize(n->value<Size>()), true; });
    keys.add("icon-rect", [](UIWidget& w, const QMMLNodePtr& n) { return w.setIconRect(n->value<Rect>()), true; });
    keys.add("icon-clip", [](UIWidget& w, const QMMLNodePtr& n) { return w.setIconClip(n->value<Rect>()), true; });
    keys.add("icon-align", [](UIWidget& w, const QMMLNodePtr& n) {
        return w.setIconAlign(Fw::translateAlignment(n->value<std::string>())), true;
    });
    keys.add("opacity", [](UIWidget& w, const QMMLNodePtr& n) { return w.setOpacity(n->value<float>()), true; });
    keys.add("rotation", [](UIWidget& w, const QMMLNodePtr& n) { return w.setRotation(n->value<float>()), true; });
    keys.add("background-draw-order",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBackgroundDrawOrder(drawOrder(n)), true; });
    keys.add("image-draw-order",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setImageDrawOrder(drawOrder(n)), true; });
    keys.add("icon-draw-order",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setIconDrawOrder(drawOrder(n)), true; });
    keys.add("border-draw-order",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderDrawOrder(drawOrder(n)), true; });
    keys.add("text-draw-order",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setTextDrawOrder(drawOrder(n)), true; });
}

void UIWidget::addBoxStyleKeys(UIStyleKeyTable& keys)
{
    // Takes exactly a width and a colour separated by a space: "1 red" sets a width of 1 and a red
    // border. The CSS form "1px solid red" has three parts and throws.
    keys.add("border", [](UIWidget& w, const QMMLNodePtr& n) {
        const std::vector<std::string> parts = stdext::split(n->value<std::string>(), " ");
        if (parts.size() != 2)
            throw QMMLException(n, BorderParamInvalid);
        w.setBorderWidth(static_cast<int>(stdext::to_number(parts[0])));
        w.setBorderColor(stdext::safe_cast<Color>(parts[1]));
        return true;
    });
    keys.add("border-width", [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderWidth(number(n)), true; });
    // The widget's own order of words and the CSS order are registered with the same handler, here
    // and for the other three sides.
    for (const std::string_view key : {"border-width-top", "border-top-width"})
        keys.add(key, [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderWidthTop(number(n)), true; });
    for (const std::string_view key : {"border-width-right", "border-right-width"})
        keys.add(key, [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderWidthRight(number(n)), true; });
    for (const std::string_view key : {"border-width-bottom", "border-bottom-width"})
        keys.add(key, [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderWidthBottom(number(n)), true; });
    for (const std::string_view key : {"border-width-left", "border-left-width"})
        keys.add(key, [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderWidthLeft(number(n)), true; });
    keys.add("border-color",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderColor(n->value<Color>()), true; });
    keys.add("border-color-top",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderColorTop(n->value<Color>()), true; });
    keys.add("border-color-right",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderColorRight(n->value<Color>()), true; });
    keys.add("border-color-bottom",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderColorBottom(n->value<Color>()), true; });
    keys.add("border-color-left",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setBorderColorLeft(n->value<Color>()), true; });

    keys.add("margin-top", [](UIWidget& w, const QMMLNodePtr& n) { return w.setMarginTop(number(n)), true; });
    keys.add("margin-bottom", [](UIWidget& w, const QMMLNodePtr& n) { return w.setMarginBottom(number(n)), true; });
    // Left and right go through setMarginSide because they have to remember "auto", which a plain
    // number can't express. Top and bottom keep no such flag and are read as numbers directly.
    keys.add("margin-right",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setMarginSide(BoxSide::Right, n->rawValue()), true; });
    keys.add("margin-left",
             [](UIWidget& w, const QMMLNodePtr& n) { return w.setMarginSide(BoxSide::Left, n->rawValue()), true; });
    keys.add("margin", [](UIWidget& w, const QMMLNodePtr& n) {
        const std::vector<std::string> parts = stdext::split(n->value<std::string>(), " ");
        if (parts.empty())
            return true;
        // CSS order of the shorthand: top, right, bottom, left, the missing ones mirrored.
        const std::string& top = parts[0];
        // With "5 auto", top and bottom become 5, while right and left become 0 with their auto
        // flags set. With "1 2 3", left takes the 2 from right. Parts after the fourth are
        // ignored.
        const std::string& right = parts.size() > 1 ? parts[1] : top;
        const std::string& bottom = parts.size() > 2 ? parts[2] : top;
        const std::string& left = parts.size() > 3 ? parts[3] : right;
        w.setMarginSide(BoxSide::Top, top);
        w.setMarginSide(BoxSide::Bottom, bottom);
        w.setMarginSide(BoxSide::Right, right);
        w.setMarginSide(BoxSide::Left, left);
        return true;
    });

    keys.add("padding-top", [](UIWidget& w, const QMMLNodePtr& n) { return w.setPaddingTop(number(n)), true; });
    keys.add("padding-right", [](UIWidget& w, const QMMLNodePtr& n) { return w.setPaddingRight(number(n)), true; });
    keys.add("padding-bottom", [](UIWidget& w, const QMMLNodePtr& n) { return w.setPaddingBottom(number(n)), true; });
    keys.add("padding-left", [](UIWidget& w, const QMMLNodePtr& n) { return w.setPaddingLeft(number(n)), true; });
    keys.add("padding", [](UIWidget& w, const QMMLNodePtr& n) {
        const std::vector<std::string> parts = stdext::split(n->value<std::string>(), " ");
        // More than four parts leave all paddings unchanged, whereas the margin shorthand uses the
        // first four.
        if (parts.empty() || parts.size() > 4)
            return true;
        // All four values are worked out before any is set, with the same mirroring as for
        // margins: "4 8" gives 4 at top and bottom and 8 at right and left. Padding has no auto
        // state, so each part is only a number.
        const int top = static_cast<int>(stdext::to_number(parts[0]));
        const int right = parts.size() > 1 ? static_cast<int>(stdext::to_number(parts[1])) : top;
        const int bottom = parts.size() > 2 ? static_cast<int>(stdext::to_number(parts[2])) : top;
        const int left = parts.size() > 3 ? static_cast<int>(stdext::to_number(parts[3])) : right;
        w.setPaddingTop(top);
        w.setPaddingRight(right);
        w.setPaddingBottom(bottom);
        w.setPaddingLeft(left);
        return true;
    });
}

// Sets one margin from its text and, for left and right, records whether it was "auto". The
// single-side keys and the margin shorthand both come here, so the number and the flag are updated
// together.
void UIWidget::setMarginSide(BoxSide side, std::string_view value)
{
    const bool autoMargin = isAutoKeyword(std::string(value));
    const int margin = autoMargin ? 0 : static_cast<int>(stdext::to_number(value));
    switch (side) {
    case BoxSide::Top:
        setMarginTop(margin);
        break;
    case BoxSide::Bottom:
        setMarginBottom(margin);
        break;
    case BoxSide::Right:
        setMarginRight(margin);
        // The flag is written for ordinary numbers too, so a later "margin-right: 5" cancels an
        // earlier "auto".
        m_marginRightAuto = autoMargin;
        break;
    case BoxSide::Left:
        setMarginLeft(margin);
        m_marginLeftAuto = autoMargin;
        break;
    }
}

// Kept apart from the base table because only parseTextStyle consults it. It follows the same
// pattern: built once, shared between widgets, with handlers that capture nothing.
const UIStyleKeyTable& UIWidget::textStyleKeys()
{
    static const UIStyleKeyTable table = [] {
        UIStyleKeyTable keys;
        keys.add("text", [](UIWidget& w, const QMMLNodePtr& n) { return w.setText(n->value<std::string>()), true; });
        keys.add("inherit-text", [](UIWidget& w, const QMMLNodePtr& n) {
            // Only true has an effect; false does not undo text that was inherited earlier.
            if (n->value<bool>())
                w.inheritHtmlText();
            return true;
        });
        keys.add("text-align", [](UIWidget& w, const QMMLNodePtr& n) {
            return w.setTextAlign(Fw::translateAlignment(n->value<std::string>())), true;
        });
        keys.add("text-offset",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setTextOffset(n->value<Point>()), true; });
        keys.add("text-wrap", [](UIWidget& w, const QMMLNodePtr& n) { return w.setTextWrap(n->value<bool>()), true; });
        keys.add("text-auto-resize",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setTextAutoResize(n->value<bool>()), true; });
        keys.add("text-horizontal-auto-resize", [](UIWidget& w, const QMMLNodePtr& n) {
            return w.setTextHorizontalAutoResize(n->value<bool>()), true;
        });
        keys.add("text-vertical-auto-resize",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setTextVerticalAutoResize(n->value<bool>()), true; });
        keys.add("text-only-upper-case",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setTextOnlyUpperCase(n->value<bool>()), true; });
        keys.add("font", [](UIWidget& w, const QMMLNodePtr& n) { return w.setFont(n->value<std::string>()), true; });
        keys.add("font-scale",
                 [](UIWidget& w, const QMMLNodePtr& n) { return w.setFontScale(n->value<float>()), true; });
        keys.add("font-size", [](UIWidget& w, const QMMLNodePtr& n) {
            // Font size is expressed as a scale in which 10 is the unscaled size: 12 gives 1.2 and
            // 5 gives 0.5. It sets the same value as "font-scale", so the later of the two keys
            // wins.
            return w.setFontScale(static_cast<float>(n->value<int>() / 10.0)), true;
        });
        // The wrap settings are read by the next text layout; nothing is laid out again here.
        keys.add("word-break", [](UIWidget& w, const QMMLNodePtr& n) {
            const std::string value = n->value<std::string>();
            // An unrecognised value selects Normal and does not keep the previous setting, so a
            // misspelt word resets the option. The next two keys work the same way, with Manual as
            // the fallback for hyphens.
            w.m_wrapOptions.wordBreak = value == "break-all"  ? WrapOptions::WordBreak::BreakAll
                                        : value == "keep-all" ? WrapOptions::WordBreak::KeepAll
                                                              : WrapOptions::WordBreak::Normal;
            return true;
        });
        keys.add("overflow-wrap", [](UIWidget& w, const QMMLNodePtr& n) {
            const std::string value = n->value<std::string>();
            w.m_wrapOptions.overflowWrap = value == "anywhere"     ? WrapOptions::OverflowWrap::Anywhere
                                           : value == "break-word" ? WrapOptions::OverflowWrap::BreakWord
                                                                   : WrapOptions::OverflowWrap::Normal;
            return true;
        });
        keys.add("hyphens", [](UIWidget& w, const QMMLNodePtr& n) {
            const std::string value = n->value<std::string>();
            w.m_wrapOptions.hyphens = value == "none"   ? WrapOptions::Hyphens::None
                                      : value == "auto" ? WrapOptions::Hyphens::Auto
                                                        : WrapOptions::Hyphens::Manual;
            return true;
        });
        keys.add("text-lang", [](UIWidget& w, const QMMLNodePtr& n) {
            w.m_wrapOptions.language = n->value<std::string>();
            return true;
        });
        return keys;
    }();
    return table;
}

// Walks the node independently of parseBaseStyle, so a "size" key that ends the base walk on an
// HTML widget does not hide the text keys after it. Tags missing from the text table are skipped
// silently.
void UIWidget::parseTextStyle(const QMMLNodePtr& styleNode)
{
    const UIStyleKeyTable& keys = textStyleKeys();
    forEachStyleChild(*styleNode, [&](const QMMLNodePtr& node) {
        if (const UIStyleKeyTable::Handler handler = keys.find(node->tag()))
            handler(*this, node);
    });
}
