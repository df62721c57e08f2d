#pragma once

#include "engine/core/Point.h"
#include "engine/core/Rect.h"
#include "engine/graphics/BitmapFont.h"
#include "engine/graphics/CoordsBuffer.h"
#include "engine/graphics/FontManager.h"
#include "tests/engine/graphics/GraphicsFixture.h"
#include "tools/fonts/FontFixtures.h"

#include <string>
#include <utility>
#include <vector>

// Generated fonts written into the mounted temporary directory and imported through g_fonts,
// which is emptied after each test. Textures take their size from the graphics device, so the
// fonts are imported with the window's GL context current (suites named X11*).
template<typename Base> class FontFiles : public Base
{
protected:
    void TearDown() override
    {
        g_fonts.clearFonts();
        Base::TearDown();
    }

    // Writes "/fonts/<name>.png" (the sheet) and "/fonts/<name>.qmfont" naming it; returns the
    // description's path without its extension.
    std::string writeFont(const std::string& name, const std::vector<std::string>& extraKeys = {},
                          const fontfixtures::GlyphSheet& sheet = {})
    {
        this->m_dir.write("fonts/" + name + ".png", fontfixtures::sheetPng(sheet));
        this->m_dir.write("fonts/" + name + ".qmfont",
                          fontfixtures::description(name, name + ".png", sheet, extraKeys));
        return "/fonts/" + name;
    }

    BitmapFontPtr importFont(const std::string& name, const std::vector<std::string>& extraKeys = {},
                             const fontfixtures::GlyphSheet& sheet = {})
    {
        EXPECT_TRUE(g_fonts.importFont(writeFont(name, extraKeys, sheet)));
        return g_fonts.fontExists(name) ? g_fonts.getFont(name) : nullptr;
    }
};

using FontFilesTest = FontFiles<GlTextureTest>;

// The rectangles a vertex array holds, one per six vertices as VertexArray::addRect writes them.
inline std::vector<Rect> rectsOf(const VertexArray& array)
{
    std::vector<Rect> rects;
    const float* v = array.vertices();
    for (int i = 0; i + 6 <= array.vertexCount(); i += 6) {
        const float* q = v + size_t(i) * 2;
        rects.emplace_back(Point(int(q[0]), int(q[1])), Point(int(q[10]) - 1, int(q[11]) - 1));
    }
    return rects;
}
