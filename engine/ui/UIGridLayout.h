#pragma once

#include "engine/core/Size.h"
#include "engine/ui/UILayout.h"

// Places the visible children of its parent in equal cells, row by row from the top left of the
// padding rectangle. In flow mode each pass derives the column and line counts from the parent's
// width and child count. Logic thread only.
class UIGridLayout : public UILayout
{
public:
    using UILayout::UILayout;

    void applyStyle(const QMMLNodePtr& styleNode) override;
    void addWidget(const UIWidgetPtr& widget) override;
    void removeWidget(const UIWidgetPtr& widget) override;
    bool isUIGridLayout() override { return true; }

    void setCellSize(const Size& size);
    void setCellWidth(int width);
    void setCellHeight(int height);
    void setCellSpacing(uint8_t spacing);
    void setNumColumns(uint8_t columns);
    void setNumLines(uint16_t lines);
    void setFlow(bool flow);

    const Size& getCellSize() const { return m_cellSize; }
    uint8_t getCellSpacing() const { return m_cellSpacing; }
    uint8_t getNumColumns() const { return m_numColumns; }
    uint16_t getNumLines() const { return m_numLines; }

protected:
    bool internalUpdate() override;

private:
    Size m_cellSize{16, 16};
    uint8_t m_cellSpacing = 0;
    uint8_t m_numColumns = 1;
    // 0: no limit.
    uint16_t m_numLines = 0;
    bool m_autoSpacing = false;
    bool m_fitChildren = false;
    bool m_flow = false;
};
