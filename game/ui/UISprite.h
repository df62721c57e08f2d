#pragma once

#include "engine/core/Color.h"
#include "engine/graphics/declarations.h"
#include "engine/ui/UIWidget.h"
#include "game/ui/declarations.h"

#include <cstdint>
#include <memory>
#include <string_view>

// Shows one sprite of the legacy sprite file by its number, tinted with the sprite colour and
// stretched over the padding rectangle. The sprite is decoded on the logic thread into a texture
// the main thread uploads when it first draws it. Logic thread; drawSelf where the FOREGROUND pool
// is prepared, which only reads the texture.
class UISprite : public UIWidget
{
public:
    UISprite() = default;
    static std::shared_ptr<UISprite> create() { return std::make_shared<UISprite>(); }

    void drawSelf(DrawPoolType drawPane) override;
    void onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode) override;

    // Nothing while no sprite file is loaded.
    void setSpriteId(int id);
    void clearSprite();
    int getSpriteId() const { return m_spriteId; }
    void setSpriteColor(const Color& color) { m_spriteColor = color; }
    const Color& getSpriteColor() const { return m_spriteColor; }
    void setSpriteVisible(bool visible) { m_spriteVisible = visible; }
    bool isSpriteVisible() const { return m_spriteVisible; }
    bool hasSprite() const { return m_sprite != nullptr; }
    const TexturePtr& getSpriteTexture() const { return m_sprite; }

private:
    // Decodes sprite `id` into the texture; a sprite stream busy on another thread is asked again
    // at the next poll, unless the sprite was changed meanwhile.
    void loadTexture(uint32_t id);

    TexturePtr m_sprite;
    uint16_t m_spriteId = 0;
    Color m_spriteColor = Color::white;
    bool m_spriteVisible = true;
    // Counts the sprite changes, so that a late retry knows it is stale.
    uint32_t m_change = 0;
};
