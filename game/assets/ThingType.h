#pragma once

#include "engine/core/LuaObject.h"
#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/graphics/Texture.h"
#include "engine/resources/declarations.h"
#include "game/assets/DrawContent.h"
#include "game/assets/Light.h"
#include "game/assets/RecordFields.h"
#include "game/assets/ThingDrawRecord.h"
#include "game/assets/ThingAttr.h"
#include "game/assets/ThingCategory.h"
#include "game/assets/declarations.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace quillmar::protobuf::appearances {
class Appearance;
class AppearanceFlags;
} // namespace quillmar::protobuf::appearances

// The market record of an item type.
struct MarketData
{
    std::string name;
    uint8_t category = 0;
    uint16_t requiredLevel = 0;
    uint16_t restrictVocation = 0;
    uint16_t showAs = 0;
    uint16_t tradeAs = 0;
};

template<> struct RecordFields<MarketData>
{
    static constexpr auto list =
        std::tuple{field("category", &MarketData::category),     field("name", &MarketData::name),
                   field("requiredLevel", &MarketData::requiredLevel), field("restrictVocation", &MarketData::restrictVocation),
                   field("showAs", &MarketData::showAs),         field("tradeAs", &MarketData::tradeAs)};
};

// One NPC that sells or buys an item type.
struct NPCData
{
    std::string name;
    std::string location;
    uint32_t salePrice = 0;
    uint32_t buyPrice = 0;
    uint32_t currencyObjectTypeId = 0;
    std::string currencyQuestFlagDisplayName;
};

template<> struct RecordFields<NPCData>
{
    static constexpr auto list = std::tuple{field("name", &NPCData::name),
                                            field("location", &NPCData::location),
                                            field("salePrice", &NPCData::salePrice),
                                            field("buyPrice", &NPCData::buyPrice),
                                            field("currencyObjectTypeId", &NPCData::currencyObjectTypeId),
                                            field("currencyQuestFlagDisplayName", &NPCData::currencyQuestFlagDisplayName)};
};

// The bit numbers of ThingType's flag word.
enum class ThingFlag : uint8_t
{
    Ground = 0,
    GroundBorder = 1,
    OnBottom = 2,
    OnTop = 3,
    Container = 4,
    Stackable = 5,
    ForceUse = 6,
    MultiUse = 7,
    Writable = 8,
    Chargeable = 9,
    WritableOnce = 10,
    FluidContainer = 11,
    Splash = 12,
    NotWalkable = 13,
    NotMoveable = 14,
    BlockProjectile = 15,
    NotPathable = 16,
    Pickupable = 17,
    Hangable = 18,
    HookSouth = 19,
    HookEast = 20,
    Rotateable = 21,
    Light = 22,
    DontHide = 23,
    Translucent = 24,
    Displacement = 25,
    Elevation = 26,
    LyingCorpse = 27,
    AnimateAlways = 28,
    MinimapColor = 29,
    LensHelp = 30,
    FullGround = 31,
    IgnoreLook = 32,
    Cloth = 33,
    Marketable = 34,
    Usable = 35,
    Wrapable = 36,
    Unwrapable = 37,
    WearOut = 38,
    ClockExpire = 39,
    Expire = 40,
    ExpireStop = 41,
    Podium = 42,
    TopEffect = 43,
    DefaultAction = 44,
    ItemExtraValue = 45,
    NpcSaleData = 46,
    Ammo = 47
};

// The appearance record of one item, outfit, effect or missile type: its attribute flags, sprite
// geometry, market and light data and the animators of its frame groups. The catalogue g_things
// owns the records (held by shared pointers, also by scripts and world objects); loaders fill a
// record on the logic thread and everyone else only reads it.
class ThingType : public LuaObject
{
public:
    // The texture of one animation phase: every frame (slot and pattern combination) packed into
    // a grid, and per frame where its visible pixels lie. The frame records are written once,
    // before the texture is published, and read after it was seen; the texture itself is stored
    // under a lock of its own and read by the drawers without it, once published.
    struct TextureData
    {
        struct Pos
        {
            Rect rect;
            Rect originRect;
            Point offset;
        };
        TexturePtr getSource() const
        {
            std::lock_guard guard(sourceLock);
            return source;
        }
        // The drawers' read, without the lock or a copy: the source once published, else none. A
        // published source is replaced only through setSource, which the logic thread calls while
        // no drawer runs (it joins the pool jobs every frame); a build stores one only where none is.
        const TexturePtr& peekSource() const
        {
            static const TexturePtr none;
            return sourceReady.load(std::memory_order_acquire) ? source : none;
        }
        void setSource(TexturePtr texture)
        {
            std::lock_guard guard(sourceLock);
            sourceReady.store(false, std::memory_order_relaxed);
            source = std::move(texture);
            if (source)
                sourceReady.store(true, std::memory_order_release);
        }
        mutable std::mutex sourceLock;
        TexturePtr source;
        std::atomic<bool> sourceReady{false};
        std::vector<Pos> pos;
        std::atomic<bool> recordsReady{false};
        // A build met a sprite that is missing (not busy): not tried again until the textures are
        // released or the assets reload.
        std::atomic<bool> failed{false};
    };

    ThingType();
    ~ThingType() override;

    // The phase's texture (phase below the phase count), built first when it has none: here, or
    // with asynchronous texture loading by a worker-pool texture job (which builds every phase of
    // each type queued for it), when the null texture is answered meanwhile. The null texture for
    // the null type or while nothing is built. Restarts the last-use timer.
    const TexturePtr& getTexture(int phase);
    // Builds the phase's texture when it has none. Any thread.
    void loadTexture(int phase);
    // Adds frame ((layer x pz + z) x py + y) x px + x of the phase to the current pool at `dest`
    // (the bottom-right tile's corner, moved by the displacement and scaled by the pool's scale
    // factor), tinted by `color`, and hands the type's light to `light` at the frame's centre. In
    // the LIGHT pool only the light is given, once the phase's records exist.
    void draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int phase, const Color& color,
              DrawContent content, LightSink* light);
    // The records of a built phase (empty before), for the drawing and the tests.
    const std::vector<TextureData::Pos>& getTexturePositions(int phase);
    // The texture grid in tiles for a type of w x h tiles with `frames` frames and sprites of
    // `spriteSize` pixels: the smallest power-of-two area, the smaller sum on a tie, the first met
    // on a full tie.
    static Size textureGrid(int width, int height, int frames, int spriteSize);
    // When the type was not asked for in `idleMillis`: drops the texture of every phase if phase 0
    // has one (the records stay) and forgets every phase's missing-sprite failure. True when
    // anything was released. Logic thread.
    bool releaseTexturesIfIdle(int64_t idleMillis);
    SharedTimer& getLastUseTimer() { return m_lastUseTimer; }
    // Blocks until no texture job is queued or running: the sprite file and sheets they read
    // are replaced only after it. Not on a worker-pool job.
    static void waitForTextureJobs();

    // Empties the record and installs it on the calling thread, which then lists in it the types
    // whose textures it asks for and the draws that found none; nullptr removes it.
    static void recordDraws(ThingDrawRecord* record);
    // How many callers are inside waitForTextureJobs now, and how many types are queued for a
    // texture job or being built by one; tests watch them.
    static size_t textureJobWaiters();
    static int textureJobsInFlight();

    uint16_t getId() const { return m_id; }
    ThingCategory getCategory() const { return m_category; }
    bool isNull() const { return m_null; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    uint8_t getRealSize() const { return m_realSize; }
    uint8_t getLayers() const { return m_layers; }
    uint8_t getNumPatternX() const { return m_numPatternX; }
    uint8_t getNumPatternY() const { return m_numPatternY; }
    uint8_t getNumPatternZ() const { return m_numPatternZ; }
    const Point& getDisplacement() const { return m_displacement; }
    int getDisplacementX() const { return m_displacement.x; }
    int getDisplacementY() const { return m_displacement.y; }
    const Light& getLight() const { return m_light; }
    const MarketData& getMarketData() const { return m_marketData; }
    const std::vector<NPCData>& getNpcSaleData() const { return m_npcSaleData; }
    uint8_t getElevation() const { return m_elevation; }
    uint16_t getGroundSpeed() const { return m_groundSpeed; }
    uint16_t getMaxTextLength() const { return m_maxTextLength; }
    uint8_t getMinimapColor() const { return m_minimapColor; }
    uint8_t getLensHelp() const { return m_lensHelp; }
    uint8_t getClothSlot() const { return m_clothSlot; }
    uint8_t getDefaultAction() const { return m_defaultAction; }
    uint16_t getClassification() const { return m_classification; }
    const std::vector<uint32_t>& getSprites() const { return m_spritesIndex; }
    std::string getName() const { return m_name; }
    std::string getDescription() const { return m_description; }
    float getOpacity() const { return m_opacity; }
    const std::string& getCustomImage() const { return m_customImage; }
    int8_t getOpaque() const { return m_opaque.load(std::memory_order_relaxed); }
    uint8_t getExactHeightCache() const { return m_exactHeightCache; }
    // Written by the creature drawing that measures the type's visible height; 0 = not measured.
    void setExactHeightCache(uint8_t height) { m_exactHeightCache = height; }
    Animator* getAnimator() const { return m_animator.get(); }
    Animator* getIdleAnimator() const { return m_idleAnimator.get(); }
    uint64_t getFlags() const { return m_flags; }
    // A worker-pool job is building this type's textures.
    bool isTextureBuildQueued() const { return m_textureBuildQueued.load(std::memory_order_relaxed); }

    // The moving group's phase count when the type has that animator, else the total phase count.
    int getAnimationPhases() const;
    // Whether the flag bit of `attr` is set; false for LastAttr and attributes without a bit.
    bool hasAttr(ThingAttr attr) const;
    void setPathable(bool pathable);
    // Fixed prices for the three coin ids, else the mean NPC buy price (0 without sellers).
    int getMeanPrice() const;

    bool hasFlag(ThingFlag flag) const { return (m_flags >> static_cast<uint8_t>(flag)) & 1; }
    bool isGround() const { return hasFlag(ThingFlag::Ground); }
    bool isGroundBorder() const { return hasFlag(ThingFlag::GroundBorder); }
    bool isOnBottom() const { return hasFlag(ThingFlag::OnBottom); }
    bool isOnTop() const { return hasFlag(ThingFlag::OnTop); }
    bool isContainer() const { return hasFlag(ThingFlag::Container); }
    bool isStackable() const { return hasFlag(ThingFlag::Stackable); }
    bool isForceUse() const { return hasFlag(ThingFlag::ForceUse); }
    bool isMultiUse() const { return hasFlag(ThingFlag::MultiUse); }
    bool isWritable() const { return hasFlag(ThingFlag::Writable); }
    bool isChargeable() const { return hasFlag(ThingFlag::Chargeable); }
    bool isWritableOnce() const { return hasFlag(ThingFlag::WritableOnce); }
    bool isFluidContainer() const { return hasFlag(ThingFlag::FluidContainer); }
    bool isSplash() const { return hasFlag(ThingFlag::Splash); }
    bool isNotWalkable() const { return hasFlag(ThingFlag::NotWalkable); }
    bool isNotMoveable() const { return hasFlag(ThingFlag::NotMoveable); }
    bool blockProjectile() const { return hasFlag(ThingFlag::BlockProjectile); }
    bool isNotPathable() const { return hasFlag(ThingFlag::NotPathable); }
    bool isPickupable() const { return hasFlag(ThingFlag::Pickupable); }
    bool isHangable() const { return hasFlag(ThingFlag::Hangable); }
    bool isHookSouth() const { return hasFlag(ThingFlag::HookSouth); }
    bool isHookEast() const { return hasFlag(ThingFlag::HookEast); }
    bool isRotateable() const { return hasFlag(ThingFlag::Rotateable); }
    bool hasLight() const { return hasFlag(ThingFlag::Light); }
    bool isDontHide() const { return hasFlag(ThingFlag::DontHide); }
    bool isTranslucent() const { return hasFlag(ThingFlag::Translucent); }
    bool hasDisplacement() const { return hasFlag(ThingFlag::Displacement); }
    bool hasElevation() const { return hasFlag(ThingFlag::Elevation); }
    bool isLyingCorpse() const { return hasFlag(ThingFlag::LyingCorpse); }
    bool isAnimateAlways() const { return hasFlag(ThingFlag::AnimateAlways); }
    bool hasMiniMapColor() const { return hasFlag(ThingFlag::MinimapColor); }
    bool hasLensHelp() const { return hasFlag(ThingFlag::LensHelp); }
    bool isFullGround() const { return hasFlag(ThingFlag::FullGround); }
    bool isIgnoreLook() const { return hasFlag(ThingFlag::IgnoreLook); }
    bool isCloth() const { return hasFlag(ThingFlag::Cloth); }
    bool isMarketable() const { return hasFlag(ThingFlag::Marketable); }
    bool isUsable() const { return hasFlag(ThingFlag::Usable); }
    bool isWrapable() const { return hasFlag(ThingFlag::Wrapable); }
    bool isUnwrapable() const { return hasFlag(ThingFlag::Unwrapable); }
    bool hasWearOut() const { return hasFlag(ThingFlag::WearOut); }
    bool hasClockExpire() const { return hasFlag(ThingFlag::ClockExpire); }
    bool hasExpire() const { return hasFlag(ThingFlag::Expire); }
    bool hasExpireStop() const { return hasFlag(ThingFlag::ExpireStop); }
    bool isPodium() const { return hasFlag(ThingFlag::Podium); }
    bool isTopEffect() const { return hasFlag(ThingFlag::TopEffect); }
    bool isAmmo() const { return hasFlag(ThingFlag::Ammo); }

    // What the loaders fill. Each loader marks the record not null.
    void setId(uint16_t id) { m_id = id; }
    void setCategory(ThingCategory category) { m_category = category; }
    void setNull(bool null) { m_null = null; }
    void setFlags(uint64_t flags) { m_flags = flags; }
    void setFlag(ThingFlag flag, bool on = true);
    void setMarketData(const MarketData& marketData) { m_marketData = marketData; }
    void setNpcSaleData(std::vector<NPCData> npcSaleData) { m_npcSaleData = std::move(npcSaleData); }
    void setLight(const Light& light) { m_light = light; }
    void setAnimators(std::unique_ptr<Animator> animator, std::unique_ptr<Animator> idleAnimator);
    void setAnimationPhases(uint8_t animationPhases) { m_animationPhases = animationPhases; }

    // The attributes of an appearances-catalogue flags message, merged into the record: bits are
    // only set, values overwritten, NPC entries appended.
    void applyAppearanceFlags(const quillmar::protobuf::appearances::AppearanceFlags& flags);
    // The frame groups of a catalogue appearance: patterns, layers, opacity, phases, animators, the
    // sprite list and the size of the sheet that holds each group's first sprite. Throws
    // stdext::exception when the groups hold more than 4096 sprites.
    void applyAppearanceFrameGroups(const quillmar::protobuf::appearances::Appearance& appearance);
    void setName(std::string name) { m_name = std::move(name); }
    // What the override file changes: the opacity of every draw and the image that replaces the
    // sprites of the first animation phase (a virtual path).
    void setOpacity(float opacity) { m_opacity = opacity; }
    void setCustomImage(std::string image) { m_customImage = std::move(image); }

    // What decides the layout of a legacy thing-type file, read once per load from the session.
    struct DatFormat
    {
        uint16_t clientVersion = 0;
        bool signedDisplacement = false;
        bool outfitFrameGroups = false;
        bool timedAnimationPhases = false;
        bool spriteIdU32 = false;
    };
    // Reads one record of a legacy thing-type file at the stream's position: the attributes (after
    // the version remap), the frame groups with their animators and the sprite ids, the groups
    // padded to the largest size. Throws stdext::exception for a corrupt record, more than 4096
    // sprites or a read past the end; what was read before stays in the record.
    void unserializeDat(uint16_t id, ThingCategory category, FileStream& fin, const DatFormat& format);
    void setDescription(std::string description) { m_description = std::move(description); }

private:
    TextureData& textureData(int phase);
    // One texture job: builds the queued types until none is left or its turn is over.
    static void runTextureJob();
    // One build of the phase; false when a sprite was busy or missing (nothing stored).
    bool buildTexture(int phase, TextureData& data);

    ThingCategory m_category = ThingCategory::Invalid;
    bool m_null = true;
    // Set by the first texture build, which may run on a worker-pool thread.
    std::atomic<int8_t> m_opaque{-1};
    Size m_size{-1, -1};
    Point m_displacement{0, 0};
    std::unique_ptr<Animator> m_animator;
    std::unique_ptr<Animator> m_idleAnimator;
    uint8_t m_animationPhases = 0;
    uint8_t m_realSize = 0;
    uint8_t m_numPatternX = 0;
    uint8_t m_numPatternY = 0;
    uint8_t m_numPatternZ = 0;
    uint8_t m_layers = 0;
    uint8_t m_exactHeightCache = 0;
    uint8_t m_minimapColor = 0;
    uint8_t m_clothSlot = 0;
    uint8_t m_lensHelp = 0;
    uint8_t m_elevation = 0;
    uint8_t m_defaultAction = 0;
    uint16_t m_id = 0;
    uint16_t m_groundSpeed = 0;
    uint16_t m_maxTextLength = 0;
    uint16_t m_classification = 0;
    uint64_t m_flags = 0;
    MarketData m_marketData;
    std::vector<NPCData> m_npcSaleData;
    Light m_light;
    float m_opacity = 1.0f;
    std::string m_customImage;
    std::vector<uint32_t> m_spritesIndex;
    std::string m_name;
    std::string m_description;
    std::once_flag m_textureDataSized;
    std::unique_ptr<TextureData[]> m_textureData;
    std::atomic<bool> m_textureBuildQueued{false};
    SharedTimer m_lastUseTimer;
    // The serial of the draw record this type was last listed in; read and written only by the
    // thread with that record installed.
    uint64_t m_drawRecordSerial = 0;
};
