/*
 * Turns a plain node link into an owning pointer through the node's own weak reference.
 */
#include "engine/html/HtmlNodeLink.h"

#include "engine/html/HtmlNode.h"

HtmlNodePtr HtmlNodeLink::lock() const
{
    return m_node ? m_node->weak_from_this().lock() : nullptr;
}

bool HtmlNodeLink::expired() const
{
    return !m_node || m_node->weak_from_this().expired();
}
