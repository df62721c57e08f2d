/*
 * Draws an item into an offscreen square, scales that to the padding rectangle and puts the stack
 * count on top. Scripts and styles change the item through setters that raise "onItemChange" after
 * the change. The widget keeps its own id and shader name beside the item; syncItem puts the
 * stored id and the widget's colour on the item before it is drawn. Frame measurements are cached
 * between draws, keyed by what they were computed from.
 */
#include "game/ui/UIItem.h"

#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/resources/QMMLNode.h"
#include "engine/script/LuaEvents.h"
#include "engine/ui/UIStyleKeyTable.h"
#include "game/assets/ThingType.h"
#include "game/base/GameConfig.h"
#include "game/ui/LiveWidgets.h"
#include "game/ui/ThingFrame.h"
#include "game/world/Item.h"

#include <fmt/core.h>

namespace {

// The live item widgets, for the logic thread's update before the pool jobs start.
LiveWidgets<UIItem> g_widgets;

} // namespace

UIItem::UIItem()
{
    setDraggable(true);
    // Registered for syncItems; the destructor has to take the entry out again, or the next pass
    // would visit a destroyed widget.
    g_widgets.add(this, &UIItem::syncItems);
}

UIItem::~UIItem()
{
    g_widgets.remove(this);
}

void UIItem::syncItems()
{
    g_widgets.forEach([](UIItem& widget) { widget.syncItem(); });
}

void UIItem::syncItem()
{
    if (!m_itemVisible || !m_item)
        return;
    // Another holder of the shared item may have changed its id since; the widget's stored id
    // wins.
    if (int32_t(m_item->getId()) != m_itemId)
        m_item->setId(uint32_t(m_itemId));
    // The widget's colour tints the item, and the tint stays on it.
    if (m_item->getColor() != getColor())
        m_item->setColor(getColor());
}

const ThingFrame& UIItem::itemFrame(ThingType* type)
{
    const FrameKey key{type,
                       m_item->calculateAnimationPhase(),
                       g_gameConfig.getSpriteSize(),
                       m_item->getXPattern(),
                       m_item->getYPattern(),
                       m_item->getZPattern()};
    // The cached frame serves only if the last measurement succeeded, its inputs are equal and its
    // type is still alive.
    if (m_frameMeasured && key == m_frameKey && !m_frameType.expired())
        return m_frame;
    m_frame = ThingFrame::of(*m_item);
    m_frameKey = key;
    m_frameType = type ? type->weak_from_this() : std::weak_ptr<LuaObject>();
    // Before the type's texture is built there is nothing to measure yet: ask again next time.
    m_frameMeasured = type && m_item->getExactSize() > 0;
    return m_frame;
}

void UIItem::onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode)
{
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag == "item-id")
            setItemId(node->value<int>());
        else if (tag == "item-count")
            setItemCount(node->value<int>());
        else if (tag == "item-visible")
            setItemVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
        else if (tag == "always-show-count")
            setShowCount(node->value<bool>());
    });
    // The base style comes last, so an "onItemChange" raised by the setters above runs before the
    // base part of this style is applied.
    UIWidget::onStyleApply(styleName, styleNode);
}

// Id 0 empties the widget. Any other id changes a present item in place, which its other holders
// see too, or creates one.
void UIItem::setItemId(int id)
{
    m_itemId = id;
    if (id == 0) {
        m_item = nullptr;
        callLuaField("onItemChange");
        return;
    }
    if (m_item)
        m_item->setId(uint32_t(id));
    else
        m_item = Item::create(id);
    // Needed on both paths: a newly created item does not know the shader name stored here
    // earlier.
    m_item->setShader(m_shaderName);
    callLuaField("onItemChange");
}

// Without an item the count is not remembered, so the id has to be set first. The event is raised
// either way.
void UIItem::setItemCount(int count)
{
    if (m_item)
        m_item->setCount(count);
    callLuaField("onItemChange");
}

void UIItem::setItem(const ItemPtr& item)
{
    m_item = item;
    // Taking over the item's id keeps the next syncItem from writing the previous id onto the new
    // item.
    if (m_item)
        m_itemId = int32_t(m_item->getId());
    callLuaField("onItemChange");
}

void UIItem::clearItem()
{
    m_itemId = 0;
    m_item = nullptr;
    callLuaField("onItemChange");
}

// Reads the item rather than m_itemId, so an empty widget answers 0.
int UIItem::getItemId() const
{
    return m_item ? int(m_item->getId()) : 0;
}

int UIItem::getItemCount() const
{
    return m_item ? m_item->getCount() : 0;
}

int UIItem::getItemSubType() const
{
    return m_item ? m_item->getSubType() : 0;
}

int UIItem::getItemCountOrSubType() const
{
    return m_item ? m_item->getCountOrSubType() : 0;
}

void UIItem::setShader(std::string_view name)
{
    // Kept even while there is no item, for setItemId to apply later.
    m_shaderName = std::string(name);
    if (m_item)
        m_item->setShader(m_shaderName);
}

bool UIItem::hasShader() const
{
    return m_item && m_item->hasShader();
}

std::string UIItem::countText(int count)
{
    // Up to 999 the number stands as it is. Above that the division is done in float, as an
    // integer one would turn 1500 into 1 and lose the half.
    if (count <= 999)
        return std::to_string(count);
    // fmt writes a float in the shortest form that reads back exactly.
    return fmt::format("{}k", float(count) / 1000.0f);
}

void UIItem::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;

    if (m_backgroundColor.aF() > 0.003f)
        drawBackground(m_rect);
    drawImage(m_rect);

    if (m_itemVisible && m_item) {
        // While a game is online this runs in the interface job beside the map's preparation: the
        // item was brought up to date on the logic thread before the jobs started.
        if (onLogicThread())
            syncItem();
        // Read after the sync, which may have given the item another id.
        ThingType* const type = m_item->getThingType();
        const ThingFrame& frame = itemFrame(type);
        // The item is drawn at frame.point into a square of frame.size; releasing the buffer
        // stretches that square over the padding rectangle.
        g_drawPool.bindFrameBuffer(Size(frame.size, frame.size));
        m_item->draw(frame.point, DrawContent::Sprites, nullptr);
        g_drawPool.releaseFrameBuffer(getPaddingRect());

        // Drawn after the release, so the digits keep the font's size instead of being scaled with
        // the item. A count of 1 gets no text.
        if (m_font && m_showCount && type && (type->isStackable() || type->isChargeable())) {
            const int count = m_item->getCountOrSubType();
            if (count > 1) {
                Rect textRect = m_rect;
                // Moves the right edge in, so the right-aligned text ends three pixels before the
                // widget's edge.
                textRect.x2 -= 3;
                m_font->drawText(countText(count), textRect, StackColor, Fw::AlignmentFlag::BottomRight);
            }
        }
    }

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}
