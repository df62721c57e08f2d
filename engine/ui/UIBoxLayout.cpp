/*
 * Reads the stacking settings from style nodes and asks for a layout update whenever a child or
 * setting changes.
 */
#include "engine/ui/UIBoxLayout.h"

#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIWidget.h"

void UIBoxLayout::applyStyle(const QMMLNodePtr& styleNode)
{
    // Other tags are ignored; of repeated ones the last wins.
    for (const QMMLNodePtr& node : styleNode->children()) {
        if (node->tag() == "spacing")
            setSpacing(static_cast<int8_t>(node->value<int>()));
        else if (node->tag() == "fit-children")
            setFitChildren(node->value<bool>());
    }
}

void UIBoxLayout::addWidget(const UIWidgetPtr&)
{
    update();
}

void UIBoxLayout::removeWidget(const UIWidgetPtr&)
{
    update();
}

void UIBoxLayout::setSpacing(int8_t spacing)
{
    m_spacing = spacing;
    // Setting the same value again still asks for an update.
    update();
}

void UIBoxLayout::setFitChildren(bool fitChildren)
{
    m_fitChildren = fitChildren;
    update();
}
