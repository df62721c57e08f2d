// Writes a generated bitmap font into a directory, for trying it by hand or in a work directory:
//   make_font_fixtures <directory>
// gives fixture.png and fixture.qmfont (the font "fixture").

#include "tools/fonts/FontFixtures.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::filesystem::create_directories(root);
    const auto write = [&root](const char* name, const std::string& bytes) {
        std::ofstream out(root / name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return static_cast<bool>(out);
    };
    const fontfixtures::GlyphSheet sheet;
    const bool ok = write("fixture.png", fontfixtures::sheetPng(sheet)) &&
                    write("fixture.qmfont", fontfixtures::description("fixture", "fixture.png", sheet));
    return ok ? 0 : 1;
}
