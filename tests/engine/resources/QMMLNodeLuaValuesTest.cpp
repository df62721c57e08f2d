/*
 * Checks the conversion of QMML nodes to Lua values and of Lua tables back to nodes. In the first
 * test a node is built in C++, pushed, and inspected by Lua expressions over the global v, which
 * later eval calls still find. In the second, a Lua table is read into a node and inspected from
 * C++. The two directions do not mirror each other for sequence entries, which the second test
 * shows by pushing a node it has just read.
 */
#include "engine/resources/QMMLNodeLuaValues.h"

#include "engine/script/LuaException.h"
#include "tests/engine/script/LuaValueFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using QmmlLuaValues = LuaValueFixture;

TEST_F(QmmlLuaValues, QmmlNodesPushAsTables)
{
    auto node = QMMLNode::create("style", true);
    // The text alone decides the Lua type: "1" and "2.5" arrive as numbers and "true" as a
    // boolean, while "1.2.3", "+5", ".5" and "5." stay strings. A lone "-" comes out as 0.
    const std::pair<const char*, const char*> keys[] = {
        {"a", "1"}, {"b", "true"}, {"c", "2.5"}, {"d", "hello"}, {"e", "1.2.3"},
        {"f", "-"}, {"g", "+5"},   {"h", ".5"},  {"i", "5."},    {"j", "-12"},
    };
    for (const auto& [tag, value] : keys)
        node->writeAt(tag, value);
    node->writeIn("x");
    node->writeIn("y");
    EXPECT_EQ(pushed(node, "type(v.a) .. v.a .. type(v.b) .. type(v.c) .. v.c .. v.d .. v.e"),
              "number1booleannumber2.5hello1.2.3");
    EXPECT_EQ(eval("type(v.e) .. v.f .. type(v.g) .. type(v.h) .. type(v.i) .. v.j"), "string0stringstringstring-12");
    // Untagged children start at index 2, after ten keyed children here and after one in the
    // nested case below; index 1 stays nil.
    EXPECT_EQ(eval("tostring(v[1]) .. v[2] .. v[3]"), "nilxy");

    // A child without value whose own children are all empty has no value at child level.
    auto empty = QMMLNode::create("empty", true);
    empty->addChild(QMMLNode::create("hollow", true));
    auto holder = QMMLNode::create("holder", true);
    holder->addChild(empty);
    EXPECT_EQ(pushed(holder, "tostring(v.empty)"), "nil");
    // Pushed as the root, the same node gives an empty table instead of nil.
    EXPECT_EQ(pushed(empty, "type(v) .. tostring(next(v))"), "tablenil");

    auto nestedParent = QMMLNode::create("root", true);
    auto nestedChild = QMMLNode::create("size", true);
    nestedChild->writeAt("width", "10");
    nestedChild->writeIn("first");
    nestedParent->addChild(nestedChild);
    EXPECT_EQ(pushed(nestedParent, "v.size.width .. v.size[2] .. tostring(v.size[1])"), "10firstnil");
    // A null pointer still pushes one value, which has to be popped by hand here.
    EXPECT_EQ(push_luavalue(QMMLNodePtr()), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

TEST_F(QmmlLuaValues, TablesReadAsQmmlNodes)
{
    QMMLNodePtr node;
    ASSERT_TRUE(read("{ visible = true, name = 'box', size = { width = 10 }, 'loose' }", node));
    EXPECT_EQ(node->valueAt<std::string>("visible", ""), "true");
    EXPECT_EQ(node->valueAt<std::string>("name", ""), "box");
    ASSERT_NE(node->get("size"), nullptr);
    EXPECT_TRUE(node->get("size")->isUnique());
    EXPECT_EQ(node->get("size")->valueAt<int>("width", 0), 10);
    EXPECT_EQ(node->valueAt<std::string>("1", ""), "loose") << "a sequence key names its child";

    ASSERT_TRUE(read("{ 1, 2 }", node));
    ASSERT_EQ(node->children().size(), 2u);
    EXPECT_EQ(node->children()[0]->tag(), "1");
    EXPECT_TRUE(node->children()[0]->isUnique());
    // Index 1 was read as the tag "1", so it returns as the string key '1' and the number key
    // finds nothing.
    EXPECT_EQ(pushed(node, "type(v['1']) .. tostring(v[1])"), "numbernil");

    // A table that holds itself, directly or further down, would be read without end.
    ASSERT_TRUE(read("(function() local t = { name = 'loop', inner = { tag = 'in' } } t.self = t "
                     "t.inner.back = t return t end)()",
                     node));
    EXPECT_EQ(node->valueAt<std::string>("name", ""), "loop");
    // Just the entry that closes the cycle is dropped; its siblings are still read.
    EXPECT_EQ(node->get("self"), nullptr);
    ASSERT_NE(node->get("inner"), nullptr);
    EXPECT_EQ(node->get("inner")->valueAt<std::string>("tag", ""), "in");
    EXPECT_EQ(node->get("inner")->get("back"), nullptr);
    // Skipping an entry must leave no value behind on the Lua stack.
    EXPECT_EQ(g_lua.stackSize(), 0);
    // One table under two keys is no cycle: both read it.
    ASSERT_TRUE(read("(function() local s = { v = 1 } return { a = s, b = { c = s } } end)()", node));
    EXPECT_EQ(node->get("a")->valueAt<int>("v", 0), 1);
    EXPECT_EQ(node->get("b")->get("c")->valueAt<int>("v", 0), 1);

    EXPECT_FALSE(read("nil", node));
    EXPECT_NE(node, nullptr) << "a refused read still leaves a new node";
    EXPECT_EQ(refusal<QMMLNodePtr>("'text'"),
              "LUA ERROR: attempt to cast a 'string' lua value to 'std::shared_ptr<QMMLNode>'");
}

} // namespace
