// The game protocol's connection through a fake game server: the login message field by field
// across versions and login features, its RSA block and the XTEA key it carries, the challenge, the
// first message, the refusals of an unprotectable login and the end of a connection.
#include "game/session/ProtocolGame.h"
#include "game/session/ClientOpcodes.h"
#include "tests/game/session/ProtocolGameFixture.h"

#include "engine/core/Cast.h"
#include "game/assets/ThingTypeManager.h"

#include <algorithm>
#include <filesystem>
#include <functional>

using gameserver::MsgBuilder;

namespace {

using Lines = std::vector<std::string>;
using gameserver::Bytes;

// The login message's four key words as they follow each other in the block.
MsgBuilder& keyWords(MsgBuilder& builder, const std::vector<uint32_t>& key)
{
    for (uint32_t word : key)
        builder.u32(word);
    return builder;
}

// Zero bytes until the block from `blockStart` is as long as the RSA key.
Bytes padded(Bytes message, size_t blockStart, int keySize)
{
    while (message.size() - blockStart < static_cast<size_t>(keySize))
        message.push_back(0);
    return message;
}

} // namespace

class ProtocolGameLogin : public ProtocolGameFixture
{
};

// Each case's message written out from the row table: the head, then the block (decrypted by the
// server when the login is RSA-encrypted) padded to the key's size.
TEST_F(ProtocolGameLogin, TheLoginMessageCarriesTheRowsOfItsVersionAndFeatures)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        std::vector<Feature> features;
        Credentials credentials;
        // head and block builders given the key of the block (empty without RSA).
        std::function<void(MsgBuilder&, MsgBuilder&, const std::vector<uint32_t>&)> expected;
    };
    const uint16_t revision = g_things.getContentRevision();
    const std::vector<Case> cases = {
        {"1280 plain, numeric account, revision and pad byte",
         1280,
         {Feature::LoginClientVersion, Feature::LoginContentRevision, Feature::LoginPadByte},
         {.account = "4294967295"},
         [&](MsgBuilder& head, MsgBuilder& block, const std::vector<uint32_t>&) {
             head.u8(0x0A).u16(10).u16(1280).u32(1280).u16(revision).u8(0);
             block.u8(0).u32(4294967295u).string("Hero").string("secret");
         }},
        {"1281 adds the version text",
         1281,
         {Feature::LoginClientVersion, Feature::LoginContentRevision, Feature::RsaXteaLogin, Feature::PacketChecksum},
         {},
         [&](MsgBuilder& head, MsgBuilder& block, const std::vector<uint32_t>& key) {
             head.u8(0x0A).u16(10).u16(1281).u32(1281).string("1281").u16(revision);
             keyWords(block.u8(0), key).u8(0).u32(1).string("Hero").string("secret");
         }},
        {"1333 with account name and authenticator token",
         1333,
         {Feature::LoginContentRevision, Feature::RsaXteaLogin, Feature::AccountNameLogin,
          Feature::LoginAuthenticatorToken, Feature::PacketSequencing},
         {.account = "someone", .token = "123456"},
         [&](MsgBuilder& head, MsgBuilder& block, const std::vector<uint32_t>& key) {
             head.u8(0x0A).u16(10).u16(1333).string("1333").u16(revision);
             keyWords(block.u8(0), key).u8(0).string("someone").string("Hero").string("secret").string("123456");
         }},
        {"1334 names the appearances and drops the revision",
         1334,
         {Feature::LoginContentRevision, Feature::RsaXteaLogin, Feature::LoginSessionKey, Feature::PacketChecksum},
         {.sessionKey = "session-key"},
         [&](MsgBuilder& head, MsgBuilder& block, const std::vector<uint32_t>& key) {
             head.u8(0x0A).u16(10).u16(1334).string("1334").string("appearancesHash");
             keyWords(block.u8(0), key).u8(0).string("session-key").string("Hero");
         }},
        {"1405 block frames",
         1405,
         {Feature::LoginClientVersion, Feature::RsaXteaLogin, Feature::PacketChecksum, Feature::PacketSequencing},
         {},
         [&](MsgBuilder& head, MsgBuilder& block, const std::vector<uint32_t>& key) {
             head.u8(0x0A).u16(10).u16(1405).u32(1405).string("1405").string("appearancesHash");
             keyWords(block.u8(0), key).u8(0).u32(1).string("Hero").string("secret");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        connect(c.version, c.features, c.credentials);
        const std::string log = testing::internal::GetCapturedStdout();
        const bool rsa = g_game.getFeature(Feature::RsaXteaLogin);
        const std::vector<uint32_t> key = rsa ? protocol()->getXteaKey() : std::vector<uint32_t>{};
        MsgBuilder head;
        MsgBuilder block;
        c.expected(head, block, key);
        Bytes expected = head.build();
        const size_t blockStart = expected.size();
        expected.insert(expected.end(), block.build().begin(), block.build().end());
        ASSERT_TRUE(m_server->messages()[0].has_value());
        EXPECT_EQ(*m_server->messages()[0], padded(expected, blockStart, loginKey().size()));
        EXPECT_EQ(log.find("WARNING: " + std::string(ProtocolGame::CredentialsUnencrypted)) != std::string::npos, !rsa);

        // The block's key carries the frames that follow, both ways.
        EXPECT_EQ(m_server->isXteaOn(), rsa);
        Bytes wait = MsgBuilder().u8(0x16).string("full").u8(5).build();
        if (c.version > 1404)
            wait.insert(wait.begin(), 0);
        m_spy->watchGlobal("g_game", {"onLoginWait"});
        m_server->send(wait);
        ASSERT_TRUE(nettest::runUntil([this] { return !events().empty(); }));
        protocol()->sendPing();
        ASSERT_TRUE(nettest::runUntil([this] { return m_server->messages().size() == 2; }));
        EXPECT_EQ(m_server->messages()[1], Bytes{0x1D});

        g_game.cancelLogin();
        m_server.reset();
        nettest::drain();
        g_game.setClientVersion(0);
    }
}

// A numeric account that does not read as an unsigned 32-bit number is sent as 0, with one line on
// the standard error stream.
TEST_F(ProtocolGameLogin, ANonNumericAccountIsSentAsZeroWithACastError)
{
    const std::string castError =
        "CAST ERROR: " +
        std::string(
            stdext::cast_exception(stdext::demangle_type<std::string>(), stdext::demangle_type<uint32_t>()).what()) +
        "\n";
    for (const std::string account : {"12a", "", "-1", " 7"}) {
        SCOPED_TRACE(account);
        testing::internal::CaptureStderr();
        connect(1098, {}, {.account = account});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), castError);
        const Bytes& login = *m_server->messages()[0];
        // 0x0A, os, version, then the block: 0 and the account.
        ASSERT_GE(login.size(), 10u);
        EXPECT_EQ(Bytes(login.begin() + 5, login.begin() + 10), (Bytes{0, 0, 0, 0, 0}));
        g_game.cancelLogin();
        m_server.reset();
        nettest::drain();
    }
}

TEST_F(ProtocolGameLogin, TheScriptsExtendedLoginDataClosesTheBlock)
{
    g_game.setProtocolVersion(1098);
    g_game.setClientVersion(1098);
    gameserver::ServerSetup setup;
    m_server = std::make_unique<gameserver::FakeGameServer>(g_ioService, setup, &loginKey());
    m_spy->take();
    g_game.loginWorld("1", "pw", "World", "127.0.0.1", m_server->port(), "Hero", "", "", "");
    m_spy->watchObject(protocol(), "getLoginExtendedData", "'extra', 'ignored'");
    ASSERT_TRUE(nettest::runUntil([this] { return !m_server->messages().empty(); }));
    const Bytes expected =
        MsgBuilder().u8(0x0A).u16(10).u16(1098).u8(0).u32(1).string("Hero").string("pw").string("extra").build();
    EXPECT_EQ(*m_server->messages()[0], padded(expected, 5, loginKey().size()));
    EXPECT_EQ(events(), Lines{"getLoginExtendedData()"});
}

// With the challenge feature nothing leaves before the server's 0x1F; each challenge before the
// server's answer is met with the whole login under a fresh key, secrets included (they are kept
// after the first login has left, so the second goes out with the password too).
TEST_F(ProtocolGameLogin, TheChallengeIsAnsweredEachTimeWithANewKey)
{
    connect(1405, {Feature::LoginChallenge, Feature::RsaXteaLogin, Feature::PacketChecksum}, {}, 0);
    nettest::drain();
    EXPECT_TRUE(m_server->frames().empty());

    // Before XTEA the frame's padding count is the first byte the client drops.
    m_server->send(MsgBuilder().u8(0x1F).u32(0x01020304).u8(0x99).u8(0xEE).build());
    ASSERT_TRUE(nettest::runUntil([this] { return m_server->messages().size() == 1; }));
    const std::vector<uint32_t> firstKey = protocol()->getXteaKey();
    MsgBuilder block;
    keyWords(block.u8(0), firstKey).u8(0).u32(1).string("Hero").string("secret").u32(0x01020304).u8(0x99);
    Bytes expected = MsgBuilder().u8(0x0A).u16(10).u16(1405).string("1405").string("appearancesHash").build();
    const size_t blockStart = expected.size();
    expected.insert(expected.end(), block.build().begin(), block.build().end());
    EXPECT_EQ(*m_server->messages()[0], padded(expected, blockStart, loginKey().size()));

    // The second login is encrypted with its own new key, which the server learns only from inside it.
    m_server->send(MsgBuilder().u8(0x1F).u32(5).u8(6).u8(0).build());
    ASSERT_TRUE(nettest::runUntil([this] { return m_server->frames().size() == 2; }));
    const std::vector<uint32_t> secondKey = protocol()->getXteaKey();
    EXPECT_NE(secondKey, firstKey);
    const xtea::Key key{secondKey[0], secondKey[1], secondKey[2], secondKey[3]};
    std::optional<Bytes> second =
        gameserver::referenceUnpackClientFrame(1405, {.checksum = true, .xtea = true}, key, m_server->frames()[1]);
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(loginKey().decrypt(second->data() + blockStart));
    MsgBuilder secondBlock;
    keyWords(secondBlock.u8(0), secondKey).u8(0).u32(1).string("Hero").string("secret").u32(5).u8(6);
    Bytes secondExpected = Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(blockStart));
    secondExpected.insert(secondExpected.end(), secondBlock.build().begin(), secondBlock.build().end());
    EXPECT_EQ(*second, padded(secondExpected, blockStart, loginKey().size()));
}

// Once the server answered the login or the game started, a challenge is refused: no login leaves
// (none goes out per challenge, so the XTEA key is never swapped under the session), and a flood
// of them logs one warning.
TEST_F(ProtocolGameLogin, AChallengeAfterTheLoginIsRefusedWithOneWarning)
{
    struct Case
    {
        const char* name;
        Bytes answer;
    };
    const std::vector<Case> cases = {
        {"after the login answer", MsgBuilder().u8(0x17).u32(7).u16(50).u8(0).u8(0).u8(0).u8(0).build()},
        {"after entering the game", MsgBuilder().u8(0x0F).build()},
        {"after a login error", MsgBuilder().u8(0x14).string("no").build()},
    };
    const std::string warning = "WARNING: " + std::string(ProtocolGame::LateChallengeRefused) + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect(1405, {Feature::LoginChallenge, Feature::RsaXteaLogin, Feature::PacketChecksum}, {}, 0);
        m_server->send(MsgBuilder().u8(0x1F).u32(1).u8(2).u8(0).build());
        ASSERT_TRUE(nettest::runUntil([this] { return m_server->messages().size() == 1; }));
        const std::vector<uint32_t> key = protocol()->getXteaKey();

        testing::internal::CaptureStdout();
        m_server->send(c.answer);
        Bytes challenges;
        for (int i = 0; i < 50; ++i)
            challenges.insert(challenges.end(), {0x1F, 0, 0, 0, 3, 4, 0});
        m_server->send(challenges);
        m_server->send(challenges);
        // The wait is read after the challenges: whatever they made the client send has left by then.
        m_spy->watchGlobal("g_game", {"onLoginWait"});
        m_server->send(MsgBuilder().u8(0x16).string("full").u8(5).build());
        ASSERT_TRUE(nettest::runUntil([this] {
            const Lines seen = events();
            return std::find(seen.begin(), seen.end(), "onLoginWait(full, 5)") != seen.end();
        }));
        protocol()->sendPing();
        ASSERT_TRUE(nettest::runUntil([this] { return m_server->messages().back() == Bytes{0x1D}; }));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(protocol()->getXteaKey(), key);
        for (size_t i = 1; i < m_server->messages().size(); ++i) {
            ASSERT_TRUE(m_server->messages()[i].has_value()) << i;
            EXPECT_NE(m_server->messages()[i]->front(), ClientOpcode::Login) << i;
        }
        size_t warnings = 0;
        for (size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1))
            ++warnings;
        EXPECT_EQ(warnings, 1u) << log;

        g_game.cancelLogin();
        m_server.reset();
        nettest::drain();
    }
}

// Under RsaXteaLogin a login whose block would leave readable is not sent: without a key, or when the
// block is longer than the key (only its tail would be encrypted). The attempt ends as a connection
// error.
TEST_F(ProtocolGameLogin, AnUnprotectableLoginIsRefused)
{
    struct Case
    {
        const char* name;
        bool withKey;
        std::string password;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no key", false, "secret", std::string(ProtocolGame::RsaKeyMissing)},
        {"block too long", true, std::string(200, 'p'),
         fmt::format(fmt::runtime(ProtocolGame::RsaBlockTooLong), 1 + 16 + 1 + 4 + 6 + 202, loginKey().size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static const CryptBlockKey cryptKey;
        rsablock::setKey(c.withKey ? &cryptKey : nullptr);
        nettest::LogLines log;
        connect(1098, {Feature::RsaXteaLogin}, {.password = c.password}, 0);
        ASSERT_TRUE(nettest::runUntil([] { return !g_game.getProtocolGame(); }));
        Lines lines = log.take();
        // The process's first creature reports once that there is no graphics device for its icon.
        std::erase_if(lines, [](const std::string& line) { return line.starts_with("ERROR: loading texture"); });
        EXPECT_EQ(lines, Lines{"ERROR: " + c.error});
        nettest::drain();
        EXPECT_TRUE(m_server->frames().empty());
        EXPECT_EQ(events(),
                  Lines{"onConnectionError(" + std::make_error_code(std::errc::operation_not_permitted).message() +
                        ", " + std::to_string(int(std::errc::operation_not_permitted)) + ")"});
        m_server.reset();
        nettest::drain();
        rsablock::setKey(&cryptKey);
    }
}

// The first message: from 1405 its first byte is dropped; with FirstMessageSize its size field is
// checked, and a mismatch ends the attempt through the error path instead of leaving it silent.
TEST_F(ProtocolGameLogin, TheFirstMessageIsCheckedOnce)
{
    struct Case
    {
        const char* name;
        uint16_t version;
        std::vector<Feature> features;
        Bytes first;
        bool accepted;
    };
    const Bytes wait = MsgBuilder().u8(0x16).string("queue").u8(3).build();
    MsgBuilder sized;
    sized.u16(static_cast<uint16_t>(wait.size())).bytes(wait);
    MsgBuilder wrongSize;
    wrongSize.u16(static_cast<uint16_t>(wait.size() + 1)).bytes(wait);
    MsgBuilder prefixed;
    prefixed.u8(0x42).bytes(wait);
    const std::vector<Case> cases = {
        {"1405 drops a byte", 1405, {Feature::PacketChecksum, Feature::RsaXteaLogin}, prefixed.build(), true},
        {"matching size", 1098, {Feature::FirstMessageSize}, sized.build(), true},
        {"size mismatch", 1098, {Feature::FirstMessageSize}, wrongSize.build(), false},
        {"size field cut short", 1098, {Feature::FirstMessageSize}, {0x05}, false},
        {"no size field", 1098, {}, wait, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connect(c.version, c.features);
        m_spy->watchGlobal("g_game", {"onLoginWait"});
        nettest::LogLines log;
        m_server->send(c.first);
        if (c.accepted) {
            ASSERT_TRUE(nettest::runUntil([this] { return !m_spy->take().empty(); }));
            EXPECT_EQ(log.take(), Lines{});
            // Only the first message: the same bytes again read as they stand.
            m_server->send(wait);
            ASSERT_TRUE(nettest::runUntil([this] { return !m_spy->take().empty(); }));
        } else {
            ASSERT_TRUE(nettest::runUntil([] { return !g_game.getProtocolGame(); }));
            EXPECT_EQ(log.take(), Lines{"ERROR: " + std::string(ProtocolGame::InvalidMessageSize)});
            EXPECT_EQ(events(), Lines{"onConnectionError(" + std::make_error_code(std::errc::bad_message).message() +
                                      ", " + std::to_string(int(std::errc::bad_message)) + ")"});
        }
        g_game.cancelLogin();
        m_server.reset();
        nettest::drain();
        g_game.setClientVersion(0);
    }
}

// The server closing the connection ends the session without a connection error; a connection that
// fails otherwise (here a frame of length 0) reports one first.
TEST_F(ProtocolGameLogin, EndOfStreamEndsTheSessionQuietlyOtherErrorsAreReported)
{
    for (const bool clean : {true, false}) {
        SCOPED_TRACE(clean ? "end of stream" : "bad frame");
        connect(1098, {});
        m_server->send({0x0F});
        ASSERT_TRUE(nettest::runUntil([] { return g_game.isOnline(); }));
        g_dispatcher.poll();
        events();
        if (clean)
            m_server->hangUp();
        else
            m_server->sendRaw({0, 0});
        ASSERT_TRUE(nettest::runUntil([] { return !g_game.getProtocolGame(); }));
        const Lines seen = events();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), "onGameEnd()");
        EXPECT_EQ(seen.size(), clean ? 1u : 2u);
        if (!clean)
            EXPECT_EQ(seen.front(), "onConnectionError(" + std::make_error_code(std::errc::bad_message).message() +
                                        ", " + std::to_string(int(std::errc::bad_message)) + ")");
        EXPECT_FALSE(g_game.isOnline());
        m_server.reset();
        nettest::drain();
    }
}

// A protocol that is not the session's own leaves the session alone when its connection fails.
TEST_F(ProtocolGameLogin, AnotherProtocolsErrorLeavesTheSessionAlone)
{
    connect(1098, {});
    const ProtocolGamePtr session = protocol();
    auto own = std::make_shared<ProtocolGame>();
    gameserver::FakeGameServer other(g_ioService, {});
    own->connect("127.0.0.1", other.port());
    ASSERT_TRUE(nettest::runUntil([&] { return other.accepted() && !other.messages().empty(); }));
    other.reset();
    ASSERT_TRUE(nettest::runUntil([&] { return !own->isConnected(); }));
    nettest::drain();
    EXPECT_EQ(protocol(), session);
    EXPECT_EQ(events(), Lines{});
}

TEST_F(ProtocolGameLogin, ExtendedOpcodesWaitForTheServersSwitch)
{
    connect(1098, {});
    m_spy->watchObject(protocol(), "onExtendedOpcode");
    nettest::LogLines log;
    protocol()->sendExtendedOpcode(5, "early");
    EXPECT_EQ(log.take(), Lines{"ERROR: " + fmt::format(fmt::runtime(ProtocolGame::ExtendedOpcodesDisabled), 5)});

    m_server->send(MsgBuilder().u8(0x32).u8(0).string("dropped").u8(0x32).u8(7).string("for scripts").build());
    ASSERT_TRUE(nettest::runUntil([this] { return protocol()->isSendExtendedOpcodeEnabled(); }));
    EXPECT_EQ(events(), Lines{"onExtendedOpcode(7, for scripts)"});
    protocol()->sendExtendedOpcode(5, "text");
    ASSERT_TRUE(nettest::runUntil([this] { return m_server->messages().size() == 2; }));
    EXPECT_EQ(m_server->messages()[1], MsgBuilder().u8(0x32).u8(5).string("text").build());
}

// A session recorded under a plain name replays through "playRecord" with the same script events,
// the end of the recording ending the replayed game.
TEST_F(ProtocolGameLogin, ARecordedSessionReplaysWithTheSameEvents)
{
    m_recordTo = "session.rec";
    connect(1098, {Feature::RsaXteaLogin});
    m_spy->watchGlobal("g_game", {"onLoginWait", "onEnterGame", "onServerError"});
    // One packet, so that its events and the posted game start keep their order in the replay.
    m_server->send(MsgBuilder().u8(0x16).string("queue").u8(3).u8(0x0F).u8(0xED).u8(2).string("oops").build());
    Lines live;
    ASSERT_TRUE(nettest::runUntil([&] {
        const Lines more = events();
        live.insert(live.end(), more.begin(), more.end());
        return !live.empty() && live.back() == "onServerError(2, oops)";
    }));
    // Half a second later on the frame clock, which the recording's times follow, one more message.
    advanceTo(500);
    m_server->send(MsgBuilder().u8(0x16).string("again").u8(1).build());
    ASSERT_TRUE(nettest::runUntil([&] {
        const Lines more = events();
        live.insert(live.end(), more.begin(), more.end());
        return live.back() == "onLoginWait(again, 1)";
    }));
    m_server->hangUp();
    ASSERT_TRUE(nettest::runUntil([] { return !g_game.getProtocolGame(); }));
    m_server.reset();
    const Lines rest = events();
    live.insert(live.end(), rest.begin(), rest.end());
    EXPECT_EQ(live, (Lines{"onLoginWait(queue, 3)", "onEnterGame()", "onServerError(2, oops)", "onGameStart()",
                           "onLoginWait(again, 1)", "onGameEnd()"}));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "records" / "session.rec"));

    g_game.playRecord("session.rec");
    for (int64_t ms = 500; g_game.getProtocolGame() && ms < 10'000; ms += 50) {
        advanceTo(ms);
        nettest::drain();
    }
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_EQ(events(), live);
}
