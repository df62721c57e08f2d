#include "game/ui/UISprite.h"

#include "engine/graphics/Graphics.h"
#include "engine/graphics/Texture.h"
#include "tests/game/ui/ThingWidgetFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class UISpriteWidget : public ThingWidgets<TextureFilesTest>
{
protected:
    void SetUp() override
    {
        // Textures are made from the decoded sprites within the largest texture size.
        g_graphics.setMaxTextureSize(2048);
        ThingWidgets<TextureFilesTest>::SetUp();
        writeSprites();
        // No sprite file: a load that finds none leaves the source unloaded.
        EXPECT_FALSE(g_sprites.loadSpr("/missing"));
        sprite = make<UISprite>(Rect(0, 0, 40, 40));
        setGlobal("s", sprite);
    }

    void TearDown() override
    {
        ThingWidgets<TextureFilesTest>::TearDown();
        g_graphics.setMaxTextureSize(-1);
    }

    std::shared_ptr<UISprite> sprite;
};

} // namespace

// While no sprite file is loaded the sprite operations do nothing at all, and the widget keeps the
// sprite it had.
TEST_F(UISpriteWidget, SpriteChangesWaitForTheSpriteFile)
{
    EXPECT_FALSE(sprite->isDraggable());
    run("s:setSpriteId(3)");
    EXPECT_EQ(eval("s:getSpriteId()") + eval("s:hasSprite()"), "0false");

    loadSprites();
    run("s:setSpriteId(3)");
    EXPECT_EQ(eval("s:getSpriteId()") + eval("s:hasSprite()"), "3true");
    // Uploaded later, by the main thread, without mipmaps and open to the atlas.
    const TexturePtr texture = sprite->getSpriteTexture();
    EXPECT_EQ(texture->getId(), 0u);
    EXPECT_EQ(texture->getSize(), Size(32, 32));
    EXPECT_FALSE(texture->hasMipmaps());
    EXPECT_TRUE(texture->canCacheInAtlas());

    EXPECT_FALSE(g_sprites.loadSpr("/missing"));
    run("s:setSpriteId(5) s:clearSprite()");
    EXPECT_EQ(eval("s:getSpriteId()") + eval("s:hasSprite()"), "3true");
    EXPECT_EQ(sprite->getSpriteTexture(), texture);

    loadSprites();
    run("s:clearSprite()");
    EXPECT_EQ(eval("s:getSpriteId()") + eval("s:hasSprite()"), "0false");
}

// The id is kept in 16 bits; an id without a sprite in the file keeps the id and holds no texture.
TEST_F(UISpriteWidget, IdsWithoutASpriteHoldNoTexture)
{
    loadSprites();
    for (const auto& [id, stored] : {std::pair{12, 12}, {0, 0}, {65536 + 2, 2}, {-1, 65535}}) {
        SCOPED_TRACE(id);
        sprite->setSpriteId(3);
        sprite->setSpriteId(id);
        EXPECT_EQ(sprite->getSpriteId(), stored);
        EXPECT_FALSE(sprite->hasSprite());
    }
    EXPECT_TRUE(newWarnings().empty());
}

// A sprite stream held by another reader is asked again at the next poll; a retry for a sprite
// that was replaced meanwhile changes nothing.
TEST_F(UISpriteWidget, BusySpriteStreamIsAskedAgain)
{
    loadSprites();
    const auto other = make<UISprite>();
    const auto stale = make<UISprite>();
    bool inside = false;
    g_sprites.setSlotHeldHook([&](uint32_t) {
        if (inside)
            return;
        inside = true;
        other->setSpriteId(4);
        stale->setSpriteId(5);
        inside = false;
    });
    sprite->setSpriteId(3);
    g_sprites.setSlotHeldHook(nullptr);
    EXPECT_TRUE(sprite->hasSprite());
    EXPECT_FALSE(other->hasSprite());
    EXPECT_EQ(other->getSpriteId(), 4);
    stale->setSpriteId(0);

    g_dispatcher.poll();
    EXPECT_TRUE(other->hasSprite());
    EXPECT_EQ(other->getSpriteId(), 4);
    EXPECT_FALSE(stale->hasSprite());
    EXPECT_EQ(stale->getSpriteId(), 0);
}

// The widget's own keys are read after the base keys: a bad base value stops the node before them,
// and a bad own value stops at that key.
TEST_F(UISpriteWidget, UiFileAndStyleKeys)
{
    loadSprites();
    const UIWidgetPtr made = g_ui.loadUIFromString(
        "Portrait < UISprite\n  sprite-id: 2\n\nPortrait\n  id: portrait\n  sprite-color: #ff000080\n"
        "  sprite-visible: false\n",
        nullptr);
    ASSERT_NE(made, nullptr);
    m_made.push_back(made);
    const auto loaded = std::dynamic_pointer_cast<UISprite>(made);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->getId(), "portrait");
    EXPECT_EQ(loaded->getSpriteId(), 2);
    EXPECT_TRUE(loaded->hasSprite());
    EXPECT_EQ(loaded->getSpriteColor(), Color(255, 0, 0, 128));
    EXPECT_FALSE(loaded->isSpriteVisible());
    newWarnings();

    struct Case
    {
        const char* ui;
        int spriteId;
        bool visible;
    };
    for (const Case& c : {Case{"UISprite\n  id: bad\n  sprite-id: 2\n  enabled: maybe\n", 0, true},
                          Case{"UISprite\n  id: bad\n  sprite-visible: maybe\n  sprite-id: 2\n", 0, true},
                          Case{"UISprite\n  id: bad\n  sprite-id: 2\n  sprite-visible: maybe\n", 2, true}}) {
        SCOPED_TRACE(c.ui);
        const UIWidgetPtr bad = g_ui.loadUIFromString(c.ui, nullptr);
        ASSERT_NE(bad, nullptr);
        m_made.push_back(bad);
        const auto badSprite = std::dynamic_pointer_cast<UISprite>(bad);
        EXPECT_EQ(badSprite->getSpriteId(), c.spriteId);
        EXPECT_EQ(badSprite->isSpriteVisible(), c.visible);
        const auto warnings = newWarnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].find("ERROR: failed to apply style to widget 'bad': "), 0u) << warnings[0];
    }
}
