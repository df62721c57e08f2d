// The creature information over the map: names, health, mana-shield and mana bars, marks, the
// typing notice, the static text and the icon list of every creature on the camera floor, with the
// covered state each creature keeps for its scripts.
#include "game/map/MapTables.h"
#include "game/map/MapView.h"

#include "engine/app/GraphicalApplication.h"
#include "engine/graphics/DrawPool.h"
#include "engine/graphics/DrawPoolManager.h"
#include "engine/graphics/Texture.h"
#include "engine/ui/UIWidget.h"
#include "game/base/GameConfig.h"
#include "game/base/ProtocolProfile.h"
#include "game/map/Map.h"
#include "game/map/Tile.h"
#include "game/world/Creature.h"
#include "game/world/LocalPlayer.h"
#include "game/world/StaticText.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Projects the creatures standing on the camera floor from map squares to screen pixels and lays
// out their bars, name and marks around that anchor. One loop over the known creatures filters by
// floor and view range, refreshes the covered state, then either hands the drawing to the
// creature's widget or builds the layout and adds it to the draw pool. The layout reads the
// camera, source offset and scale held by the view, so these must already belong to the current
// frame. The helpers compute bar fills, stack bars under each other and cancel the pool's scale.
const Color CoveredColor(uint8_t(96), uint8_t(96), uint8_t(96));
const Color NpcNameColor(uint8_t(102), uint8_t(204), uint8_t(255));

// The room kept above the bar for the name, unless the setup crops by the look's size.
constexpr int NameCropHeight = 12;
// The anchor's offset from the creature's draw point.
constexpr int AnchorOffsetX = 16;
// Negative moves the anchor up: the offsets are in unzoomed pixels and are multiplied by the scale
// factor later.
constexpr int AnchorOffsetY = -2;
constexpr float HalfBarWidth = 13.5f;
// A bar's black background spans 27 x 4 pixels (corners inclusive); its fill is at most 25 wide,
// one pixel inside.
constexpr int BarRight = 26;
// Corners are inclusive, so offsets of 26 and 3 give 27 columns and 4 rows, of which the inner 25
// x 2 can be filled.
constexpr int BarBottom = 3;
constexpr double FillWidth = 25.0;
// The three mark columns and the two mark rows, and the step of the icon list.
constexpr float MarkColumn2 = 12.0f;
constexpr float MarkColumn3 = 24.0f;
constexpr int MarkRow1 = 5;
constexpr int MarkRow2 = 16;
// Each further icon starts 14 pixels lower: with the first at row 105, the next ones are at 119
// and 133.
constexpr int IconListStep = 14;
// Where the creature's static text hangs below the anchor.
constexpr int StaticTextTop = 15;
// Above this client version NPCs have no health bar; above the other, icon lists are drawn.
constexpr uint16_t LastVersionWithNpcBars = 1099;
constexpr uint16_t LastVersionWithoutIconList = 1280;

bool hasManaShield(uint8_t vocation)
{
    return vocation == 3 || vocation == 4 || vocation == 13 || vocation == 14;
}

// A bar below `top`: its black background from row `top` down `height` rows, filled `fill` pixels.
// Answers the bar's bottom row, where the next bar starts.
int addBar(int left, int right, int top, int height, int fill, const Color& color)
{
    // A bar from row 103 with height 3 covers rows 103 to 106, its fill rows 104 and 105. The
    // returned row 106 is shared with the next bar, so stacked bars have a single black row
    // between them.
    g_drawPool.addFilledRect(Rect(Point(left, top), Point(right, top + height)), Color::black);
    // The right corner is inclusive, so the fill is exactly `fill` pixels wide; a fill of 0 gives
    // a rectangle of zero width.
    g_drawPool.addFilledRect(Rect(Point(left + 1, top + 1), Point(left + fill, top + height - 1)), color);
    return top + height;
}

int fillOf(uint32_t value, uint32_t max)
{
    // A maximum of 0 gives a full bar and keeps the division below from running on zero.
    if (max == 0)
        return int(FillWidth);
    // Rounds down: 50 of 200 gives 6.25, so 6 pixels.
    return int(double(value) / double(max) * FillWidth);
}

// The point moved so that the pool's scale brings it back to where it stood.
int unscaled(int value, float scale)
{
    // Amounts to value / scale: 300 at scale 2 becomes 150, which the pool draws at 300 again.
    return int(float(value) - (1.0f - 1.0f / scale) * float(value));
}

} // namespace

void MapView::drawCreatureInformationPass()
{
    const float scale = g_app.getCreatureInformationScale();
    // From here the pool multiplies every coordinate by this scale, which is why the anchor is
    // divided by it before the layout.
    g_drawPool.scale(scale);

    const bool drawNames = m_drawNames;
    const bool drawHealthBars = m_drawHealthBars;
    const bool drawManaBar = m_drawManaBar;
    const Position camera = m_frameCameraPosition;
    const int cameraZ = camera.z;

    bool transparent = false;
    if (m_floorViewMode == Qmr::FloorViewMode::TransparentUpperFloors) {
        // coveredUp works on a copy, and only its result is used: the see-through rules apply only
        // if the camera position can be taken up to the topmost drawn floor.
        Position above = camera;
        transparent = above.coveredUp(int8_t(cameraZ - int(m_floorMin)));
    }

    const ProtocolProfile profile = ProtocolProfile::current();
    const uint16_t version = profile.clientVersion;
    const bool signedDisplacement = profile.has(Qmr::GameFeature::SignedDisplacement);
    const bool npcNameColor = profile.has(Qmr::GameFeature::NpcNameColor);
    const int transparentRange = g_gameConfig.getTileTransparentFloorViewRange();
    const bool byWidget = g_gameConfig.isDrawingInformationByWidget();
    const bool adjustCrop = g_gameConfig.isAdjustCreatureInformationBasedCropSize();
    const bool drawTyping = g_gameConfig.isDrawingTyping();

    // Both ends are inclusive and pulled inside the view range: with left 9, right 10 and the
    // camera at 100, creatures from x 92 to 108 pass.
    const int minX = camera.x - (int(m_viewRange.left) - 1);
    const int maxX = camera.x + (int(m_viewRange.right) - 2);
    const int minY = camera.y - (int(m_viewRange.top) - 1);
    const int maxY = camera.y + (int(m_viewRange.bottom) - 2);

    for (const auto& [id, creature] : g_map.getKnownCreatures()) {
        const Position& position = creature->getPosition();
        if (position.z != cameraZ || position.x < minX || position.x > maxX || position.y < minY ||
            position.y > maxY)
            continue;
        const TilePtr& tile = g_map.getTile(position);
        if (!tile)
            continue;

        bool covered = false;
        if (transparent) {
            // Seen-through floors are drawn up to m_floorMin, so cover is looked for that far up.
            // Within the range around the camera those floors are almost clear, so a creature
            // there never counts as covered. The range is inclusive: 3 gives a 7 x 7 block.
            covered = tile->isCovered(int8_t(m_floorMin));
            if (std::abs(position.x - camera.x) <= transparentRange &&
                std::abs(position.y - camera.y) <= transparentRange)
                covered = false;
        } else {
            covered = tile->isCovered(int8_t(m_cachedFirstVisibleFloor));
        }
        // Posts "onCovered" to the logic dispatcher when the state changes.
        creature->setCovered(covered);

        const uint8_t health = creature->getHealthPercent();
        // Comes after setCovered on purpose: scripts still hear about cover changes for creatures
        // whose information is not drawn.
        if (health == 0 || !creature->canBeSeen() || (!drawNames && !drawHealthBars && !drawManaBar))
            continue;

        if (byWidget) {
            // In widget mode nothing below runs, even for a creature that has no widget.
            if (const UIWidgetPtr& widget = creature->getWidgetInformation())
                widget->draw(m_rect, DrawPoolType::Foreground);
            continue;
        }

        // With signed displacement the anchor ignores the look's displacement; otherwise it is
        // subtracted like the elevation.
        const Point displacement = signedDisplacement
                                       ? Point(0, 0)
                                       : Point(creature->getDisplacementX(), creature->getDisplacementY());
        const int elevation = creature->getDrawElevation();
        const Point& walk = creature->getWalkOffset();
        const PointF& jumpOffset = creature->getJumpOffset();
        const Point jump(int(std::roundf(jumpOffset.x)), int(std::roundf(jumpOffset.y)));
        // Elevation and jump shift the anchor left and up together, as the map's projection does
        // with height. Standing still at elevation 8 without displacement or jump gives 16 - 8 = 8
        // across and -2 - 8 = -10 down.
        const int offsetX = walk.x - elevation + AnchorOffsetX - displacement.x - jump.x;
        const int offsetY = walk.y - elevation + AnchorOffsetY - displacement.y - jump.y;
        // Squares become frame pixels, then screen pixels. Two squares right of the camera with a
        // centre offset of 7 and 32 pixel tiles is 288; an offset of 16 at factor 1 makes 304,
        // less a source left of 32 is 272, times 2 is 544, plus m_rect.x1. No floor shift is
        // needed, as the creature is on the camera floor.
        int x = int(float(((position.x - camera.x) + m_virtualCenterOffset.x) * int(m_tileSize) +
                          int(float(offsetX) * m_scaleFactor) - m_srcTopLeft.x) *
                    m_srcScale.x) +
                m_rect.x1;
        int y = int(float(((position.y - camera.y) + m_virtualCenterOffset.y) * int(m_tileSize) +
                          int(float(offsetY) * m_scaleFactor) - m_srcTopLeft.y) *
                    m_srcScale.y) +
                m_rect.y1;

        // Covered wins over the NPC colour, and an NPC below full health keeps its information
        // colour.
        Color color = creature->getInformationColor();
        if (covered)
            color = CoveredColor;
        else if (npcNameColor && creature->isNpc() && health == 100)
            color = NpcNameColor;

        CachedText& name = creature->nameText();
        const Size nameSize = name.getTextSize().isValid() ? name.getTextSize() : Size(0, 0);
        int crop = NameCropHeight;
        int cropShift = 0;
        if (adjustCrop) {
            // Puts the bar right under the name: with a look size of 40 and a name 14 high, the
            // name starts at y - 40 and the bar at y - 26.
            crop = creature->getExactSize();
            cropShift = crop - nameSize.height();
        }

        if (scale != 1.0f) {
            x = unscaled(x, scale);
            y = unscaled(y, scale);
        }

        const int barLeft = int(float(x) - HalfBarWidth);
        Rect bar(Point(barLeft, y - cropShift), Point(barLeft + BarRight, y - cropShift + BarBottom));
        Rect nameRect(int(float(x) - 0.5f * float(nameSize.width())), y - crop, nameSize.width(),
                      nameSize.height());
        // m_rect is in screen pixels, so it can only bound the layout while the pool's scale is 1.
        if (scale == 1.0f) {
            bar.bind(m_rect);
            nameRect.bind(m_rect);
        }

        int clearance = uint8_t(int(float(NameCropHeight) * m_scaleFactor));
        if (creature->isLocalPlayer())
            clearance = int(2.0f * m_scaleFactor * float(clearance));
        // A name held at the top edge would run into its bar, so the bar is set `clearance` below
        // the name's top. A bar held at the bottom edge pushes the name up by the same amount. At
        // factor 1 that is 12 pixels, or 24 for the local player.
        if (nameRect.y1 == m_rect.y1)
            bar.moveTo(bar.x1, nameRect.y1 + clearance);
        if (bar.y2 == m_rect.y2)
            nameRect.moveTo(nameRect.x1, bar.y1 - clearance);

        g_drawPool.setDrawOrder(DrawOrder::First);
        if (drawHealthBars && !(version > LastVersionWithNpcBars && creature->isNpc())) {
            // Truncated, so 37 percent fills 9 pixels and 3 percent or less fills none.
            const int healthFill = int(double(health) / 100.0 * FillWidth);
            g_drawPool.addFilledRect(bar, Color::black);
            g_drawPool.addFilledRect(Rect(Point(bar.x1 + 1, bar.y1 + 1), Point(bar.x1 + healthFill, bar.y2 - 1)),
                                     color);

            // The mana bars hang from the health bar's bottom row, so they appear only when that
            // bar is drawn.
            if (drawManaBar && creature->isLocalPlayer()) {
                if (const LocalPlayerPtr player = g_map.getLocalPlayer()) {
                    const int height = bar.y2 - bar.y1;
                    int bottom = bar.y2;
                    if (hasManaShield(player->getVocation()) && player->getMaxManaShield() != 0)
                        bottom = addBar(bar.x1, bar.x2, bottom, height,
                                        fillOf(player->getManaShield(), player->getMaxManaShield()), Color::darkPink);
                    addBar(bar.x1, bar.x2, bottom, height, fillOf(player->getMana(), player->getMaxMana()),
                           Color::blue);
                }
            }
        }

        // Names and marks lie over every creature's bars.
        g_drawPool.setDrawOrder(DrawOrder::Second);
        if (drawNames) {
            // A name override also replaces the covered grey, but only for the name; the health
            // bar keeps `color`.
            name.draw(nameRect, creature->isNameColorOverridden() ? creature->getNameColorOverride() : color);
            if (const StaticTextPtr& text = creature->getStaticText()) {
                const Size& size = text->getTextSize();
                // Placed from the anchor, not the bar, so it does not follow a bar moved at the
                // screen edge.
                const Rect box(int(float(x) - 0.5f * float(size.width())), y + StaticTextTop, size.width(),
                               size.height());
                text->drawText(Point((box.x1 + box.x2) / 2, (box.y1 + box.y2) / 2), box);
            }
        }

        // Taken from the final bar, so the marks follow it when it was moved; the first column
        // starts at the bar's middle.
        const float markLeft = float(bar.x1) + HalfBarWidth;
        const int row1 = bar.y1 + MarkRow1;
        const int row2 = bar.y1 + MarkRow2;
        if (creature->getSkull() != 0 && creature->getSkullTexture())
            g_drawPool.addTexturedPos(creature->getSkullTexture(), int(markLeft + MarkColumn2), row1);
        if (creature->getShield() != 0 && creature->getShieldTexture() && creature->isShowingShieldTexture())
            g_drawPool.addTexturedPos(creature->getShieldTexture(), int(markLeft), row1);
        if (creature->getEmblem() != 0 && creature->getEmblemTexture())
            g_drawPool.addTexturedPos(creature->getEmblemTexture(), int(markLeft + MarkColumn2), row2);
        // Here 255 is the value that draws nothing, where the other marks use 0.
        if (creature->getType() != 255 && creature->getTypeTexture())
            g_drawPool.addTexturedPos(creature->getTypeTexture(), int(markLeft + MarkColumn3), row2);
        if (creature->getIcon() != 0 && creature->getIconTexture())
            g_drawPool.addTexturedPos(creature->getIconTexture(), int(markLeft + MarkColumn2), row1);
        if (drawTyping && creature->getTyping() && creature->getTypingIconTexture())
            g_drawPool.addTexturedPos(creature->getTypingIconTexture(),
                                      int(float(x) + 0.5f * float(nameSize.width()) + 2.0f), nameRect.y1 - 4);

        if (version > LastVersionWithoutIconList && creature->hasIconRenderData()) {
            Creature::IconRenderData& icons = creature->iconRenderData();
            int row = 0;
            for (const Creature::IconRenderData::AtlasIconGroup& group : icons.atlasGroups) {
                if (!group.texture)
                    continue;
                // `row` advances only for groups with a texture, so skipped groups leave no gap in
                // the list.
                const Rect icon(Point(int(markLeft + MarkColumn2), row1 + IconListStep * row), group.clip.size());
                g_drawPool.addTexturedRect(icon, group.texture, group.clip, Color::white);
                // One text object serves all groups, so it must be set before it is measured and
                // drawn.
                icons.countText.setText(std::to_string(group.count));
                const Size& count = icons.countText.getTextSize();
                if (count.isValid())
                    icons.countText.draw(Rect(Point(icon.x2 + 2, icon.y1 + (icon.height() - count.height()) / 2), count),
                                         Color::white);
                ++row;
            }
        }
        g_drawPool.setDrawOrder(DrawOrder::First);
    }
}
