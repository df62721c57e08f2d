// The text model of UIWidget: plain and coloured texts, upper case, the HTML white-space rules,
// the font and its scale, the layout of the text into the drawn text and its glyph positions, and
// the widget's size from its text. Runs on the thread that runs the UI.
#include "engine/ui/UIWidget.h"

#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/FontManager.h"
#include "engine/html/HtmlNode.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/ColorMarkup.h"

#include <algorithm>
#include <string>

namespace {

// Works byte by byte on ASCII letters, so the length stays the same and byte offsets into the
// text, such as colour run positions, still hold. Bytes outside a-z are left as they are.
void toAsciiUpper(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

// Scales below 1 lay out and size as 1.
float layoutScale(float fontScale)
{
    // A scale of 0.5 gives 1, so small text keeps the room of unscaled text, while drawText still
    // draws with the unclamped m_fontScale.
    return std::max(1.0f, fontScale);
}

constexpr std::string_view WhiteSpaceBytes = " \t\n\v\f\r";
constexpr std::string_view WhiteSpaceBytesButLineBreak = " \t\v\f\r";

// Each run of white-space bytes becomes one space; with `keepLineBreaks` a line break is copied
// and ends the run. Then the ends are trimmed (line breaks stay when kept).
std::string collapseWhiteSpace(std::string_view text, bool keepLineBreaks)
{
    // With line breaks kept, '\n' must not count as a blank, or the trim below would cut breaks at
    // the ends.
    const std::string_view blanks = keepLineBreaks ? WhiteSpaceBytesButLineBreak : WhiteSpaceBytes;
    std::string collapsed;
    collapsed.reserve(text.size());
    bool inRun = false;
    for (const char c : text) {
        // Ending the run here lets blanks after the break form a new space: "a \n  b" becomes "a
        // \n b".
        if (keepLineBreaks && c == '\n') {
            collapsed += c;
            inRun = false;
        } else if (blanks.find(c) != std::string_view::npos) {
            if (!inRun)
                collapsed += ' ';
            inRun = true;
        } else {
            collapsed += c;
            inRun = false;
        }
    }
    // Example without kept breaks: "  a \n b " first becomes " a b " and is then trimmed to "a b".
    const size_t first = collapsed.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const size_t last = collapsed.find_last_not_of(blanks);
    return collapsed.substr(first, last - first + 1);
}

// Removes one break at most: "\n\nA" becomes "\nA".
void removeLeadingLineBreak(std::string& text)
{
    if (text.starts_with("\r\n"))
        text.erase(0, 2);
    else if (text.starts_with('\n'))
        text.erase(0, 1);
}

} // namespace

void UIWidget::setText(std::string_view text, bool dontFireEvent)
{
    // Copied first because the view may point into m_text, which is moved from below.
    std::string copy(text);
    if (hasProp(PropTextOnlyUpperCase))
        toAsciiUpper(copy);
    // Compared after upper-casing. Text with colours goes on even when the characters match, since
    // setting plain text must drop its colours.
    if (copy == m_text && m_textColors.empty())
        return;

    m_textColors.clear();
    m_drawTextColors.clear();
    m_colorCoordsBuffers.clear();
    std::string oldText = std::move(m_text);
    m_text = std::move(copy);

    if (!m_htmlNode || isTextEdit()) {
        updateText();
    } else {
        // The HTML layout lays the text out later.
        applyWhiteSpace();
        // m_drawText and m_textSize still describe the previous text at this point; only the
        // intrinsic size has been measured anew.
        scheduleHtmlTask(PropHtmlSizeTask);
        refreshHtml(true);
    }

    if (!dontFireEvent)
        onTextChange(m_text, oldText);
}

// Splits the markup into plain text and colour runs, each run starting at a byte offset into the
// plain text. Unlike setText it has no early return for equal text, and it lays out at once for
// HTML widgets too.
void UIWidget::setColoredText(std::string_view coloredText, bool dontFireEvent)
{
    m_textColors.clear();
    m_drawTextColors.clear();
    m_colorCoordsBuffers.clear();
    // drawText falls back to this buffer when no coloured buffers were built, so quads of the
    // previous text must not remain in it.
    m_textCoordsBuffer->clear();

    std::string plain;
    std::string_view rest = coloredText;
    const auto addRun = [&](std::string_view part, const Color& color) {
        // The position is taken before the part is appended: plain "ab", coloured "cd" and plain
        // "e" give runs at 0, 2 and 4.
        m_textColors.push_back({static_cast<int32_t>(plain.size()), color});
        plain += part;
    };
    while (const std::optional<colormarkup::Fragment> fragment = colormarkup::findFragment(rest)) {
        if (fragment->begin > 0)
            addRun(rest.substr(0, fragment->begin), Color::white);
        addRun(fragment->text, Color(fragment->color));
        rest.remove_prefix(fragment->end);
    }
    if (!rest.empty())
        addRun(rest, Color::white);
    // Done after the markup is parsed, so its colour words keep their case.
    if (hasProp(PropTextOnlyUpperCase))
        toAsciiUpper(plain);

    std::string oldText = std::move(m_text);
    m_text = std::move(plain);
    updateText();
    if (!dontFireEvent)
        onTextChange(m_text, oldText);
}

void UIWidget::setTextOnlyUpperCase(bool onlyUpperCase)
{
    setProp(PropTextOnlyUpperCase, onlyUpperCase);
    // Switching the flag off does not bring lower case back, because m_text already holds the
    // upper-cased text. Coloured text loses its colours here.
    setText(std::string(m_text));
}

void UIWidget::applyWhiteSpace()
{
    std::string_view mode = m_htmlNode ? std::string_view(m_htmlNode->getStyle("white-space")) : std::string_view();
    if (mode.empty())
        mode = "normal";

    // Cleared first, so a flag left by an earlier "nowrap" or "pre" does not outlive a change of
    // mode.
    setProp(PropTextHorizontalAutoResize, false);
    setProp(PropTextVerticalAutoResize, false);
    if (mode == "nowrap" || mode == "pre") {
        setProp(PropTextWrap, false);
        setProp(PropTextHorizontalAutoResize, true);
        setProp(PropTextVerticalAutoResize, true);
    } else {
        setProp(PropTextWrap, true);
    }

    if (mode == "pre" || mode == "pre-wrap" || mode == "pre-line")
        removeLeadingLineBreak(m_text);
    // Collapsing moves byte offsets; setText has cleared the colour runs before it comes here. An
    // unknown mode collapses like "normal".
    if (mode == "pre-line")
        m_text = collapseWhiteSpace(m_text, true);
    else if (mode != "pre" && mode != "pre-wrap")
        m_text = collapseWhiteSpace(m_text, false);

    if (m_htmlNode)
        computeHtmlTextIntrinsicSize();
}

void UIWidget::updateText()
{
    if (isTextWrap() && m_font && m_rect.isValid()) {
        m_drawTextColors = m_textColors;
        // A text node wraps as its parent element says.
        const bool textNode = m_htmlNode && m_htmlNode->type == HtmlNode::Type::Text && m_parent;
        const WrapOptions& options = textNode ? m_parent->m_wrapOptions : m_wrapOptions;
        // Wrapping works in unscaled font units: a rect 110 wide with offset 10 and scale 2 wraps
        // at 50. Padding is not subtracted.
        const int width = static_cast<int>(float(m_rect.width() - m_textOffset.x) / layoutScale(m_fontScale));
        m_drawText = m_font->wrapText(m_text, width, options);
    } else {
        m_drawText = m_text;
        m_drawTextColors = m_textColors;
    }

    if (m_font)
        m_font->calculateGlyphsPositions(m_drawText, m_textAlign, m_textGlyphPositions, &m_textSize);

    const bool horizontal = hasProp(PropTextHorizontalAutoResize);
    const bool vertical = hasProp(PropTextVerticalAutoResize);
    if (!m_rect.isValid() || horizontal || vertical) {
        const float scale = layoutScale(m_fontScale);
        int width = m_rect.width();
        // While text wraps, a positive width is kept even with horizontal auto-resize, since that
        // width was the input of the wrap.
        if (width <= 0 || (horizontal && !isTextWrap()))
            width = static_cast<int>(
                float(m_padding[3] + m_padding[1] + m_textOffset.x + m_textSize.width()) * scale);
        int height = m_rect.height();
        // The scale covers padding and offset too: padding 4 + 4, no offset, text height 12 and
        // scale 1.5 give 30.
        if (height <= 0 || vertical)
            height = static_cast<int>(
                float(m_padding[0] + m_padding[2] + m_textOffset.y + m_textSize.height()) * scale);
        setRect(Rect(m_rect.x1, m_rect.y1, width, height));
    }

    // An empty cached rectangle makes drawText rebuild the glyph quads even when the widget has
    // not moved.
    m_textCachedScreenCoords = Rect();
    repaint();
}

// Takes the size of the last layout, whatever the auto-resize flags say, and keeps the top left
// corner. The text is not measured again first.
void UIWidget::resizeToText()
{
    const float scale = layoutScale(m_fontScale);
    const int width =
        static_cast<int>(float(m_padding[3] + m_padding[1] + m_textSize.width() + m_textOffset.x) * scale);
    const int height =
        static_cast<int>(float(m_padding[0] + m_padding[2] + m_textSize.height() + m_textOffset.y) * scale);
    setRect(Rect(m_rect.x1, m_rect.y1, width, height));
}

void UIWidget::setFont(const std::string& name)
{
    m_font = g_fonts.getFont(name);
    if (m_htmlNode)
        computeHtmlTextIntrinsicSize();
    updateText();
    onFontChange(name);
    scheduleHtmlTask(PropHtmlSizeTask);
    if (m_htmlNode && m_parent)
        refreshHtml(true);
}

std::string UIWidget::getFont() const
{
    return m_font ? m_font->getName() : std::string();
}

void UIWidget::setFontScale(float scale)
{
    m_fontScale = scale;
    m_textCachedScreenCoords = Rect();
    if (m_htmlNode)
        computeHtmlTextIntrinsicSize();
    updateText();
    if (m_htmlNode) {
        scheduleHtmlTask(PropHtmlSizeTask);
        if (m_parent)
            refreshHtml(true);
    }
}

// Measures m_text unwrapped, so the result does not depend on the widget's rect. Without a font
// the previous size stays.
void UIWidget::computeHtmlTextIntrinsicSize()
{
    if (!m_htmlNode || !m_font)
        return;
    // One list for every measurement: the whole text is laid out, only its size is kept.
    static std::vector<Point> glyphsPositions;
    Size size;
    m_font->calculateGlyphsPositions(m_text, Fw::AlignmentFlag::TopLeft, glyphsPositions, &size);
    const float scale = layoutScale(m_fontScale);
    m_htmlTextSize = Size(static_cast<int>(float(size.width()) * scale), static_cast<int>(float(size.height()) * scale));
}

void UIWidget::onTextChange(std::string_view text, std::string_view oldText)
{
    // Passed as copies, because `text` views m_text and a handler may set the text again.
    callLuaField("onTextChange", std::string(text), std::string(oldText));
}

void UIWidget::onFontChange(std::string_view font)
{
    callLuaField("onFontChange", std::string(font));
}
