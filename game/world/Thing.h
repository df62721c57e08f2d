#pragma once

#include "game/world/AttachableObject.h"

#include "engine/core/Color.h"
#include "engine/core/Point.h"
#include "engine/core/Timer.h"
#include "game/assets/DrawContent.h"
#include "game/base/GameConst.h"
#include "game/assets/Light.h"
#include "game/base/Position.h"
#include "game/assets/declarations.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The base of every object that stands on a map tile or in a container: items, effects, missiles
// and creatures. Holds the type id, the position and stack index, the sprite pattern, the mark and
// highlight colours, the growing scale, the shader and the draw flag, and answers the appearance
// questions from its thing type. Made by a subclass and held by shared pointers; changed on the
// logic thread, read by the draw-pool jobs without a lock.
class Thing : public AttachableObject
{
public:
    static constexpr std::string_view InvalidStackPos = "got a thing with invalid stackpos";

    Thing() = default;
    ~Thing() override = default;

    LuaObjectPtr attachedObjectToLuaObject() override { return asLuaObject(); }
    bool isThing() override { return true; }

    virtual void draw(const Point& dest, DrawContent content = DrawContent::Sprites, LightView* lightView = nullptr) {}
    virtual void drawLight(const Point& dest, LightView* lightView) {}
    // Whether what draw adds stays the same from frame to frame while nothing is done to the
    // thing: no animation phase from the clock, no walk, pulse, shader, growth or attached effect.
    // The map view keeps its last frame only while everything it drew says so; effects, missiles
    // and anything else keep the default answer, since they change with time.
    virtual bool drawsStill() { return false; }

    virtual void setId(uint32_t id) {}
    // Stores a different position and calls onPositionChange; the stack index is the tile's.
    virtual void setPosition(const Position& position, uint8_t stackPos = 0);

    virtual uint32_t getId() { return m_id; }
    virtual Position getPosition() { return m_position; }

    virtual bool isItem() { return false; }
    virtual bool isEffect() { return false; }
    virtual bool isMissile() { return false; }
    virtual bool isCreature() { return false; }
    virtual bool isNpc() { return false; }
    virtual bool isMonster() { return false; }
    virtual bool isPlayer() { return false; }
    virtual bool isLocalPlayer() { return false; }

    virtual Point getDisplacement();
    virtual int getDisplacementX() { return getDisplacement().x; }
    virtual int getDisplacementY() { return getDisplacement().y; }
    // The larger extent from the frame's first visible pixel to its cell's far edges; 0 without a
    // built texture.
    virtual int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                             int animationPhase = 0);
    virtual Light getLight();
    virtual bool hasLight();
    virtual bool isContainer();

    virtual void onPositionChange(const Position& newPosition, const Position& oldPosition) {}
    virtual void onAppear() {}
    virtual void onDisappear() {}

    // The thing's type in its own category of the catalogue; null when it has none.
    virtual ThingType* getThingType() = 0;

    // The order class in a tile's stack, 0 (ground) to 5 (common things).
    int getStackPriority();
    // The slot of a thing in a container or the inventory, else the tile's stack index; -1 (after
    // an error line) when the tile never set one.
    int getStackPos();
    void setStackPos(int8_t stackPos) { m_stackPos = stackPos; }
    // The map's tile at the position, or null.
    const TilePtr& getTile();
    // The open container the position names (x 65535 with bit 64 of y), or null. An id that is not
    // open is not entered in the session's table.
    ContainerPtr getParentContainer();

    bool isMarked() const { return m_markedColor != Color::white; }
    bool isHighlighted() const { return m_highlightColor != Color::white; }
    const Color& getMarkedColor() const { return m_markedColor; }
    const Color& getHighlightColor() const { return m_highlightColor; }
    void setMarkedColor(const Color& color) { m_markedColor = color; }
    void setHighlightColor(const Color& color) { m_highlightColor = color; }
    // The mark colour, else the highlight colour, its alpha set to the pulse at `millis` (a
    // triangle wave from 0.6 down to 0.1 and back once a second); null when neither is set.
    Color* pulseMark(int64_t millis);
    // The script setters: the text is read as a colour, stored when it differs.
    void lua_setMarked(std::string_view color);
    void lua_setHighlight(std::string_view color);

    // Grows from nothing to `scale` over `durationMs` (at once for 0).
    void setScaleFactor(float scale, uint16_t durationMs = 0);
    float getScaleFactor() const;

    // An unknown or empty name clears the shader.
    void setShader(const std::string& name);
    uint8_t getShaderId() const { return m_shaderId; }
    // True when the thing's shader id names a shader the shader manager holds.
    bool hasShader() const;

    bool canAnimate() const { return m_animate; }
    void setAnimate(bool animate) { m_animate = animate; }
    bool isDrawable() const { return m_drawable; }
    void setDrawable(bool drawable) { m_drawable = drawable; }
    // The thing has a type, may draw, has an id and neither the colour nor the type is transparent.
    bool canDraw(const Color& color = Color::white);

    // Turns the attached effects whose type is a creature or missile look.
    void setAttachedEffectDirection(Qmr::Direction direction);

    uint8_t getXPattern() const { return m_xPattern; }
    uint8_t getYPattern() const { return m_yPattern; }
    uint8_t getZPattern() const { return m_zPattern; }

    // Questions answered from the type: false, 0 or empty without one.
    bool isGround();
    bool isGroundBorder();
    bool isOnBottom();
    bool isOnTop();
    bool isStackable();
    bool isFluidContainer();
    bool isSplash();
    bool isForceUse();
    bool isMultiUse();
    bool isNotMoveable();
    bool isPickupable();
    bool isHookSouth();
    bool isRotateable();
    bool isTranslucent();
    bool isLyingCorpse();
    bool isFullGround();
    bool isIgnoreLook();
    bool isUsable();
    bool isWrapable();
    bool isUnwrapable();
    bool isTopEffect();
    bool isMarketable();
    bool isAmmo();
    bool hasExpireStop();
    bool hasWearOut();
    uint8_t getDefaultAction();
    uint16_t getClassification();
    uint8_t getClothSlot();
    const MarketData& getMarketData();
    const std::vector<NPCData>& getNpcSaleData();
    int getMeanPrice();

protected:
    // What drawsStill asks of every kind of thing: no pulse, shader, growth under way or
    // attached effect.
    bool drawsStillAsThing() const;

    Color m_markedColor = Color::white;
    Color m_highlightColor = Color::white;
    Timer m_scaleTimer;
    uint16_t m_scaleDuration = 0;
    uint16_t m_scaleFactor = 100;
    Position m_position;
    uint16_t m_id = 0;
    int8_t m_stackPos = -1;
    uint8_t m_xPattern = 0;
    uint8_t m_yPattern = 0;
    uint8_t m_zPattern = 0;
    uint8_t m_shaderId = 0;
    bool m_drawable = true;
    bool m_animate = true;
};
