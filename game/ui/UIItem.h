#pragma once

#include "engine/ui/UIWidget.h"
#include "game/assets/declarations.h"
#include "game/ui/ThingFrame.h"
#include "game/ui/declarations.h"
#include "game/world/declarations.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Shows one item of the catalogue in the interface, in its current animation phase scaled into the
// padding rectangle, with the stack count in the bottom-right corner, and raises "onItemChange"
// when its item changes. The item is shared with whoever handed it in. Logic thread; drawSelf where
// the FOREGROUND pool is prepared, which only reads the item: the widget's id and colour reach a
// shared item on the logic thread (syncItems) before the pool jobs start.
class UIItem : public UIWidget
{
public:
    static constexpr Color StackColor{231, 231, 231, 255};

    UIItem();
    ~UIItem() override;
    static std::shared_ptr<UIItem> create() { return std::make_shared<UIItem>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void setShader(std::string_view name) override;
    bool hasShader() const override;
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override;

    void setItemId(int id);
    void setItemCount(int count);
    void setItemSubType(int subType) { setItemCount(subType); }
    void setItemVisible(bool visible) { m_itemVisible = visible; }
    void setItem(const ItemPtr& item);
    void setVirtual(bool isVirtual) { m_virtual = isVirtual; }
    void setShowCount(bool show) { m_showCount = show; }
    void clearItem();

    int getItemId() const;
    int getItemCount() const;
    int getItemSubType() const;
    int getItemCountOrSubType() const;
    const ItemPtr& getItem() const { return m_item; }
    bool isVirtual() const { return m_virtual; }
    bool isItemVisible() const { return m_itemVisible; }

    // The text of a count-or-subtype value c above 1: the number up to 999, else c / 1000 in
    // thousands ("1k", "1.5k", "12.345k").
    static std::string countText(int count);

    // Gives every live item widget's item the widget's id and colour. Logic thread only, before
    // the interface is prepared.
    static void syncItems();

private:
    // The item takes the widget's stored id and colour.
    void syncItem();
    // The offscreen frame of the item (of `type`, its type now), measured again only when what its
    // exact size depends on changed.
    const ThingFrame& itemFrame(ThingType* type);

    // What the last measured frame was computed from. The weak reference tells a type of a new
    // catalogue at the old one's address apart: the old block stays allocated while it is held.
    struct FrameKey
    {
        const ThingType* type = nullptr;
        int phase = 0;
        int spriteSize = 0;
        uint8_t xPattern = 0, yPattern = 0, zPattern = 0;
        bool operator==(const FrameKey&) const = default;
    };
    FrameKey m_frameKey;
    std::weak_ptr<LuaObject> m_frameType;
    ThingFrame m_frame;
    bool m_frameMeasured = false;

    std::string m_shaderName;
    ItemPtr m_item;
    int32_t m_itemId = 0;
    bool m_virtual = false;
    bool m_itemVisible = true;
    bool m_showCount = true;
};
