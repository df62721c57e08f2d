// The model of UITextEdit: defaults, cursor, selection, flags, style keys and script events, and
// the derivation of the displayed text with its two position maps. Runs on the UI thread.
#include "engine/ui/UITextEdit.h"

#include "engine/core/Clock.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/FontManager.h"
#include "engine/html/HtmlNode.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/StyleTranslate.h"
#include "engine/ui/UIStyleKeyTable.h"

#include <algorithm>
#include <numeric>

UITextEdit::UITextEdit()
{
    m_cursorBlinkStart = g_clock.millis();
    m_placeholderAlign = Fw::AlignmentFlag::Left | Fw::AlignmentFlag::VerticalCenter;
    m_placeholderFont = g_fonts.getDefaultFont();
}

UITextEdit::~UITextEdit() = default;

std::shared_ptr<UITextEdit> UITextEdit::create()
{
    auto edit = std::make_shared<UITextEdit>();
    edit->setTextAlign(Fw::AlignmentFlag::TopLeft);
    edit->repaint();
    return edit;
}

void UITextEdit::setCursorPos(int pos, bool focusCursor)
{
    setCursorPosEx(pos, false, focusCursor);
}

// A negative position means the end of the text and a larger one is cut to it: in a text of 5
// bytes, both -1 and 9 give 5. Nothing is updated if the cursor already stands there.
void UITextEdit::setCursorPosEx(int pos, bool keepPreferredX, bool focusCursor)
{
    const int length = int(m_text.size());
    const int target = pos < 0 ? length : std::min(pos, length);
    if (target == m_cursorPos)
        return;
    m_cursorPos = target;
    if (!keepPreferredX)
        m_preferredCursorX = -1;
    update(focusCursor, false);
}

// Accepts the ends in either order and clamps them to the text. In a text of 5 bytes, (4, 2)
// selects 2 to 4 and (-1, -1) selects everything.
void UITextEdit::setSelection(int start, int end)
{
    if (start == m_selectionStart && end == m_selectionEnd)
        return;
    const int length = int(m_text.size());
    int low = std::min(start, end);
    int high = std::max(start, end);
    // Tested after sorting, so -1 stands for the end only when neither argument is above it; (3,
    // -1) becomes 0 to 3.
    if (high == -1)
        high = length;
    m_selectionStart = std::clamp(low, 0, length);
    m_selectionEnd = std::clamp(high, 0, length);
    m_glyphsMustRecache = true;
    repaint();
}

std::string UITextEdit::getSelection() const
{
    if (!hasSelection())
        return {};
    // The end is exclusive, so equal ends select nothing.
    return m_text.substr(size_t(m_selectionStart), size_t(m_selectionEnd - m_selectionStart));
}

void UITextEdit::setTextHidden(bool hidden)
{
    if (hidden == m_textHidden)
        return;
    m_textHidden = hidden;
    updateText();
}

void UITextEdit::setTextVirtualOffset(const Point& offset)
{
    m_textVirtualOffset = offset;
    update(false, false);
}

// Restarts the blink period from the present moment.
void UITextEdit::blinkCursor()
{
    m_cursorBlinkStart = g_clock.millis();
    repaint();
}

void UITextEdit::onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag == "text") {
            setText(node->value<std::string>());
            setCursorPos(int(m_text.size()), true);
        } else if (tag == "text-hidden") {
            setTextHidden(node->value<bool>());
        } else if (tag == "shift-navigation") {
            m_shiftNavigation = node->value<bool>();
        } else if (tag == "multiline") {
            m_multiline = node->value<bool>();
        } else if (tag == "max-length") {
            m_maxLength = uint32_t(node->value<int>());
        } else if (tag == "editable") {
            m_editable = node->value<bool>();
        } else if (tag == "selectable") {
            m_selectable = node->value<bool>();
        } else if (tag == "selection-color") {
            m_selectionColor = node->value<Color>();
        } else if (tag == "selection-background-color") {
            m_selectionBackgroundColor = node->value<Color>();
        } else if (tag == "selection") {
            const Point range = node->value<Point>();
            // The range is clamped to the text held at this point, so a "selection" key belongs
            // after the "text" key.
            setSelection(range.x, range.y);
        } else if (tag == "cursor-visible") {
            m_cursorVisible = node->value<bool>();
        } else if (tag == "change-cursor-image") {
            m_changeCursorImage = node->value<bool>();
        } else if (tag == "auto-scroll") {
            m_autoScroll = node->value<bool>();
        } else if (tag == "placeholder") {
            m_placeholder = node->value<std::string>();
        } else if (tag == "placeholder-color") {
            m_placeholderColor = node->value<Color>();
        } else if (tag == "placeholder-align") {
            m_placeholderAlign = Fw::translateAlignment(node->value<std::string>());
        } else if (tag == "placeholder-font") {
            m_placeholderFont = g_fonts.getFont(node->value<std::string>());
        }
    });
}

void UITextEdit::onTextChange(std::string_view text, std::string_view oldText)
{
    UIWidget::onTextChange(text, oldText);
}

void UITextEdit::onTextAreaUpdate(const Point& offset, const Size& visibleSize, const Size& totalSize)
{
    callLuaField("onTextAreaUpdate", offset, visibleSize, totalSize);
}

// Derives the displayed text from m_text and rebuilds both position maps. Positions are clamped
// first, because the text may have become shorter since they were set.
void UITextEdit::updateText()
{
    const int length = int(m_text.size());
    m_cursorPos = std::min(m_cursorPos, length);
    // A selection never outlives the bytes it names, selectable or not.
    if (m_selectable) {
        m_selectionStart = 0;
        m_selectionEnd = 0;
    } else {
        m_selectionStart = std::clamp(m_selectionStart, 0, length);
        m_selectionEnd = std::clamp(m_selectionEnd, 0, length);
    }
    m_selectionAnchor = std::clamp(m_selectionAnchor, 0, length);
    m_cursorBlinkStart = g_clock.millis();
    repaint();

    // One asterisk per byte, not per character, keeps the hidden text as long as m_text, so byte
    // positions mean the same in both.
    const std::string source = m_textHidden ? std::string(m_text.size(), '*') : m_text;
    m_drawTextColors = m_textColors;
    const bool wrapped = isTextWrap() && m_rect.isValid() && m_font;
    if (wrapped) {
        // An HTML text node wraps by its parent's options, other widgets by their own.
        const bool textNode = m_htmlNode && m_htmlNode->type == HtmlNode::Type::Text && m_parent;
        const WrapOptions& options = textNode ? m_parent->getWrapOptions() : m_wrapOptions;
        replaceDisplayedText(m_font->wrapText(source, getPaddingRect().width() - m_textOffset.x, options));
    } else {
        replaceDisplayedText(source);
    }

    // Align the source and the display: wrapping only inserts "\n" and "-" and drops spaces.
    const int n = length;
    const int m = int(m_displayedText.size());
    if (!wrapped) {
        // The display is the source byte for byte.
        m_textToDisplay.resize(size_t(n) + 1);
        m_displayToText.resize(size_t(m) + 1);
        std::iota(m_textToDisplay.begin(), m_textToDisplay.end(), 0);
        std::iota(m_displayToText.begin(), m_displayToText.end(), 0);
        update(true, false);
        return;
    }
    m_textToDisplay.assign(size_t(n) + 1, 0);
    m_displayToText.assign(size_t(m) + 1, 0);
    int i = 0;
    int j = 0;
    // Walks both strings together; each pass advances at least one index. For "abcd" shown as
    // "ab-\ncd", the source map becomes 0, 1, 4, 5, 6 and the display map 0, 1, 2, 2, 2, 3, 4:
    // both inserted bytes lead back to source position 2.
    while (i < n) {
        m_textToDisplay[size_t(i)] = j;
        if (j <= m)
            m_displayToText[size_t(j)] = i;
        // The display is used up, so the remaining source bytes, such as dropped trailing spaces,
        // all map to its end.
        if (j >= m) {
            ++i;
            continue;
        }
        const char t = source[size_t(i)];
        const char d = m_displayedText[size_t(j)];
        // Equality comes first, so a hyphen or line break that belongs to the source is matched
        // and not taken for an inserted one.
        if (t == d) {
            ++i;
            ++j;
        } else if (d == '\n' || d == '-') {
            ++j;
        } else if (t == ' ') {
            ++i;
        } else {
            ++i;
            ++j;
        }
    }
    // Display bytes left over after the source map to the end of the source.
    for (; j < m; ++j) {
        m_textToDisplay[size_t(n)] = j;
        m_displayToText[size_t(j)] = n;
    }
    m_textToDisplay[size_t(n)] = m;
    m_displayToText[size_t(m)] = n;

    update(true, false);
}

// Finds the first byte that changed, so that the layout before it can be kept: from "hello" to
// "help" that is 3. Taking the minimum preserves an earlier mark that is still pending. The
// comparison has to come before the move, which replaces the old text.
void UITextEdit::replaceDisplayedText(std::string displayed)
{
    const auto [kept, unused] = std::mismatch(m_displayedText.begin(), m_displayedText.end(), displayed.begin(),
                                              displayed.end());
    m_layoutDirtyFrom = std::min(m_layoutDirtyFrom, int(kept - m_displayedText.begin()));
    m_displayedText = std::move(displayed);
}

// Writes the line breaks into the text itself through setText, whereas updateText wraps only what
// is displayed. Without a font it does nothing.
void UITextEdit::wrapText()
{
    if (!m_font)
        return;
    const bool textNode = m_htmlNode && m_htmlNode->type == HtmlNode::Type::Text && m_parent;
    const WrapOptions& options = textNode ? m_parent->getWrapOptions() : m_wrapOptions;
    setText(m_font->wrapText(m_text, getPaddingRect().width() - m_textOffset.x, options));
}
