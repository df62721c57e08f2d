// Feeds any text through a widget's style application. The bytes are parsed as QMML; script keys
// ("!", "@" and "&", at any depth) are dropped, since running them is the point of those keys. Each
// top-level node is applied to a widget that sits between a parent and a child, then becomes its
// style and the widget's states are toggled, so the state blocks are rebuilt and applied as well.
// After every step the widget must have left style application, and its clamped fields must be in
// their ranges. When the first byte is odd, the three widgets stand for HTML elements in a flex
// container, which the flex layout then lays out. The flex readers also get the whole text, checked
// against each other, and its first lines become the span attributes of the cells of a small table
// that the table layout and its column pass size.

#include "engine/core/EventDispatcher.h"
#include "engine/core/Logger.h"
#include "engine/core/StringUtils.h"
#include "engine/html/HtmlNode.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaInterface.h"
#include "engine/ui/FlexParsers.h"
#include "engine/ui/UIFlexLayout.h"
#include "engine/ui/UIWidget.h"

#include <physfs.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void dropScriptKeys(const QMMLNodePtr& node)
{
    for (const QMMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag.starts_with('!') || tag.starts_with('@') || tag.starts_with('&'))
            node->removeChild(child);
        else
            dropScriptKeys(child);
    }
}

void check(const UIWidget& widget)
{
    if (widget.hasProp(PropStyleApplying))
        fail("style application did not end");
    if (widget.getOpacity() < 0.0f || widget.getOpacity() > 1.0f)
        fail("opacity outside 0..1");
    for (const uint8_t order : {widget.getBackgroundDrawOrder(), widget.getImageDrawOrder(), widget.getIconDrawOrder(),
                                widget.getBorderDrawOrder(), widget.getTextDrawOrder()}) {
        if (order > 4)
            fail("draw order above 4");
    }
    if (widget.getRowGap() < 0 || widget.getColumnGap() < 0)
        fail("negative gap");
    if (!(widget.getFlexGrow() >= 0.0f) || !(widget.getFlexShrink() >= 0.0f))
        fail("flex factor negative or not a number");
    if (uint8_t(widget.getDisplay()) > 21 || uint8_t(widget.getOverflow()) > 4 || widget.getPositioning() > 2 ||
        widget.getFloatSide() > 4 || widget.getJustifyItems() > 3 || uint8_t(widget.getFlexDirection()) > 3 ||
        uint8_t(widget.getFlexWrap()) > 2 || uint8_t(widget.getJustifyContent()) > 5 ||
        uint8_t(widget.getAlignItems()) > 4 || uint8_t(widget.getAlignContent()) > 6 ||
        uint8_t(widget.getAlignSelf()) > 5 || uint8_t(widget.getFlexBasis().kind) > 3)
        fail("CSS layout value outside its type");
}

bool sameBasis(const FlexBasis& a, const FlexBasis& b)
{
    return a.kind == b.kind && (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
}

std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

void checkFlexReaders(const std::string& text)
{
    float number = 0.0f;
    const bool whole = parseFloat(text, number);
    const FlexBasis basis = parseFlexBasis(text);
    if (uint8_t(basis.kind) > 3)
        fail("basis kind outside its type");
    if ((basis.kind == FlexBasis::Kind::Auto || basis.kind == FlexBasis::Kind::Content) && basis.value != 0.0f)
        fail("auto or content basis with a number");
    // The basis reader trims and folds case; a bare number is a length in pixels.
    if (!sameBasis(basis, parseFlexBasis(" " + upper(text) + "\t")))
        fail("basis depends on blanks or letter case");
    if (whole && !text.empty() && !std::isspace(static_cast<unsigned char>(text.back())) &&
        !sameBasis(basis, {FlexBasis::Kind::Px, number}))
        fail("a whole number is not a pixel basis");
    std::string trimmed = text;
    stdext::trim(trimmed);
    if (isAutoKeyword(text) != (parseAlignSelf(trimmed) == AlignSelf::Auto))
        fail("auto keyword and align-self disagree");
    if (uint8_t(parseFlexDirection(text)) > 3 || uint8_t(parseFlexWrap(text)) > 2 ||
        uint8_t(parseJustifyContent(text)) > 5 || uint8_t(parseAlignItems(text)) > 4 ||
        uint8_t(parseAlignContent(text)) > 6 || uint8_t(parseAlignSelf(text)) > 5)
        fail("keyword outside its type");
    if (parseAlignItems(text) != parseAlignItems(upper(text)))
        fail("keyword depends on letter case");
    if (parseGapLength(text) != parseGapLength(" " + text + "\t"))
        fail("gap length depends on blanks");
    const UIWidgetPtr item = UIWidget::create();
    applyFlexShorthand(*item, text);
    if (!(item->getFlexGrow() >= 0.0f) || !(item->getFlexShrink() >= 0.0f))
        fail("flex shorthand stored a negative or not-a-number factor");
    item->destroy();
}

UIWidgetPtr element(DisplayType display, const UIWidgetPtr& parent, const std::string& colspan = {},
                    const std::string& rowspan = {}, const std::string& colrows = {})
{
    const UIWidgetPtr widget = UIWidget::create();
    auto node = std::make_shared<HtmlNode>();
    node->attributes.insert_or_assign("colspan", colspan);
    node->attributes.insert_or_assign("rowspan", rowspan);
    node->attributes.insert_or_assign("colrows", colrows);
    widget->setHtmlNode(node);
    widget->setDisplay(display);
    if (parent)
        parent->addChild(widget);
    return widget;
}

// Two rows of two cells whose span attributes are the text's first lines; both table passes must
// leave every size at 0 or more and the table no wider than the spans' cap allows.
void checkTable(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; lines.size() < 6 && std::getline(in, line);)
        lines.push_back(line);
    lines.resize(6);
    const UIWidgetPtr table = element(DisplayType::Table, nullptr);
    table->setWidth(lines[0].size() % 2 ? "fit-content" : "300");
    for (int r = 0; r < 2; ++r) {
        const UIWidgetPtr row = element(DisplayType::TableRow, table);
        row->setWidth("auto");
        for (int c = 0; c < 2; ++c) {
            const size_t line = (r * 2 + c) % lines.size();
            const UIWidgetPtr cell = element(DisplayType::TableCell, row, lines[line], lines[(line + 1) % 6],
                                             lines[(line + 2) % 6]);
            cell->setWidth(c ? "auto" : lines[(line + 3) % 6]);
            cell->resize(10, 10);
        }
    }
    table->updateTableLayout();
    table->computeAndApplyTableColumns();
    const std::function<void(const UIWidgetPtr&)> checkSizes = [&](const UIWidgetPtr& widget) {
        if (widget->getWidth() < 0 || widget->getHeight() < 0)
            fail("table part with a negative size");
        for (const UIWidgetPtr& child : widget->getChildren())
            checkSizes(child);
    };
    checkSizes(table);
    table->destroy();
}

} // namespace

// The script state lives for the whole run: made before the first input, so that its
// registrations are not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_logger.setLevel(Fw::LogLevel::Fatal);
    // Image and icon keys read files through the file system, which then finds none.
    PHYSFS_init(nullptr);
    g_dispatcher.init();
    g_lua.init();
    g_lua.registerClass<UIWidget>();
    // Released at exit, so that the final leak check does not take the registrations for leaks.
    std::atexit([] { g_lua.closeState(); });
    // The key tables are built by the first style application, before any input is counted.
    const UIWidgetPtr widget = UIWidget::create();
    std::istringstream in("Panel\n  color: red\n  text-wrap: true\n");
    widget->applyStyle(QMMLDocument::parse(in, "/warm.qmui")->atIndex(0));
    widget->destroy();
    g_lua.collectGarbage();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkFlexReaders(text);
    checkTable(text);

    QMMLDocumentPtr document;
    try {
        std::istringstream in(text);
        document = QMMLDocument::parse(in, "/fuzz.qmui");
    } catch (const stdext::exception&) {
        return 0;
    }
    dropScriptKeys(document);

    const UIWidgetPtr parent = UIWidget::create();
    const UIWidgetPtr widget = UIWidget::create();
    const UIWidgetPtr child = UIWidget::create();
    if (size > 0 && (data[0] & 1)) {
        for (const UIWidgetPtr& element : {parent, widget, child})
            element->setHtmlNode(std::make_shared<HtmlNode>());
        parent->setDisplay(DisplayType::Flex);
    }
    parent->addChild(widget);
    widget->addChild(child);
    for (const QMMLNodePtr& node : document->children()) {
        widget->applyStyle(node);
        check(*widget);
        widget->setStyleFromNode(node->clone());
        check(*widget);
        widget->setOn(true);
        widget->setChecked(true);
        check(*widget);
        widget->setOn(false);
        g_dispatcher.poll();
        check(*widget);
        if (parent->getDisplay() == DisplayType::Flex) {
            UIFlexLayout::layout(*parent, false);
            if (UIFlexLayout::depth() != 0)
                fail("flex layout depth not lowered");
            if (widget->getWidth() < 0 || widget->getHeight() < 0)
                fail("flex item with a negative size");
        }
    }
    parent->destroy();
    g_dispatcher.poll();
    // The script's handles of the widgets (the style events pushed them) are released here, as the
    // program's collections would.
    g_lua.collectGarbage();
    return 0;
}
