#pragma once

#include "engine/ui/UIBoxLayout.h"

// Stacks the visible children of its parent left to right (or right to left, from the last child,
// when aligned to the right), each as tall as the padding rectangle less its margins unless it
// has a fixed size. Logic thread only.
class UIHorizontalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    void applyStyle(const QMMLNodePtr& styleNode) override;
    bool isUIHorizontalLayout() override { return true; }

    void setAlignRight(bool alignRight);

protected:
    bool internalUpdate() override;

private:
    bool m_alignRight = false;
};
