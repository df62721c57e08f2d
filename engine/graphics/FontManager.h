#pragma once

#include "engine/graphics/declarations.h"

#include <string>
#include <vector>

// The font manager, g_fonts: imports font description files (".qmfont"), keeps the fonts by name
// in import order and holds the default font (the answer to unknown names) and the widget default
// font (the font new widgets start with). Changed only by the thread that runs scripts (imports
// belong to start-up); the fonts it hands out never change, so any thread may use them.
class FontManager
{
public:
    // Logged when a description cannot be imported, with the file and the reason.
    static constexpr const char* ImportError = "Unable to load font from file '{}': {}";
    static constexpr const char* NotFoundError = "font '{}' not found";

    // Reads a description file and registers its font, replacing a registered font of the same
    // name only when the new one loaded; false after logging a failure.
    bool importFont(const std::string& file);
    // The font of that name; an unknown name is logged and yields the default font (null before
    // any import).
    BitmapFontPtr getFont(const std::string& name) const;
    bool fontExists(const std::string& name) const;
    void clearFonts();

    const BitmapFontPtr& getDefaultFont() const { return m_defaultFont; }
    const BitmapFontPtr& getDefaultWidgetFont() const { return m_defaultWidgetFont; }
    void setDefaultWidgetFont(const BitmapFontPtr& font) { m_defaultWidgetFont = font; }

private:
    std::vector<BitmapFontPtr> m_fonts;
    BitmapFontPtr m_defaultFont;
    BitmapFontPtr m_defaultWidgetFont;
};

extern FontManager g_fonts;
