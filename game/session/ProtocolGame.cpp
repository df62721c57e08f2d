#include "game/session/ProtocolGame.h"

#include "game/assets/ThingTypeManager.h"
#include "game/session/ClientOpcodes.h"
#include "game/session/Game.h"
#include "game/world/LocalPlayer.h"

#include "engine/core/Cast.h"
#include "engine/core/Clock.h"
#include "engine/core/Exception.h"
#include "engine/core/Logger.h"
#include "engine/net/InputMessage.h"
#include "engine/net/NetworkContext.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/RsaBlockKey.h"
#include "engine/script/LuaEvents.h"

#include <asio.hpp>
#include <asio/error.hpp>
#include <fmt/core.h>
#include <openssl/crypto.h>

#include <iostream>
#include <memory>

namespace {

// The account number of a numeric login: the whole text as an unsigned 32-bit decimal number.
uint32_t accountNumber(const std::string& account)
{
    // Stream extraction would take a sign or leading blanks; the account is digits only.
    const bool digitsOnly = !account.empty() && account.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly)
        throw stdext::cast_exception(stdext::demangle_type<std::string>(), stdext::demangle_type<uint32_t>());
    return stdext::safe_cast<uint32_t>(account);
}

void wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

} // namespace

ProtocolGame::ProtocolGame() = default;

ProtocolGame::~ProtocolGame()
{
    wipeSecrets();
}

void ProtocolGame::wipeSecrets()
{
    wipe(m_accountPassword);
    wipe(m_sessionKey);
    wipe(m_authenticatorToken);
}

void ProtocolGame::endLogin()
{
    m_loginEnded = true;
    wipeSecrets();
}

void ProtocolGame::startGame()
{
    if (m_gameInitialized)
        return;
    g_game.processGameStart();
    m_gameInitialized = true;
    endLogin();
}

void ProtocolGame::onConnect()
{
    // A refused login releases the session's share of this object (a replay holds no other).
    const auto self = shared_from_this();
    m_firstRecv = true;
    callLuaField("onConnect");
    m_localPlayer = g_game.getLocalPlayer();

    if (g_game.getFeature(Qmr::GameFeature::PacketChecksum))
        enableChecksum();
    if (!g_game.getFeature(Qmr::GameFeature::LoginChallenge))
        sendLoginPacket(0, 0);
    recv();
}

void ProtocolGame::sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    try {
        buildAndSendLogin(challengeTimestamp, challengeRandom);
    } catch (const stdext::exception& e) {
        // A field too long for the message (a script's extended data, say): nothing has left.
        g_logger.error(e.what());
        wipeSecrets();
        onError(std::make_error_code(std::errc::message_size));
    }
}

void ProtocolGame::buildAndSendLogin(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    const uint16_t clientVersion = g_game.getClientVersion();
    const bool rsaXtea = g_game.getFeature(Qmr::GameFeature::RsaXteaLogin);
    const auto msg = std::make_shared<OutputMessage>();

    msg->addU8(ClientOpcode::Login);
    msg->addU16(g_game.getOs());
    msg->addU16(g_game.getProtocolVersion());
    if (g_game.getFeature(Qmr::GameFeature::LoginClientVersion))
        msg->addU32(clientVersion);
    if (clientVersion > 1280)
        msg->addString(std::to_string(clientVersion));
    if (clientVersion > 1333)
        msg->addString("appearancesHash");
    if (clientVersion <= 1333 && g_game.getFeature(Qmr::GameFeature::LoginContentRevision))
        msg->addU16(g_things.getContentRevision());
    if (g_game.getFeature(Qmr::GameFeature::LoginPadByte))
        msg->addU8(0);

    const int blockStart = msg->getMessageSize();
    if (rsaXtea) {
        msg->addU8(0);
        generateXteaKey();
        for (const uint32_t word : getXteaKey())
            msg->addU32(word);
    }
    msg->addU8(0);

    if (g_game.getFeature(Qmr::GameFeature::LoginSessionKey)) {
        msg->addString(m_sessionKey);
        msg->addString(m_characterName);
    } else {
        if (g_game.getFeature(Qmr::GameFeature::AccountNameLogin)) {
            msg->addString(m_accountName);
        } else {
            uint32_t account = 0;
            try {
                account = accountNumber(m_accountName);
            } catch (const stdext::cast_exception& e) {
                std::cerr << "CAST ERROR: " << e.what() << std::endl;
            }
            msg->addU32(account);
        }
        msg->addString(m_characterName);
        msg->addString(m_accountPassword);
        if (g_game.getFeature(Qmr::GameFeature::LoginAuthenticatorToken))
            msg->addString(m_authenticatorToken);
    }

    if (g_game.getFeature(Qmr::GameFeature::LoginChallenge)) {
        msg->addU32(challengeTimestamp);
        msg->addU8(challengeRandom);
    }

    std::string extended;
    {
        const luaevent_detail::StackTopRestore restore;
        const int rets = luaCallLuaField("getLoginExtendedData");
        if (rets > 0 && !luavalue_cast(-rets, extended))
            extended.clear();
    }
    if (!extended.empty())
        msg->addString(extended);

    // The key the message layer encrypts with: the crypt services' key, which the scripts set.
    const RsaBlockKey* key = rsablock::key();
    const int rsaSize = key ? key->size() : 0;
    const int blockSize = msg->getMessageSize() - blockStart;
    if (rsaXtea && (rsaSize <= 0 || blockSize > rsaSize)) {
        // Encrypting only the key-sized tail would send the head of the block readable.
        if (rsaSize <= 0)
            g_logger.error(RsaKeyMissing);
        else
            g_logger.error(fmt::format(fmt::runtime(RsaBlockTooLong), blockSize, rsaSize));
        OPENSSL_cleanse(msg->data(), OutputMessage::BufferMaxSize);
        wipeSecrets();
        onError(std::make_error_code(std::errc::operation_not_permitted));
        return;
    }
    if (rsaSize > blockSize)
        msg->addPaddingBytes(rsaSize - blockSize, 0);

    if (rsaXtea)
        msg->encryptRsa();
    else
        g_logger.warning(CredentialsUnencrypted);

    if (g_game.getFeature(Qmr::GameFeature::PacketChecksum))
        enableChecksum();
    send(msg);
    // Without RSA the buffer held the credentials readable. The secrets stay for a further
    // challenge until the server answers.
    OPENSSL_cleanse(msg->data(), OutputMessage::BufferMaxSize);

    if (rsaXtea)
        enableXteaEncryption();
    if (g_game.getFeature(Qmr::GameFeature::PacketSequencing))
        enabledSequencedPackets();
}

void ProtocolGame::onRecv(const InputMessagePtr& msg)
{
    if (m_firstRecv) {
        m_firstRecv = false;
        bool valid = true;
        try {
            if (g_game.getClientVersion() > 1404) {
                msg->getU8();
            } else if (g_game.getFeature(Qmr::GameFeature::FirstMessageSize)) {
                const uint16_t size = msg->getU16();
                valid = size == msg->getUnreadSize();
            }
        } catch (const stdext::exception&) {
            valid = false;
        }
        if (!valid) {
            g_logger.traceError(InvalidMessageSize);
            // The attempt ends here: a connection that silently reads nothing more would leave
            // the session logging in for ever.
            onError(std::make_error_code(std::errc::bad_message));
            return;
        }
    }
    m_previousOpcode = -1;
    receive(msg);
}

void ProtocolGame::receive(const InputMessagePtr& msg)
{
    // Frames of a relay or a recording arrive without a connection, pushed into the one input
    // message whatever is left of the last; only the connection waits for recv().
    if (!parseMessages(msg, getConnection() != nullptr)) {
        // Weak: a session that ends meanwhile lets the protocol go, and the rest of its frame with it.
        const std::weak_ptr<ProtocolGame> weak = std::static_pointer_cast<ProtocolGame>(shared_from_this());
        asio::post(g_ioService, [weak, msg] {
            if (const auto self = weak.lock(); self && self->isConnected())
                self->receive(msg);
        });
        return;
    }
    recv();
}

void ProtocolGame::onError(const std::error_code& error)
{
    // The session may let its last share of this object go below.
    const auto self = std::static_pointer_cast<ProtocolGame>(shared_from_this());
    if (g_game.getProtocolGame().get() == this) {
        if (error != asio::error::eof)
            g_lua.callGlobalField("g_game", "onConnectionError", error.message(), error.value());
        if (g_game.isOnline())
            g_game.processGameEnd();
        g_game.releaseProtocolGame();
    }
    disconnect();
}

int64_t ProtocolGame::partyAnalyzerNow() const
{
    return m_millisSource ? m_millisSource() : stdext::millis();
}
