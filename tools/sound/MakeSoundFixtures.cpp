// Writes the sound fixtures into a directory, for trying a file by hand or seeding a fuzz run:
//   make_sound_fixtures <directory>

#include "tools/sound/SoundFixtures.h"
#include "tools/FixtureFiles.h"

int main(int argc, char** argv)
{
    return fixturefiles::writeAll(argc, argv,
                                  {
                                      {"mono.ogg", soundfixtures::encodeTone(1, 22050, 50000)},
                                      {"stereo.ogg", soundfixtures::encodeTone(2, 22050, 60000)},
                                      {"novorbis.ogg", soundfixtures::oggPageWithoutVorbis()},
                                      {"wave.ogg", soundfixtures::waveFile()},
                                  });
}
