#pragma once

#include "engine/html/declarations.h"

// A link from a node to its parent or a sibling: a plain pointer, half the size of a weak pointer,
// which matters with a node per text of a document. The tree keeps it sound: a parent clears the links
// of its children before it goes, and taking a child out relinks its neighbours, so a link never
// outlives its node. lock() gives an owning pointer the way a weak pointer does. Logic thread only.
class HtmlNodeLink
{
public:
    HtmlNodeLink() = default;
    HtmlNodeLink(const HtmlNodePtr& node) : m_node(node.get()) {}
    HtmlNodeLink(const HtmlNodeWeakPtr& node) : m_node(node.lock().get()) {}
    explicit HtmlNodeLink(HtmlNode* node) : m_node(node) {}

    HtmlNodeLink& operator=(const HtmlNodePtr& node)
    {
        m_node = node.get();
        return *this;
    }
    HtmlNodeLink& operator=(const HtmlNodeWeakPtr& node)
    {
        m_node = node.lock().get();
        return *this;
    }

    // Null when there is no link or the node is no longer owned.
    HtmlNodePtr lock() const;
    bool expired() const;
    void reset() { m_node = nullptr; }
    HtmlNode* get() const { return m_node; }

private:
    HtmlNode* m_node = nullptr;
};
