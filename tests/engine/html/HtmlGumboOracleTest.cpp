/*
 * Writes random markup from a seed, parses it with both parsers and compares the two trees as
 * lists of indented lines. CorpusWriter produces one document per seed; gumboTree and ourTree each
 * parse it and flatten the result through dumpGumbo and dumpOurs; firstDifference turns the two
 * lists into an empty string or a short report. The two dump functions must keep the same line
 * format, since a change in only one of them would look like a parser difference. The corpus is
 * limited by the generator's choices, so new markup kinds belong there and only where both parsers
 * should agree.
 */
#include "engine/html/HtmlParser.h"

#include <gumbo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

// The parser against libgumbo on generated documents where its rules and standard HTML agree.
// Left out of the corpus, as the two differ there by design: tables, script and style bodies, the
// text-only elements (title, textarea, option), "{{ }}" expressions, upper-case tags, whitespace-only
// text, duplicate or unquoted attributes, named references other than the five of the parser,
// numeric references to controls, and misnested or self-closed non-void elements.
namespace {

// The generating methods append to m_out and draw from m_random as they go, so the sequence of
// draws is the document. Adding, removing or reordering a draw changes what the later choices for
// the same seed produce.
class CorpusWriter
{
public:
    explicit CorpusWriter(uint32_t seed) : m_random(seed) {}

    // The outer div gives both sides one known element to start from: gumboTree looks for the
    // first div in the body, and ourTree wants exactly one top-level node. Moving m_out out is
    // fine for another call, because the next one assigns it afresh, though the generator state
    // runs on and gives a different document.
    std::string document()
    {
        m_out = "<div>";
        flow(0, true);
        m_out += "</div>";
        return std::move(m_out);
    }

private:
    // Returns 0 to count - 1, both ends included, so count must be at least 1. The engine's
    // numbers are fixed by the C++ standard but the distribution's mapping is not, so a seed
    // repeats the same document only with the same standard library.
    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
    // chance(30) holds for the draws 0 to 29 out of 0 to 99, so 0 would mean never and 100 always.
    bool chance(int percent) { return pick(100) < percent; }

    // Both spellings must decode to the same character: 233 becomes either &#233; or &#xe9;.
    void appendCodePoint(uint32_t cp)
    {
        if (chance(50))
            m_out += "&#" + std::to_string(cp) + ";";
        else
            m_out += fmtHex(cp);
    }

    static std::string fmtHex(uint32_t cp)
    {
        static const char* digits = "0123456789abcdef";
        std::string hex;
        // Digits come out lowest first, so each goes in at the front: 233 gives 9, then e, hence
        // "e9". Testing at the end of the loop makes 0 yield "0" rather than no digit.
        do {
            hex.insert(hex.begin(), digits[cp % 16]);
            cp /= 16;
        } while (cp);
        return "&#x" + hex + ";";
    }

    // Printable ASCII and code points well clear of controls, surrogates and non-characters.
    uint32_t codePoint()
    {
        // The range is chosen before the code point, so the 94 ASCII characters come up as often
        // as the whole last range. These ranges include "<" and "&", which do no harm because the
        // result is written as a numeric reference and not as a raw character. The count passed to
        // pick must match the number of entries.
        static const std::pair<uint32_t, uint32_t> ranges[] = {
            {0x21, 0x7E}, {0xA0, 0x7FF}, {0x800, 0xD7FF}, {0xE000, 0xFDCF}, {0x10000, 0x1FFFD}};
        const auto& [low, high] = ranges[pick(5)];
        return std::uniform_int_distribution<uint32_t>(low, high)(m_random);
    }

    // Words with blanks between them and references among them; never blank only, no "{", "<" or "&".
    void text(bool inAttribute)
    {
        static const char* words[] = {"alpha", "Beta", "x", "42", "don't", "\"q\"", "a.b", "c,d!", "\xC3\xA9t\xC3\xA9"};
        static const char* references[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
        // One to four rounds, each ending in a word, which is what keeps the text from being blank
        // only. A reference, if drawn, sits directly against the word after it, so decoding in the
        // middle of a run is covered too.
        const int count = 1 + pick(4);
        for (int i = 0; i < count; ++i) {
            if (i > 0 || chance(20))
                m_out += chance(80) ? " " : "\n";
            if (chance(25))
                m_out += references[pick(5)];
            else if (chance(15))
                appendCodePoint(codePoint());
            std::string word = words[pick(9)];
            // Attribute values are written between double quotes, so the word "q" has to become
            // 'q' or it would end the value early. References such as &quot; may stay, as they are
            // decoded only after the value has been delimited.
            if (inAttribute)
                std::replace(word.begin(), word.end(), '"', '\'');
            m_out += word;
        }
        if (chance(10))
            m_out += ' ';
    }

    void attributes()
    {
        static const char* names[] = {"id", "class", "title", "data-x", "lang", "href", "alt", "name"};
        // Shuffling all the indexes and taking the first few gives distinct names in random order;
        // separate draws could repeat a name, which the corpus excludes. At most three of the
        // eight are used.
        std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7};
        std::shuffle(order.begin(), order.end(), m_random);
        const int count = pick(4);
        for (int i = 0; i < count; ++i) {
            m_out += ' ';
            m_out += names[order[i]];
            // Leaves the name without "=", which stands for an empty value in HTML, so both dumps
            // should show "name=".
            if (chance(15))
                continue;
            m_out += "=\"";
            text(true);
            m_out += '"';
        }
    }

    // None of the words holds a hyphen, so the text cannot close the comment before the written
    // end.
    void comment()
    {
        m_out += "<!-- ";
        text(true);
        m_out += " -->";
    }

    // Writes one to three pieces of inline content. Below depth 4 only text is produced, which
    // ends the recursion. `insideLink` stays true for the whole subtree of a link, since standard
    // HTML closes an open link when another one starts.
    void phrasing(int depth, bool insideLink)
    {
        static const char* tags[] = {"span", "b", "i", "em", "strong", "code", "small", "a"};
        const int count = 1 + pick(3);
        for (int i = 0; i < count; ++i) {
            const int kind = pick(10);
            if (kind < 4 || depth > 4) {
                text(false);
            } else if (kind == 4) {
                m_out += chance(50) ? "<br>" : "<br/>";
            } else if (kind == 5) {
                m_out += "<img";
                attributes();
                m_out += ">";
            } else if (kind == 6) {
                comment();
            } else {
                // "a" is the last of the eight tags, so drawing from the first seven leaves it out
                // inside a link.
                const std::string tag = tags[pick(insideLink ? 7 : 8)];
                m_out += "<" + tag;
                attributes();
                m_out += ">";
                phrasing(depth + 1, insideLink || tag == "a");
                m_out += "</" + tag + ">";
            }
        }
    }

    // `parentEndWritten`: the parent's end tag follows this content, so a last paragraph may leave out
    // its own (before an item whose end tag is left out, standard HTML closes it where the parser
    // does not).
    void flow(int depth, bool parentEndWritten)
    {
        // Of twelve equal draws, three give inline content, three a block, two a list, two a
        // paragraph or heading, one a rule and one a comment. Past depth 4 the choice is always
        // phrasing, which at that depth writes text only, so the recursion ends there.
        static const char* blocks[] = {"div", "section", "article", "aside", "header", "footer", "nav", "blockquote"};
        const int count = 1 + pick(4);
        for (int i = 0; i < count; ++i) {
            const bool last = i + 1 == count;
            const int kind = pick(12);
            if (kind < 3 || depth > 4) {
                phrasing(depth, false);
            } else if (kind < 6) {
                const std::string tag = blocks[pick(8)];
                m_out += "<" + tag;
                attributes();
                m_out += ">";
                flow(depth + 1, true);
                m_out += "</" + tag + ">";
            } else if (kind < 8) {
                const std::string tag = chance(50) ? "ul" : "ol";
                m_out += "<" + tag;
                attributes();
                m_out += ">";
                const int items = 1 + pick(4);
                for (int item = 0; item < items; ++item) {
                    // When the previous item left out its end tag, this comment still falls inside
                    // that item, which stays open until the next one starts.
                    if (chance(30))
                        comment();
                    m_out += "<li";
                    attributes();
                    m_out += ">";
                    // The end tag of an item may be left out before another item or the list's end.
                    const bool itemEnd = chance(60);
                    // Whether the end tag will be written is drawn before the content, because a
                    // last paragraph inside may drop its own end tag only if "</li>" follows.
                    flow(depth + 1, itemEnd);
                    if (itemEnd)
                        m_out += "</li>";
                }
                m_out += "</" + tag + ">";
            } else if (kind < 10) {
                const std::string tag = kind == 8 ? "p" : "h" + std::to_string(1 + pick(3));
                m_out += "<" + tag;
                attributes();
                m_out += ">";
                phrasing(depth + 1, false);
                // The end tag of a paragraph may be left out when the parent ends.
                if (tag != "p" || !last || !parentEndWritten || chance(50))
                    m_out += "</" + tag + ">";
            } else if (kind == 10) {
                m_out += "<hr";
                attributes();
                m_out += ">";
            } else {
                comment();
            }
        }
    }

    std::mt19937 m_random;
    std::string m_out;
};

// Writes the subtree in document order, two spaces per level. The first character after the indent
// tells the kind: "<" element, a quote for text, "!" comment, "?" declaration. Without it, a text
// and a comment with equal content would look the same.
void dumpOurs(const HtmlNode& node, int depth, std::vector<std::string>& out)
{
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    switch (node.type) {
    case HtmlNode::Type::Element: {
        std::vector<std::string> attributes;
        for (const auto& [name, value] : node.attributes)
            attributes.push_back(name + "=" + value);
        // Sorted here and in dumpGumbo, so that the order in which either side stores attributes
        // does not count as a difference.
        std::sort(attributes.begin(), attributes.end());
        std::string line = indent + "<" + node.tag;
        for (const std::string& attribute : attributes)
            line += " [" + attribute + "]";
        out.push_back(line);
        for (const HtmlNodePtr& child : node.children)
            dumpOurs(*child, depth + 1, out);
        break;
    }
    case HtmlNode::Type::Text:
        out.push_back(indent + "\"" + node.text);
        break;
    case HtmlNode::Type::Comment:
        out.push_back(indent + "!" + node.text);
        break;
    case HtmlNode::Type::Declaration:
        out.push_back(indent + "?" + node.text);
        break;
    }
}

void dumpGumbo(const GumboNode& node, int depth, std::vector<std::string>& out)
{
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    switch (node.type) {
    case GUMBO_NODE_ELEMENT: {
        const GumboElement& element = node.v.element;
        std::vector<std::string> attributes;
        // Gumbo's vectors hold untyped pointers, so each entry has to be cast to the type this
        // vector is known to carry.
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            attributes.push_back(std::string(attribute->name) + "=" + attribute->value);
        }
        std::sort(attributes.begin(), attributes.end());
        std::string line = indent + "<" + gumbo_normalized_tagname(element.tag);
        for (const std::string& attribute : attributes)
            line += " [" + attribute + "]";
        out.push_back(line);
        for (unsigned i = 0; i < element.children.length; ++i)
            dumpGumbo(*static_cast<const GumboNode*>(element.children.data[i]), depth + 1, out);
        break;
    }
    // Gumbo sets blank-only text apart as a kind of its own, yet both kinds keep their content in
    // the same member and mean plain text here.
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
        out.push_back(indent + "\"" + node.v.text.text);
        break;
    case GUMBO_NODE_COMMENT:
        out.push_back(indent + "!" + node.v.text.text);
        break;
    // An unforeseen kind gets a line of its own, so it shows up in the report instead of
    // vanishing.
    default:
        out.push_back(indent + "? gumbo node kind " + std::to_string(node.type));
    }
}

// `node` must be an element, since the element data is one member of a union. Only direct children
// are looked at; null means that none has the tag.
const GumboNode* firstElementChild(const GumboNode& node, GumboTag tag)
{
    for (unsigned i = 0; i < node.v.element.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(node.v.element.children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == tag)
            return child;
    }
    return nullptr;
}

// Gumbo adds the html and body elements that the markup lacks, so the wrapper div is found one
// level below the body. The result is empty if it is not there.
std::vector<std::string> gumboTree(const std::string& markup)
{
    std::vector<std::string> out;
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, markup.data(), markup.size());
    const GumboNode* body = firstElementChild(*output->root, GUMBO_TAG_BODY);
    const GumboNode* wrapper = body ? firstElementChild(*body, GUMBO_TAG_DIV) : nullptr;
    if (wrapper)
        dumpGumbo(*wrapper, 0, out);
    // The nodes and their strings belong to the output, so the dump has to be copied into `out`
    // before this call.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return out;
}

std::vector<std::string> ourTree(const std::string& markup)
{
    std::vector<std::string> out;
    const HtmlNodePtr root = parseHtml(markup);
    // Anything but a single top-level node gives an empty dump, so content that slipped out of the
    // wrapper shows as "<end>" against Gumbo's first line.
    if (root->children.size() == 1)
        dumpOurs(*root->children[0], 0, out);
    return out;
}

// The first line where the two dumps part, with the lines before it.
std::string firstDifference(const std::vector<std::string>& ours, const std::vector<std::string>& theirs)
{
    size_t i = 0;
    while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i])
        ++i;
    if (i == ours.size() && i == theirs.size())
        return {};
    std::string context;
    // The comparison comes first because i is unsigned: with i = 2, i - 3 would wrap to a huge
    // number and drop the context.
    for (size_t j = i > 3 ? i - 3 : 0; j < i; ++j)
        context += "    " + ours[j] + "\n";
    return "after\n" + context + "ours:   " + (i < ours.size() ? ours[i] : "<end>") +
           "\ngumbo:  " + (i < theirs.size() ? theirs[i] : "<end>");
}

TEST(HtmlGumboOracle, AgreesOnGeneratedStandardDocuments)
{
    constexpr uint32_t documents = 400;
    size_t lines = 0;
    for (uint32_t seed = 1; seed <= documents; ++seed) {
        const std::string markup = CorpusWriter(seed).document();
        const std::vector<std::string> expected = gumboTree(markup);
        // Stops at the first document that differs; the message carries the seed and the markup,
        // so the case can be replayed alone.
        ASSERT_EQ(firstDifference(ourTree(markup), expected), "") << "seed " << seed << ": " << markup;
        // Two empty dumps compare as equal, so the total is kept to show that real trees were
        // compared: more than 4000 lines over the 400 documents.
        lines += expected.size();
    }
    // The corpus reaches beyond trivial documents.
    EXPECT_GT(lines, documents * 10);
}

} // namespace
