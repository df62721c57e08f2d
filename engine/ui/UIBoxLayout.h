#pragma once

#include "engine/ui/UILayout.h"

// The common base of the two stacking layouts: the spacing between children and whether the
// parent is resized to fit them. Used only through UIVerticalLayout and UIHorizontalLayout.
class UIBoxLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const QMMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override;
    bool isUIBoxLayout() override { return true; }

    void setSpacing(int8_t spacing);
    void setFitChildren(bool fitChildren);

protected:
    bool m_fitChildren = false;
    int8_t m_spacing = 0;
};
