/*
 * Builds a tree of nodes from markup text in one forward pass, accepting malformed input instead
 * of reporting errors. parseHtml runs an HtmlReader, which moves a cursor over the text and keeps
 * a stack of open elements; whatever is read becomes a child of the top of that stack and is
 * registered in the root's indexes as it is linked. Script and style bodies met inside other
 * elements wait in a separate list until the text ends. Attribute parsing and entity decoding are
 * free functions that the reader calls and that hold no state between calls.
 */
#include "engine/html/HtmlParser.h"

#include "engine/core/StringUtils.h"

#include <absl/container/flat_hash_set.h>

#include <cstdint>

namespace {

using NameSet = absl::flat_hash_set<std::string_view>;

// Elements that never open and never have children.
const NameSet kVoid = {"area",  "base", "br",   "col",    "embed", "hr", "img",
                       "input", "link", "meta", "source", "track", "wbr"};

// Start tags that close an open "p".
const NameSet kPCloseOn = {"address", "article", "aside",  "blockquote", "div", "dl", "fieldset", "footer",
                           "form",    "h1",      "h2",     "h3",         "h4",  "h5", "h6",       "header",
                           "hgroup",  "hr",      "main",   "nav",        "ol",  "p",  "pre",      "section",
                           "table",   "ul",      "figure", "figcaption", "menu"};

// Elements whose text goes into their own text instead of child nodes.
const NameSet kTextOnly = {"script", "style", "title", "textarea", "option"};

// At most this many open elements are closed implicitly by one start tag.
constexpr int kMaxImplicitCloses = 32;

// Leaves out the vertical tab, which readCodePoint therefore has to test for itself.
bool isHtmlSpace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool isLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isTagNameByte(char c)
{
    return isLetterOrDigit(c) || c == '-' || c == ':' || c == '_';
}

// Any byte outside this set ends an attribute name; where a name should begin, parseAttributes
// skips such a byte.
bool isAttributeNameByte(char c)
{
    switch (c) {
    case '#':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case ':':
    case '@':
    case '[':
    case ']':
    case '_':
        return true;
    default:
        return isLetterOrDigit(c);
    }
}

// Folds ASCII letters only, so the result does not depend on the locale and the bytes of
// multi-byte UTF-8 characters stay as they are.
std::string lowerCaseCopy(std::string_view text)
{
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// Returns text.size() when only white space is left, so callers test the result before they index
// with it.
std::size_t skipHtmlSpace(std::string_view text, std::size_t position)
{
    while (position < text.size() && isHtmlSpace(text[position]))
        ++position;
    return position;
}

// True for an empty text as well; appendText has already returned for that case.
bool isAllHtmlSpace(std::string_view text)
{
    for (char c : text) {
        if (!isHtmlSpace(c))
            return false;
    }
    return true;
}

// Most of the work is avoided for text without "&", which is copied straight.
std::string decodeIfNeeded(std::string_view text)
{
    if (text.find('&') == std::string_view::npos)
        return std::string(text);
    return html_entity_decode(text);
}

// Whether the start tag `name` implicitly closes the open element `open`.
bool closesOnStart(std::string_view open, std::string_view name)
{
    if (open == "p")
        return kPCloseOn.contains(name);
    if (open == "li")
        return name == "li";
    if (open == "dt" || open == "dd")
        return name == "dt" || name == "dd";
    if (open == "tr")
        return name == "tr" || name == "tbody" || name == "thead" || name == "tfoot";
    if (open == "th" || open == "td")
        return name == "th" || name == "td";
    if (open == "option")
        return name == "option" || name == "optgroup";
    if (open == "optgroup")
        return name == "optgroup";
    return false;
}

// A digit's value up to base 16; 99 for any other character, so that it fails every base check.
int digitValue(char c)
{
    const int value = stdext::hexDigitValue(c);
    return value < 0 ? 99 : value;
}

// The code point of a numeric reference's digits, read as the C library reads a signed number
// (leading white space, a sign, in base 16 an optional "0x"; reading stops at the first other byte),
// or -1 when no digit is read or the number is no Unicode scalar value.
int64_t readCodePoint(std::string_view digits, int base)
{
    constexpr int64_t kMaxCodePoint = 0x10FFFF;
    std::size_t i = 0;
    // The C library counts the vertical tab as white space too, hence the extra test.
    while (i < digits.size() && (isHtmlSpace(digits[i]) || digits[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) {
        negative = digits[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a hexadecimal digit follows it. "0x41" reads as 0x41, while
    // in "0xg" just the "0" is read, which gives zero and is refused below.
    if (base == 16 && i + 2 < digits.size() && digits[i] == '0' && (digits[i + 1] == 'x' || digits[i + 1] == 'X') &&
        digitValue(digits[i + 2]) < 16)
        i += 2;
    int64_t value = 0;
    bool any = false;
    for (; i < digits.size() && digitValue(digits[i]) < base; ++i) {
        any = true;
        value = value * base + digitValue(digits[i]);
        // Testing after each digit keeps the value small: it is at most 0x10FFFF before the next
        // multiplication, so digits of any length cannot overflow it.
        if (value > kMaxCodePoint)
            return -1;
    }
    // Zero and the surrogate range 0xD800 to 0xDFFF are refused here; the upper limit was already
    // enforced in the loop.
    if (!any || negative || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    return value;
}

// Expects a code point that readCodePoint accepted, as it checks nothing itself. The lead byte
// carries the top bits and each further byte six more: 0x20AC takes the three-byte branch and
// gives E2 82 AC.
void appendUtf8(std::string& out, int64_t codePoint)
{
    const auto cp = static_cast<uint32_t>(codePoint);
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Appends what the reference `name` (the bytes between "&" and ";") stands for; false when it is
// no valid reference.
bool appendReference(std::string& out, std::string_view name)
{
    if (!name.empty() && name[0] == '#') {
        // A lone "#" is not hexadecimal, so an empty digit text goes to readCodePoint, which
        // returns -1 and leaves the reference undecoded.
        const bool hexadecimal = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const int64_t codePoint = hexadecimal ? readCodePoint(name.substr(2), 16) : readCodePoint(name.substr(1), 10);
        if (codePoint < 0)
            return false;
        appendUtf8(out, codePoint);
        return true;
    }
    if (name == "amp")
        out += '&';
    else if (name == "lt")
        out += '<';
    else if (name == "gt")
        out += '>';
    else if (name == "quot")
        out += '"';
    else if (name == "apos")
        out += '\'';
    else
        return false;
    return true;
}

// Nodes have to be owned by a shared pointer, because HtmlNodeLink::lock goes through
// weak_from_this.
HtmlNodePtr makeNode(HtmlNode::Type type)
{
    auto node = std::make_shared<HtmlNode>();
    node->type = type;
    return node;
}

// Holds the state of one parse. The cursor stands on the first unread byte between steps, and the
// back of the open stack is the element that receives the next node.
class HtmlReader
{
public:
    // The root lies at the bottom of the stack and the loops that close elements stop at size 1,
    // so top() always has an element to return.
    explicit HtmlReader(std::string_view text) : m_text(text), m_root(makeNode(HtmlNode::Type::Element))
    {
        m_root->tag = "root";
        m_open.push_back({m_root.get(), false});
    }

    // Each branch moves the cursor forward by at least one byte, which is what ends the loop. The
    // root is moved out at the end, so a reader can be read only once.
    HtmlNodePtr read()
    {
        while (m_position < m_text.size()) {
            if (m_text[m_position] != '<')
                readText();
            else if (m_text.compare(m_position, 4, "<!--") == 0)
                readComment();
            else if (m_text.compare(m_position, 2, "<!") == 0 && m_position + 2 < m_text.size())
                readDeclaration();
            else if (m_text.compare(m_position, 2, "</") == 0)
                readEndTag();
            else
                readStartTag();
        }
        // Has to run before the trimming below, since it still adds to the root's children and to
        // the indexes.
        spliceDeferred();
        // Lists stop growing here: their spare room would stay with the document for its life.
        for (const OpenElement& open : m_open)
            open.node->children.shrink_to_fit();
        for (auto& [tag, entries] : m_root->tagIndex())
            entries.shrink_to_fit();
        for (auto& [token, entries] : m_root->classIndex())
            entries.shrink_to_fit();
        return std::move(m_root);
    }

private:
    // The plain pointer stays valid because the node is linked into the tree, and so owned by its
    // parent, before it is pushed.
    struct OpenElement
    {
        HtmlNode* node;
        bool textOnly;
    };

    HtmlNode& top() { return *m_open.back().node; }

    // The view from the cursor up to `end`, or to the end of the text when a search found nothing.
    std::string_view until(std::size_t end) const
    {
        return m_text.substr(m_position, end == std::string_view::npos ? std::string_view::npos : end - m_position);
    }

    // Moves past `end` plus `length` bytes, or to the end of the text when `end` was not found.
    void moveTo(std::size_t end, std::size_t length)
    {
        m_position = end == std::string_view::npos ? m_text.size() : end + length;
    }

    // Decoding comes before the search for expressions, so "{{ a &lt; b }}" yields the expression
    // "a < b". A literal "<" would end the run at that point.
    void readText()
    {
        const std::size_t end = m_text.find('<', m_position);
        const std::string decoded = decodeIfNeeded(until(end));
        moveTo(end, 0);
        // White space is kept here, unlike in appendText, and "{{" has no special meaning.
        if (m_open.back().textOnly) {
            top().text += decoded;
            return;
        }
        splitExpressions(decoded);
    }

    // Cuts a decoded run into plain text and expression nodes: "Hi {{ name }}!" gives the text "Hi
    // ", the expression "name" and the text "!". An empty "{{}}" leaves no node, so "a{{}}b" ends
    // up as the single text "ab".
    void splitExpressions(std::string_view run)
    {
        std::size_t from = 0;
        while (from < run.size()) {
            const std::size_t open = run.find("{{", from);
            if (open == std::string_view::npos) {
                appendText(run.substr(from));
                return;
            }
            appendText(run.substr(from, open - from));
            const std::size_t close = run.find("}}", open + 2);
            // An expression that is never closed stays plain text, braces included, and joins the
            // text just before it.
            if (close == std::string_view::npos) {
                appendText(run.substr(open));
                return;
            }
            std::string_view expression = run.substr(open + 2, close - open - 2);
            // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
            // negative there and be trimmed as if they were control characters.
            while (!expression.empty() && static_cast<unsigned char>(expression.front()) <= 0x20)
                expression.remove_prefix(1);
            while (!expression.empty() && static_cast<unsigned char>(expression.back()) <= 0x20)
                expression.remove_suffix(1);
            if (!expression.empty()) {
                HtmlNodePtr node = makeNode(HtmlNode::Type::Text);
                node->text = expression;
                node->isExpression = true;
                appendNode(std::move(node));
            }
            from = close + 2;
        }
    }

    // The text is stored as written, without entity decoding; a comment that is never closed takes
    // the rest of the input.
    void readComment()
    {
        const std::size_t start = m_position + 4;
        const std::size_t end = m_text.find("-->", start);
        HtmlNodePtr node = makeNode(HtmlNode::Type::Comment);
        m_position = start;
        node->text = until(end);
        moveTo(end, 3);
        appendNode(std::move(node));
    }

    // Keeps what lies between "<!" and ">", so "<!DOCTYPE html>" is stored as "DOCTYPE html".
    void readDeclaration()
    {
        const std::size_t start = m_position + 2;
        const std::size_t end = m_text.find('>', start);
        HtmlNodePtr node = makeNode(HtmlNode::Type::Declaration);
        m_position = start;
        node->text = until(end);
        moveTo(end, 1);
        appendNode(std::move(node));
    }

    // Leaves the cursor on the first byte after the name. The name is empty when no tag name byte
    // stands at `start`.
    std::string readTagName(std::size_t start)
    {
        std::size_t end = start;
        while (end < m_text.size() && isTagNameByte(m_text[end]))
            ++end;
        m_position = end;
        return lowerCaseCopy(m_text.substr(start, end - start));
    }

    // Closes elements from the innermost outwards until one with this name has been closed: with
    // div, b and i open, "</b>" closes i and then b. Popping drops only the stack entry; the node
    // lives on in the tree, so it can still be trimmed afterwards.
    void readEndTag()
    {
        const std::string name = readTagName(m_position + 2);
        moveTo(m_text.find('>', m_position), 1);
        while (m_open.size() > 1) {
            HtmlNode* closed = m_open.back().node;
            m_open.pop_back();
            closed->children.shrink_to_fit();
            if (closed->tag == name)
                break;
        }
    }

    void readStartTag()
    {
        std::string name = readTagName(m_position + 1);
        // The top is tested afresh after each close, so one tag may close several levels: with an
        // option open inside an optgroup, a new optgroup closes the option first and then the old
        // optgroup.
        for (int closed = 0; closed < kMaxImplicitCloses && m_open.size() > 1 && closesOnStart(top().tag, name);
             ++closed) {
            top().children.shrink_to_fit();
            m_open.pop_back();
        }

        HtmlNodePtr element = makeNode(HtmlNode::Type::Element);
        element->tag = std::move(name);
        m_position = skipHtmlSpace(m_text, m_position);
        // Attributes and classes must be filled in before appendNode, which registers the element
        // under its id and class tokens.
        parseAttributes(element->attributes, element->classList, m_text, m_position);
        bool selfClosing = false;
        // parseAttributes stops at a slash only when ">" follows, so a slash found here does end
        // the tag.
        if (m_position < m_text.size() && m_text[m_position] == '/') {
            selfClosing = true;
            ++m_position;
        }
        if (m_position < m_text.size() && m_text[m_position] == '>')
            ++m_position;

        const std::string_view tag = element->tag;
        // A trailing slash is honoured on every element, so "<div/>" is complete at once and what
        // follows becomes its sibling.
        if (selfClosing || kVoid.contains(tag)) {
            appendNode(std::move(element));
            return;
        }
        if (tag != "script" && tag != "style") {
            // Taken before the element is moved into the tree, because the stack needs the pointer
            // afterwards.
            HtmlNode* opened = element.get();
            const bool textOnly = kTextOnly.contains(tag);
            appendNode(std::move(element));
            m_open.push_back({opened, textOnly});
            return;
        }
        // Raw text: the body runs verbatim up to the closing tag written exactly in lower case.
        const std::string closing = "</" + element->tag + ">";
        // The search starts after the start tag, and no entities are decoded in the body. Without
        // a closing tag the body takes the rest of the input.
        const std::size_t end = m_text.find(closing, m_position);
        element->text = until(end);
        moveTo(end, closing.size());
        // With only the root open the element is already at top level and keeps its place among
        // the root's children; otherwise it waits, unlinked and unregistered, for spliceDeferred.
        if (m_open.size() == 1)
            appendNode(std::move(element));
        else
            m_deferred.push_back(std::move(element));
    }

    // Adjacent plain text always forms one node; whitespace alone only extends such a node.
    void appendText(std::string_view piece)
    {
        if (piece.empty())
            return;
        // Comes before the white space test, so a blank piece after plain text is kept, while the
        // blank between the expressions in "{{a}} {{b}}" is dropped.
        if (HtmlNode* last = lastPlainText()) {
            last->text += piece;
            return;
        }
        if (isAllHtmlSpace(piece))
            return;
        HtmlNodePtr node = makeNode(HtmlNode::Type::Text);
        node->text = piece;
        appendNode(std::move(node));
    }

    // Null when the last child is an expression, an element or a comment, so text after any of
    // these begins a new node.
    HtmlNode* lastPlainText()
    {
        HtmlNode& parent = top();
        if (parent.children.empty())
            return nullptr;
        HtmlNode* last = parent.children.back().get();
        return last->type == HtmlNode::Type::Text && !last->isExpression ? last : nullptr;
    }

    // Links a node as the last child of the innermost open element. The sibling links are set
    // before push_back, since afterwards children.back() would be the node itself. Registration
    // comes last, when the element is part of the root's tree.
    void appendNode(HtmlNodePtr node)
    {
        if (node->type == HtmlNode::Type::Text && !node->isExpression) {
            if (HtmlNode* last = lastPlainText()) {
                last->text += node->text;
                return;
            }
        }
        HtmlNode& parent = top();
        if (!parent.children.empty()) {
            node->prevSibling = parent.children.back();
            parent.children.back()->nextSibling = node;
        }
        node->parent = HtmlNodeLink(&parent);
        parent.children.push_back(node);
        m_root->registerInIndexes(node);
    }

    // Script and style elements met inside other elements move, in their order, to the front of the
    // root, where the document pass looks for them; one insertion keeps this linear.
    void spliceDeferred()
    {
        if (m_deferred.empty())
            return;
        CompactVector<HtmlNodePtr>& children = m_root->children;
        for (std::size_t i = 0; i < m_deferred.size(); ++i) {
            m_deferred[i]->parent = m_root;
            if (i > 0) {
                m_deferred[i]->prevSibling = m_deferred[i - 1];
                m_deferred[i - 1]->nextSibling = m_deferred[i];
            }
        }
        // Joins the two lists while children.front() is still the old first child; after the
        // insertion it would be the first deferred element.
        if (!children.empty()) {
            m_deferred.back()->nextSibling = children.front();
            children.front()->prevSibling = m_deferred.back();
        }
        children.insert(children.begin(), m_deferred.begin(), m_deferred.end());
        // The last registration of an id wins, so going backwards leaves an id shared by several
        // of these elements with the first of them.
        for (auto it = m_deferred.rbegin(); it != m_deferred.rend(); ++it)
            m_root->registerInIndexes(*it);
    }

    // Only a view: the caller's text has to outlive the reader. The nodes hold their own copies,
    // so the finished tree does not need it.
    std::string_view m_text;
    std::size_t m_position = 0;
    HtmlNodePtr m_root;
    std::vector<OpenElement> m_open;
    std::vector<HtmlNodePtr> m_deferred;
};

} // namespace

// Never returns null: an empty text gives a root without children. The caller receives ownership
// of the whole tree through the root.
HtmlNodePtr parseHtml(std::string_view text)
{
    return HtmlReader(text).read();
}

// Reads attributes from `position` and leaves it on the closing ">" or "/>", which the caller
// consumes, or at the end of the text. Class tokens are added to what `classList` already holds.
void parseAttributes(HtmlAttributes& attributes, CompactVector<std::string>& classList, std::string_view text,
                     std::size_t& position)
{
    const std::size_t size = text.size();
    while (true) {
        position = skipHtmlSpace(text, position);
        if (position >= size)
            return;
        const char c = text[position];
        if (c == '>' || (c == '/' && position + 1 < size && text[position + 1] == '>'))
            return;
        const std::size_t nameStart = position;
        while (position < size && isAttributeNameByte(text[position]))
            ++position;
        // Nothing here can start a name, for instance a stray quote or a lone slash. Stepping over
        // one byte keeps the loop moving.
        if (position == nameStart) {
            ++position;
            continue;
        }
        std::string name = lowerCaseCopy(text.substr(nameStart, position - nameStart));
        position = skipHtmlSpace(text, position);

        // Stays empty for an attribute without "=", so "disabled" is stored with an empty value.
        std::string_view raw;
        if (position < size && text[position] == '=') {
            position = skipHtmlSpace(text, position + 1);
            if (position < size && (text[position] == '"' || text[position] == '\'')) {
                // Only the same kind of quote ends the value, so the other kind may appear inside
                // it. An unclosed value runs to the end of the text.
                const char quote = text[position++];
                const std::size_t end = text.find(quote, position);
                raw = text.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
                position = end == std::string_view::npos ? size : end + 1;
            } else {
                const std::size_t valueStart = position;
                while (position < size && !isHtmlSpace(text[position]) && text[position] != '/' &&
                       text[position] != '>')
                    ++position;
                raw = text.substr(valueStart, position - valueStart);
            }
        }
        // Decoded only after the value has been cut out, so "&quot;" inside a quoted value does
        // not end it.
        std::string value = decodeIfNeeded(raw);
        // Splits the value at white space, so " a  b " adds "a" and "b". This has to happen before
        // the value is moved into the attributes.
        if (name == "class") {
            std::size_t at = 0;
            while (at < value.size()) {
                at = skipHtmlSpace(value, at);
                std::size_t end = at;
                while (end < value.size() && !isHtmlSpace(value[end]))
                    ++end;
                if (end > at)
                    classList.emplace_back(value, at, end - at);
                at = end;
            }
        }
        attributes.insert_or_assign(std::move(name), std::move(value));
    }
}

// Decodes in a single pass, so "&amp;lt;" becomes "&lt;" and no further. In "AT&T &amp; x" the
// first "&" is paired with the only semicolon, "T &amp" is no reference, and the "&" is kept; the
// second "&" then uses the same semicolon, giving "AT&T & x".
std::string html_entity_decode(std::string_view text)
{
    std::string out;
    // A reference is never shorter than the bytes it decodes to, so this one reservation is
    // enough.
    out.reserve(text.size());
    // The first ";" after the "&" being read; found once per stretch of the text, so that a text
    // full of "&" without references stays linear.
    std::size_t semicolon = text.find(';');
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t amp = text.find('&', from);
        if (amp == std::string_view::npos) {
            out.append(text.substr(from));
            break;
        }
        out.append(text.substr(from, amp - from));
        // A semicolon that lies before this "&" cannot end its reference; one further on stays
        // usable and is not searched for again.
        if (semicolon != std::string_view::npos && semicolon < amp)
            semicolon = text.find(';', amp + 1);
        // Without another semicolon no reference can be complete, so the rest is copied as it is.
        if (semicolon == std::string_view::npos) {
            out.append(text.substr(amp));
            break;
        }
        if (appendReference(out, text.substr(amp + 1, semicolon - amp - 1))) {
            from = semicolon + 1;
        } else {
            // Only the "&" itself is written, and reading resumes right behind it, so a reference
            // starting before that semicolon is still found.
            out += '&';
            from = amp + 1;
        }
    }
    return out;
}
