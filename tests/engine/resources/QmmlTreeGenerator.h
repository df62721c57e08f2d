#pragma once

#include "engine/resources/QMMLDocument.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qmml_test {

// Random trees in the shapes the parser builds: tags unique among their siblings, tagged nodes with
// a value unique, untagged items unique exactly when their single-line value holds a ":". Tags take
// forms that read back unchanged; with unreadable tags allowed, some are texts the markup cannot
// read back as the same tag (comments, items, keys with a ":" or a line feed, outer blanks).
class TreeGenerator
{
public:
    enum class Tags
    {
        Readable,
        WithUnreadable
    };

    explicit TreeGenerator(unsigned seed, Tags tags = Tags::Readable) : m_random(seed), m_tags(tags) {}

    QMMLDocumentPtr document()
    {
        auto document = QMMLDocument::create();
        fill(*document, 0);
        return document;
    }

    // True once a tag that cannot be read back was placed in a tree.
    bool placedUnreadableTag() const { return m_placedUnreadable; }

    static constexpr const char* unreadableTags[] = {
        "#note", "//x", "- item", "host:7171", " padded ", "player\nautologin: true", "trail\t", "-", ":", "\rcr",
    };

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

private:
    std::string text()
    {
        // No backslashes: their quoted form cannot always be read back (covered by tables).
        static const std::string alphabet = "ab :-#/[]~|+\"',\t\n\r ";
        std::string result;
        const int length = pick(8);
        for (int i = 0; i < length; ++i)
            result += alphabet[static_cast<size_t>(pick(static_cast<int>(alphabet.size())))];
        static const char* forms[] = {"~", "|", "|-", "|+", "[a, b]", "\"q\"", " x", "y "};
        if (pick(6) == 0)
            return forms[pick(8)];
        return result;
    }

    std::string tag()
    {
        if (m_tags == Tags::WithUnreadable && pick(40) == 0) {
            m_placedUnreadable = true;
            return unreadableTags[pick(static_cast<int>(std::size(unreadableTags)))];
        }
        // Each with a number behind it, so that siblings never share a tag.
        static const char* readable[] = {"t",   "a b", "~",  "|",    "|+",    "[x]",
                                         "x-y", "x#y", "/x", "x//y", "\"q\"", "a\tb"};
        return readable[pick(static_cast<int>(std::size(readable)))] + std::to_string(m_nextTag++);
    }

    void fill(QMMLNode& parent, int depth)
    {
        const int count = depth > 3 ? 0 : pick(5);
        for (int i = 0; i < count; ++i) {
            QMMLNodePtr node;
            if (pick(3) == 0) {
                node = QMMLNode::create();
                node->setValue(text());
                node->setUnique(node->rawValue().find('\n') == std::string::npos &&
                                node->rawValue().find(':') != std::string::npos);
            } else {
                node = QMMLNode::create(tag(), pick(2) == 0);
                if (pick(2) == 0) {
                    node->setValue(text());
                    node->setUnique(true);
                }
            }
            if (pick(8) == 0) {
                node->setNull(true);
                node->setValue("");
                node->setUnique(node->hasTag() || node->isUnique());
            }
            fill(*node, depth + 1);
            parent.addChild(node);
        }
    }

    std::mt19937 m_random;
    Tags m_tags;
    int m_nextTag = 0;
    bool m_placedUnreadable = false;
};

// Same tags, flags (unique only where a tag makes it visible), values as text and children.
inline void expectSameTree(const QMMLNode& expected, const QMMLNode& actual)
{
    ASSERT_EQ(expected.tag(), actual.tag());
    if (expected.hasTag()) {
        EXPECT_EQ(expected.isUnique(), actual.isUnique()) << expected.tag();
    }
    EXPECT_EQ(expected.isNull(), actual.isNull()) << expected.tag();
    EXPECT_EQ(expected.value<std::string>(), actual.value<std::string>()) << expected.tag();
    ASSERT_EQ(expected.size(), actual.size()) << expected.tag();
    for (int i = 0; i < expected.size(); ++i)
        expectSameTree(*expected.atIndex(i), *actual.atIndex(i));
}

} // namespace qmml_test
