#pragma once

#include "game/world/Thing.h"

#include "engine/core/Color.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Timer.h"
#include "engine/core/declarations.h"
#include "engine/graphics/CachedText.h"
#include "engine/graphics/declarations.h"
#include "engine/ui/declarations.h"
#include "game/base/GameConst.h"
#include "game/assets/Light.h"
#include "game/assets/Outfit.h"
#include "game/base/Position.h"
#include "game/map/declarations.h"
#include "game/world/declarations.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

// A living being the client knows: another player, an NPC, a monster or the user's own character
// (Player, Npc, Monster and LocalPlayer derive from it). A thing whose look is an outfit: it keeps
// the server's health, speed and marks, the squares, light, name and texts the scripts see, and
// animates the server's steps and its jumps through events on g_dispatcher that hold it. Made by the
// game protocol's creature reader or a script, known to the map and standing on one tile's stack at
// a time; held by shared pointers. Changed on the logic thread; the draw-pool jobs read it while the
// logic thread waits for them.
class Creature : public Thing
{
public:
    static constexpr std::string_view InvalidOutfitThingType =
        "Creature::setOutfit - Invalid thing type for creature {}.";
    // The shader the outfit extras name when the server sends them separately.
    static constexpr std::string_view DefaultOutfitShader = "Outfit - Default";

    // The server's speed formula; set by the login message when the game announces it, all 0 (off)
    // until then.
    static double speedA;
    static double speedB;
    static double speedC;

    // The icon list the server sends and the atlas pieces the scripts name for drawing it. Made on
    // first use.
    struct IconRenderData
    {
        struct AtlasIconGroup
        {
            TexturePtr texture;
            Rect clip;
            uint16_t count = 0;
        };
        // icon, category, count, in the order the server sent them.
        using Icon = std::tuple<uint8_t, uint8_t, uint16_t>;

        IconRenderData();

        std::vector<AtlasIconGroup> atlasGroups;
        std::vector<Icon> icons;
        CachedText countText;
    };

    // What one step computation yields for one speed and ground speed.
    struct StepCache
    {
        uint16_t speed = 0;
        uint16_t groundSpeed = 0;
        uint16_t duration = 0;
        uint16_t walkInterval = 0;
        uint16_t diagonalDuration = 0;
    };

    // Every field at its default; the name takes the creature-text font, the typing icon its image.
    Creature();
    ~Creature() override;

    LuaObjectPtr attachedObjectToLuaObject() override { return asLuaObject(); }

    // Attached-effect hooks: an effect may freeze the walk animation or lend the creature its look.
    void onStartAttachEffect(const AttachedEffectPtr& effect) override;
    void onDispatcherAttachEffect(const AttachedEffectPtr& effect) override;
    void onStartDetachEffect(const AttachedEffectPtr& effect) override;

    void setId(uint32_t id) override { m_creatureId = id; }
    // The creature id (the thing id holds the outfit type's id).
    uint32_t getId() override { return m_creatureId; }
    bool isCreature() override { return true; }

    // The invisible look and effect looks (8, 8), item looks (0, 0), else the outfit type's.
    Point getDisplacement() override;
    // The same, but a mounted creature answers its mount type's.
    int getDisplacementX() override;
    int getDisplacementY() override;
    // The creature's own light when it is coloured and at least as strong as the type's, else the
    // type's.
    Light getLight() override;
    bool hasLight() override;

    // Raises "onPositionChange".
    void onPositionChange(const Position& newPosition, const Position& oldPosition) override;
    // The tile's stack took the creature: a step of one square, a jump, or its first appearance.
    void onAppear() override;
    // The tile's stack let it go: the creature counts as gone at the next dispatcher turn unless it
    // appears again before.
    void onDisappear() override;

    // The outfit's type in its category (creature looks by type, the others by auxType); null, after
    // an error line for an id beyond the catalogue.
    ThingType* getThingType() override;
    // The creature look of the mount; null without a mount.
    ThingType* getMountThingType();

    // Drawing (CreatureDraw.cpp), into the calling thread's current pool. The squares, the mount,
    // the outfit with its addons and colour layers, the pulse of a mark or highlight and the
    // attached effects; nothing for a dead creature or an invisible one that is not a player.
    void draw(const Point& dest, DrawContent content = DrawContent::Sprites, LightView* lightView = nullptr) override;
    // The body once, in `color`: white is the plain look, any other colour the silhouette of a mark.
    void internalDraw(Point dest, const Color& color);
    // The creature's light and its attached effects' lights; the local player keeps a glimmer
    // underground and in the dark.
    void drawLight(const Point& dest, LightView* lightView) override;
    bool drawsStill() override;
    // The larger visible extent of the look for the y pattern (the other arguments are ignored),
    // at least the sprite size; cached until the outfit changes.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                     int animationPhase = 0) override;
    // The frame of the look (or of the mount) to draw now.
    uint16_t getCurrentAnimationPhase(bool mount = false);

    // Walking (CreatureWalk.cpp). Starts the glide of one step from `oldPosition`.
    virtual void walk(const Position& oldPosition, const Position& newPosition);
    // Ends a running step at once.
    virtual void stopWalk();
    virtual void terminateWalk();
    // Called on every walk update.
    virtual void onWalking() {}
    // The steps the local player predicted ahead of the server; 0 for every other creature.
    virtual size_t getPreWalkStepCount() const { return 0; }
    // Called by setSpeed on the local player, which re-arms its check of an unconfirmed position.
    virtual void registerAdjustInvalidPosEvent() {}

    // Advances the running step by the time that passed and schedules the next updates.
    void nextWalkUpdate();
    // Advances the walk animation phase of the look (or of its mount).
    void updateWalkAnimation();
    // The time a step takes: the straight one when `ignoreDiagonal` or the last step was straight.
    // `direction` names the square whose ground is measured (Invalid: the last step's target).
    uint16_t getStepDuration(bool ignoreDiagonal = false, Qmr::Direction direction = Qmr::Direction::Invalid);
    // Elapsed step time over the step duration; may exceed 1.
    float getStepProgress();
    // The step's own duration minus the time it has run.
    float getStepTicksLeft();
    int64_t getWalkTicksElapsed() const { return m_walkTimer.ticksElapsed(); }
    // Walks in place with steps of `duration` ms; 0 stops.
    void setStaticWalking(uint16_t duration);
    // The elevation the creature is drawn at, blended between the two squares of a step when the
    // game asks for it.
    uint8_t getDrawElevation();
    // A parabolic lift of `height` pixels over `duration` ms; ignored while one runs, and for a
    // height of 0 or a duration of 0 or less.
    void jump(int height, int duration);
    void updateJump();

    void setSpeed(uint16_t speed);
    void setBaseSpeed(uint16_t baseSpeed);
    void setDirection(Qmr::Direction direction);

    // Setters; each changes and announces only what differs, unless its comment says otherwise.
    void setName(const std::string& name);
    void setHealthPercent(uint8_t healthPercent);
    // Stored always, without an event.
    void setManaPercent(uint8_t manaPercent) { m_manaPercent = manaPercent; }
    void setSkull(uint8_t skull);
    void setShield(uint8_t shield);
    void setEmblem(uint8_t emblem);
    void setType(uint8_t type);
    void setIcon(uint8_t icon);
    // Applies a new look; "onOutfitChange" only when `raiseEvent`. A look without a thing type is
    // refused with an error line and the old one kept.
    void setOutfit(const Outfit& outfit, bool raiseEvent = true);
    void setMasterId(uint32_t masterId) { m_masterId = masterId; }
    void setLight(const Light& light) { m_light = light; }
    void setPassable(bool passable) { m_passable = passable; }
    void setVocation(uint8_t vocation) { m_vocation = vocation; }
    void setTyping(bool typing) { m_typing = typing; }
    // Written by the creature-information pass; the change reaches "onCovered" through g_dispatcher.
    void setCovered(bool covered);
    void setNameColorOverride(const Color& color);
    void clearNameColorOverride() { m_nameColorOverridden = false; }
    void showStaticSquare(const Color& color);
    void hideStaticSquare() { m_staticSquareVisible = false; }
    // Shows the square in the colour-cube colour of `color` until the game setup's
    // "volatile-square-duration" has passed since this call.
    void addTimedSquare(uint8_t color);
    void hideTimedSquare() { m_timedSquareVisible = false; }
    void setDrawOutfitColor(bool draw) { m_drawOutfitColor = draw; }
    // Counts the reasons to freeze the walk animation.
    void setDisableWalkAnimation(bool disable);
    void setBounce(uint8_t minHeight, uint8_t height, uint16_t period);
    void setCameraFollowing(bool following) { m_cameraFollowing = following; }
    // The next onAppear may be taken as a step (the move message announced one).
    void allowAppearWalk() { m_appearWalkAllowed = true; }

    // Mark images, from the texture manager.
    void setSkullTexture(const std::string& file);
    void setShieldTexture(const std::string& file, bool blink);
    void setEmblemTexture(const std::string& file);
    void setTypeTexture(const std::string& file);
    void setIconTexture(const std::string& file);
    void setTypingIconTexture(const std::string& file);
    void setIconsTexture(const std::string& file, const Rect& clip, uint16_t count);
    // An unknown or empty name clears the mount shader.
    void setMountShader(const std::string& name);

    // The static text shown for the creature, made on first use.
    void setText(const std::string& text, const Color& color);
    std::string getText();
    void clearText();

    // Whether the local player can shoot at the creature's square; false when the map has no tile there.
    bool canShoot(int distance);

    // The widget that replaces the drawn name and bars; entered in the map's attached-widget table.
    void setWidgetInformation(const UIWidgetPtr& widget);
    const UIWidgetPtr& getWidgetInformation() const { return m_widgetInformation; }

    // Tells the local player's actions whether this creature is typing (the session sends the notice
    // when a game action is possible).
    void sendTyping();

    // Accessors.
    std::string getName() const { return m_nameText.getText(); }
    const CachedText& getNameText() const { return m_nameText; }
    // The name's layout, drawn by the creature-information pass.
    CachedText& nameText() { return m_nameText; }
    // The static text shown under the creature; none before the first setText or clearText.
    const StaticTextPtr& getStaticText() const { return m_text; }
    uint8_t getHealthPercent() const { return m_healthPercent; }
    uint8_t getManaPercent() const { return m_manaPercent; }
    uint8_t getSkull() const { return m_skull; }
    uint8_t getShield() const { return m_shield; }
    uint8_t getEmblem() const { return m_emblem; }
    uint8_t getType() const { return m_creatureType; }
    uint8_t getIcon() const { return m_icon; }
    uint16_t getSpeed() const { return m_speed; }
    uint16_t getBaseSpeed() const { return m_baseSpeed; }
    uint16_t getCalculatedStepSpeed() const { return m_calculatedStepSpeed; }
    uint32_t getMasterId() const { return m_masterId; }
    Qmr::Direction getDirection() const { return m_direction; }
    Qmr::Direction getWalkTurnDirection() const { return m_walkTurnDirection; }
    // A turn that arrives during a step, applied when the step ends.
    void setWalkTurnDirection(Qmr::Direction direction) { m_walkTurnDirection = direction; }
    Qmr::Direction getLastStepDirection() const { return m_lastStepDirection; }
    const Position& getLastStepFromPosition() const { return m_lastStepFromPosition; }
    const Position& getLastStepToPosition() const { return m_lastStepToPosition; }
    const Position& getOldPosition() const { return m_oldPosition; }
    const Outfit& getOutfit() const { return m_outfit; }
    uint8_t getVocation() const { return m_vocation; }
    bool getTyping() const { return m_typing; }
    bool isWalking() const { return m_walking; }
    bool isRemoved() const { return m_removed; }
    bool isCovered() const { return m_covered.load(std::memory_order_relaxed) != 0; }
    bool isPassable() const { return m_passable; }
    bool isCameraFollowing() const { return m_cameraFollowing; }
    bool isTimedSquareVisible() const { return m_timedSquareVisible; }
    const Color& getTimedSquareColor() const { return m_timedSquareColor; }
    bool isStaticSquareVisible() const { return m_staticSquareVisible; }
    const Color& getStaticSquareColor() const { return m_staticSquareColor; }
    const Color& getInformationColor() const { return m_informationColor; }
    bool isNameColorOverridden() const { return m_nameColorOverridden; }
    const Color& getNameColorOverride() const { return m_nameColorOverride; }
    bool isDrawingOutfitColor() const { return m_drawOutfitColor; }
    bool isShowingShieldTexture() const { return m_showShieldTexture; }
    bool isShieldBlinking() const { return m_shieldBlink; }
    uint8_t getMountShaderId() const { return m_mountShaderId; }
    uint8_t getBounceMinHeight() const { return m_bounceMinHeight; }
    uint8_t getBounceHeight() const { return m_bounceHeight; }
    uint16_t getBouncePeriod() const { return m_bouncePeriod; }
    const TexturePtr& getSkullTexture() const { return m_skullTexture; }
    const TexturePtr& getShieldTexture() const { return m_shieldTexture; }
    const TexturePtr& getEmblemTexture() const { return m_emblemTexture; }
    const TexturePtr& getTypeTexture() const { return m_typeTexture; }
    const TexturePtr& getIconTexture() const { return m_iconTexture; }
    const TexturePtr& getTypingIconTexture() const { return m_typingIconTexture; }
    // The server's icons; a shared empty list before the first.
    const std::vector<IconRenderData::Icon>& getIcons() const;
    // The icon data, made when missing (the creature-icons reader fills it).
    IconRenderData& iconRenderData();
    bool hasIconRenderData() const { return m_iconRenderData != nullptr; }

    // Step state the draw passes read.
    const Point& getWalkOffset() const { return m_walkOffset; }
    uint8_t getWalkedPixels() const { return m_walkedPixels; }
    uint8_t getWalkAnimationPhase() const { return m_walkAnimationPhase; }
    const TilePtr& getWalkingTile() const { return m_walkingTile; }
    const StepCache& getStepCache() const { return m_stepCache; }
    uint16_t getStaticWalkingDuration() const { return m_staticWalkingDuration; }
    const PointF& getJumpOffset() const { return m_jumpOffset; }
    // The walk timer; the local player moves its start back.
    Timer& walkTimer() { return m_walkTimer; }

    // The cached exact size (0 = not computed); the information passes may fill it from two jobs.
    uint8_t getExactSizeCache() const { return m_exactSizeCache.load(std::memory_order_relaxed); }
    void setExactSizeCache(uint8_t size) { m_exactSizeCache.store(size, std::memory_order_relaxed); }

    bool isDead() const { return m_healthPercent == 0; }
    bool isFullHealth() const { return m_healthPercent == 100; }
    // The outfit is the invisible look (an effect look of auxType 13).
    bool isInvisible() const;
    bool canBeSeen() { return !isInvisible() || isPlayer(); }
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimationCount != 0; }

    // The four-way facing the sprites have for a direction.
    static Qmr::Direction fourWayFacing(Qmr::Direction direction);
    static bool isDiagonal(Qmr::Direction direction);

protected:
    // Advances the running step; gives the milliseconds to its next update, -1 for none.
    int advanceWalk();
    // The step's updates from now on, every `interval` milliseconds (0: at every poll).
    void scheduleWalkUpdates(int interval);
    // The creature as a shared pointer; throws std::bad_weak_ptr when no shared pointer owns it.
    CreaturePtr self();
    // Turns the sprites and the attached effects.
    void face(Qmr::Direction direction);
    // The step duration from the step cache as getStepDuration last filled it.
    uint16_t cachedStepDuration(bool ignoreDiagonal);
    // updateWalkAnimation; with `stepCacheFresh` the step cache is taken as it is.
    void animateWalk(bool stepCacheFresh);
    // Schedules the shield's next blink phase.
    void scheduleShieldBlink();
    void updateShield();
    // The walking tile the walk offset points at (CreatureWalk.cpp).
    TilePtr findWalkingTile();
    // Moves the creature from its walking tile to `tile` (either may be null).
    void changeWalkingTile(const TilePtr& tile);
    // The cached duration of the last step: the diagonal one after a diagonal step.
    uint16_t lastStepDuration() const;
    // The step time the phase interval follows: walking in place, else the last step's.
    uint16_t animationStepTime() const;

    bool m_walking = false;
    Point m_walkOffset{0, 0};
    Qmr::Direction m_direction = Qmr::Direction::South;
    Timer m_walkTimer;
    UIWidgetPtr m_widgetInformation;
    TilePtr m_walkingTile;
    std::unique_ptr<IconRenderData> m_iconRenderData;
    TexturePtr m_skullTexture;
    TexturePtr m_shieldTexture;
    TexturePtr m_emblemTexture;
    TexturePtr m_typeTexture;
    TexturePtr m_iconTexture;
    TexturePtr m_typingIconTexture;
    EventPtr m_walkUpdateEvent;
    int m_walkUpdateInterval = 0;
    ScheduledEventPtr m_walkFinishAnimEvent;
    EventPtr m_disappearEvent;
    CachedText m_nameText;
    StepCache m_stepCache;
    Position m_lastStepToPosition;
    Position m_lastStepFromPosition;
    Position m_oldPosition;
    Timer m_footTimer;
    Outfit m_outfit;
    Light m_light;
    Color m_timedSquareColor = Color::white;
    Color m_staticSquareColor = Color::white;
    Color m_informationColor = Color::white;
    Color m_nameColorOverride = Color::white;
    bool m_nameColorOverridden = false;
    uint8_t m_bounceMinHeight = 0;
    uint8_t m_bounceHeight = 0;
    uint16_t m_bouncePeriod = 0;
    Timer m_jumpTimer;
    PointF m_jumpOffset{0.0f, 0.0f};
    float m_jumpHeight = 0.0f;
    float m_jumpDuration = 0.0f;
    uint32_t m_creatureId = 0;
    uint32_t m_masterId = 0;
    uint16_t m_calculatedStepSpeed = 0;
    uint16_t m_speed = 0;
    uint16_t m_baseSpeed = 0;
    uint16_t m_staticWalkingDuration = 0;
    uint8_t m_creatureType = 255;
    uint8_t m_healthPercent = 101;
    uint8_t m_manaPercent = 101;
    uint8_t m_skull = 0;
    uint8_t m_icon = 0;
    uint8_t m_shield = 0;
    uint8_t m_emblem = 0;
    uint8_t m_walkAnimationPhase = 0;
    uint8_t m_walkedPixels = 0;
    std::atomic<uint8_t> m_exactSizeCache{0};
    uint8_t m_disableWalkAnimationCount = 0;
    uint8_t m_mountShaderId = 0;
    Qmr::Direction m_walkTurnDirection = Qmr::Direction::Invalid;
    Qmr::Direction m_lastStepDirection = Qmr::Direction::Invalid;
    bool m_shieldBlink = false;
    bool m_passable = false;
    bool m_appearWalkAllowed = false;
    bool m_timedSquareVisible = false;
    bool m_staticSquareVisible = false;
    bool m_cameraFollowing = false;
    bool m_removed = true;
    bool m_drawOutfitColor = true;
    bool m_showShieldTexture = true;
    bool m_typing = false;
    // Written by the creature-information job while the logic thread waits.
    std::atomic<uint8_t> m_covered{0};
    StaticTextPtr m_text;
    uint8_t m_vocation = 0;
};
