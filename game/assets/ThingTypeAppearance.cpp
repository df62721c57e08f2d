// The appearances-catalogue side of ThingType: the flags message and the frame groups.
#include "game/assets/ThingType.h"

#include "engine/core/Exception.h"
#include "game/assets/Animator.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/assets/SpriteAppearances.h"
#include "game/assets/SpriteSheet.h"

#include "schemas/appearances.pb.h"

#include <algorithm>
#include <cmath>

namespace appearances = quillmar::protobuf::appearances;

namespace {

// Upper bound on the sprite cells of one thing type over all its frame groups. It is checked
// before the list grows, and a total of exactly 4096 still passes.
constexpr size_t MaxSprites = 4096;

} // namespace

// Bits are only added to m_flags here, none is cleared, so the result merges with what the type
// already holds. Payload fields are overwritten just when their message is present, while the NPC
// offers are appended and the vocation bits are OR-ed in. Applying the same message twice
// therefore doubles the NPC list.
void ThingType::applyAppearanceFlags(const appearances::AppearanceFlags& flags)
{
    const auto set = [this](ThingAttr attr) { m_flags |= thingAttrFlag(attr); };
    const auto setIf = [&set](bool on, ThingAttr attr) {
        if (on)
            set(attr);
    };

    // For the attributes with a payload, presence of the sub-message sets the bit, and the value
    // is narrowed to the width of the member that holds it.
    if (flags.has_bank()) {
        set(ThingAttr::Ground);
        m_groundSpeed = static_cast<uint16_t>(flags.bank().waypoints());
    }
    setIf(flags.clip(), ThingAttr::GroundBorder);
    // Presence alone counts for these two: an explicit false sets them as well.
    setIf(flags.has_bottom(), ThingAttr::OnBottom);
    setIf(flags.has_top(), ThingAttr::OnTop);
    setIf(flags.container(), ThingAttr::Container);
    setIf(flags.cumulative(), ThingAttr::Stackable);
    setIf(flags.forceuse(), ThingAttr::ForceUse);
    setIf(flags.multiuse(), ThingAttr::MultiUse);
    if (flags.has_write()) {
        set(ThingAttr::Writable);
        m_maxTextLength = static_cast<uint16_t>(flags.write().max_text_length());
    }
    // Both writable kinds share m_maxTextLength. When a message carries both, this later block
    // decides the length.
    if (flags.has_write_once()) {
        set(ThingAttr::WritableOnce);
        m_maxTextLength = static_cast<uint16_t>(flags.write_once().max_text_length_once());
    }
    setIf(flags.liquidpool(), ThingAttr::Splash);
    setIf(flags.unpass(), ThingAttr::NotWalkable);
    setIf(flags.unmove(), ThingAttr::NotMoveable);
    setIf(flags.unsight(), ThingAttr::BlockProjectile);
    setIf(flags.avoid(), ThingAttr::NotPathable);
    setIf(flags.take(), ThingAttr::Pickupable);
    setIf(flags.liquidcontainer(), ThingAttr::FluidContainer);
    setIf(flags.hang(), ThingAttr::Hangable);
    // The presence of a direction counts, not its value, and east wins when both are there, so at
    // most one hook bit is added per call.
    if (flags.has_hook()) {
        if (flags.hook().has_east())
            set(ThingAttr::HookEast);
        else if (flags.hook().has_south())
            set(ThingAttr::HookSouth);
    }
    if (flags.has_light()) {
        set(ThingAttr::Light);
        m_light = Light(static_cast<uint8_t>(flags.light().brightness()), static_cast<uint8_t>(flags.light().color()));
    }
    setIf(flags.rotate(), ThingAttr::Rotateable);
    setIf(flags.dont_hide(), ThingAttr::DontHide);
    setIf(flags.translucent(), ThingAttr::Translucent);
    if (flags.has_shift()) {
        set(ThingAttr::Displacement);
        m_displacement = Point(static_cast<int32_t>(flags.shift().x()), static_cast<int32_t>(flags.shift().y()));
    }
    if (flags.has_height()) {
        set(ThingAttr::Elevation);
        m_elevation = static_cast<uint8_t>(flags.height().elevation());
    }
    setIf(flags.lying_object(), ThingAttr::LyingCorpse);
    setIf(flags.animate_always(), ThingAttr::AnimateAlways);
    if (flags.has_automap()) {
        set(ThingAttr::MinimapColor);
        m_minimapColor = static_cast<uint8_t>(flags.automap().color());
    }
    if (flags.has_lenshelp()) {
        set(ThingAttr::LensHelp);
        m_lensHelp = static_cast<uint8_t>(flags.lenshelp().id());
    }
    setIf(flags.fullbank(), ThingAttr::FullGround);
    setIf(flags.ignore_look(), ThingAttr::IgnoreLook);
    if (flags.has_clothes()) {
        set(ThingAttr::Cloth);
        m_clothSlot = static_cast<uint8_t>(flags.clothes().slot());
    }
    // The market bit is set last, after the market record has been filled from the message.
    if (flags.has_market()) {
        const appearances::AppearanceFlagMarket& market = flags.market();
        m_marketData.category = static_cast<uint8_t>(market.category());
        m_marketData.tradeAs = static_cast<uint16_t>(market.trade_as_object_id());
        m_marketData.showAs = static_cast<uint16_t>(market.show_as_object_id());
        // Without hybrid assets the market name is a copy of m_name, so m_name has to be filled
        // before this method runs. With them, a market name the type already has is kept and the
        // message's name only fills an empty one.
        if (!ProtocolProfile::publishedFeature(Qmr::GameFeature::HybridAssets))
            m_marketData.name = m_name;
        else if (m_marketData.name.empty() && !market.name().empty())
            m_marketData.name = market.name();
        // Profession p becomes bit p - 1: 1 gives 1, 2 gives 2, 3 gives 4, so a restriction to 1
        // and 3 yields 5. For 0 or a negative number the power is a fraction that the cast cuts to
        // 0, so no bit is added.
        for (const int profession : market.restrict_to_profession())
            m_marketData.restrictVocation |= static_cast<uint16_t>(std::pow(2.0, profession - 1));
        m_marketData.requiredLevel = static_cast<uint16_t>(market.minimum_level());
        set(ThingAttr::Market);
    }
    setIf(flags.wrap(), ThingAttr::Wrapable);
    setIf(flags.unwrap(), ThingAttr::Unwrapable);
    setIf(flags.topeffect(), ThingAttr::TopEffect);
    // Only the value is stored; unlike the legacy reader, this path sets no DefaultAction bit in
    // m_flags.
    if (flags.has_default_action())
        m_defaultAction = static_cast<uint8_t>(flags.default_action().action());
    // These offers and the ammo mark below go through setFlag with a ThingFlag, not through the
    // ThingAttr bits that the lambdas above handle.
    if (flags.npcsaledata_size() > 0) {
        setFlag(ThingFlag::NpcSaleData);
        for (const appearances::AppearanceFlagNPC& npc : flags.npcsaledata())
            m_npcSaleData.push_back(NPCData{npc.name(), npc.location(), npc.sale_price(), npc.buy_price(),
                                            npc.currency_object_type_id(), npc.currency_quest_flag_display_name()});
    }
    if (flags.ammo())
        setFlag(ThingFlag::Ammo);
    setIf(flags.show_off_socket(), ThingAttr::Podium);
    if (flags.has_upgradeclassification())
        m_classification = static_cast<uint16_t>(flags.upgradeclassification().upgrade_classification());
    setIf(flags.wearout(), ThingAttr::WearOut);
    setIf(flags.clockexpire(), ThingAttr::ClockExpire);
    setIf(flags.expire(), ThingAttr::Expire);
    setIf(flags.expirestop(), ThingAttr::ExpireStop);
    setIf(flags.deco_kit(), ThingAttr::ExpireStop);
}

// Lays the sprites of all groups one after the other in m_spritesIndex. Pattern sizes, layers and
// opacity are overwritten per group, so the last group's values remain, while the phases add up:
// groups of 1 and 8 phases give m_animationPhases 9.
void ThingType::applyAppearanceFrameGroups(const appearances::Appearance& appearance)
{
    // Start of the current group's cells in m_spritesIndex, which is also the number of cells laid
    // out so far.
    size_t total = 0;
    m_animationPhases = 0;
    for (const appearances::FrameGroup& group : appearance.frame_group()) {
        const appearances::SpriteInfo& info = group.sprite_info();
        m_numPatternX = static_cast<uint8_t>(info.pattern_width());
        m_numPatternY = static_cast<uint8_t>(info.pattern_height());
        m_numPatternZ = static_cast<uint8_t>(info.pattern_depth());
        m_layers = static_cast<uint8_t>(info.layers());
        m_opaque = info.is_opaque() ? 1 : 0;

        const appearances::SpriteAnimation& animation = info.animation();
        // A group without animation lists no phases but still has one picture, so it counts as one
        // phase; with 0 the cell count below would be 0 and its sprites would be lost.
        const int phases = std::max(1, animation.sprite_phase_size());
        m_animationPhases = static_cast<uint8_t>(m_animationPhases + phases);

        // The size in tiles comes from the sheet that holds the group's first sprite, so the
        // sheets must be known before this runs. With no sprite, a first id of 0 or no matching
        // sheet, m_size keeps its former value.
        if (info.sprite_id_size() > 0 && info.sprite_id(0) != 0) {
            if (const SpriteSheetPtr sheet = g_spriteAppearances.getSheetBySpriteId(static_cast<int>(info.sprite_id(0)))) {
                const Size spriteSize = SpriteSheet::getSpriteSize(sheet->spriteType);
                const float tile = g_gameConfig.getSpriteSize();
                // With a tile of 32, a sprite of 64 by 32 pixels gives a size of 2 by 1.
                m_size = Size(static_cast<int>(spriteSize.width() / tile), static_cast<int>(spriteSize.height() / tile));
            }
        }

        if (animation.sprite_phase_size() > 1) {
            std::vector<Animator::PhaseDuration> durations;
            durations.reserve(animation.sprite_phase_size());
            for (const appearances::SpritePhase& phase : animation.sprite_phase())
                durations.emplace_back(static_cast<uint16_t>(phase.duration_min()),
                                       static_cast<uint16_t>(phase.duration_max()));
            // The animator takes an asynchronous flag, the reverse of what the message stores.
            auto animator = std::make_unique<Animator>(std::move(durations), !animation.synchronized(),
                                                       static_cast<int8_t>(animation.loop_count()),
                                                       static_cast<int8_t>(animation.default_start_phase()));
            // The animation of a plain object goes to the idle animator, together with that of a
            // standing outfit; only the moving group fills m_animator. For another group value the
            // animator is dropped at the end of this block.
            switch (group.fixed_frame_group()) {
            case appearances::FIXED_FRAME_GROUP_OUTFIT_MOVING:
                m_animator = std::move(animator);
                break;
            case appearances::FIXED_FRAME_GROUP_OUTFIT_IDLE:
            case appearances::FIXED_FRAME_GROUP_OBJECT_INITIAL:
                m_idleAnimator = std::move(animator);
                break;
            }
        }

        // One cell per layer, pattern position and phase: 1 layer, patterns of 4 by 1 by 1 and 3
        // phases make 12. The leading size_t keeps the product from being computed in a narrower
        // type.
        const size_t count = size_t(m_layers) * m_numPatternX * m_numPatternY * m_numPatternZ * size_t(phases);
        if (total + count > MaxSprites)
            throw stdext::exception("a thing type has more than 4096 sprites");
        m_spritesIndex.resize(total + count, 0);
        // The message may list fewer or more ids than the group has cells. With 12 cells and 10
        // ids the last two keep the 0 from the resize; ids beyond the count are ignored, so the
        // copy cannot run past the group's range.
        const size_t given = std::min<size_t>(count, static_cast<size_t>(info.sprite_id_size()));
        std::copy_n(info.sprite_id().begin(), given, m_spritesIndex.begin() + static_cast<std::ptrdiff_t>(total));
        total += count;
    }
}
