#pragma once

// Markup nodes as script values and back, beside the value conversions of the script engine:
// include this where a QMMLNodePtr is pushed or read (the node type is complete here, so the
// script-object overloads of the conversions rule it out). On the thread that runs scripts.

#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaValueCasts.h"

// The node's children as a table: unique tagged children under their tag, the others in sequence.
int push_luavalue(const QMMLNodePtr& node);

// One child of a QMML node as its script value: boolean, integer, number, string, table or nil.
int push_qmml_subnode_luavalue(const QMMLNodePtr& node);

// A table as a node; false (with `out` an empty node) when the value is no table. A table nested
// deeper than a markup tree may be raises an error.
bool luavalue_cast(int index, QMMLNodePtr& out);
