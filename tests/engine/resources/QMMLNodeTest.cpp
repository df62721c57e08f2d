/*
 * Checks how QMMLNode trees behave when built in code: child lookup and its errors, the replace
 * and merge rules, cloning, removal, and the reading of raw text as typed values. The tree tests
 * compare one-line dumps, so a single string covers order, flags, values and nesting. The reading
 * tests wrap a text in a lone node and read it back as the wanted type, with failures turned into
 * strings so that the whole message can be compared. Each test builds its own nodes and shares no
 * state with the others, so they can run in any order.
 */
#include "engine/resources/QMMLNode.h"

#include "engine/core/Color.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLException.h"
#include "tests/engine/resources/QmmlTreeDump.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

namespace {

using qmml_test::dumpChildren;
using qmml_test::dumpNode;

// The source may stay empty when a read should succeed; tests that compare error text pass one,
// because the message then names it.
QMMLNodePtr valueNode(const std::string& value, std::string_view source = {})
{
    auto node = QMMLNode::create("v", true);
    node->setValue(value);
    node->setSource(source);
    return node;
}

// The node is unique, so a later sibling with the same tag would replace it rather than stand
// beside it.
QMMLNodePtr nullNode(std::string_view tag)
{
    auto node = QMMLNode::create(tag, true);
    node->setNull(true);
    return node;
}

// T cannot be deduced and must be named by the caller. A read that succeeds gives "no error",
// which then shows up as a mismatch against the expected message. Exceptions of types other than
// QMMLException pass through and fail the test.
template<typename T> std::string castError(const std::string& value)
{
    try {
        valueNode(value, "F:7")->value<T>();
    } catch (const QMMLException& e) {
        return e.what();
    }
    return "no error";
}

TEST(QmmlNode, LookupsPassOverNullChildren)
{
    auto parent = QMMLNode::create("p");
    parent->addChild(nullNode("a"));
    EXPECT_EQ(parent->get("a"), nullptr);
    // Index access and size() count null children, while get(), children() and hasChildren() skip
    // them. A loop bounded by size() must therefore go through atIndex() and expect nulls.
    EXPECT_TRUE(parent->atIndex(0)->isNull());
    EXPECT_EQ(parent->size(), 1);
    EXPECT_TRUE(parent->children().empty());
    EXPECT_FALSE(parent->hasChildren());

    // A null child and a later non-null one with the same tag stand side by side only when
    // neither is unique; the later one is found.
    auto plainParent = QMMLNode::create("p");
    // Built by hand because nullNode() makes a unique node, which the second "a" would replace,
    // leaving no null sibling to skip.
    auto hidden = QMMLNode::create("a");
    hidden->setNull(true);
    plainParent->addChild(hidden);
    auto visible = QMMLNode::create("a");
    visible->setValue("x");
    plainParent->addChild(visible);
    EXPECT_EQ(plainParent->get("a"), visible);
    EXPECT_TRUE(plainParent->hasChildren());
    EXPECT_EQ(plainParent->children().size(), 1u);
}

TEST(QmmlNode, MissingChildrenRaiseWithTheNodeSource)
{
    auto node = QMMLNode::create("p");
    node->setSource("/f.qmml:3");
    // Adds one untagged child at index 0, so index 1 below is the first one past the end.
    node->writeIn("x");
    struct Case
    {
        std::function<void()> call;
        const char* message;
    };
    // The lambdas hold node by reference, so the table must not outlive it. The -1 case shows that
    // negative indexes do not count from the end.
    const Case cases[] = {
        {[&] { node->at("missing"); }, "QMML error in '/f.qmml:3': child node with tag 'missing' not found"},
        {[&] { node->atIndex(1); }, "QMML error in '/f.qmml:3': child node with index '1' not found"},
        {[&] { node->atIndex(-1); }, "QMML error in '/f.qmml:3': child node with index '-1' not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            // Records the failure and goes on, where FAIL() would return and skip the remaining
            // cases.
            ADD_FAILURE() << "no error";
        } catch (const QMMLException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Without a source, the "in '...'" part of the message is left out altogether.
    auto bare = QMMLNode::create();
    EXPECT_THROW(
        {
            try {
                bare->at("x");
            } catch (const QMMLException& e) {
                EXPECT_STREQ(e.what(), "QMML error: child node with tag 'x' not found");
                // Rethrown so that the enclosing EXPECT_THROW still sees the exception; the inner
                // catch is there just to compare the text.
                throw;
            }
        },
        QMMLException);
}

TEST(QmmlNode, UniqueChildReplacesEarlierSibling)
{
    auto node = QMMLNode::create();
    node->writeAt("size", "10");
    node->writeIn("item");
    // The second "size" takes over slot 0 instead of going behind the item, so the order stays
    // size, item.
    node->writeAt("size", "20");
    EXPECT_EQ(dumpChildren(*node), "size!='20' -='item'");

    // A unique child removes every sibling with its tag and takes the first one's place.
    auto fonts = QMMLNode::create();
    fonts->addChild(QMMLNode::create("font"));
    fonts->addChild(QMMLNode::create("x"));
    fonts->addChild(QMMLNode::create("font"));
    auto newFont = QMMLNode::create("font", true);
    fonts->addChild(newFont);
    EXPECT_EQ(dumpChildren(*fonts), "font! x");
    EXPECT_EQ(fonts->atIndex(0), newFont);

    // A plain child replaces a unique one and becomes unique; untagged children always append.
    auto mixed = QMMLNode::create();
    mixed->writeAt("k", "1");
    // Neither "k" has children, so nothing is merged and the old value "1" is lost: the dump shows
    // "k!" with no value.
    mixed->addChild(QMMLNode::create("k"));
    mixed->writeIn("a");
    mixed->writeIn("a");
    EXPECT_EQ(dumpChildren(*mixed), "k! -='a' -='a'");
}

// Both nodes have children here, which is what turns a replacement into a merge.
TEST(QmmlNode, ReplacingNodesWithChildrenMerges)
{
    auto node = QMMLNode::create();
    auto oldChild = QMMLNode::create("a", true);
    oldChild->setValue("1");
    oldChild->writeAt("x", "old x");
    oldChild->writeAt("z", "old z");
    node->addChild(oldChild);
    auto newChild = QMMLNode::create("a", true);
    newChild->setValue("2");
    newChild->setSource("new:2");
    newChild->writeAt("y", "new y");
    newChild->writeAt("z", "new z");
    node->addChild(newChild);

    // The node passed in is the one in the tree: old value, old children first, new ones merged.
    ASSERT_EQ(node->size(), 1);
    EXPECT_EQ(node->atIndex(0), newChild);
    // The old children x and z come first. The new y is appended, and the new z takes the old z's
    // slot, which gives x, z, y. The value "1" comes from the old node, though the new one had
    // "2".
    EXPECT_EQ(dumpNode(*newChild), "a!='1'{x!='old x' z!='new z' y!='new y'}");
    EXPECT_EQ(newChild->source(), "new:2");
}

TEST(QmmlNode, MergeTakesTagAndSourceButNotValue)
{
    auto target = QMMLNode::create("t", true);
    target->setValue("kept");
    auto other = QMMLNode::create("o");
    other->setValue("ignored");
    other->setSource("o:1");
    other->writeIn("child");
    target->merge(other);
    // The "!" shows that the target also keeps its own unique flag, although the other node is
    // plain.
    EXPECT_EQ(dumpNode(*target), "o!='kept'{-='child'}");
    EXPECT_EQ(target->source(), "o:1");
    // Clones were attached, not the other's own children.
    EXPECT_NE(target->atIndex(0), other->atIndex(0));
}

TEST(QmmlNode, CloneAndCopyAreDeepAndIndependent)
{
    auto original = QMMLNode::create("a", true);
    original->setValue("v");
    original->setSource("s:1");
    original->addChild(nullNode("n"));
    original->writeAt("b", "1");
    const auto copy = original->clone();
    EXPECT_EQ(dumpNode(*copy), dumpNode(*original));
    // Compared separately because the dump does not include sources.
    EXPECT_EQ(copy->source(), "s:1");
    // Index 1 is "b", since the null child holds index 0.
    copy->atIndex(1)->setValue("changed");
    EXPECT_EQ(original->atIndex(1)->rawValue(), "1");

    auto target = QMMLNode::create("old");
    target->writeIn("dropped");
    target->copy(original);
    EXPECT_EQ(dumpNode(*target), dumpNode(*original));
    EXPECT_NE(target->atIndex(1), original->atIndex(1));

    // A document clones into a plain node, which is then written with its own line.
    auto document = QMMLDocument::create();
    EXPECT_EQ(document->tag(), "doc");
    document->writeAt("k", "1");
    const auto plain = document->clone();
    EXPECT_EQ(std::dynamic_pointer_cast<QMMLDocument>(plain), nullptr);
    EXPECT_EQ(plain->emit(), "doc\n  k: 1");
}

TEST(QmmlNode, RemoveChildGoesByIdentity)
{
    auto node = QMMLNode::create();
    auto first = QMMLNode::create("a");
    auto twin = QMMLNode::create("a");
    node->addChild(first);
    node->addChild(twin);
    // A node that was not added shares the tag but matches no child, so the call changes nothing
    // and raises nothing.
    node->removeChild(QMMLNode::create("a"));
    EXPECT_EQ(node->size(), 2);
    // Removing the second twin tells identity from tag: a match by tag could have taken the first
    // one.
    node->removeChild(twin);
    ASSERT_EQ(node->size(), 1);
    EXPECT_EQ(node->atIndex(0), first);
    node->clear();
    EXPECT_EQ(node->size(), 0);
}

TEST(QmmlNode, IntReadsFollowTheStrictForm)
{
    // Empty text and a lone minus read as 0 instead of failing. 4294967297 is 2^32 + 1, so its low
    // 32 bits are 1. The twenty-digit number is held at 2^63 - 1, whose low 32 bits are all ones,
    // hence -1.
    const std::pair<const char*, int> accepted[] = {
        {"-12", -12},
        {"", 0},
        {"-", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        // Saturated at the 64-bit limit, then the low 32 bits.
        {"99999999999999999999", -1},
        {"4294967297", 1},
    };
    for (const auto& [text, expected] : accepted) {
        SCOPED_TRACE(text);
        EXPECT_EQ(valueNode(text)->value<int>(), expected);
    }
    // Nothing is trimmed or unquoted for numbers, so blanks and quotes fail here, although a
    // string read strips the quotes.
    for (const char* text : {"+1", "1-", "1.0", " 1", "1 ", "\"1\"", "x", "--1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(castError<int>(text),
                  fmt::format("QMML error in 'F:7': failed to cast node value '{}' to type 'int'", text));
    }
}

TEST(QmmlNode, FloatingReadsFollowTheStrictForm)
{
    // The digits before the point may be missing after a minus sign: "-.5" reads, while ".5" in
    // the list below fails.
    const std::pair<const char*, double> accepted[] = {
        {"-.5", -0.5}, {"", 0.0}, {"1.25", 1.25}, {"-3", -3.0}, {"0.1", 0.1}};
    for (const auto& [text, expected] : accepted) {
        SCOPED_TRACE(text);
        EXPECT_DOUBLE_EQ(valueNode(text)->value<double>(), expected);
        // The expected value is narrowed first, because 0.1 as a float differs from 0.1 as a
        // double.
        EXPECT_FLOAT_EQ(valueNode(text)->value<float>(), static_cast<float>(expected));
    }
    for (const char* text : {".5", "5.", "1.2.3", "1e3", " 1", "\"1.5\""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(castError<float>(text),
                  fmt::format("QMML error in 'F:7': failed to cast node value '{}' to type 'float'", text));
        EXPECT_EQ(castError<double>(text),
                  fmt::format("QMML error in 'F:7': failed to cast node value '{}' to type 'double'", text));
    }
}

TEST(QmmlNode, BoolReadsOnlyExactWords)
{
    EXPECT_TRUE(valueNode("true")->value<bool>());
    EXPECT_FALSE(valueNode("false")->value<bool>());
    // Empty text is an error here, unlike for numbers, where it reads as 0.
    for (const char* text : {"1", "True", "", "yes", "true "}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(castError<bool>(text),
                  fmt::format("QMML error in 'F:7': failed to cast node value '{}' to type 'bool'", text));
    }
}

TEST(QmmlNode, GeometryReadsNeedTheWholeText)
{
    EXPECT_EQ(valueNode("10 20")->value<TPoint<int>>(), TPoint<int>(10, 20));
    EXPECT_EQ(valueNode("-5\t-6")->value<TPoint<int>>(), TPoint<int>(-5, -6));
    EXPECT_EQ(valueNode("1.5 -2")->value<TPoint<float>>(), TPoint<float>(1.5f, -2.0f));
    EXPECT_EQ(valueNode("106 23")->value<TSize<int>>(), TSize<int>(106, 23));
    EXPECT_EQ(valueNode("1 2 3 4")->value<TRect<int>>(), TRect<int>(1, 2, 3, 4));

    // The same texts serve points and sizes, since both take exactly two numbers. A third number,
    // a comma or a trailing blank fails the read instead of being ignored.
    for (const char* text : {"10", "10 20 30", "10,20", "10 20 ", "\"10 20\"", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(castError<TPoint<int>>(text),
                  fmt::format("QMML error in 'F:7': failed to cast node value '{}' to type 'TPoint<int>'", text));
        EXPECT_EQ(castError<TSize<int>>(text),
                  fmt::format("QMML error in 'F:7': failed to cast node value '{}' to type 'TSize<int>'", text));
    }
    EXPECT_EQ(castError<TPoint<float>>("1.5"),
              "QMML error in 'F:7': failed to cast node value '1.5' to type 'TPoint<float>'");
    EXPECT_EQ(castError<TRect<int>>("1 2 3"),
              "QMML error in 'F:7': failed to cast node value '1 2 3' to type 'TRect<int>'");
}

TEST(QmmlNode, ColorReadsTheColourTextForms)
{
    // The last pair of digits is the alpha: hexadecimal 80 is 128. Six-digit forms get an alpha of
    // 255.
    EXPECT_EQ(valueNode("#ff000080")->value<Color>(), Color(255, 0, 0, 128));
    EXPECT_EQ(valueNode("red")->value<Color>(), Color::red);
    EXPECT_EQ(valueNode("rgb(0, 128, 255)")->value<Color>(), Color(0, 128, 255));
    // The hexadecimal forms give what the colour reader gives, odd digits included.
    EXPECT_EQ(valueNode("#C0c0C0")->value<Color>(), Color(192, 192, 192, 255));
    for (const char* text : {"#c0c0c0", "#C0FFEE", "#00000000", "#ffffff7f", "#0g0000", "#1f2e3d4c"}) {
        SCOPED_TRACE(text);
        const Color read = valueNode(text)->value<Color>();
        // The expected colour comes from Color's own text constructor, not from fixed numbers, so
        // the two ways of reading must agree.
        const Color expected{std::string_view(text)};
        EXPECT_EQ(read, expected);
        // Compared without a tolerance, so even a rounding difference from the constructor fails.
        EXPECT_EQ(read.aF(), expected.aF());
        EXPECT_EQ(read.rF(), expected.rF());
    }
    // Unrecognised words, trailing text and the reader's own errors all fail the same way.
    for (const char* text : {"nocolour", "#12345", "red ", "#gg0000", "rgb(x, 0, 0)", ""}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(castError<Color>(text),
                  fmt::format("QMML error in 'F:7': failed to cast node value '{}' to type 'Color'", text));
    }
}

TEST(QmmlNode, StringReadsUnquoteAndDecodeEscapes)
{
    // Escapes are decoded just inside quotes, and the quotes must be the very first and last
    // characters: an unclosed quote or outer blanks leave the text as it is. A lone quote reads as
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"plain \\n text", "plain \\n text"},
        {"\"a\\nb\"", "a\nb"},
        {"\"tab\\there\"", "tab\there"},
        {"\"say \\\"hi\\\"\"", "say \"hi\""},
        {"\"it\\'s\"", "it's"},
        {"\"back\\\\slash\"", "back\\slash"},
        // The replacements run one after another: an escaped backslash before "n" ends as a line feed.
        {"\"\\\\n\"", "\n"},
        {"\"", ""},
        {"\"\"", ""},
        {"\"open", "\"open"},
        {"  \"spaced\"  ", "  \"spaced\"  "},
    };
    for (const auto& [raw, expected] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(valueNode(raw)->value<std::string>(), expected);
    }
}

TEST(QmmlNode, ValueAtReadsChildOrDefault)
{
    std::istringstream in("on: maybe\nname: \"x y\"\nhidden: ~\n");
    const auto document = QMMLDocument::parse(in, "F");
    EXPECT_TRUE(document->valueAt<bool>("missing", true));
    EXPECT_EQ(document->valueAt<std::string>("name", "default"), "x y");
    // A null child counts as missing, because lookups pass over it, so the default is returned.
    EXPECT_EQ(document->valueAt<std::string>("hidden", "default"), "default");
    try {
        // The default covers an absent child, not an unreadable one: "maybe" raises, and the
        // message carries the child's own line.
        document->valueAt<bool>("on", false);
        FAIL() << "no error";
    } catch (const QMMLException& e) {
        EXPECT_STREQ(e.what(), "QMML error in 'F:1': failed to cast node value 'maybe' to type 'bool'");
    }
}

} // namespace
