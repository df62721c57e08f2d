#pragma once

#include "engine/core/Size.h"
#include "engine/graphics/declarations.h"
#include "engine/resources/declarations.h"

#include <cstdint>
#include <string>

// The game display settings: sprite size, floor layout, tile limits, creature and text timing and
// the font names. Every value starts at its built-in default; init reads the game setup file
// "/data/setup" over them. Read and set on the main thread at start-up, read by every thread after.
// The one instance is g_gameConfig.
class GameConfig
{
public:
    static constexpr const char* SetupFile = "/data/setup";

    // Reads the game setup file; a failure is logged and keeps what was read so far.
    void init();
    // Looks the four font names up with the font manager; the widget font becomes its default widget font.
    void loadFonts();
    // Releases the four fonts.
    void terminate();

    uint8_t getSpriteSize() const { return m_spriteSize; }
    uint16_t getLastSupportedVersion() const { return m_lastSupportedVersion; }
    bool isDrawingTyping() const { return m_drawTyping; }
    const std::string& getTypingIcon() const { return m_typingIcon; }

    const Size& getMapViewport() const { return m_mapViewport; }
    uint8_t getMapMaxZ() const { return m_mapMaxZ; }
    uint8_t getMapSeaFloor() const { return m_mapSeaFloor; }
    uint8_t getMapUndergroundFloor() const { return m_mapUndergroundFloor; }
    uint8_t getMapAwareUndergroundFloorRange() const { return m_mapAwareUndergroundFloorRange; }

    uint8_t getTileMaxElevation() const { return m_tileMaxElevation; }
    uint8_t getTileMaxThings() const { return m_tileMaxThings; }
    uint8_t getTileTransparentFloorViewRange() const { return m_tileTransparentFloorViewRange; }

    bool isDrawingInformationByWidget() const { return m_drawInformationByWidget; }
    bool isForcingNewWalkingFormula() const { return m_forceNewWalkingFormula; }
    bool isAdjustCreatureInformationBasedCropSize() const { return m_adjustCreatureInformationBasedCropSize; }
    bool isUseCropSizeForUIDraw() const { return m_useCropSizeForUIDraw; }
    uint16_t getShieldBlinkTicks() const { return m_shieldBlinkTicks; }
    uint16_t getVolatileSquareDuration() const { return m_volatileSquareDuration; }
    double getCreatureDiagonalWalkSpeed() const { return m_creatureDiagonalWalkSpeed; }
    double getPlayerDiagonalWalkSpeed() const { return m_playerDiagonalWalkSpeed; }

    uint16_t getInvisibleTicksPerFrame() const { return m_invisibleTicksPerFrame; }
    uint16_t getItemTicksPerFrame() const { return m_itemTicksPerFrame; }
    uint16_t getEffectTicksPerFrame() const { return m_effectTicksPerFrame; }
    uint16_t getMissileTicksPerFrame() const { return m_missileTicksPerFrame; }
    uint16_t getAnimatedTextDuration() const { return m_animatedTextDuration; }
    uint16_t getStaticDurationPerCharacter() const { return m_staticDurationPerCharacter; }
    uint16_t getMinStaticTextDuration() const { return m_minStaticTextDuration; }

    // The names of the loaded fonts; before loadFonts (or for a name no font answered) the names
    // the setup gives.
    std::string getCreatureNameFontName() const;
    std::string getAnimatedTextFontName() const;
    std::string getStaticTextFontName() const;
    std::string getWidgetTextFontName() const;

    const BitmapFontPtr& getCreatureNameFont() const { return m_creatureNameFont; }
    const BitmapFontPtr& getAnimatedTextFont() const { return m_animatedTextFont; }
    const BitmapFontPtr& getStaticTextFont() const { return m_staticTextFont; }
    const BitmapFontPtr& getWidgetTextFont() const { return m_widgetTextFont; }

private:
    void readGame(const QMMLNodePtr& game);
    void readFonts(const QMMLNodePtr& fonts);

    uint8_t m_spriteSize = 32;
    uint16_t m_lastSupportedVersion = 1332;
    bool m_drawTyping = false;
    std::string m_typingIcon = "/images/game/console/typing";

    Size m_mapViewport{8, 6};
    uint8_t m_mapMaxZ = 15;
    uint8_t m_mapSeaFloor = 7;
    uint8_t m_mapUndergroundFloor = 2;
    uint8_t m_mapAwareUndergroundFloorRange = 2;

    uint8_t m_tileMaxElevation = 24;
    uint8_t m_tileMaxThings = 10;
    uint8_t m_tileTransparentFloorViewRange = 2;

    bool m_drawInformationByWidget = false;
    bool m_forceNewWalkingFormula = true;
    bool m_adjustCreatureInformationBasedCropSize = false;
    bool m_useCropSizeForUIDraw = true;
    uint16_t m_shieldBlinkTicks = 500;
    uint16_t m_volatileSquareDuration = 1000;
    double m_creatureDiagonalWalkSpeed = 3.0;
    double m_playerDiagonalWalkSpeed = 3.0;

    uint16_t m_invisibleTicksPerFrame = 500;
    uint16_t m_itemTicksPerFrame = 500;
    uint16_t m_effectTicksPerFrame = 75;
    uint16_t m_missileTicksPerFrame = 75;
    uint16_t m_animatedTextDuration = 1000;
    uint16_t m_staticDurationPerCharacter = 60;
    uint16_t m_minStaticTextDuration = 3000;

    std::string m_creatureNameFontName = "verdana-11px-rounded";
    std::string m_animatedTextFontName = "verdana-11px-rounded";
    std::string m_staticTextFontName = "verdana-11px-rounded";
    std::string m_widgetTextFontName = "verdana-11px-antialised";

    BitmapFontPtr m_creatureNameFont;
    BitmapFontPtr m_animatedTextFont;
    BitmapFontPtr m_staticTextFont;
    BitmapFontPtr m_widgetTextFont;
};

extern GameConfig g_gameConfig;
