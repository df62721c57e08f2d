/*
 * Converts node trees to Lua values and Lua tables back to node trees, all through the stack of
 * g_lua. Each push function leaves exactly one value, and the recursion relies on that to store a
 * child in its parent's table. In the other direction luavalue_cast starts an empty path of open
 * tables, and readQmmlTable calls itself for each nested table.
 */
#include "engine/resources/QMMLNodeLuaValues.h"

#include "engine/core/Cast.h"
#include "engine/core/Exception.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaInterface.h"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <vector>

namespace {

enum class ScalarKind
{
    Integer,
    Decimal,
    Text
};

// "-12" is an Integer and "-1.5" a Decimal, while "1.", ".5", "+1", "1e3" and "1-2" stay Text.
ScalarKind classifyScalar(std::string_view text)
{
    bool digitsOnly = true;
    size_t points = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            if (i != 0)
                return ScalarKind::Text;
        } else if (c == '.') {
            digitsOnly = false;
            if (++points > 1 || i == 0 || i + 1 == text.size())
                return ScalarKind::Text;
        } else if (c < '0' || c > '9') {
            return ScalarKind::Text;
        }
    }
    return digitsOnly ? ScalarKind::Integer : ScalarKind::Decimal;
}

} // namespace

int push_qmml_subnode_luavalue(const QMMLNodePtr& node)
{
    // A value hides the children: a node with both pushes only the value. The raw text is used, so
    // a quoted number stays a string with its quotes.
    if (node->hasValue()) {
        const std::string& value = node->rawValue();
        if (value == "true") {
            g_lua.pushBoolean(true);
        } else if (value == "false") {
            g_lua.pushBoolean(false);
        } else {
            switch (classifyScalar(value)) {
            case ScalarKind::Integer: {
                long long number = 0;
                stdext::saturatedInteger(value, number);
                g_lua.pushInteger(number);
                break;
            }
            case ScalarKind::Decimal: {
                double number = 0;
                // For "-2.50" this reads 2.50 from the second character and negates it below.
                // from_chars ignores the locale, so the point is always the decimal separator.
                std::from_chars(value.data() + (value[0] == '-' ? 1 : 0), value.data() + value.size(), number);
                g_lua.pushNumber(value[0] == '-' ? -number : number);
                break;
            }
            case ScalarKind::Text:
                g_lua.pushString(value);
                break;
            }
        }
        return 1;
    }

    if (!node->hasChildren()) {
        g_lua.pushNil();
        return 1;
    }

    g_lua.newTable();
    bool stored = false;
    int index = 1;
    for (const QMMLNodePtr& child : node->children()) {
        push_qmml_subnode_luavalue(child);
        // A child that came out as nil is dropped before it takes an index.
        if (g_lua.isNil()) {
            g_lua.pop();
            continue;
        }
        stored = true;
        if (child->isUnique()) {
            g_lua.pushString(child->tag());
            // rawSet needs the key below the value, so the tag moves under the value already
            // pushed.
            g_lua.insert(-2);
            g_lua.rawSet();
        } else {
            // The counter rises before use: the first non-unique child gets key 2, the next key 3.
            // A tag on such a child is not kept.
            g_lua.rawSeti(++index);
        }
    }
    if (!stored) {
        g_lua.pop();
        g_lua.pushNil();
    }
    return 1;
}

// The root's own value and tag are not pushed, and a root without children still gives an empty
// table, not nil.
int push_luavalue(const QMMLNodePtr& node)
{
    if (!node) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.newTable();
    int index = 1;
    for (const QMMLNodePtr& child : node->children()) {
        push_qmml_subnode_luavalue(child);
        if (child->isUnique() && child->hasTag())
            g_lua.setField(child->tag());
        else
            g_lua.rawSeti(++index);
    }
    return 1;
}

namespace {

// `openTables` holds the tables being read around this one: a table found again among them would
// be read without end, so it is skipped. Tables nested deeper than a markup tree may be are
// refused, before the reading runs out of stack.
bool readQmmlTable(int index, QMMLNodePtr& out, std::vector<const void*>& openTables)
{
    // Set before the checks, so `out` holds an empty unique node even when the result is false.
    out = QMMLNode::create();
    out->setUnique(true);
    if (!g_lua.isTable(index))
        return false;
    const void* table = g_lua.toPointer(index);
    if (std::find(openTables.begin(), openTables.end(), table) != openTables.end())
        return false;
    if (openTables.size() >= static_cast<size_t>(QMMLNode::maxDepth))
        throw stdext::exception(
            fmt::format("cannot read a table nested deeper than {} levels as a markup node", QMMLNode::maxDepth));
    openTables.push_back(table);

    g_lua.pushNil();
    // The key pushed above shifts relative positions by one: a table at -1 is now at -2.
    const int tableIndex = index < 0 ? index - 1 : index;
    while (g_lua.next(tableIndex)) {
        std::string name;
        if (g_lua.isString(-2)) {
            // Converts a copy of the key, because Lua's string conversion can change a number key
            // in place and upset next().
            g_lua.pushValue(-2);
            name = g_lua.popString();
        }
        if (g_lua.isTable(-1)) {
            QMMLNodePtr child;
            if (readQmmlTable(-1, child, openTables)) {
                // Children start out unique, which suits a named field; unnamed ones must give
                // that up.
                if (name.empty())
                    child->setUnique(false);
                else
                    child->setTag(name);
                out->addChild(child);
            }
        } else {
            std::string text;
            if (g_lua.isBoolean(-1))
                text = g_lua.toBoolean(-1) ? "true" : "false";
            else
                text = g_lua.toString(-1);
            if (name.empty())
                out->writeIn(text);
            else
                out->writeAt(name, text);
        }
        // Removes the value but leaves the key, from which next() continues.
        g_lua.pop();
    }
    // Off the path again, so a table reached through two separate fields is read both times.
    openTables.pop_back();
    return true;
}

} // namespace

bool luavalue_cast(int index, QMMLNodePtr& out)
{
    std::vector<const void*> openTables;
    return readQmmlTable(index, out, openTables);
}
