#pragma once

#include "engine/core/LuaObject.h"
#include "engine/core/Point.h"
#include "engine/core/Size.h"
#include "engine/core/SpinLock.h"
#include "engine/core/Timer.h"
#include "engine/graphics/declarations.h"
#include "game/assets/DrawContent.h"
#include "game/base/GameConst.h"
#include "game/assets/Light.h"
#include "game/assets/Outfit.h"
#include "game/assets/ThingCategory.h"
#include "game/assets/declarations.h"
#include "game/map/declarations.h"
#include "game/world/declarations.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A decoration that follows the object it is attached to: an animated thing type or an image,
// drawn with per-direction offsets, optional bounce, pulse and fade, a light, a shader, a limited
// number of loops and child effects of its own. The registry g_attachedEffects keeps templates and
// hands out clones; owners (AttachableObject) hold their effects by shared pointer. Settings run on
// the logic thread; draw runs wherever the owner is drawn (the map's preparation on the logic
// thread, the light pass and the interface's widgets in pool jobs, at once) and writes only the
// current pool's state. The animation state (phase, last phase, loops left, frame, animation timer)
// has one owner: it advances at most once per clock millisecond, under the effect's lock, by the
// first drawer of that millisecond; every other drawer of the millisecond draws what that step left.
//
// How an owner learns that the last loop was drawn: after draw() returns, isFinished() (getLoop()
// == 0) is true from the draw that used up the last loop on; the owner then posts the detach.
class AttachedEffect : public LuaObject
{
public:
    // One time function (bounce, pulse, fade): a triangle wave from minHeight to minHeight +
    // height, one step every speed / 100 ms. Its timer starts when the record is set.
    struct Bounce
    {
        uint8_t minHeight = 0;
        uint8_t height = 0;
        uint16_t speed = 0;
        Timer timer;
    };

    // What one of the eight directions does: whether the effect draws above its owner, and the
    // offset (in unscaled pixels) subtracted from the owner's point.
    struct DirControl
    {
        bool onTop = false;
        Point offset;
    };

    static constexpr size_t DirectionCount = 8;

    static constexpr std::string_view InvalidThing =
        "AttachedEffectManager::getInstance({}, {}): invalid thing with id or category.";
    // Refused per-direction settings: a direction outside 0..7 has no entry.
    static constexpr std::string_view InvalidDirection = "AttachedEffect::{}({}): invalid direction.";

    AttachedEffect() = default;

    // A new effect showing the thing type, or null after an error line when the category is above
    // 3, the id is 0 or the id is beyond the category's list in g_things.
    static AttachedEffectPtr create(uint16_t thingId, ThingCategory category);
    // A new effect with every field copied (children shared) and the template's script fields
    // copied into its own field table; its timers restart now, its frame is 0 and an image effect
    // loads its texture again. Logic thread.
    AttachedEffectPtr clone();

    // Draws the effect at `dest` in the pass `layer`, then its children (LightOnly: only the light,
    // without the children). The light goes to `lightView` when one is given.
    void draw(const Point& dest, AttachedLayer layer, LightView* lightView, DrawContent content = DrawContent::Sprites);
    // The light pass: draw() in the pass of the current direction without drawing the look, then
    // the children's lights.
    void drawLight(const Point& dest, LightView* lightView);

    // The time function's value at its timer's elapsed time, scaled by the current pool's scale
    // factor (1 without a pool).
    int getBounce(const Bounce& bounce) const;
    // The same at `ticks` ms for scale `scale`; minHeight x scale when the wave has no step (a
    // height below half a pixel, or speed 0).
    static int getBounce(const Bounce& bounce, int64_t ticks, float scale);

    uint16_t getId() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }
    const std::string& getName() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    uint16_t getThingId() const { return m_thingId; }
    ThingCategory getCategory() const { return m_thingCategory; }
    void setThing(uint16_t thingId, ThingCategory category);
    const std::string& getTexturePath() const { return m_texturePath; }
    void setTexturePath(std::string path) { m_texturePath = std::move(path); }
    bool isSmooth() const { return m_smooth; }
    void setSmooth(bool smooth) { m_smooth = smooth; }
    const TexturePtr& getTexture() const { return m_texture; }

    float getSpeed() const { return float(m_speed) / 100.0f; }
    // Stored as a percentage; values above 2.55 are kept at 255 %, negative ones at 0.
    void setSpeed(float speed);
    float getOpacity() const { return float(m_opacity) / 100.0f; }
    // Stored as a percentage with the same bounds as the speed.
    void setOpacity(float opacity);
    const Size& getSize() const { return m_size; }
    void setSize(const Size& size) { m_size = size; }

    bool isHidedOwner() const { return m_hideOwner; }
    void setHideOwner(bool hide) { m_hideOwner = hide; }
    bool isTransform() const { return m_transform; }
    void setTransform(bool transform) { m_transform = transform; }
    bool isDisabledWalkAnimation() const { return m_disableWalkAnimation; }
    void setDisableWalkAnimation(bool disable) { m_disableWalkAnimation = disable; }
    bool isPermanent() const { return m_permanent; }
    void setPermanent(bool permanent) { m_permanent = permanent; }
    bool canDrawOnUI() const { return m_canDrawOnUI; }
    void setCanDrawOnUI(bool canDraw) { m_canDrawOnUI = canDraw; }

    uint16_t getDuration() const { return m_duration; }
    void setDuration(uint16_t duration) { m_duration = duration; }
    // Animation cycles still to play: -1 for ever; 0 once the last one was drawn. Any thread.
    int8_t getLoop() const;
    void setLoop(int8_t loop);
    bool isFinished() const { return getLoop() == 0; }

    Qmr::Direction getDirection() const { return m_direction; }
    // Directions above 7 are stored as NorthWest.
    void setDirection(Qmr::Direction direction);
    void setOnTop(bool onTop);
    void setOffset(int16_t x, int16_t y);
    // One direction's entry; a direction above 7 is refused with an error line.
    void setOnTopByDir(Qmr::Direction direction, bool onTop);
    void setDirOffset(Qmr::Direction direction, int8_t x, int8_t y, bool onTop = false);
    const DirControl& getDirControl(Qmr::Direction direction) const;
    bool isOnTop() const { return getDirControl(m_direction).onTop; }

    DrawOrder getDrawOrder() const { return m_drawOrder; }
    void setDrawOrder(DrawOrder order) { m_drawOrder = order; }
    const Light& getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }
    // The registered shader of that name; none when no shader has it.
    void setShader(const std::string& name);
    const PainterShaderProgramPtr& getShader() const { return m_shader; }

    void setBounce(uint8_t minHeight, uint8_t height, uint16_t speed);
    void setPulse(uint8_t minHeight, uint8_t height, uint16_t speed);
    void setFade(uint8_t minHeight, uint8_t height, uint16_t speed);
    const Bounce& getBounceRecord() const { return m_bounce; }
    const Bounce& getPulseRecord() const { return m_pulse; }
    const Bounce& getFadeRecord() const { return m_fade; }

    // Appends a child effect, drawn right after this one at the same point.
    void attachEffect(const AttachedEffectPtr& effect);
    const std::vector<AttachedEffectPtr>& getEffects() const { return m_effects; }

    // Slides the effect over `duration` ms from the square `from` towards `to`; restarts the
    // animation timer.
    void move(const Position& from, const Position& to);
    const Point& getMoveOffset() const { return m_toPoint; }

    // The owner's look saved by a transforming owner.
    const Outfit& getOutfit() const { return m_outfit; }
    void setOutfit(const Outfit& outfit) { m_outfit = outfit; }

    // The thing type of the thing id and category; null for thing id 0, and after an error line
    // for an id out of range.
    ThingType* getThingType() const;

    uint32_t getCurrentFrame() const;
    uint8_t getLastPhase() const;
    // A copy of the animation timer as it stands.
    Timer getAnimationTimer() const;

private:
    // What the drawers of one clock millisecond share.
    struct Step
    {
        // The phase (an image effect's frame) to draw; -1 once the loops are played.
        int phase = 0;
        // The animation timer's elapsed milliseconds after the phase was taken.
        int64_t elapsed = 0;
    };

    // The step of the current millisecond, taken now by the first drawer that asks.
    Step advance(ThingType* thingType);
    // The phase the timer gives now; restarts the timer where a rule says. Under m_animationLock.
    int currentPhase(ThingType* thingType);
    void copyScriptFieldsTo(AttachedEffect& target) const;

    int8_t m_loop = -1;
    uint8_t m_speed = 100;
    uint8_t m_opacity = 100;
    uint8_t m_lastPhase = 0;
    DrawOrder m_drawOrder = DrawOrder::Third;
    uint16_t m_id = 0;
    uint16_t m_duration = 0;
    uint32_t m_frame = 0;
    bool m_hideOwner = false;
    bool m_transform = false;
    bool m_canDrawOnUI = true;
    bool m_disableWalkAnimation = false;
    bool m_permanent = false;
    bool m_smooth = true;
    Outfit m_outfit;
    Light m_light;
    uint16_t m_thingId = 0;
    ThingCategory m_thingCategory = ThingCategory::Invalid;
    Size m_size{-1, -1};
    Timer m_animationTimer;
    Qmr::Direction m_direction = Qmr::Direction::North;
    std::array<DirControl, DirectionCount> m_offsetDirections{};
    std::string m_texturePath;
    Bounce m_bounce;
    Bounce m_pulse;
    Bounce m_fade;
    PainterShaderProgramPtr m_shader;
    TexturePtr m_texture;
    std::string m_name;
    std::vector<AttachedEffectPtr> m_effects;
    Point m_toPoint;
    // Held while the animation state (loops, last phase, frame, animation timer, the step) is read
    // or changed.
    mutable SpinLock m_animationLock;
    int64_t m_stepTicks = -1;
    Step m_step;
};
