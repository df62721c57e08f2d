#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"
#include "engine/resources/QMMLParser.h"
#include "tests/engine/resources/QmmlTreeDump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include <pthread.h>

// Reads the parser's count of sibling slots looked at.
struct QMMLParserTestPeer
{
    static size_t siblingSteps(const QMMLParser& parser) { return parser.m_siblingSteps; }
};

namespace {

QMMLDocumentPtr parseText(const std::string& text, std::string_view source = "test")
{
    std::istringstream in(text);
    return QMMLDocument::parse(in, source);
}

std::string parseError(const std::string& text, std::string_view source = "test")
{
    try {
        parseText(text, source);
    } catch (const QMMLException& e) {
        return e.what();
    }
    return "no error";
}

struct ParseCase
{
    const char* text;
    const char* tree;
};

TEST(QmmlParser, ParsesEverySyntaxForm)
{
    const ParseCase cases[] = {
        // Line forms and the unique flag.
        {"", ""},
        {"a:b:c", "a!='b:c'"},
        {":x", "-!='x'"},
        {"key:", "key!"},
        {"key", "key"},
        {"Button < UIWidget", "Button < UIWidget"},
        {"-", "-"},
        {"- a: b", "-!='a: b'"},
        {"-   spaced  ", "-='spaced'"},
        {"  \t\r\n", ""},
        {"/", "/"},
        {"say: a # b", "say!='a # b'"},
        {"say: a // b", "say!='a // b'"},
        {"q: \"a\\\"b\"", "q!='\"a\\\"b\"'"},
        // Null and lists.
        {"key: ~", "key!~"},
        {"key: []", "key!"},
        {"key: [ ]", "key!{-}"},
        {"key: [a,,b , c]", "key!{-='a' -='b' -='c'}"},
        {"key: [,a,]", "key!{-='a'}"},
        {"key: [a, [b, c]]", "key!{-='a' -='[b' -='c]'}"},
        {"key: [x", "key!='[x'"},
        // Comments are whole lines only, and may sit deeper than the node before them.
        {"# c\n// d\na: 1\n      # deep\n  // deeper\nb", "a!='1' b"},
        {"a\n \t \nb", "a b"},
        // Nesting and leaving levels.
        {"a\n  b\n    c\n  d\ne", "a{b{c} d} e"},
        {"a: 1\n  b: 2\n    c: 3\nd: 4", "a!='1'{b!='2'{c!='3'}} d!='4'"},
        // Carriage returns at the end of node lines are trimmed away.
        {"a: b\r\nc\r\n", "a!='b' c"},
        // Multi-line values.
        {"key: |\nnext: 1", "key!='\\n' next!='1'"},
        {"key: |-\nnext: 1", "key! next!='1'"},
        {"key: |+\nnext: 1", "key! next!='1'"},
        {"t: |\n  one\n    two\n  three", "t!='one\\n  two\\nthree\\n'"},
        {"t: |-\n  one\n\n  two\n\n\nn", "t!='one\\n\\ntwo' n"},
        {"t: |\n  one\n\n\nn", "t!='one\\n' n"},
        {"t: |+\n  a\n\nb: 1", "t!='a\\n\\n' b!='1'"},
        {"t: |+\n  a\n", "t!='a\\n\\n'"},
        {"t: |+\n  a", "t!='a\\n'"},
        {"t: |\n   x\n", "t!=' x\\n'"},
        {"t: |-\n  \tx\n  y  ", "t!='\\tx\\ny  '"},
        {"t: |\n  x\r\n  y\r\n", "t!='x\\r\\ny\\r\\n'"},
        {"a\n  t: |-\n      x\n    y\n  b", "a{t!='  x\\ny' b}"},
        {"- |\n  item\n- x", "-='item\\n' -='x'"},
        {"k: |-\n  ~", "k!~"},
        {"k: |-\n  [a, b]", "k!{-='a' -='b'}"},
        {"k: |\n  [a, b]", "k!='[a, b]\\n'"},
        // The unique-replace rule while parsing.
        {"size: 10\nother: 1\nsize: 20", "size!='20' other!='1'"},
        {"k: 1\nk", "k!"},
        {"k\nk\nk: 2", "k!='2'"},
        {"k\nk", "k k"},
        {"- x\n- x", "-='x' -='x'"},
        {"devices: [a, b]\ndevices: [c]", "devices!{-='a' -='b' -='c'}"},
        // Added before its children are read, the later node replaces the whole earlier subtree.
        {"a:\n  x: 1\na:\n  y: 2", "a!{y!='2'}"},
        {"a: old\n  x: 1\na: [y]", "a!='old'{x!='1' -='y'}"},
        {"a:\n  x: 1\na: new", "a!='new'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto document = parseText(c.text);
        EXPECT_EQ(qmml_test::dumpChildren(*document), c.tree);
    }
}

struct ErrorCase
{
    const char* text;
    const char* message;
};

TEST(QmmlParser, ReportsMalformedTextWithLineNumbers)
{
    const ErrorCase cases[] = {
        {"a\n\tb", "QMML error in 'test' at line 2: indentation with tabs are not allowed"},
        {"a\n  \tb", "QMML error in 'test' at line 2: indentation with tabs are not allowed"},
        {"a\n   b", "QMML error in 'test' at line 2: must indent every 2 spaces"},
        {"a\n   # comment", "QMML error in 'test' at line 2: must indent every 2 spaces"},
        {"a\n\t# comment", "QMML error in 'test' at line 2: indentation with tabs are not allowed"},
        {"a\n    b", "QMML error in 'test' at line 2: invalid indentation depth, are you indenting correctly?"},
        {"a\n\n# x\n  // y\n    b",
         "QMML error in 'test' at line 5: invalid indentation depth, are you indenting correctly?"},
        {"  a", "QMML error in 'test' at line 1: invalid indentation depth, are you indenting correctly?"},
        // Lines that end a multi-line value get the ordinary tests.
        {"t: |\n  x\n b", "QMML error in 'test' at line 3: must indent every 2 spaces"},
        {"t: |\n  x\n\tb", "QMML error in 'test' at line 3: indentation with tabs are not allowed"},
        {"a\n  t: |\n    x\n \ty", "QMML error in 'test' at line 4: indentation with tabs are not allowed"},
        {"a\n  t: |\n    x\n\n      y\n  z\n      w",
         "QMML error in 'test' at line 7: invalid indentation depth, are you indenting correctly?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseError(c.text), c.message);
    }
}

TEST(QmmlParser, LeavesOutSourceAndLineWhenSourceIsEmpty)
{
    EXPECT_EQ(parseError("a\n   b", ""), "QMML error: must indent every 2 spaces");
}

TEST(QmmlParser, RejectsStreamThatIsNotGood)
{
    std::istringstream in("a: 1");
    in.setstate(std::ios::failbit);
    try {
        QMMLDocument::parse(in, "/data/file.qmml");
        FAIL() << "no error";
    } catch (const QMMLException& e) {
        EXPECT_STREQ(e.what(), "QMML error in '/data/file.qmml': cannot read from input stream");
    }
}

TEST(QmmlParser, EmptyStreamGivesEmptyDocument)
{
    const auto document = parseText("", "/f.qmml");
    EXPECT_EQ(document->size(), 0);
    EXPECT_EQ(document->tag(), "");
    EXPECT_FALSE(document->hasValue());
    EXPECT_EQ(document->source(), "/f.qmml");
}

TEST(QmmlParser, ReadsFromTheStreamPosition)
{
    std::istringstream in("skipped\na: 1");
    std::string first;
    std::getline(in, first);
    const auto document = QMMLDocument::parse(in, "s");
    EXPECT_EQ(qmml_test::dumpChildren(*document), "a!='1'");
}

// Sources name the line of the node itself; for a multi-line value, the line of its tag.
TEST(QmmlParser, SourcesCarryTheLineOfEachNode)
{
    const auto document = parseText("a\n\n# c\nb: |\n  x\n  y\nc\n  d: [1, 2]", "/ui/main.qmui");
    EXPECT_EQ(document->atIndex(0)->source(), "/ui/main.qmui:1");
    EXPECT_EQ(document->atIndex(1)->source(), "/ui/main.qmui:4");
    EXPECT_EQ(document->atIndex(2)->source(), "/ui/main.qmui:7");
    EXPECT_EQ(document->atIndex(2)->atIndex(0)->source(), "/ui/main.qmui:8");
}

// Parsed nodes share their memory with the other nodes of the parse: a node kept after its
// document is released stays whole, and releasing it on another thread frees the rest.
TEST(QmmlParser, NodesOutliveTheirDocumentOnAnyThread)
{
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "key-with-a-long-name-" + std::to_string(i) + ": value-long-enough-to-leave-the-node-" +
                std::to_string(i) + "\n";
    text += "list: [first item, second item]\n";
    auto document = parseText(text, "/ui/wide.qmui");
    ASSERT_EQ(document->size(), 3001);
    std::vector<QMMLNodePtr> kept = {document->atIndex(0), document->atIndex(1500), document->atIndex(2999),
                                     document->atIndex(3000)->atIndex(1)};
    document.reset();

    std::thread releaser([&kept] {
        EXPECT_EQ(qmml_test::dumpNode(*kept[0]), "key-with-a-long-name-0!='value-long-enough-to-leave-the-node-0'");
        EXPECT_EQ(kept[1]->source(), "/ui/wide.qmui:1501");
        EXPECT_EQ(kept[2]->rawValue(), "value-long-enough-to-leave-the-node-2999");
        EXPECT_EQ(qmml_test::dumpNode(*kept[3]), "-='second item'");
        kept.clear();
    });
    releaser.join();
}

// The replacing node keeps the position of the first one it replaces.
TEST(QmmlParser, UniqueReplaceWorksInWideNodes)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    text += "k5: again\nplain\nplain\nk7\n- item\nplain: last\n";
    const auto document = parseText(text);
    ASSERT_EQ(document->size(), 102);
    EXPECT_EQ(qmml_test::dumpNode(*document->atIndex(5)), "k5!='again'");
    EXPECT_EQ(qmml_test::dumpNode(*document->atIndex(7)), "k7!");
    EXPECT_EQ(qmml_test::dumpNode(*document->atIndex(100)), "plain!='last'");
    EXPECT_EQ(qmml_test::dumpNode(*document->atIndex(101)), "-='item'");
}

TEST(QmmlParser, LineDepthChecksOnlyWhatTheContextNeeds)
{
    QMMLParser parser(QMMLDocument::create());
    EXPECT_EQ(parser.getLineDepth(" \t ", false), 0);
    EXPECT_EQ(parser.getLineDepth("    x", false), 2);
    EXPECT_EQ(parser.getLineDepth("   x", true), 1);
    EXPECT_EQ(parser.getLineDepth("  \tx", true), 1);
    EXPECT_THROW(parser.getLineDepth(" x", true), QMMLException);
    EXPECT_THROW(parser.getLineDepth("\tx", true), QMMLException);
}

} // namespace

namespace {

// A chain of `levels` nodes "n", one inside the other, as text.
std::string nestedText(int levels)
{
    std::string text;
    for (int depth = 0; depth < levels; ++depth)
        text.append(static_cast<size_t>(depth) * 2, ' ').append("n:\n");
    return text;
}

// A file nested deeper than any tree the program keeps is refused with its line; the deepest
// allowed file is read whole.
TEST(QmmlParser, RefusesNestingDeeperThanTheDepthLimit)
{
    const auto deepest = parseText(nestedText(QMMLNode::maxDepth));
    int levels = 0;
    for (QMMLNodePtr node = deepest->get("n"); node; node = node->get("n"))
        ++levels;
    EXPECT_EQ(levels, QMMLNode::maxDepth);
    EXPECT_EQ(parseError(nestedText(QMMLNode::maxDepth + 1)),
              "QMML error in 'test' at line 1001: nesting deeper than 1000 levels");
}

// Emitting and releasing a tree take no recursion per level, so a deep tree built in code cannot
// overflow the thread's stack. Here both run on a thread with a small stack.
TEST(QmmlTree, DeepTreesAreEmittedAndReleasedWithoutRecursion)
{
    const auto body = [](void*) -> void* {
        auto root = QMMLNode::create("root", true);
        QMMLNode* last = root.get();
        for (int i = 0; i < 30000; ++i) {
            auto child = QMMLNode::create("n", true);
            QMMLNode* next = child.get();
            last->addChild(child);
            last = next;
        }
        last->setValue("end");
        // The emitted text of the whole chain grows with the square of its depth: emit a part.
        const auto part = root->at("n");
        QMMLNode* cut = part.get();
        for (int i = 0; i < 2000; ++i)
            cut = cut->at("n").get();
        const auto rest = cut->atIndex(0);
        cut->clear();
        const std::string text = part->emit();
        EXPECT_EQ(text.size(), 2001u * 2000u + 2001u * 2u + 2000u);
        EXPECT_TRUE(text.ends_with("\n" + std::string(4000, ' ') + "n:"));
        root.reset();
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, body, nullptr), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

} // namespace

namespace {

// Replacing a unique child scanned and compacted every sibling: 100,000 distinct keys followed by
// the key "dup" 100,000 times took a minute to load. The parser counts the sibling slots its attach
// and close steps look at; each shape of 2 * count lines must keep that count within a few slots
// per line, and keep the tree the replace rule gives.
constexpr int count = 10000;

TEST(QmmlParser, ReplacingUniqueChildrenIsLinear)
{
    struct Shape
    {
        const char* name;
        std::string text;
        std::function<void(const QMMLDocument&)> check;
    };
    const auto parseCounted = [](const std::string& text, QMMLDocumentPtr* result = nullptr) {
        auto document = std::make_shared<QMMLDocument>();
        document->setSource("test");
        QMMLParser parser(document);
        parser.parse(text);
        if (result)
            *result = document;
        return QMMLParserTestPeer::siblingSteps(parser);
    };
    std::string distinct;
    std::string distinctThenDup;
    std::string writtenTwice;
    std::string repeatedList;
    for (int i = 0; i < 2 * count; ++i)
        distinct += "key" + std::to_string(i) + ": 1\n";
    for (int i = 0; i < count; ++i)
        distinctThenDup += "key" + std::to_string(i) + ": 1\n";
    for (int i = 0; i < count; ++i)
        distinctThenDup += "dup: " + std::to_string(i) + "\n";
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i)
            writtenTwice += "key" + std::to_string(i) + ": " + std::to_string(round) + "\n";
    }
    for (int i = 0; i < 2 * count; ++i)
        repeatedList += "dup: [" + std::to_string(i) + "]\n";
    const Shape shapes[] = {
        {"distinct keys", distinct,
         [](const QMMLDocument& document) {
             ASSERT_EQ(document.size(), 2 * count);
             EXPECT_EQ(document.atIndex(2 * count - 1)->tag(), "key19999");
         }},
        {"distinct keys then one key repeated", distinctThenDup,
         [](const QMMLDocument& document) {
             ASSERT_EQ(document.size(), count + 1);
             EXPECT_EQ(document.atIndex(count - 1)->tag(), "key9999");
             EXPECT_EQ(document.atIndex(count)->value<std::string>(), "9999");
         }},
        {"every key written twice", writtenTwice,
         [](const QMMLDocument& document) {
             ASSERT_EQ(document.size(), count);
             EXPECT_EQ(document.atIndex(7)->tag(), "key7");
             EXPECT_EQ(document.atIndex(7)->value<std::string>(), "1");
         }},
        {"one list key repeated", repeatedList,
         [](const QMMLDocument& document) {
             ASSERT_EQ(document.size(), 1);
             const auto dup = document.atIndex(0);
             ASSERT_EQ(dup->size(), 2 * count);
             EXPECT_EQ(dup->atIndex(2 * count - 1)->value<std::string>(), "19999");
         }},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        QMMLDocumentPtr document;
        const size_t steps = parseCounted(shape.text, &document);
        shape.check(*document);
        // A scan of every sibling per line looks at about count * count slots here.
        EXPECT_LE(steps, 4 * 2 * count);
    }
}

// Wide parents keep the replace rule: repeated plain tags stay side by side until a unique one
// takes the first one's place and removes the others, and a list merges into the key it replaces.
TEST(QmmlParser, WideParentsReplaceAsAddChildDoes)
{
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    text += "p\np\nk3: again\np: won\np\nlist: [a]\nk5\nlist: [b, c]\n";
    std::string expected;
    const auto document = parseText(text);
    auto direct = QMMLDocument::create();
    direct->setTag("");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream one(line);
        for (const auto& node : QMMLDocument::parse(one, "line")->children())
            direct->addChild(node);
    }
    EXPECT_EQ(qmml_test::dumpNode(*document), qmml_test::dumpNode(*direct));
    EXPECT_NE(qmml_test::dumpNode(*document).find("k4!='4' k5! k6!='6'"), std::string::npos);
    EXPECT_TRUE(qmml_test::dumpNode(*document).ends_with("k19!='19' p! list!{-='a' -='b' -='c'}}"));
}

} // namespace
