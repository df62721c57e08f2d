// Reads any text with the colour reader, both as one colour text and as a stream of colour words.
// The reader may refuse a text only with the project's own errors, and a colour it accepts must
// come back unchanged from its written "#rrggbbaa" form.

#include "engine/core/Color.h"
#include "engine/core/Exception.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void expectWrittenFormReadsBack(const Color& color, const std::string& input)
{
    std::ostringstream out;
    out << color;
    const Color back(out.str());
    if (back.rgba() != color.rgba()) {
        std::fprintf(stderr, "colour from '%s' written as '%s' reads back as %08x instead of %08x\n", input.c_str(),
                     out.str().c_str(), back.rgba(), color.rgba());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    try {
        expectWrittenFormReadsBack(Color(input), input);
    } catch (const stdext::exception&) {
    }

    // A stream of words: each read either takes a colour or leaves the stream where it was, so a
    // failed read ends the loop; the count bounds inputs that read zero-width colours forever.
    std::istringstream in(input);
    for (int i = 0; i < 64 && in.good(); ++i) {
        const auto before = in.tellg();
        Color color;
        try {
            if (!(in >> color))
                break;
        } catch (const stdext::exception&) {
            break;
        }
        expectWrittenFormReadsBack(color, input);
        if (in.tellg() == before) {
            std::string skipped;
            in >> skipped;
        }
    }
    return 0;
}
