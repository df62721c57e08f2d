#include "engine/net/PacketPlayer.h"

#include "engine/core/Clock.h"
#include "engine/core/EventDispatcher.h"
#include "engine/net/NetLuaBindings.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/PacketRecorder.h"
#include "engine/resources/ResourceManager.h"
#include "tests/engine/net/LoopbackPeer.h"
#include "tests/engine/net/NetTestSupport.h"
#include "tests/engine/net/RecordingProtocol.h"
#include "tests/engine/script/LuaFixture.h"
#include "tests/support/TempDir.h"

#include <asio.hpp>
#include <gtest/gtest.h>
#include <physfs.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace nettest;
using testing_support::TempDir;

namespace {

Bytes frameOf(const Bytes& payload)
{
    Bytes frame{static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8)};
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

OutputMessagePtr messageOf(const Bytes& body)
{
    auto message = std::make_shared<OutputMessage>();
    message->addBytes(std::string(body.begin(), body.end()));
    return message;
}

// Recordings live in a temporary write directory; the clock and the dispatcher are driven by the
// test, so the replay's timing is exact.
class PacketRecordTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        netbindings::registerNetworkClasses();
        g_lua.registerClass<RecordingProtocol, Protocol>();
        ASSERT_NE(PHYSFS_init(nullptr), 0);
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string()));
        if (g_dispatcher.bufferCount() == 0)
            g_dispatcher.init();
    }
    void TearDown() override
    {
        drain();
        PHYSFS_deinit();
        LuaFixture::TearDown();
    }

    static void at(int64_t millis)
    {
        g_clock.setMicros(millis * 1000);
        g_dispatcher.poll();
        drain();
    }
    std::string recording(const std::string& name) const
    {
        std::ifstream file(m_dir / "records" / name);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void writeRecording(const std::string& name, const std::string& text) const
    {
        m_dir.write("records/" + name, text);
    }

    ClientVersion m_version{0};
    TempDir m_dir;
};

} // namespace

// The login is left out, every later message is written with its time, received ones after
// unpacking; the replay hands the received ones on byte for byte at their times, never feeds the
// client's back, and ends with end of file after the last.
TEST_F(PacketRecordTest, RecordedSessionReplaysByteForByteWithItsTiming)
{
    const Bytes hello = bytesOf("hello");
    const Bytes binary{0x00, 0xAB, 0xFF};
    {
        LoopbackPeer peer;
        auto protocol = std::make_shared<RecordingProtocol>();
        g_clock.setMicros(1'000'000);
        protocol->setRecorder(std::make_shared<PacketRecorder>("session.rec"));
        protocol->connect("127.0.0.1", peer.port());
        ASSERT_TRUE(runUntil([&] { return protocol->connects == 1 && peer.accepted(); }));
        protocol->send(messageOf(bytesOf("login")));
        g_clock.setMicros(1'250'000);
        protocol->send(messageOf(bytesOf("walk")));
        g_clock.setMicros(1'300'000);
        peer.send(frameOf(hello));
        protocol->recv();
        ASSERT_TRUE(runUntil([&] { return protocol->payloads.size() == 1; }));
        g_clock.setMicros(1'450'000);
        peer.send(frameOf(binary));
        protocol->recv();
        ASSERT_TRUE(runUntil([&] { return protocol->payloads.size() == 2; }));
        ASSERT_TRUE(runUntil([&] { return peer.received().size() == 2 * 2 + 5 + 4; }));
        protocol->disconnect();
    }
    EXPECT_EQ(recording("session.rec"), "> 250 77616c6b\n< 300 68656c6c6f\n< 450 00abff\n");
    struct stat info
    {
    };
    ASSERT_EQ(::stat((m_dir / "records" / "session.rec").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((m_dir / "records").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto player = std::make_shared<PacketPlayer>("session.rec");
    auto protocol = std::make_shared<RecordingProtocol>();
    g_clock.setMicros(5'000'000);
    protocol->playRecord(player);
    EXPECT_EQ(protocol->connects, 1);
    EXPECT_FALSE(protocol->isConnected());
    EXPECT_EQ(protocol->getConnection(), nullptr);

    // The first step, 50 ms after the start, finds the first message 250 ms ahead.
    at(5'049);
    at(5'050);
    at(5'299);
    EXPECT_TRUE(protocol->payloads.empty());
    at(5'300);
    ASSERT_EQ(protocol->payloads.size(), 1u);
    EXPECT_EQ(protocol->payloads[0], hello);
    const auto swallowed = messageOf(bytesOf("walk"));
    protocol->send(swallowed);
    EXPECT_EQ(swallowed->getMessageSize(), 4u);
    at(5'449);
    EXPECT_TRUE(protocol->errors.empty());
    at(5'450);
    ASSERT_EQ(protocol->payloads.size(), 2u);
    EXPECT_EQ(protocol->payloads[1], binary);
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0], asio::error::eof);
    at(6'000);
    EXPECT_EQ(protocol->errors.size(), 1u);
}

// Messages due within a millisecond go in one run; the client's logout request ends the replay
// at once, and nothing after it is delivered.
TEST_F(PacketRecordTest, LogoutRequestEndsTheReplay)
{
    writeRecording("logout.rec", "< 0 01\n< 51 02\n> 60 33\n< 1000 03\n");
    auto player = std::make_shared<PacketPlayer>("logout.rec");
    auto protocol = std::make_shared<RecordingProtocol>();
    g_clock.setMicros(0);
    protocol->playRecord(player);
    at(50);
    ASSERT_EQ(protocol->payloads.size(), 2u);
    EXPECT_EQ(protocol->payloads[1], (Bytes{0x02}));
    protocol->send(messageOf({0x33}));
    drain();
    EXPECT_TRUE(protocol->errors.empty());
    protocol->send(messageOf({Protocol::LogoutOpcode}));
    drain();
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0], asio::error::eof);
    at(1'000);
    EXPECT_EQ(protocol->payloads.size(), 2u);
    EXPECT_EQ(protocol->errors.size(), 1u);
}

// A line that cannot be read is reported with its number and skipped; the lines around it count.
TEST_F(PacketRecordTest, MalformedLinesAreReportedAndSkipped)
{
    writeRecording("mixed.rec", "< 0 0a0B\n"
                                "x 5 01\n"
                                "< soon 02\n"
                                "< 7 zz\n"
                                "> 9 0102\n"
                                "< 8 01 02\n"
                                "\n"
                                "< 10 0c\n");
    LogLines log;
    PacketPlayer player("mixed.rec");
    EXPECT_EQ(log.take(),
              (std::vector<std::string>{"ERROR: packet record mixed.rec: line 2 is malformed and skipped",
                                        "ERROR: packet record mixed.rec: line 3 is malformed and skipped",
                                        "ERROR: packet record mixed.rec: line 4 is malformed and skipped",
                                        "ERROR: packet record mixed.rec: line 6 is malformed and skipped"}));
    ASSERT_EQ(player.getInputPackets().size(), 2u);
    EXPECT_EQ(*player.getInputPackets()[0].bytes, (Bytes{0x0A, 0x0B}));
    EXPECT_EQ(player.getInputPackets()[1].time, 10);
    ASSERT_EQ(player.getOutputPackets().size(), 1u);
    EXPECT_EQ(*player.getOutputPackets()[0].bytes, (Bytes{0x01, 0x02}));
}

// A recording name is one file inside the records directory: anything else is refused with an
// error line and nothing is written; a recording that cannot be opened replays nothing and ends
// at the first step.
TEST_F(PacketRecordTest, RecordingNamesStayInsideTheRecordsDirectory)
{
    for (const std::string name : {"../escape.rec", "sub/dir.rec", "..", "", "/tmp/absolute.rec"}) {
        SCOPED_TRACE(name);
        LogLines log;
        PacketRecorder recorder(name);
        EXPECT_FALSE(recorder.isOpen());
        EXPECT_EQ(log.take(),
                  (std::vector<std::string>{"ERROR: packet record name must be a plain file name: " + name}));
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir / "escape.rec"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/absolute.rec"));

    LogLines log;
    auto player = std::make_shared<PacketPlayer>("missing.rec");
    const std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "ERROR: unable to open packet record " + (m_dir / "records" / "missing.rec").string());
    auto protocol = std::make_shared<RecordingProtocol>();
    g_clock.setMicros(0);
    protocol->playRecord(player);
    at(49);
    EXPECT_TRUE(protocol->errors.empty());
    at(50);
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0], asio::error::eof);
}
