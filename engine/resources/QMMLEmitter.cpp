#include "engine/resources/QMMLEmitter.h"

#include "engine/core/StringUtils.h"
#include "engine/resources/QMMLNode.h"

#include <string_view>
#include <vector>

namespace {

using stdext::isWhitespace;

// Escapes so that the reader's unquoting gives the text back: backslash, double quote, tab and
// line feed become two-character sequences.
std::string quote(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (const char c : text) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\n':
            quoted += "\\n";
            break;
        default:
            quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

// The reader's unquoting replaces escape pairs one kind after another over the whole text, so a
// backslash in front of some characters cannot always be written: read the quoted form back the
// way the reader does and compare.
bool readsBackAs(const std::string& quoted, std::string_view text)
{
    QMMLNode probe;
    probe.setValue(quoted);
    return probe.value<std::string>() == text;
}

bool looksLikeList(std::string_view text)
{
    return !text.empty() && text.front() == '[' && text.back() == ']';
}

bool looksQuoted(std::string_view text)
{
    return !text.empty() && text.front() == '"' && text.back() == '"';
}

// A text on the head's own line is trimmed and then classified by the parser.
bool singleLineNeedsQuotes(std::string_view text)
{
    // A quoted empty value ("") reads as an empty text, which an empty rest of the line gives too.
    if (text.empty())
        return false;
    if (isWhitespace(text.front()) || isWhitespace(text.back()))
        return true;
    if (text == "~" || text == "|" || text == "|-" || text == "|+")
        return true;
    return looksLikeList(text) || looksQuoted(text);
}

// A multi-line block loses lines made only of whitespace (they read as blank lines), and its
// final text is still classified as a list or unquoted. Children written after a block would read
// as more lines of it. A block with two or more trailing line feeds that ends the document gains
// the document's last line feed when read again.
bool multiLineNeedsQuotes(std::string_view text, bool hasChildren, bool endsDocument)
{
    if (hasChildren || looksLikeList(text) || looksQuoted(text))
        return true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty() && stdext::trimmed(line).empty())
            return true;
        start = end + 1;
    }
    return endsDocument && text.size() >= 2 && text.ends_with("\n\n");
}

void writeIndent(std::string& out, int depth)
{
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

// A one-line text in a "|-" block keeps its blanks and backslashes; the block's final text is
// still classified, and a line of blanks alone reads as an empty line.
bool blockCarriesSingleLine(std::string_view text, bool hasChildren)
{
    return !hasChildren && text != "~" && !looksLikeList(text) && !looksQuoted(text) &&
           !stdext::trimmed(text).empty();
}

void writeMultiLine(std::string& out, std::string_view text, int depth, bool endsDocument)
{
    if (!text.ends_with('\n')) {
        out += "|-";
    } else if (text.ends_with("\n\n")) {
        out += "|+";
        // The document's own last line feed is read as one more line of a block that ends it.
        if (endsDocument)
            text.remove_suffix(1);
    } else {
        out += '|';
    }
    size_t position = 0;
    while (position < text.size()) {
        size_t end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        out += '\n';
        writeIndent(out, depth + 1);
        out.append(text.substr(position, end - position));
        position = end + 1;
    }
}

void writeValue(std::string& out, const std::string& text, int depth, bool hasChildren, bool endsDocument)
{
    const bool multiLine = text.find('\n') != std::string::npos;
    const bool needsQuotes =
        multiLine ? multiLineNeedsQuotes(text, hasChildren, endsDocument) : singleLineNeedsQuotes(text);
    if (needsQuotes) {
        std::string quoted = quote(text);
        if (readsBackAs(quoted, text)) {
            out += quoted;
            return;
        }
        // A backslash pair the reader would decode: a block carries the text as it stands.
        if (!multiLine && blockCarriesSingleLine(text, hasChildren)) {
            writeMultiLine(out, text, depth, endsDocument);
            return;
        }
        // Otherwise the text is written as it is: that is the closest reading.
    }
    if (multiLine)
        writeMultiLine(out, text, depth, endsDocument);
    else
        out += text;
}

} // namespace

void QMMLEmitter::emitHead(std::string& out, const QMMLNode& node, int depth, bool endsDocument)
{
    if (depth < 0)
        return;
    writeIndent(out, depth);
    if (node.hasTag()) {
        out += node.tag();
        if (node.hasValue() || node.isUnique() || node.isNull())
            out += ':';
    } else {
        out += '-';
    }
    if (node.isNull()) {
        out += " ~";
    } else if (node.hasValue()) {
        out += ' ';
        const bool hasChildren = !node.m_children.empty();
        writeValue(out, node.value<std::string>(), depth, hasChildren, endsDocument && !hasChildren);
    }
}

// Walks the tree with a stack of its own, so that no depth of tree can exhaust the thread's.
void QMMLEmitter::emitInto(std::string& out, const QMMLNode& root, int depth, bool endsDocument)
{
    struct Level
    {
        const QMMLNode* node;
        int depth;
        bool endsDocument;
        size_t nextChild;
    };
    std::vector<Level> levels;
    emitHead(out, root, depth, endsDocument);
    levels.push_back(Level{&root, depth, endsDocument, 0});
    while (!levels.empty()) {
        Level& level = levels.back();
        const auto& children = level.node->m_children;
        if (level.nextChild == children.size()) {
            levels.pop_back();
            continue;
        }
        const size_t index = level.nextChild++;
        if (index > 0 || level.depth >= 0)
            out += '\n';
        const QMMLNode& child = *children[index];
        const int childDepth = level.depth + 1;
        const bool childEndsDocument = level.endsDocument && index + 1 == children.size();
        emitHead(out, child, childDepth, childEndsDocument);
        levels.push_back(Level{&child, childDepth, childEndsDocument, 0});
    }
}

bool QMMLEmitter::isWritableTag(std::string_view tag)
{
    if (tag.empty() || isWhitespace(tag.front()) || isWhitespace(tag.back()))
        return false;
    if (tag.find_first_of(":\n") != std::string_view::npos)
        return false;
    return tag.front() != '-' && tag.front() != '#' && !tag.starts_with("//");
}

std::string QMMLEmitter::emitNode(const QMMLNodeConstPtr& node, int depth)
{
    std::string out;
    emitInto(out, *node, depth, false);
    return out;
}

std::string QMMLEmitter::emitDocument(const QMMLNode& document)
{
    std::string out;
    emitInto(out, document, -1, true);
    out += '\n';
    return out;
}
