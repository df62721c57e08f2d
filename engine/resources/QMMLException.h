#pragma once

#include "engine/core/Exception.h"
#include "engine/resources/declarations.h"

#include <string>
#include <string_view>

// The error of every QMML operation: "QMML error", where it happened (the node's or document's
// source, and the line for parse errors), then ": " and the text. The message is formatted once
// at construction. Raised on the thread that reads or parses the tree; the catcher owns it.
class QMMLException : public stdext::exception
{
public:
    // "QMML error in '<source>': <text>", without the source part when the node has none.
    QMMLException(const QMMLNodeConstPtr& node, std::string_view text);
    // "QMML error in '<source>' at line <n>: <text>"; a negative line leaves out the line,
    // an empty or missing document source leaves out both.
    QMMLException(const QMMLDocumentConstPtr& document, std::string_view text, int line);

    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};
