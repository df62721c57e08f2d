/*
 * Fills g_gameConfig from the "game" and "font" blocks of the setup document, then turns the
 * configured font names into loaded fonts. A read changes a field only when its key is present, so
 * a missing block or key leaves the value already there. init has to run before loadFonts, which
 * looks up whatever names are held at that moment. terminate drops the fonts but keeps the names,
 * so the name getters go back to the configured text.
 */
#include "game/base/GameConfig.h"

#include "engine/core/Logger.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/FontManager.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/QMMLNode.h"
#include "engine/resources/ResourceManager.h"

#include <exception>
#include <string_view>

GameConfig g_gameConfig;

namespace {

// Keys whose value divides (sprite size, frame ticks, text durations) refuse 0.
enum class ZeroAllowed
{
    Yes,
    No
};

constexpr std::string_view ZeroRefused = "Setup key '{}' must not be 0; it stays {}";

// A null parent yields null, so a missing section passes down to every key read under it and needs
// no check of its own.
QMMLNodePtr block(const QMMLNodePtr& parent, std::string_view tag)
{
    return parent ? parent->get(tag) : nullptr;
}

// Integers are read as int and kept in the field's width (300 in a byte is 44).
template<typename T>
void readInteger(const QMMLNodePtr& parent, std::string_view key, T& field, ZeroAllowed zero = ZeroAllowed::Yes)
{
    const QMMLNodePtr node = block(parent, key);
    if (!node)
        return;
    // Narrowing comes before the zero test, so the test sees what the field would really hold: a
    // sprite-size of 256 becomes 0 in its byte and is refused, while -1 becomes 255 and is stored.
    const auto value = static_cast<T>(node->value<int>());
    if (value == 0 && zero == ZeroAllowed::No) {
        g_logger.error(fmt::runtime(ZeroRefused), key, field);
        return;
    }
    field = value;
}

template<typename T> void readValue(const QMMLNodePtr& parent, std::string_view key, T& field)
{
    if (const QMMLNodePtr node = block(parent, key))
        field = node->value<T>();
}

std::string fontName(const BitmapFontPtr& font, const std::string& configured)
{
    return font ? font->getName() : configured;
}

} // namespace

void GameConfig::init()
{
    // An exception ends the whole read: one thrown inside readGame leaves the later keys and all
    // the font names as they were. Calling init again does not restore defaults, as absent keys
    // keep what an earlier read stored.
    try {
        const QMMLDocumentPtr document = QMMLDocument::parse(ResourceManager::guessFilePath(SetupFile, "qmml"));
        readGame(document->get("game"));
        readFonts(document->get("font"));
    } catch (const std::exception& e) {
        g_logger.error("Failed to read config qmml '{}': {}'", SetupFile, e.what());
    }
}

void GameConfig::readGame(const QMMLNodePtr& game)
{
    if (!game)
        return;
    readInteger(game, "sprite-size", m_spriteSize, ZeroAllowed::No);
    readInteger(game, "last-supported-version", m_lastSupportedVersion);
    readValue(game, "draw-typing", m_drawTyping);
    readValue(game, "typing-icon", m_typingIcon);

    const QMMLNodePtr map = block(game, "map");
    readValue(map, "viewport", m_mapViewport);
    // Position's isMapPosition and coveredUp take this as the largest valid z, so changing it
    // moves the bottom of the map for both.
    readInteger(map, "max-z", m_mapMaxZ);
    readInteger(map, "sea-floor", m_mapSeaFloor);
    readInteger(map, "underground-floor", m_mapUndergroundFloor);
    readInteger(map, "aware-underground-floor-range", m_mapAwareUndergroundFloorRange);

    const QMMLNodePtr tile = block(game, "tile");
    readInteger(tile, "max-elevation", m_tileMaxElevation);
    readInteger(tile, "max-things", m_tileMaxThings);
    readInteger(tile, "transparent-floor-view-range", m_tileTransparentFloorViewRange);

    const QMMLNodePtr creature = block(game, "creature");
    readValue(creature, "draw-information-by-widget-beta", m_drawInformationByWidget);
    readValue(creature, "force-new-walking-formula", m_forceNewWalkingFormula);
    readValue(creature, "adjust-creature-information-based-crop-size", m_adjustCreatureInformationBasedCropSize);
    readValue(creature, "use-crop-size-for-ui-draw", m_useCropSizeForUIDraw);
    readInteger(creature, "shield-blink-ticks", m_shieldBlinkTicks);
    readInteger(creature, "volatile-square-duration", m_volatileSquareDuration);
    readValue(creature, "diagonal-walk-speed", m_creatureDiagonalWalkSpeed);

    // The creature block has a key of the same name; the enclosing block alone decides which of
    // the two speeds is set.
    readValue(block(game, "player"), "diagonal-walk-speed", m_playerDiagonalWalkSpeed);

    const QMMLNodePtr render = block(game, "render");
    readInteger(render, "invisible-ticks-per-frame", m_invisibleTicksPerFrame, ZeroAllowed::No);
    readInteger(render, "item-ticks-per-frame", m_itemTicksPerFrame, ZeroAllowed::No);
    readInteger(render, "effect-ticks-per-frame", m_effectTicksPerFrame, ZeroAllowed::No);
    readInteger(render, "missile-ticks-per-frame", m_missileTicksPerFrame, ZeroAllowed::No);
    readInteger(render, "animated-text-duration", m_animatedTextDuration, ZeroAllowed::No);
    // Zero is accepted here, while the minimum duration read next refuses it.
    readInteger(render, "static-duration-per-character", m_staticDurationPerCharacter);
    readInteger(render, "min-static-text-duration", m_minStaticTextDuration, ZeroAllowed::No);
}

void GameConfig::readFonts(const QMMLNodePtr& fonts)
{
    readValue(fonts, "creature-text", m_creatureNameFontName);
    readValue(fonts, "animated-text", m_animatedTextFontName);
    readValue(fonts, "static-text", m_staticTextFontName);
    readValue(fonts, "widget", m_widgetTextFontName);
}

void GameConfig::loadFonts()
{
    m_creatureNameFont = g_fonts.getFont(m_creatureNameFontName);
    m_animatedTextFont = g_fonts.getFont(m_animatedTextFontName);
    m_staticTextFont = g_fonts.getFont(m_staticTextFontName);
    m_widgetTextFont = g_fonts.getFont(m_widgetTextFontName);
    // A null font is not handed on, so a widget name that finds nothing leaves the font manager's
    // default alone.
    if (m_widgetTextFont)
        g_fonts.setDefaultWidgetFont(m_widgetTextFont);
}

void GameConfig::terminate()
{
    // g_gameConfig is a global, so without these resets its references would last until static
    // destruction, after main has returned.
    m_creatureNameFont.reset();
    m_animatedTextFont.reset();
    m_staticTextFont.reset();
    m_widgetTextFont.reset();
}

std::string GameConfig::getCreatureNameFontName() const
{
    return fontName(m_creatureNameFont, m_creatureNameFontName);
}

std::string GameConfig::getAnimatedTextFontName() const
{
    return fontName(m_animatedTextFont, m_animatedTextFontName);
}

std::string GameConfig::getStaticTextFontName() const
{
    return fontName(m_staticTextFont, m_staticTextFontName);
}

std::string GameConfig::getWidgetTextFontName() const
{
    return fontName(m_widgetTextFont, m_widgetTextFontName);
}
