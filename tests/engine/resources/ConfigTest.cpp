/*
 * Exercises settings files from end to end: values, lists and node trees are set on a Config,
 * saved as markup through the resource layer, and compared as file text or after being read back.
 * The fixture points the global resource manager at a temporary directory and starts the global
 * config manager, whose terminate() writes the settings object but drops its other files unsaved.
 * Tests therefore act out a program run by calling terminate() and init() in that order. Failures
 * are checked through returned values, exceptions and the error lines logged since the test began.
 */
#include "engine/resources/Config.h"

#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/resources/AtomicFileWriter.h"
#include "engine/resources/ConfigManager.h"
#include "engine/resources/QMMLDocument.h"
#include "engine/resources/ResourceManager.h"
#include "tests/engine/resources/QmmlTreeDump.h"
#include "tests/engine/resources/QmmlTreeGenerator.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// g_resources over a temporary write directory (also the search path), g_configs started as the
// application starts it, and the error lines logged meanwhile.
class ConfigTest : public testing::Test
{
protected:
    // The write directory must be set before g_configs starts. The log position is taken before
    // init(), so an error logged during start-up would count as the test's own.
    void SetUp() override
    {
        ASSERT_TRUE(PHYSFS_init(nullptr));
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string()));
        m_logStart = testing_support::loggedLines(g_logger).size();
        g_configs.init();
    }

    void TearDown() override
    {
        // terminate() comes first because it may still save the settings, which needs the write
        // directory and PhysFS in working order.
        g_configs.terminate();
        g_resources.removeSearchPath(m_dir.path().string());
        PHYSFS_deinit();
    }

    // Shut-down and start-up of the settings object, as between two runs of the program.
    ConfigPtr restartSettings(const std::string& file)
    {
        g_configs.terminate();
        g_configs.init();
        return g_configs.loadSettings(file);
    }

    // The error lines logged since the test began.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> lines;
        const auto logged = testing_support::loggedLines(g_logger);
        // The logger is global and its lines outlast a single test, so earlier ones are skipped by
        // index. Lines of other levels are left out, which lets tests compare the whole list
        // exactly.
        for (size_t i = m_logStart; i < logged.size(); ++i) {
            if (logged[i].level == Fw::LogLevel::Error)
                lines.push_back(logged[i].line);
        }
        return lines;
    }

    testing_support::TempDir m_dir;
    size_t m_logStart = 0;
};

TEST_F(ConfigTest, SettingsSurviveShutDownAndReloadWithEveryValueType)
{
    // The file is missing: no settings yet, but they are saved to that name at shut-down.
    EXPECT_EQ(g_configs.loadSettings("/settings.qmml"), nullptr);
    // A settings object exists even though loadSettings() returned null, and it has remembered the
    // file name for the later save.
    const auto settings = g_configs.getSettings();
    // Most of these would be misread if written bare: markers for null, lists, blocks and
    // comments, key separators, outer spaces, tabs, line feeds and quotes. Each has to come back
    // as the same string.
    const std::vector<std::string> texts = {
        "plain",  "two words",   "  leading", "trailing  ", "~",     "|",     "|-",    "|+",
        "[a, b]", "[",           "a: b",      "- item",     "#hash", "// no", "x # y", "tab\there",
        "a\nb",   "a\n",         "a\n\n",     "\nlead",     "-1.5",  "true",  "10 20", "#ff0000",
        "k: [x]", "caf\xc3\xa9", "a\n  \nb",  "\"ab\"c",    "|x",
    };
    for (size_t i = 0; i < texts.size(); ++i)
        settings->setValue("k" + std::to_string(i), texts[i]);
    settings->setList("list", {"one", " two ", "[3]", "~", "a,b", "x: y"});
    // The tag given here is lost: setNode() files the tree under its key, so the dump further down
    // begins with "layout".
    auto node = QMMLNode::create("ignored");
    node->writeAt("size", "106 23");
    auto nested = QMMLNode::create("window", true);
    nested->writeAt("position", "10 20");
    nested->writeIn("free item");
    node->addChild(nested);
    settings->setNode("layout", node);
    // Written as the last line of the file: its trailing line feeds must not grow.
    settings->setValue("last", "end\n\n");

    // Values are captured before the restart and checked twice afterwards, against the reloaded
    // ones and against the input, so a value altered by setValue() is told apart from one altered
    // by the file.
    std::vector<std::string> before;
    for (size_t i = 0; i < texts.size(); ++i)
        before.push_back(settings->getValue("k" + std::to_string(i)));
    const std::string layoutBefore = qmml_test::dumpNode(*settings->getNode("layout"));

    const auto reloaded = restartSettings("/settings.qmml");
    ASSERT_NE(reloaded, nullptr);
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(reloaded->getValue("k" + std::to_string(i)), before[i]);
        EXPECT_EQ(before[i], texts[i]);
    }
    EXPECT_EQ(reloaded->getList("list"), (std::vector<std::string>{"one", " two ", "[3]", "~", "a,b", "x: y"}));
    EXPECT_EQ(reloaded->getValue("last"), "end\n\n");
    const auto layout = reloaded->getNode("layout");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(qmml_test::dumpNode(*layout), layoutBefore);
    EXPECT_EQ(layoutBefore, "layout!{size!='106 23' window!{position!='10 20' -='free item'}}");
    EXPECT_TRUE(errors().empty());

    // A second round writes the same text: nothing drifts from save to save.
    const std::string firstText = m_dir.read("settings.qmml");
    // Nothing is changed between these runs, so a difference in the text could come only from
    // loading and writing it again.
    restartSettings("/settings.qmml");
    g_configs.terminate();
    EXPECT_EQ(m_dir.read("settings.qmml"), firstText);
}

TEST_F(ConfigTest, UnparsableSettingsFileIsNeverOverwritten)
{
    // The tab that indents the third line is what makes this unparsable, hence the line number in
    // the expected error.
    const std::string broken = "volume: 80\nkeys\n\tjump: space\n";
    m_dir.write("settings.qmml", broken);
    EXPECT_EQ(g_configs.loadSettings("/settings.qmml"), nullptr);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "ERROR: Unable to parse configuration file '/settings.qmml': QMML error in "
                           "'/settings.qmml' at line 3: indentation with tabs are not allowed");

    const auto settings = g_configs.getSettings();
    // The failed load still ties the settings to the file, which is why a later save has to be
    // refused explicitly instead of merely having no target.
    EXPECT_EQ(settings->getFileName(), "/settings.qmml");
    settings->setValue("volume", "10");
    EXPECT_FALSE(settings->save());
    // getOrCreateNode() saves by itself. Here that save is refused, yet the caller still gets a
    // node to work with.
    EXPECT_FALSE(settings->getOrCreateNode("fresh", QMMLNode::create("x")) == nullptr);
    // Shut-down is the third route to a save, after save() and getOrCreateNode(), and must leave
    // the broken text alone too.
    g_configs.terminate();
    EXPECT_EQ(m_dir.read("settings.qmml"), broken);
    // Several refused saves may each log a line, so only a minimum is required and the first
    // refusal is compared.
    ASSERT_GE(errors().size(), 2u);
    EXPECT_EQ(errors()[1], "ERROR: Not saving configuration file '/settings.qmml': it could not be parsed when it was "
                           "loaded and is left as it is.");

    // create() on the broken file does not replace it with an empty document either.
    g_configs.init();
    const auto created = g_configs.create("/settings.qmml");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getFileName(), "/settings.qmml");
    EXPECT_EQ(m_dir.read("settings.qmml"), broken);

    // Once the file is mended by hand, loading it again makes it writable.
    m_dir.write("settings.qmml", "volume: 80\n");
    // A successful load() on the same object lifts the refusal, so no new Config is needed.
    ASSERT_TRUE(created->load("/settings.qmml"));
    created->setValue("volume", "20");
    EXPECT_TRUE(created->save());
    EXPECT_EQ(m_dir.read("settings.qmml"), "volume: 20\n");
}

// An empty file holds nothing to lose: it fails to load but is written again.
TEST_F(ConfigTest, EmptySettingsFileIsWrittenAgain)
{
    m_dir.write("settings.qmml", "");
    EXPECT_EQ(g_configs.loadSettings("/settings.qmml"), nullptr);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], "ERROR: Unable to parse configuration file '/settings.qmml': QMML error in "
                           "'/settings.qmml': cannot read from input stream");
    // Unlike a file with unparsable text, this one does not block the save at shut-down, even
    // though the load logged the same kind of error.
    g_configs.getSettings()->setValue("a", "1");
    g_configs.terminate();
    EXPECT_EQ(m_dir.read("settings.qmml"), "a: 1\n");
}

// A save that fails part-way leaves the previous file whole.
TEST_F(ConfigTest, FailedSaveKeepsThePreviousFile)
{
    m_dir.write("settings.qmml", "volume: 80\n");
    const auto settings = g_configs.loadSettings("/settings.qmml");
    ASSERT_NE(settings, nullptr);
    settings->setValue("volume", "10");

    // Only the rename step is replaced and the other calls stay real, so the new content gets
    // written but cannot take the place of the old file.
    auto failing = AtomicFileWriter::defaultSystemCalls();
    failing.rename = [](const char*, const char*) {
        errno = EXDEV;
        return -1;
    };
    const auto previous = AtomicFileWriter::setSystemCalls(failing);
    const bool saved = settings->save();
    // The real calls are put back before any check, because the replacement is global and would
    // otherwise reach the second save below and later tests.
    AtomicFileWriter::setSystemCalls(previous);

    EXPECT_FALSE(saved);
    EXPECT_EQ(m_dir.read("settings.qmml"), "volume: 80\n");
    EXPECT_EQ(errors(), (std::vector<std::string>{"ERROR: Unable to write file '/settings.qmml': " +
                                                  std::string(std::strerror(EXDEV))}));
    // The changed value survived the failed save in memory, so a plain retry is enough to write
    // it.
    EXPECT_TRUE(settings->save());
    EXPECT_EQ(m_dir.read("settings.qmml"), "volume: 10\n");
}

// A process id no process has: that of a child already ended and reaped.
pid_t endedProcessId()
{
    const pid_t child = ::fork();
    // The child leaves through _exit so that it runs none of the test program's exit handlers and
    // does not flush output buffers copied from the parent.
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // If fork fails this is -1, which the caller's check for a positive id catches.
    return child;
}

TEST_F(ConfigTest, SaveRemovesTheFilesTemporariesLeftByEndedProcesses)
{
    const pid_t ended = endedProcessId();
    ASSERT_GT(ended, 0);
    // For "settings.qmml" and process 42 this gives ".settings.qmml.tmp.42.3.0badcafe". The file
    // name and the process id are the parts that decide whether a leftover may be removed.
    const auto temporary = [](const std::string& file, pid_t pid) {
        return "." + file + ".tmp." + std::to_string(pid) + ".3.0badcafe";
    };
    const std::string stale = temporary("settings.qmml", ended);
    // Each name misses one condition for removal: the first two belong to processes still running,
    // the third to another file, and the last has extra text after the temporary's pattern.
    const std::vector<std::string> kept{
        temporary("settings.qmml", ::getpid()),
        temporary("settings.qmml", ::getppid()),
        temporary("other.qmml", ended),
        temporary("settings.qmml", ended) + ".keep",
    };
    m_dir.write("settings.qmml", "volume: 80\n");
    m_dir.write(stale, "half");
    for (const auto& name : kept)
        m_dir.write(name, "other");

    const auto settings = g_configs.loadSettings("/settings.qmml");
    ASSERT_NE(settings, nullptr);
    settings->setValue("volume", "10");
    ASSERT_TRUE(settings->save());

    EXPECT_EQ(m_dir.read("settings.qmml"), "volume: 10\n");
    // The stale file goes as part of an ordinary successful save; no separate clean-up call is
    // made.
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / stale));
    for (const auto& name : kept)
        EXPECT_EQ(m_dir.read(name), "other") << name;
}

TEST_F(ConfigTest, KeysKeepOrMoveTheirPlaceAsWritten)
{
    const auto config = g_configs.create("/keys.qmml");
    config->setValue("a", "1");
    config->setValue("b", "2");
    config->setValue("c", "3");
    // Setting a plain value on an existing key replaces it in place, so "a" stays ahead of "b" and
    // "c" in the file.
    config->setValue("a", "changed");
    config->save();
    EXPECT_EQ(m_dir.read("keys.qmml"), "a: changed\nb: 2\nc: 3\n");

    // Lists and nodes move their key to the end instead. Starting from a, b, c, the list gives b,
    // c, a and the node then gives c, a, b, which is the order expected below.
    config->setList("a", {"x", "y"});
    config->setNode("b", QMMLNode::create());
    config->save();
    EXPECT_EQ(m_dir.read("keys.qmml"), "c: 3\na:\n  - x\n  - y\nb:\n");

    // An empty string or an empty list removes the key, so neither can be stored as a value
    // distinct from a missing one.
    config->setValue("c", "");
    config->setList("a", {});
    EXPECT_FALSE(config->exists("c"));
    EXPECT_FALSE(config->exists("a"));
    EXPECT_EQ(config->getValue("missing"), "");
    config->setValue("plain", "v");
    // Asking for the wrong kind of content is not an error: a plain value reads as an empty list
    // and as a node without children, the same answers a missing key gives.
    EXPECT_TRUE(config->getList("plain").empty());
    EXPECT_EQ(config->getNodeSize("plain"), 0);
    EXPECT_EQ(config->getNodeSize("missing"), 0);
    config->remove("plain");
    EXPECT_EQ(config->getNode("plain"), nullptr);
    config->clear();
    EXPECT_FALSE(config->exists("b"));
}

TEST_F(ConfigTest, NodesAreStoredAsKeyedCopies)
{
    const auto config = g_configs.create("/nodes.qmml");
    auto first = QMMLNode::create("other");
    first->writeAt("x", "1");
    first->writeAt("shared", "old");
    config->setNode("n", first);
    // Written to the caller's node after it was stored, so the unchanged dump shows that setNode()
    // took a copy.
    first->writeAt("x", "changed after");
    EXPECT_EQ(qmml_test::dumpNode(*config->getNode("n")), "n!{x!='1' shared!='old'}");

    auto second = QMMLNode::create();
    second->writeAt("y", "2");
    second->writeAt("shared", "new");
    // Merging goes child by child: "x" is only in the old node and stays, "shared" takes the new
    // value in its old place, and "y" is appended, leaving three children.
    config->mergeNode("n", second);
    EXPECT_EQ(qmml_test::dumpNode(*config->getNode("n")), "n!{x!='1' shared!='new' y!='2'}");
    EXPECT_EQ(config->getNodeSize("n"), 3);

    // getNode hands out the stored node itself.
    config->getNode("n")->writeAt("z", "3");
    EXPECT_EQ(config->getNodeSize("n"), 4);
}

TEST_F(ConfigTest, GetOrCreateNodeSavesAtOnceAndReturnsTheDefault)
{
    const auto config = g_configs.create("/store.qmml");
    // With neither a stored node nor a default there is nothing to create, so null comes back.
    EXPECT_EQ(config->getOrCreateNode("panel", nullptr), nullptr);
    auto defaults = QMMLNode::create("whatever");
    defaults->writeAt("width", "200");
    const auto created = config->getOrCreateNode("panel", defaults);
    // The first call returns the caller's own node, not the copy held by the config. Later changes
    // to it are therefore not changes to the stored node; the second call below returns that one.
    EXPECT_EQ(created, defaults);
    // No save() was called here; creating the node wrote the file.
    EXPECT_EQ(m_dir.read("store.qmml"), "panel:\n  width: 200\n");
    const auto stored = config->getOrCreateNode("panel", defaults);
    EXPECT_NE(stored, defaults);
    EXPECT_EQ(stored, config->getNode("panel"));
}

TEST_F(ConfigTest, ManagerLoadsEachFileOnce)
{
    m_dir.write("a.qmml", "k: v\n");
    const auto first = g_configs.load("/a.qmml");
    ASSERT_NE(first, nullptr);
    // Pointer equality matters: callers that load the same file share one Config and see each
    // other's changes.
    EXPECT_EQ(g_configs.load("/a.qmml"), first);
    EXPECT_EQ(g_configs.get("/a.qmml"), first);
    // A missing file gives null without an error line, as the complete error list at the end of
    // the test confirms.
    EXPECT_EQ(g_configs.load("/missing.qmml"), nullptr);
    EXPECT_EQ(g_configs.get("/missing.qmml"), nullptr);

    // The settings object is not one of the manager's files.
    m_dir.write("settings.qmml", "s: 1\n");
    ASSERT_NE(g_configs.loadSettings("/settings.qmml"), nullptr);
    EXPECT_EQ(g_configs.get("/settings.qmml"), nullptr);

    // create() on a valid file loads it and writes nothing; on a missing one it writes an empty document.
    m_dir.write("valid.qmml", "keep:   this spacing\n");
    const auto valid = g_configs.create("/valid.qmml");
    EXPECT_EQ(valid->getValue("keep"), "this spacing");
    // The extra spaces would be lost if the document were written out again, so their survival
    // shows that create() left the file untouched.
    EXPECT_EQ(m_dir.read("valid.qmml"), "keep:   this spacing\n");
    const auto fresh = g_configs.create("/fresh.qmml");
    EXPECT_EQ(m_dir.read("fresh.qmml"), "\n");
    EXPECT_EQ(g_configs.get("/fresh.qmml"), fresh);

    EXPECT_EQ(g_configs.load(""), nullptr);
    EXPECT_EQ(g_configs.loadSettings(""), nullptr);
    EXPECT_EQ(errors(), (std::vector<std::string>{"ERROR: Must provide a configuration file to load.",
                                                  "ERROR: Must provide a configuration file to load."}));
}

TEST_F(ConfigTest, UnloadAndShutDownDropFilesUnsaved)
{
    m_dir.write("a.qmml", "k: v\n");
    m_dir.write("b.qmml", "k: v\n");
    // These shared pointers keep both objects alive after the manager lets go of them, which the
    // checks on released objects below depend on.
    const auto a = g_configs.load("/a.qmml");
    const auto b = g_configs.load("/b.qmml");
    a->setValue("k", "unsaved");
    b->setValue("k", "unsaved");
    EXPECT_FALSE(g_configs.unload("/unknown.qmml"));
    EXPECT_TRUE(g_configs.unload("/a.qmml"));
    EXPECT_EQ(g_configs.get("/a.qmml"), nullptr);
    // "a" was dropped by unload() and "b" is dropped here; neither path writes the changed value,
    // unlike the settings object, which shut-down saves.
    g_configs.terminate();
    EXPECT_EQ(m_dir.read("a.qmml"), "k: v\n");
    EXPECT_EQ(m_dir.read("b.qmml"), "k: v\n");

    // A released Config answers without a document and refuses to save.
    for (const auto& released : {a, b}) {
        EXPECT_EQ(released->getFileName(), "");
        EXPECT_FALSE(released->isLoaded());
        EXPECT_FALSE(released->save());
        // Setters on a released object do nothing and do not throw, so a holder of an old pointer
        // needs no check before calling them.
        released->setValue("k", "x");
        released->setList("l", {"x"});
        released->setNode("n", QMMLNode::create());
        EXPECT_EQ(released->getValue("k"), "");
        // Without a document even the default is not handed back, unlike on a live Config whose
        // save fails.
        EXPECT_EQ(released->getOrCreateNode("n", QMMLNode::create()), nullptr);
        EXPECT_FALSE(released->exists("k"));
    }
    EXPECT_EQ(g_configs.getSettings(), nullptr);
    // Started again so that the terminate() in TearDown has a running manager to stop.
    g_configs.init();
}

// Keys the file cannot read back are refused: written as given, "#note" would read back as a
// comment, "host:7171" as another key, " padded " would make the whole file unreadable and a line
// feed would inject a key. Every setter refuses such a key with its name, and the file keeps what
// it had.
TEST_F(ConfigTest, KeysTheFileCannotReadBackAreRefused)
{
    const auto config = g_configs.create("/keys.qmml");
    config->setValue("volume", "80");
    ASSERT_TRUE(config->save());
    const std::string saved = m_dir.read("keys.qmml");

    const std::string keys[] = {"#note", "//x", "- item", "host:7171", " padded ", "player\nautologin: true", ""};
    // One entry for each way of putting content under a key, so that a check missing from a single
    // setter would show up.
    const std::function<void(const std::string&)> setters[] = {
        [&](const std::string& key) { config->setValue(key, "true"); },
        [&](const std::string& key) { config->setList(key, {"a"}); },
        [&](const std::string& key) { config->setNode(key, QMMLNode::create()); },
        [&](const std::string& key) { config->mergeNode(key, QMMLNode::create()); },
        [&](const std::string& key) { config->getOrCreateNode(key, QMMLNode::create()); },
    };
    for (const std::string& key : keys) {
        // PrintToString quotes and escapes the key, keeping the one with a line feed and the empty
        // one readable in a failure message.
        SCOPED_TRACE(testing::PrintToString(key));
        for (const auto& set : setters) {
            try {
                set(key);
                // Reached only if the setter returned normally; a refusal jumps straight to the
                // handler.
                ADD_FAILURE() << "the key was taken";
            } catch (const stdext::exception& e) {
                EXPECT_EQ(e.what(), "invalid settings key '" + key + "': it would not read back as the same key");
            }
        }
    }
    // Saving again after all the refusals would expose a key that had been stored before the
    // exception was thrown.
    ASSERT_TRUE(config->save());
    EXPECT_EQ(m_dir.read("keys.qmml"), saved);

    // Keys that look unusual but read back the same are taken.
    for (const std::string key : {"a b", "x#y", "/x", "x//y", "~", "[x]", "|", "a-b", "caf\xc3\xa9"})
        config->setValue(key, "v");
    ASSERT_TRUE(config->save());
    const auto reloaded = g_configs.create("/keys.qmml");
    ASSERT_NE(reloaded, nullptr);
    // The explicit load reads the saved text, so the checks below do not rest on values still held
    // in memory.
    reloaded->load("/keys.qmml");
    for (const std::string key : {"volume", "a b", "x#y", "/x", "x//y", "~", "[x]", "|", "a-b", "caf\xc3\xa9"})
        EXPECT_TRUE(reloaded->exists(key)) << key;
}

// Random trees, some holding tags the file cannot read back, stored under a key: each is either
// refused whole, naming the tag, or saved and read back exactly.
TEST_F(ConfigTest, GeneratedTreesAreStoredExactlyOrRefusedWhole)
{
    const auto config = g_configs.create("/generated.qmml");
    int refused = 0;
    for (unsigned seed = 0; seed < 200; ++seed) {
        // The tree depends on the seed, which the trace prints along with the markup so that a
        // failing case can be repeated.
        qmml_test::TreeGenerator generator(seed, qmml_test::TreeGenerator::Tags::WithUnreadable);
        const auto tree = generator.document();
        SCOPED_TRACE(testing::Message() << "seed " << seed << "\n" << tree->emit());
        // Holds the tree left by the last accepted seed, or an empty string if none has been
        // stored yet. A refused tree must leave exactly this in place.
        const std::string before = config->getNode("k") ? config->getNode("k")->emit() : "";
        std::string error;
        try {
            config->setNode("k", tree);
        } catch (const stdext::exception& e) {
            error = e.what();
        }
        if (generator.placedUnreadableTag()) {
            ++refused;
            // rfind with position 0 can match only at the start, so this tests for a prefix. The
            // tag itself varies with the seed and is not compared.
            EXPECT_EQ(error.rfind("invalid tag '", 0), 0u) << error;
            EXPECT_NE(error.find("' under settings key 'k': it would not read back as the same tag"), std::string::npos)
                << error;
            EXPECT_EQ(config->getNode("k") ? config->getNode("k")->emit() : "", before);
            // The same text as a key is refused too.
            const char* key =
                qmml_test::TreeGenerator::unreadableTags[seed % std::size(qmml_test::TreeGenerator::unreadableTags)];
            // The seed modulo the number of unreadable tags picks the key, so the refused seeds
            // spread over the table.
            EXPECT_THROW(config->setValue(key, "x"), stdext::exception) << key;
            continue;
        }
        ASSERT_EQ(error, "");
        // What a save writes for the key, read back.
        std::istringstream saved(config->getNode("k")->emit());
        const auto stored = QMMLDocument::parse(saved, "saved")->get("k");
        ASSERT_NE(stored, nullptr);
        // Children are compared one by one rather than the two roots, because storing the tree
        // gave its root the tag "k".
        ASSERT_EQ(stored->size(), tree->size());
        for (int i = 0; i < tree->size(); ++i)
            qmml_test::expectSameTree(*tree->atIndex(i), *stored->atIndex(i));
        // Failures inside expectSameTree() do not end the loop by themselves; stopping at the
        // first bad seed keeps the report short.
        if (testing::Test::HasFailure())
            break;
    }
    // Guards the test itself: between 21 and 179 of the 200 seeds must be refused, so both the
    // refusal and the round trip are really exercised.
    EXPECT_GT(refused, 20);
    EXPECT_LT(refused, 180);
}

// Trees deeper than the markup's limit are refused when stored, so a tree 25,000 levels deep
// cannot crash the program on save; the deepest allowed one is saved and read back.
TEST_F(ConfigTest, TreesDeeperThanTheLimitAreRefused)
{
    // The root counts as the first level: chain(1) is a lone root and chain(3) adds two nested
    // nodes. The value at the bottom proves later that the whole depth was read back.
    const auto chain = [](int levels) {
        auto root = QMMLNode::create("ignored", true);
        // Plain pointers are enough to walk down, since each child is kept alive by the parent it
        // was added to.
        QMMLNode* last = root.get();
        for (int level = 1; level < levels; ++level) {
            auto child = QMMLNode::create("n", true);
            QMMLNode* next = child.get();
            last->addChild(child);
            last = next;
        }
        last->setValue("bottom");
        return root;
    };
    const auto config = g_configs.create("/deep.qmml");
    const std::function<void(const QMMLNodePtr&)> setters[] = {
        [&](const QMMLNodePtr& node) { config->setNode("deep", node); },
        [&](const QMMLNodePtr& node) { config->mergeNode("deep", node); },
        [&](const QMMLNodePtr& node) { config->getOrCreateNode("deep", node); },
    };
    // One level past the limit, the smallest tree that has to be refused. With a limit of 1000 it
    // has 1001 levels.
    const auto tooDeep = chain(QMMLNode::maxDepth + 1);
    for (const auto& set : setters) {
        try {
            set(tooDeep);
            ADD_FAILURE() << "the tree was taken";
        } catch (const stdext::exception& e) {
            EXPECT_STREQ(e.what(), "settings key 'deep' holds a tree deeper than 1000 levels");
        }
        // The depth is checked before anything is stored, so the key does not appear even with
        // part of the tree.
        EXPECT_FALSE(config->exists("deep"));
    }

    config->setNode("deep", chain(QMMLNode::maxDepth));
    ASSERT_TRUE(config->save());
    // A Config made outside the manager holds nothing beforehand, so its content can come only
    // from the file.
    const auto back = std::make_shared<Config>();
    ASSERT_TRUE(back->load("/deep.qmml"));
    QMMLNodePtr node = back->getNode("deep");
    // The root is level 1, so a limit of 1000 takes 999 steps down to reach the node holding the
    // value.
    for (int level = 1; level < QMMLNode::maxDepth; ++level) {
        ASSERT_NE(node, nullptr) << level;
        node = node->get("n");
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value<std::string>(), "bottom");
    EXPECT_TRUE(errors().empty());
}

} // namespace

namespace {

// Scripts see settings objects under the class name "Config".
TEST(ConfigObject, IsAScriptObjectNamedConfig)
{
    // Held through the base class, as script code would see it, so the name has to come from the
    // override in Config. No manager or file is needed for this.
    const std::shared_ptr<LuaObject> object = std::make_shared<Config>();
    EXPECT_EQ(object->getClassName(), "Config");
}

} // namespace
