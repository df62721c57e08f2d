// Parses any bytes as HTML and checks the tree: parent and sibling links, the three document indexes
// against the elements, the shape rules of the parser (lower-case names, no empty or whitespace-only
// text node, no two adjacent plain texts), serialisation and text content, the parse of the
// serialised markup, and the indexes again after one subtree is removed and attached elsewhere.
// Decoding valid UTF-8 must give valid UTF-8.

#include "engine/html/HtmlParser.h"
#include "tests/engine/html/HtmlTreeCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what, std::string_view input)
{
    // The view need not end in a null byte, so the precision bounds what is printed. It must be an
    // int, and at most 2000 bytes are shown while the header still gives the full size.
    std::fprintf(stderr, "HTML tree check: %s\n--- input (%zu bytes) ---\n%.*s\n", what.c_str(), input.size(),
                 static_cast<int>(std::min<size_t>(input.size(), 2000)), input.data());
    std::abort();
}

// Strict check that walks one sequence at a time: the lead byte gives the length and its payload
// bits, and each continuation byte adds six more. Empty text is valid.
bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07;
        } else {
            // A continuation byte with no lead before it, or a byte from 0xF8 up, cannot start a
            // sequence.
            return false;
        }
        // Must come before the inner loop, which indexes up to length - 1 bytes past the lead
        // without checking the end.
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (next & 0x3F);
        }
        // Refuses code points written longer than needed: C0 80 decodes to 0, below the two-byte
        // minimum of 0x80. Surrogates and values above 0x10FFFF are refused as well.
        const uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool hasUpperCase(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool isHtmlSpaceOnly(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; });
}

// Expression texts are left out, so one may stand next to another text without breaking the
// adjacency rule.
bool isPlainText(const HtmlNode& node)
{
    return node.type == HtmlNode::Type::Text && !node.isExpression;
}

// The rules every parsed tree keeps; collects the nodes in document order.
std::string checkShape(const HtmlNodePtr& root, std::vector<HtmlNodePtr>& nodes)
{
    // An explicit stack keeps deeply nested markup from exhausting the call stack.
    std::vector<HtmlNodePtr> stack{root};
    while (!stack.empty()) {
        HtmlNodePtr node = std::move(stack.back());
        stack.pop_back();
        nodes.push_back(node);
        if (hasUpperCase(node->tag))
            return "an upper-case tag";
        for (const auto& [name, value] : node->attributes) {
            if (name.empty() || hasUpperCase(name))
                return "an empty or upper-case attribute name";
        }
        if (node->type == HtmlNode::Type::Text && (node->text.empty() || isHtmlSpaceOnly(node->text)))
            return "an empty or whitespace-only text node";
        for (size_t i = 1; i < node->children.size(); ++i) {
            if (isPlainText(*node->children[i - 1]) && isPlainText(*node->children[i]))
                return "two adjacent plain text nodes";
        }
        // Pushed last to first so that the first child is popped next. This gives document order
        // and puts the root at nodes[0].
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(*it);
    }
    return {};
}

// Depends on the bytes alone, so a saved input repeats the same move. The unsigned multiplication
// wraps.
uint64_t hashOf(std::string_view text)
{
    uint64_t hash = 1469598103934665603ull;
    for (char c : text)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (isValidUtf8(input) && !isValidUtf8(html_entity_decode(input)))
        fail("decoding valid UTF-8 gave ill-formed UTF-8", input);

    const HtmlNodePtr root = parseHtml(input);
    if (std::string fault = html_test::checkDocument(root); !fault.empty())
        fail(fault, input);
    std::vector<HtmlNodePtr> nodes;
    if (std::string fault = checkShape(root, nodes); !fault.empty())
        fail(fault, input);
    (void)root->textContent();

    // The second tree is checked for its links and indexes only; it is not compared with the
    // first.
    const HtmlNodePtr again = parseHtml(root->toString(true));
    if (std::string fault = html_test::checkDocument(again); !fault.empty())
        fail("after serialising: " + fault, input);

    if (nodes.size() < 2)
        return 0;
    // Move one subtree: out of the document, then back in below another node.
    const uint64_t hash = hashOf(input);
    // Skips the root at index 0, which has no parent to be removed from. With 5 nodes and a hash
    // of 11, 11 % 4 = 3 picks nodes[4].
    const HtmlNodePtr moved = nodes[1 + hash % (nodes.size() - 1)];
    moved->parent.lock()->remove(moved);
    if (!moved->parent.expired() || !moved->prevSibling.expired() || !moved->nextSibling.expired())
        fail("a removed node keeps its links", input);
    if (std::string fault = html_test::checkDocument(root, html_test::IdCoverage::ListedIdsOnly); !fault.empty())
        fail("after a removal: " + fault, input);

    // The list still holds the removed subtree, so the target may be the moved node or lie below
    // it. The documentRoot() test catches that, and the root is used instead.
    HtmlNodePtr target = nodes[(hash >> 20) % nodes.size()];
    if (target->type != HtmlNode::Type::Element || target->documentRoot() != root)
        target = root;
    // The position runs from 0 to one past the append position: with 3 children it is 0 to 4, so
    // an index beyond the end is tried too.
    target->attachChild(moved, (hash >> 40) % (target->children.size() + 2));
    if (std::string fault = html_test::checkDocument(root, html_test::IdCoverage::ListedIdsOnly); !fault.empty())
        fail("after an attachment: " + fault, input);

    // A node attached below its own subtree is refused.
    if (!moved->children.empty()) {
        // Attaching the moved node under its own child would make a cycle. The refusal must leave
        // the child's list unchanged and the moved node still connected to the root.
        const HtmlNodePtr below = moved->children.back();
        const size_t count = below->children.size();
        below->attachChild(moved, 0);
        if (below->children.size() != count || moved->documentRoot() != root)
            fail("an ancestor was attached below its descendant", input);
    }
    return 0;
}
