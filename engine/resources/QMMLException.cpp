/*
 * Formats the error message once for both constructors: the prefix, the source in quotes when
 * there is one, then the text. A node's source() already carries its line when that is above 0, as
 * in 'a:12', so only the document form takes a line.
 */
#include "engine/resources/QMMLException.h"

#include "engine/resources/QMMLDocument.h"

namespace {
constexpr std::string_view kPrefix = "QMML error";
}

QMMLException::QMMLException(const QMMLNodeConstPtr& node, std::string_view text)
{
    m_message = kPrefix;
    if (node && !node->source().empty()) {
        m_message += " in '";
        m_message += node->source();
        m_message += '\'';
    }
    m_message += ": ";
    m_message += text;
}

QMMLException::QMMLException(const QMMLDocumentConstPtr& document, std::string_view text, int line)
{
    m_message = kPrefix;
    if (document && !document->source().empty()) {
        m_message += " in '";
        m_message += document->source();
        m_message += '\'';
        if (line >= 0) {
            m_message += " at line ";
            m_message += std::to_string(line);
        }
    }
    m_message += ": ";
    m_message += text;
}
