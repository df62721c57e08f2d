#include "engine/script/LuaValueCasts.h"

#include "engine/core/Cast.h"
#include "engine/core/Exception.h"
#include "engine/resources/QMMLNode.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>
#include <vector>

#include <fmt/format.h>

namespace {

// Two integers read by a text stream, accepted only when the stream ends exactly at the end of the text.
bool readTwoIntegers(const std::string& text, int& first, int& second)
{
    std::istringstream stream(text);
    stream >> first >> second;
    return !stream.fail() && stream.eof();
}

int fieldInteger(int tableIndex, const char* key)
{
    g_lua.getField(key, tableIndex);
    const auto value = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(g_lua.toInteger(-1))));
    g_lua.pop();
    return value;
}

bool hasText(int index)
{
    return g_lua.isString(index);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scalars

bool luavalue_cast(int index, int& out)
{
    out = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(g_lua.toInteger(index))));
    return out != 0 || g_lua.isNumber(index) || g_lua.isNil(index);
}

bool luavalue_cast(int index, double& out)
{
    out = g_lua.toNumber(index);
    return out != 0 || g_lua.isNumber(index) || g_lua.isNil(index);
}

bool luavalue_cast(int index, bool& out)
{
    out = g_lua.toBoolean(index);
    return true;
}

bool luavalue_cast(int index, std::string& out)
{
    out = g_lua.toString(index);
    return true;
}

bool luavalue_cast(int index, std::string_view& out)
{
    out = g_lua.toStringView(index);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Colours and geometry

int push_luavalue(const Color& color)
{
    g_lua.createTable(0, 4);
    g_lua.pushInteger(color.r());
    g_lua.setField("r");
    g_lua.pushInteger(color.g());
    g_lua.setField("g");
    g_lua.pushInteger(color.b());
    g_lua.setField("b");
    g_lua.pushInteger(color.a());
    g_lua.setField("a");
    return 1;
}

int push_luavalue(const Platform::Device& device)
{
    g_lua.createTable(0, 2);
    g_lua.pushInteger(static_cast<int32_t>(device.type));
    g_lua.setField("type");
    g_lua.pushInteger(static_cast<int32_t>(device.os));
    g_lua.setField("os");
    return 1;
}

bool luavalue_cast(int index, Color& out)
{
    out = Color::white;
    if (g_lua.isTable(index)) {
        out.setRed((fieldInteger(index, "r") & 0xFF) / 255.0f);
        out.setGreen((fieldInteger(index, "g") & 0xFF) / 255.0f);
        out.setBlue((fieldInteger(index, "b") & 0xFF) / 255.0f);
        out.setAlpha((fieldInteger(index, "a") & 0xFF) / 255.0f);
        return true;
    }
    if (hasText(index)) {
        Color parsed;
        try {
            if (!stdext::cast(g_lua.toString(index), parsed))
                return false;
        } catch (const stdext::exception&) {
            return false;
        }
        out = parsed;
        return true;
    }
    return g_lua.isNil(index);
}

int push_luavalue(const TPoint<int>& point)
{
    g_lua.createTable(0, 2);
    g_lua.pushInteger(point.x);
    g_lua.setField("x");
    g_lua.pushInteger(point.y);
    g_lua.setField("y");
    return 1;
}

bool luavalue_cast(int index, TPoint<int>& out)
{
    if (g_lua.isTable(index)) {
        out = TPoint<int>(fieldInteger(index, "x"), fieldInteger(index, "y"));
        return true;
    }
    if (hasText(index)) {
        int x = 0;
        int y = 0;
        if (!readTwoIntegers(g_lua.toString(index), x, y))
            return false;
        out = TPoint<int>(x, y);
        return true;
    }
    if (g_lua.isNil(index)) {
        out = TPoint<int>();
        return true;
    }
    return false;
}

int push_luavalue(const TSize<int>& size)
{
    g_lua.createTable(0, 2);
    g_lua.pushInteger(size.width());
    g_lua.setField("width");
    g_lua.pushInteger(size.height());
    g_lua.setField("height");
    return 1;
}

bool luavalue_cast(int index, TSize<int>& out)
{
    if (g_lua.isTable(index)) {
        out = TSize<int>(fieldInteger(index, "width"), fieldInteger(index, "height"));
        return true;
    }
    if (hasText(index)) {
        int width = 0;
        int height = 0;
        if (!readTwoIntegers(g_lua.toString(index), width, height))
            return false;
        out = TSize<int>(width, height);
        return true;
    }
    if (g_lua.isNil(index)) {
        out = TSize<int>(0, 0);
        return true;
    }
    return false;
}

int push_luavalue(const TRect<int>& rect)
{
    g_lua.createTable(0, 4);
    g_lua.pushInteger(rect.x1);
    g_lua.setField("x");
    g_lua.pushInteger(rect.y1);
    g_lua.setField("y");
    g_lua.pushInteger(rect.width());
    g_lua.setField("width");
    g_lua.pushInteger(rect.height());
    g_lua.setField("height");
    return 1;
}

bool luavalue_cast(int index, TRect<int>& out)
{
    if (g_lua.isTable(index)) {
        out = TRect<int>(fieldInteger(index, "x"), fieldInteger(index, "y"), fieldInteger(index, "width"),
                         fieldInteger(index, "height"));
        return true;
    }
    if (hasText(index)) {
        TRect<int> parsed;
        if (!stdext::cast(g_lua.toString(index), parsed))
            return false;
        out = parsed;
        return true;
    }
    if (g_lua.isNil(index)) {
        out = TRect<int>();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Objects

bool luavalue_cast(int index, LuaObjectPtr& out)
{
    if (g_lua.isUserdata(index)) {
        out = g_lua.toObject(index);
        return true;
    }
    out = nullptr;
    return g_lua.isNil(index);
}

// ---------------------------------------------------------------------------------------------
// QMML nodes

namespace {

enum class ScalarKind
{
    Integer,
    Decimal,
    Text
};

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

// Base-10 integer of a text of digits with an optional leading minus; saturates at the 64-bit limits.
int64_t saturatedInteger(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    int64_t value = 0;
    for (size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
                return std::numeric_limits<int64_t>::min();
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
                return std::numeric_limits<int64_t>::max();
            value = value * 10 + digit;
        }
    }
    return value;
}

} // namespace

int push_qmml_subnode_luavalue(const QMMLNodePtr& node)
{
    if (node->hasValue()) {
        const std::string& value = node->rawValue();
        if (value == "true") {
            g_lua.pushBoolean(true);
        } else if (value == "false") {
            g_lua.pushBoolean(false);
        } else {
            switch (classifyScalar(value)) {
            case ScalarKind::Integer:
                g_lua.pushInteger(saturatedInteger(value));
                break;
            case ScalarKind::Decimal: {
                double number = 0;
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
        if (g_lua.isNil()) {
            g_lua.pop();
            continue;
        }
        stored = true;
        if (child->isUnique()) {
            g_lua.pushString(child->tag());
            g_lua.insert(-2);
            g_lua.rawSet();
        } else {
            g_lua.rawSeti(++index);
        }
    }
    if (!stored) {
        g_lua.pop();
        g_lua.pushNil();
    }
    return 1;
}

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
    const int tableIndex = index < 0 ? index - 1 : index;
    while (g_lua.next(tableIndex)) {
        std::string name;
        if (g_lua.isString(-2)) {
            g_lua.pushValue(-2);
            name = g_lua.popString();
        }
        if (g_lua.isTable(-1)) {
            QMMLNodePtr child;
            if (readQmmlTable(-1, child, openTables)) {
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
        g_lua.pop();
    }
    openTables.pop_back();
    return true;
}

} // namespace

bool luavalue_cast(int index, QMMLNodePtr& out)
{
    std::vector<const void*> openTables;
    return readQmmlTable(index, out, openTables);
}
