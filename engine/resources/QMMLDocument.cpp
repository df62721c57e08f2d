#include "engine/resources/QMMLDocument.h"

#include "engine/resources/QMMLEmitter.h"
#include "engine/resources/QMMLException.h"
#include "engine/resources/QMMLParser.h"
#include "engine/resources/ResourceManager.h"

#include <istream>
#include <sstream>

namespace {

std::string_view trimmed(std::string_view text)
{
    constexpr std::string_view whitespace = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(whitespace);
    return text.substr(first, last - first + 1);
}

// The rest of the stream from its current position.
std::string readRest(std::istream& in)
{
    const auto start = in.tellg();
    if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
        const auto stop = in.tellg();
        in.seekg(start);
        std::string text(static_cast<size_t>(stop - start), '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        text.resize(static_cast<size_t>(in.gcount()));
        in.setstate(std::ios::eofbit);
        return text;
    }
    // A stream that cannot tell its position: read it in pieces.
    in.clear();
    std::string text;
    char piece[16384];
    while (in.read(piece, sizeof piece) || in.gcount() > 0)
        text.append(piece, static_cast<size_t>(in.gcount()));
    return text;
}

} // namespace

QMMLDocumentPtr QMMLDocument::create()
{
    return std::make_shared<QMMLDocument>("doc");
}

QMMLDocumentPtr QMMLDocument::parse(std::istream& in, std::string_view source)
{
    auto document = std::make_shared<QMMLDocument>();
    document->setSource(source);
    QMMLParser parser(document);
    if (!in.good())
        throw QMMLException(document, "cannot read from input stream", -1);
    parser.setText(readRest(in));

    std::string nodeSource(source);
    nodeSource += ':';
    const size_t sourcePrefix = nodeSource.size();

    do {
        ++parser.m_currentLine;
        const std::string_view line = parser.readLine();
        const int depth = parser.getLineDepth(line, false);

        const std::string_view data = trimmed(line);
        if (data.empty() || data.starts_with("//") || data.front() == '#')
            continue;

        parser.enterDepth(depth);
        const int nodeLine = parser.m_currentLine;

        std::string_view tag;
        std::string_view valueText;
        bool unique = false;
        if (data.front() == '-') {
            valueText = trimmed(data.substr(1));
            unique = data.find(':') != std::string_view::npos;
        } else if (const size_t colon = data.find(':'); colon != std::string_view::npos) {
            tag = trimmed(data.substr(0, colon));
            valueText = trimmed(data.substr(colon + 1));
            unique = true;
        } else {
            tag = data;
        }

        std::string multiLineValue;
        if (valueText == "|" || valueText == "|-" || valueText == "|+") {
            multiLineValue = parser.readMultiLineValue(valueText);
            valueText = multiLineValue;
        }

        auto node = QMMLNode::create(tag, unique);
        nodeSource.resize(sourcePrefix);
        nodeSource += std::to_string(nodeLine);
        node->m_source = nodeSource;

        if (valueText == "~") {
            node->m_null = true;
        } else if (valueText.size() >= 2 && valueText.front() == '[' && valueText.back() == ']') {
            const std::string_view items = valueText.substr(1, valueText.size() - 2);
            size_t position = 0;
            while (position < items.size()) {
                const size_t comma = items.find(',', position);
                const size_t end = comma == std::string_view::npos ? items.size() : comma;
                if (end > position)
                    node->writeIn(std::string(trimmed(items.substr(position, end - position))));
                position = end + 1;
            }
        } else {
            node->m_value = valueText;
        }

        parser.attach(node);
        parser.m_previousNode = std::move(node);
    } while (!parser.m_atEnd);
    parser.closeParents(0);

    return document;
}

QMMLDocumentPtr QMMLDocument::parse(const std::string& fileName)
{
    const std::string path = g_resources.resolvePath(fileName);
    std::stringstream in;
    g_resources.readFileStream(fileName, in);
    return parse(in, path);
}

std::string QMMLDocument::emit() const
{
    return QMMLEmitter::emitDocument(*this);
}
