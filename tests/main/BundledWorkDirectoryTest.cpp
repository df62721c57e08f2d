// The bundled work directory data/ as a user starts it, under a home directory of the test's own:
// the client writes its log, settings and crash reports where the README says, and nowhere else.
#include "tests/main/ProgramSupport.h"
#include "tests/main/X11ProgramWindow.h"
#include "tests/support/SpawnedProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/ScopedVariable.h"

#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::SpawnedProcess;
using testing_support::TempDir;
using namespace program_test;

using testing_support::ScopedVariable;

namespace {

class BundledWorkDirectory : public testing::Test
{
protected:
    // The user directory of the README: ~/.local/share, the organization, the compact name.
    fs::path userDir() const { return m_home / ".local/share/quillmar"; }
    fs::path writeDir() const { return userDir() / ".profile"; }

    // Every file under ~/.local/share, relative to it (other programs, such as the graphics
    // driver's shader cache, write elsewhere in the home directory).
    std::set<std::string> sharedFiles() const
    {
        std::set<std::string> files;
        const fs::path shared = m_home / ".local/share";
        for (const auto& entry : fs::recursive_directory_iterator(shared))
            if (!entry.is_directory())
                files.insert(fs::relative(entry.path(), shared).string());
        return files;
    }

    // The bundled start script, up to the line the loops print once they run.
    std::unique_ptr<SpawnedProcess> start() const
    {
        auto child = std::make_unique<SpawnedProcess>(programPath(), std::vector<std::string>{},
                                                      fs::path(QUILLMAR_SOURCE_DIR) / "data");
        EXPECT_TRUE(child->waitForOutput("Started; press Ctrl+C to quit.\n")) << child->output();
        return child;
    }

    TempDir m_home;
    ScopedVariable m_homeVariable{"HOME", m_home.path().string()};
    ScopedVariable m_dataVariable{"XDG_DATA_HOME", std::nullopt};
};

TEST_F(BundledWorkDirectory, RunsUntilInterruptedAndWritesLogAndSettingsIntoTheUserWriteDirectory)
{
    const auto child = start();
    // The window carries the application's name as its title and its class.
    Display* display = openDisplay();
    ASSERT_NE(display, nullptr);
    const Window window = findWindow(display, "Quillmar - Vantreline");
    EXPECT_NE(window, 0u) << "no window titled with the application's name";
    if (window) {
        XClassHint hint{};
        ASSERT_NE(XGetClassHint(display, window, &hint), 0);
        EXPECT_STREQ(hint.res_name, "quillmar");
        EXPECT_STREQ(hint.res_class, "Quillmar");
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(display);

    ASSERT_TRUE(child->signal(SIGINT));
    EXPECT_EQ(child->waitForExit(), 0) << child->output();
    const std::string& output = child->output();
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    // The build stamps the bundled directory, so the program knows its build and raises no alarm
    // about a missing stamp.
    EXPECT_EQ(output.find("build stamp"), std::string::npos) << output;
    EXPECT_TRUE(std::regex_search(output, std::regex("(^|\n)Quillmar - Vantreline [0-9]{14} \\("))) << output;
    const fs::path stamp = fs::path(QUILLMAR_SOURCE_DIR) / "data" / "version.txt";
    ASSERT_TRUE(fs::exists(stamp));
    EXPECT_GE(fs::last_write_time(stamp), fs::last_write_time(programPath())) << "the stamp predates the build";
    // Crash reporting starts before the script names the directory; the bundled module loads at
    // start and unloads in the tear-down, after the close.
    EXPECT_TRUE(appearInOrder(output, {"Crash reporting started (environment 'production', release '",
                                       "Writing logs, settings and crash reports to " + writeDir().string() + "\n",
                                       "Running on ", "Closing.\n", "Client information module unloaded.\n"}));

    // The write directory holds the log from the start script on and the settings saved at exit.
    EXPECT_EQ(sharedFiles(),
              (std::set<std::string>{"quillmar/.profile/quillmar.log", "quillmar/.profile/settings.qmml"}));
    const std::string log = readFile(writeDir() / "quillmar.log");
    EXPECT_TRUE(appearInOrder(log, {"Writing logs, settings and crash reports to ", "Running on ",
                                    "Started; press Ctrl+C to quit.\n", "Closing.\n"}));
    EXPECT_TRUE(fs::is_directory(writeDir() / "sentry"));
}

TEST_F(BundledWorkDirectory, SegmentationFaultLeavesOneCrashReportInTheWriteDirectory)
{
    const auto child = start();
    ASSERT_TRUE(child->signal(SIGSEGV));
    EXPECT_EQ(child->waitForExit(), std::nullopt);
    EXPECT_EQ(child->terminatingSignal(), SIGSEGV) << child->output();

    // One report beside the log, in the write directory's "sentry" folder and nowhere deeper.
    std::set<std::string> files = sharedFiles();
    EXPECT_EQ(files.erase("quillmar/.profile/quillmar.log"), 1u);
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    const std::string report = *files.begin();
    EXPECT_TRUE(std::regex_match(report, std::regex("quillmar/\\.profile/sentry/crash-[0-9]+-[0-9]+\\.txt"))) << report;
    const std::string text = readFile(m_home / ".local/share" / report);
    EXPECT_EQ(text.rfind("crash report\nsignal: 11 (SIGSEGV)\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nbacktrace:\n"), std::string::npos) << text;
}

} // namespace
