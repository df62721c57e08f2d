// Writes the sound fixtures into a directory, for trying a file by hand or seeding a fuzz run:
//   make_sound_fixtures <directory>

#include "tools/sound/SoundFixtures.h"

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
    const bool ok = write("mono.ogg", soundfixtures::encodeTone(1, 22050, 50000)) &&
                    write("stereo.ogg", soundfixtures::encodeTone(2, 22050, 60000)) &&
                    write("novorbis.ogg", soundfixtures::oggPageWithoutVorbis()) &&
                    write("wave.ogg", soundfixtures::waveFile());
    return ok ? 0 : 1;
}
