#include "engine/resources/QMMLEmitter.h"

#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"
#include "tests/engine/resources/QmmlTreeDump.h"
#include "tests/engine/resources/QmmlTreeGenerator.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

QMMLDocumentPtr parseText(const std::string& text)
{
    std::istringstream in(text);
    return QMMLDocument::parse(in, "emitted");
}

QMMLNodePtr makeNode(std::string_view tag, std::string_view value, bool unique = false, bool null = false)
{
    auto node = QMMLNode::create(tag, unique);
    node->setValue(value);
    node->setNull(null);
    return node;
}

TEST(QmmlEmitter, WritesTheWorkedExample)
{
    auto document = QMMLDocument::create();
    document->addChild(makeNode("a", "1", true));
    auto b = QMMLNode::create("b", true);
    b->addChild(makeNode("c", "x y", true));
    document->addChild(b);
    document->addChild(makeNode("", "z"));
    EXPECT_EQ(document->emit(), "a: 1\nb:\n  c: x y\n- z\n");
    EXPECT_EQ(b->emit(), "b:\n  c: x y");
}

struct HeadCase
{
    QMMLNodePtr node;
    int depth;
    const char* text;
};

TEST(QmmlEmitter, WritesHeadsAndValuesCanonically)
{
    const HeadCase cases[] = {
        {makeNode("t", ""), 0, "t"},
        {makeNode("t", "", true), 0, "t:"},
        {makeNode("t", "v"), 0, "t: v"},
        {makeNode("t", "kept", false, true), 0, "t: ~"},
        {makeNode("", "", false, true), 0, "- ~"},
        {makeNode("", ""), 0, "-"},
        {makeNode("", "item"), 0, "- item"},
        {makeNode("t", "a\nb"), 0, "t: |-\n  a\n  b"},
        {makeNode("t", "a\n"), 0, "t: |\n  a"},
        {makeNode("t", "a\n\n"), 0, "t: |+\n  a\n  "},
        {makeNode("t", "\n"), 0, "t: |\n  "},
        {makeNode("t", "\na"), 0, "t: |-\n  \n  a"},
        {makeNode("t", "a\n  b"), 2, "    t: |-\n      a\n        b"},
        {makeNode("t", "\"a\\nb\""), 0, "t: |-\n  a\n  b"},
        {makeNode("t", "x: y # z"), 1, "  t: x: y # z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QMMLEmitter::emitNode(c.node, c.depth), c.text);
    }
}

TEST(QmmlEmitter, WritesNullChildrenAndEmptyTrees)
{
    auto parent = QMMLNode::create("p");
    auto hidden = QMMLNode::create("h");
    hidden->setNull(true);
    parent->addChild(hidden);
    parent->writeIn("x");
    EXPECT_EQ(parent->emit(), "p\n  h: ~\n  - x");
    EXPECT_EQ(QMMLEmitter::emitNode(parent, -1), "h: ~\n- x");
    EXPECT_EQ(QMMLDocument::create()->emit(), "\n");
    EXPECT_EQ(QMMLNode::create()->emit(), "-");
}

// Values that the plain form would change on reading are written quoted and come back the same.
// The first column is the value as stored (a stored value in quotes already reads unquoted).
TEST(QmmlEmitter, QuotesValuesThatWouldReadBackDifferently)
{
    const std::pair<const char*, const char*> cases[] = {
        {" leading", "k: \" leading\""},
        {"trailing ", "k: \"trailing \""},
        {"\ttab", "k: \"\\ttab\""},
        {"~", "k: \"~\""},
        {"|", "k: \"|\""},
        {"|-", "k: \"|-\""},
        {"|+", "k: \"|+\""},
        {"[a, b]", "k: \"[a, b]\""},
        {"[]", "k: \"[]\""},
        {"\"\\\"quoted\\\"\"", "k: \"\\\"quoted\\\"\""},
        {"\"  padded  \"", "k: \"  padded  \""},
        {"[x\ny]", "k: \"[x\\ny]\""},
        {"\"\\\"a\nb\\\"\"", "k: \"\\\"a\\nb\\\"\""},
        {"a\n  \nb", "k: \"a\\n  \\nb\""},
        {"a\n\r", "k: \"a\\n\r\""},
        {"a\\b", "k: a\\b"},
        {" a\\b", "k: \" a\\\\b\""},
        {" \\\"", "k: \" \\\\\\\"\""},
        {"[not a list", "k: [not a list"},
        {"a ~", "k: a ~"},
        // A quoted empty text: the classifying read past its end (the fuzz build's library checks see it).
        {"\"\"", "k: "},
    };
    for (const auto& [stored, text] : cases) {
        SCOPED_TRACE(stored);
        auto document = QMMLDocument::create();
        document->writeAt("k", stored);
        document->writeAt("after", "1");
        const std::string emitted = document->emit();
        EXPECT_EQ(emitted.substr(0, emitted.find("\nafter")), text);
        const auto back = parseText(emitted);
        ASSERT_NE(back->get("k"), nullptr);
        EXPECT_EQ(back->get("k")->value<std::string>(), document->get("k")->value<std::string>());
    }
}

// The reader turns every backslash-t or backslash-n pair of a quoted value into a tab or line feed,
// so a text holding one cannot be quoted. Such texts go into blocks and read back the same,
// round after round: written plainly they would lose their outer blanks, and a "|+" block ending
// the document must not gain a line feed at every save. The middle column is the text emitted.
TEST(QmmlEmitter, TextsTheQuotesCannotCarryReadBackFromBlocks)
{
    struct Case
    {
        const char* stored;
        const char* emitted;
        bool last;
    };
    const Case cases[] = {
        {"x\\t y", "k: x\\t y\n", true},
        {"x\\t ", "k: |-\n  x\\t \n", true},
        {" a\\nb", "k: |-\n   a\\nb\nafter: 1\n", false},
        {"\\t", "k: \\t\n", true},
        {"a\\n\n\n", "k: |+\n  a\\n\n", true},
        {"\\n\n\n\n", "k: |+\n  \\n\n  \n", true},
        {"a\\n\n\n", "k: |+\n  a\\n\n  \nafter: 1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.stored)));
        auto document = QMMLDocument::create();
        document->writeAt("k", c.stored);
        if (!c.last)
            document->writeAt("after", "1");
        std::string text = document->emit();
        EXPECT_EQ(text, c.emitted);
        for (int round = 0; round < 3; ++round) {
            const auto back = parseText(text);
            ASSERT_NE(back->get("k"), nullptr);
            EXPECT_EQ(back->get("k")->value<std::string>(), c.stored) << "round " << round;
            EXPECT_EQ(back->emit(), text) << "round " << round;
            text = back->emit();
        }
    }
}

// Deeper lines after a block would belong to it, so a multi-line value with children is quoted.
TEST(QmmlEmitter, QuotesMultiLineValuesOfNodesWithChildren)
{
    auto node = QMMLNode::create("t", true);
    node->setValue("a\nb");
    node->writeAt("child", "1");
    EXPECT_EQ(node->emit(), "t: \"a\\nb\"\n  child: 1");
}

// "|+" would gain the document's final line feed when it writes the last line of the text.
TEST(QmmlEmitter, KeepsTrailingNewlinesOfTheLastValueInADocument)
{
    auto document = QMMLDocument::create();
    auto outer = QMMLNode::create("outer", true);
    outer->writeAt("inner", "a\n\n");
    document->addChild(outer);
    EXPECT_EQ(document->emit(), "outer:\n  inner: \"a\\n\\n\"\n");
    EXPECT_EQ(parseText(document->emit())->at("outer")->at("inner")->value<std::string>(), "a\n\n");

    document->writeAt("later", "x");
    EXPECT_EQ(document->emit(), "outer:\n  inner: |+\n    a\n    \nlater: x\n");
    EXPECT_EQ(parseText(document->emit())->at("outer")->at("inner")->value<std::string>(), "a\n\n");
}

// Files written by hand or by earlier versions read the same after a save: parse, emit, parse.
TEST(QmmlEmitter, ParsedTextsSurviveEmitAndParse)
{
    const char* texts[] = {
        "a: 1\nb:\n  c: x y\n- z",
        "Button < UIWidget\n  size: 10 20\n  $hover:\n    color: #ffffff\n  !text: tr('x')",
        "list: [a, b, c]\nnull: ~\nempty:\nplain",
        "t: |\n  one\n    two\n\n  three\nu: |+\n  x\n\nv: |-\n  y",
        "q: \"  padded  \"\nr: \"[1, 2]\"\ns: \"~\"",
        "- a: b\n-\n- |\n  multi\n  line",
        "deep\n  deeper\n    deepest: |-\n      text\n    back: 1",
        // Found by the fuzzer: blocks whose text starts with a blank and holds a backslash pair
        // lost the blank, as neither the plain nor the quoted form can carry both.
        "t: |-\n   :\\n:\nafter",
        "t: |-\n   :\\t",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const auto first = parseText(text);
        const auto second = parseText(first->emit());
        // The emitted form is canonical: a second round writes the same text.
        EXPECT_EQ(second->emit(), first->emit());
        std::function<void(const QMMLNode&, const QMMLNode&)> same = [&](const QMMLNode& a, const QMMLNode& b) {
            ASSERT_EQ(a.tag(), b.tag());
            EXPECT_EQ(a.isUnique(), b.isUnique()) << a.tag();
            EXPECT_EQ(a.isNull(), b.isNull()) << a.tag();
            EXPECT_EQ(a.value<std::string>(), b.value<std::string>()) << a.tag();
            ASSERT_EQ(a.size(), b.size()) << a.tag();
            for (int i = 0; i < a.size(); ++i)
                same(*a.atIndex(i), *b.atIndex(i));
        };
        same(*first, *second);
    }
}

TEST(QmmlEmitter, GeneratedTreesSurviveEmitAndParse)
{
    for (unsigned seed = 0; seed < 300; ++seed) {
        const auto document = qmml_test::TreeGenerator(seed).document();
        const std::string text = document->emit();
        SCOPED_TRACE(testing::Message() << "seed " << seed << "\n" << text);
        const auto back = parseText(text);
        back->setTag(document->tag());
        qmml_test::expectSameTree(*document, *back);
        if (testing::Test::HasFailure())
            break;
    }
}

} // namespace
