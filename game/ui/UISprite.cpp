/*
 * Holds a decoded sprite as a texture and paints it between the widget's image and its border,
 * icon and text. A style or a caller picks the number; setSpriteId drops the old texture and asks
 * loadTexture for the new one, which builds it at once or posts itself again while the sprite
 * stream is busy. Both ways of changing the sprite raise m_change, and a posted retry acts only if
 * that count still matches its own.
 */
#include "game/ui/UISprite.h"

#include "engine/core/EventDispatcher.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Image.h"
#include "engine/graphics/Texture.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIStyleKeyTable.h"
#include "game/assets/SpriteManager.h"

void UISprite::onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag == "sprite-id")
            setSpriteId(node->value<int>());
        else if (tag == "sprite-visible")
            setSpriteVisible(node->value<bool>());
        else if (tag == "sprite-color")
            setSpriteColor(node->value<Color>());
    });
}

void UISprite::setSpriteId(int id)
{
    if (!g_sprites.isLoaded())
        return;
    // Raised before loading, so a retry posted for the previous number finds another count and
    // gives up.
    ++m_change;
    m_spriteId = uint16_t(id);
    m_sprite = nullptr;
    // Number 0 leaves the widget without a texture; another number has none either until its
    // decode succeeds.
    if (id != 0)
        loadTexture(uint32_t(id));
}

void UISprite::loadTexture(uint32_t id)
{
    bool busy = false;
    const ImagePtr image = g_sprites.getSpriteImage(id, busy);
    if (busy) {
        const std::weak_ptr<UISprite> weak = std::static_pointer_cast<UISprite>(asLuaObject());
        // The retry holds the widget weakly, so waiting for the stream does not prolong its life.
        g_dispatcher.addEvent([weak, id, change = m_change] {
            const std::shared_ptr<UISprite> self = weak.lock();
            if (self && self->m_change == change && g_sprites.isLoaded())
                self->loadTexture(id);
        });
        return;
    }
    if (!image)
        return;
    // Uploaded by the main thread when it first draws the texture.
    auto texture = std::make_shared<Texture>(image, false, false);
    texture->allowAtlasCache();
    m_sprite = std::move(texture);
}

void UISprite::clearSprite()
{
    if (!g_sprites.isLoaded())
        return;
    ++m_change;
    m_spriteId = 0;
    m_sprite = nullptr;
}

void UISprite::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;

    if (m_backgroundColor.aF() > 0.003f)
        drawBackground(m_rect);
    drawImage(m_rect);

    if (m_spriteVisible && m_sprite)
        g_drawPool.addTexturedRect(getPaddingRect(), m_sprite, Rect(Point(0, 0), m_sprite->getSize()),
                                   m_spriteColor);

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}
