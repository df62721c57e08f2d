// Parses any text as QMML. Text the parser accepts is emitted and parsed again, and the two trees
// must hold the same tags, unique flags of tagged nodes, null flags, value texts and nesting; the
// emitted text must parse. Every value is also read as each typed value a loader asks for.

#include "engine/core/Color.h"
#include "engine/core/Exception.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

std::string printable(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

[[noreturn]] void fail(const std::string& what, const std::string& input, const std::string& emitted)
{
    std::fprintf(stderr, "QMML round trip: %s\n--- input ---\n%s\n--- emitted ---\n%s\n", what.c_str(),
                 printable(input).c_str(), printable(emitted).c_str());
    std::abort();
}

// The first difference between two trees as a path of child indexes, or "" when they are equal.
std::string difference(const QMMLNode& first, const QMMLNode& second, const std::string& path)
{
    if (first.tag() != second.tag())
        return path + ": tag '" + first.tag() + "' became '" + second.tag() + "'";
    // An untagged node's unique flag only says whether its line held a ":"; no form can write an
    // untagged list item whose value holds one without it.
    if (first.hasTag() && first.isUnique() != second.isUnique())
        return path + ": unique flag changed";
    if (first.isNull() != second.isNull())
        return path + ": null flag changed";
    const std::string firstValue = first.value<std::string>();
    const std::string secondValue = second.value<std::string>();
    if (firstValue != secondValue)
        return path + ": value '" + printable(firstValue) + "' became '" + printable(secondValue) + "'";
    if (first.size() != second.size())
        return path + ": " + std::to_string(first.size()) + " children became " + std::to_string(second.size());
    for (int i = 0; i < first.size(); ++i) {
        const std::string found = difference(*first.atIndex(i), *second.atIndex(i), path + "/" + std::to_string(i));
        if (!found.empty())
            return found;
    }
    return {};
}

template<typename T> void tryRead(const QMMLNode& node)
{
    try {
        static_cast<void>(node.value<T>());
    } catch (const stdext::exception&) {
    }
}

void readEveryType(const QMMLNode& node)
{
    tryRead<int>(node);
    tryRead<float>(node);
    tryRead<double>(node);
    tryRead<bool>(node);
    tryRead<TPoint<int>>(node);
    tryRead<TPoint<float>>(node);
    tryRead<TSize<int>>(node);
    tryRead<TRect<int>>(node);
    tryRead<Color>(node);
}

// Failed reads throw, and throwing dominates the run time: only the first nodes with a value are read.
void readTypedValues(const QMMLNode& node, int& budget)
{
    if (budget <= 0)
        return;
    if (node.hasValue()) {
        --budget;
        readEveryType(node);
    }
    for (int i = 0; i < node.size(); ++i)
        readTypedValues(*node.atIndex(i), budget);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    QMMLDocumentPtr first;
    try {
        std::istringstream in(input);
        first = QMMLDocument::parse(in, "input");
    } catch (const QMMLException&) {
        return 0;
    }
    int budget = 8;
    readTypedValues(*first, budget);

    const std::string emitted = first->emit();
    QMMLDocumentPtr second;
    try {
        std::istringstream in(emitted);
        second = QMMLDocument::parse(in, "emitted");
    } catch (const QMMLException& e) {
        fail(std::string("the emitted text does not parse: ") + e.what(), input, emitted);
    }
    const std::string found = difference(*first, *second, "");
    if (!found.empty())
        fail(found, input, emitted);
    return 0;
}
