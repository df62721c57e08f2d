/*
 * Reads QMML text into a document tree and writes a tree back as text. The overload taking a file
 * name loads the file into a memory stream and passes it to the stream overload, which reads the
 * remainder and runs the parser on it.
 */
#include "engine/resources/QMMLDocument.h"

#include "engine/resources/QMMLEmitter.h"
#include "engine/resources/QMMLException.h"
#include "engine/resources/QMMLParser.h"
#include "engine/resources/ResourceManager.h"

#include <istream>
#include <sstream>

namespace {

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
        // Reading exactly the remaining bytes does not set the end flag, so it is set by hand;
        // parsing the same stream again then fails the good() check.
        in.setstate(std::ios::eofbit);
        return text;
    }
    // A stream that cannot tell its position: read it in pieces.
    in.clear();
    std::string text;
    char piece[16384];
    // A short last read fails yet still delivers bytes, so the count is tested too: 20000 bytes
    // arrive as 16384 and then 3616.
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
    if (!in.good())
        throw QMMLException(document, "cannot read from input stream", -1);
    QMMLParser parser(document);
    parser.parse(readRest(in));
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
