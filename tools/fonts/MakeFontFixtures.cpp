// Writes a generated bitmap font into a directory, for trying it by hand or in a work directory:
//   make_font_fixtures <directory>
// gives fixture.png and fixture.qmfont (the font "fixture").

#include "tools/fonts/FontFixtures.h"
#include "tools/FixtureFiles.h"

int main(int argc, char** argv)
{
    const fontfixtures::GlyphSheet sheet;
    return fixturefiles::writeAll(argc, argv,
                                  {
                                      {"fixture.png", fontfixtures::sheetPng(sheet)},
                                      {"fixture.qmfont", fontfixtures::description("fixture", "fixture.png", sheet)},
                                  });
}
