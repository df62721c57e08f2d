/*
 * Loads fonts from QMML description files and looks them up by name with a linear search.
 * importFont does all its parsing and loading before it touches the list, so a failed import
 * leaves the registered fonts as they were. Lookups compare the name the font itself carries, not
 * its file name.
 */
#include "engine/graphics/FontManager.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/ResourceManager.h"

#include <algorithm>

FontManager g_fonts;

bool FontManager::importFont(const std::string& file)
{
    const std::string path = ResourceManager::guessFilePath(file, "qmfont");
    BitmapFontPtr font;
    bool isDefault = false;
    bool isWidgetDefault = false;
    try {
        const QMMLDocumentPtr document = QMMLDocument::parse(path);
        const QMMLNodePtr fontNode = document->at("Font");
        // A missing node or a bad value is expected to throw, which ends the import in the handler
        // below.
        font = std::make_shared<BitmapFont>(fontNode->at("name")->value<std::string>());
        font->load(fontNode, path);
        isDefault = fontNode->valueAt<bool>("default", false);
        isWidgetDefault = fontNode->valueAt<bool>("widget-default", false);
    } catch (const stdext::exception& e) {
        // A registered font of the same name stays: only a font that loaded replaces it.
        g_logger.error(fmt::runtime(ImportError), path, e.what());
        return false;
    }

    const auto sameName = std::find_if(m_fonts.begin(), m_fonts.end(), [&font](const BitmapFontPtr& other) {
        return other->getName() == font->getName();
    });
    // The replacement is appended, so a font imported again moves to the end of the list.
    if (sameName != m_fonts.end())
        m_fonts.erase(sameName);
    m_fonts.push_back(font);

    if (!m_defaultFont || isDefault)
        m_defaultFont = font;
    else if (!m_defaultWidgetFont || isWidgetDefault)
        m_defaultWidgetFont = font;
    return true;
}

BitmapFontPtr FontManager::getFont(const std::string& name) const
{
    for (const BitmapFontPtr& font : m_fonts)
        if (font->getName() == name)
            return font;
    g_logger.error(fmt::runtime(NotFoundError), name);
    return m_defaultFont;
}

bool FontManager::fontExists(const std::string& name) const
{
    return std::any_of(m_fonts.begin(), m_fonts.end(),
                       [&name](const BitmapFontPtr& font) { return font->getName() == name; });
}

// Drops the manager's references only; a font still held elsewhere lives on. Until the next
// import, getFont answers null.
void FontManager::clearFonts()
{
    m_fonts.clear();
    m_defaultFont.reset();
    m_defaultWidgetFont.reset();
}
