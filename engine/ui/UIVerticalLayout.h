#pragma once

#include "engine/ui/UIBoxLayout.h"

// Stacks the visible children of its parent top-down (or bottom-up, from the last child, when
// aligned to the bottom), each as wide as the padding rectangle less its margins unless it has a
// fixed size. Logic thread only.
class UIVerticalLayout : public UIBoxLayout
{
public:
    using UIBoxLayout::UIBoxLayout;

    void applyStyle(const QMMLNodePtr& styleNode) override;
    bool isUIVerticalLayout() override { return true; }

    void setAlignBottom(bool alignBottom);
    bool isAlignBottom() const { return m_alignBottom; }

protected:
    bool internalUpdate() override;

private:
    bool m_alignBottom = false;
};
