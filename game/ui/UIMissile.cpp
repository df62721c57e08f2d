/*
 * Draws a missile between the widget's background and its border, icon and text. The missile
 * object is made when the first id is set and reused for later ids, while the shader name is kept
 * in the widget so that it can be given to a missile made afterwards. Direction and sprite pattern
 * are changed together through setDirection(), which does nothing until there is a missile.
 */
#include "game/ui/UIMissile.h"

#include "engine/graphics/DrawPoolManager.h"
#include "engine/resources/QMMLNode.h"
#include "engine/ui/UIStyleKeyTable.h"
#include "game/ui/ThingFrame.h"
#include "game/world/Missile.h"

#include <iterator>

std::pair<uint8_t, uint8_t> UIMissile::patternOf(uint8_t direction)
{
    // x 0 west, 1 centre, 2 east; y 0 north, 1 middle, 2 south; by Qmr::Direction value.
    static constexpr std::pair<uint8_t, uint8_t> Patterns[] = {{1, 0}, {2, 1}, {1, 2}, {0, 1},
                                                               {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    // Value 1 gives (2, 1), the east column of the middle row; 8 and above fall outside the table
    // and give the centre.
    return direction < std::size(Patterns) ? Patterns[direction] : std::pair<uint8_t, uint8_t>{1, 1};
}

void UIMissile::onStyleApply(std::string_view styleName, const QMMLNodePtr& styleNode)
{
    // Nodes apply in their order, so "direction" has to follow "missile-id": placed before it, the
    // direction finds no missile or is overwritten by the turn to South.
    forEachStyleChild(*styleNode, [this](const QMMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag == "missile-id")
            setMissileId(node->value<int>());
        else if (tag == "missile-visible")
            setMissileVisible(node->value<bool>());
        else if (tag == "virtual")
            setVirtual(node->value<bool>());
        else if (tag == "direction")
            setDirection(Qmr::Direction(uint8_t(node->value<int>())));
    });
    UIWidget::onStyleApply(styleName, styleNode);
}

void UIMissile::setMissileId(int id)
{
    if (id == 0) {
        m_missile = nullptr;
        return;
    }
    // A missile already held is changed in place, so after setMissile() a new id also shows
    // wherever else that object is used.
    if (!m_missile)
        m_missile = std::make_shared<Missile>();
    setDirection(Qmr::Direction::South);
    m_missile->setId(uint32_t(id));
    m_missile->setShader(m_shaderName);
}

void UIMissile::setDirection(Qmr::Direction direction)
{
    if (!m_missile)
        return;
    const auto [x, y] = patternOf(uint8_t(direction));
    m_missile->setDirection(direction);
    m_missile->setPattern(x, y);
}

int UIMissile::getMissileId() const
{
    return m_missile ? int(m_missile->getId()) : 0;
}

Qmr::Direction UIMissile::getDirection() const
{
    return m_missile ? m_missile->getDirection() : Qmr::Direction::Invalid;
}

void UIMissile::setShader(std::string_view name)
{
    m_shaderName = std::string(name);
    if (m_missile)
        m_missile->setShader(m_shaderName);
}

bool UIMissile::hasShader() const
{
    return m_missile && m_missile->hasShader();
}

void UIMissile::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::Foreground)
        return;

    // The threshold lies below 1/255, about 0.0039, so even the faintest eight-bit alpha is still
    // painted.
    if (m_backgroundColor.aF() > 0.003f)
        drawBackground(m_rect);
    drawImage(m_rect);

    if (m_missileVisible && m_missile) {
        const ThingFrame frame = ThingFrame::of(*m_missile);
        // The missile is drawn at its own size into a square buffer, and the release scales that
        // buffer into the padding rectangle; the two calls must stay paired around the draw.
        g_drawPool.bindFrameBuffer(Size(frame.size, frame.size));
        m_missile->draw(frame.point, DrawContent::Sprites, nullptr);
        g_drawPool.releaseFrameBuffer(getPaddingRect());
    }

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}
