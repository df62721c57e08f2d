// The layer check of the build: scripts/check-layers passes on this tree and fails, naming the file,
// on a copy of it with an include planted against the order of the game's folders.
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

const std::filesystem::path SourceDir = QUILLMAR_SOURCE_DIR;

// A copy of the folders the check reads, with the check itself.
void copyTree(const testing_support::TempDir& dir)
{
    const auto options = std::filesystem::copy_options::recursive;
    std::filesystem::copy(SourceDir / "engine", dir / "engine", options);
    std::filesystem::copy(SourceDir / "game", dir / "game", options);
    std::filesystem::create_directories(dir / "scripts");
    std::filesystem::copy(SourceDir / "scripts" / "check-layers", dir / "scripts" / "check-layers");
}

} // namespace

TEST(Layers, TheTreePassesTheCheck)
{
    testing_support::SpawnedProcess check(SourceDir / "scripts" / "check-layers", {SourceDir.string()}, SourceDir);
    EXPECT_EQ(check.waitForExit(), 0) << check.output();
    EXPECT_EQ(check.output(), "");
}

TEST(Layers, AnIncludeAgainstTheGameOrderFails)
{
    struct Case
    {
        const char* file;
        const char* include;
        const char* report;
    };
    const Case cases[] = {
        {"game/session/Planted.cpp", "#include \"game/ui/UIMinimap.h\"\n",
         "game/session/Planted.cpp:1: game/session includes game/ui, which stands above it"},
        {"game/world/Planted.cpp", "#include \"game/session/Game.h\"\n",
         "game/world/Planted.cpp:1: game/world includes game/session, which stands above it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testing_support::TempDir dir;
        copyTree(dir);
        {
            testing_support::SpawnedProcess clean(dir / "scripts" / "check-layers", {dir.path().string()}, dir.path());
            ASSERT_EQ(clean.waitForExit(), 0) << clean.output();
        }
        dir.write(c.file, c.include);
        testing_support::SpawnedProcess check(dir / "scripts" / "check-layers", {dir.path().string()}, dir.path());
        EXPECT_EQ(check.waitForExit(), 1);
        EXPECT_NE(check.output().find(c.report), std::string::npos) << check.output();
    }
}
