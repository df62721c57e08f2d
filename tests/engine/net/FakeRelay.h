/*
 * Plays the relay side of a relayed game connection over loopback sockets. A FakeRelay wraps each
 * accepted socket in a Link, which cuts the stream into packets and hands opens, ends and data to
 * the RelayBackEnd. The back end puts client data in order, writes it to the session's game socket
 * and, while forwarding is on, sends every frame read from there to all links that carry the
 * session. Relays and links hold the back end by reference, so it must outlive them. Pending
 * handlers hold raw pointers, so both destructors close the sockets and call drain() before
 * anything is freed.
 */
#pragma once

#include "engine/net/NetworkContext.h"
#include "engine/net/RelayPacket.h"
#include "tests/engine/net/LoopbackPeer.h"
#include "tests/engine/net/NetTestSupport.h"

#include <asio.hpp>

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace nettest {

// The game connections behind one or more fake relay servers: one connection to the game port
// per session, shared by every relay that carries the session, so that all of them number the
// server's frames alike (as real relays must). Runs on g_ioService.
class RelayBackEnd
{
public:
    // Declared ahead because GameSession keeps pointers to links.
    class Link;

    // Held through a unique_ptr, so its address stays fixed while handlers point to it. A session
    // stays in the map until the back end is destroyed, even when no link carries it any more.
    struct GameSession
    {
        explicit GameSession(uint32_t sessionId) : id(sessionId), game(g_ioService) {}
        uint32_t id;
        asio::ip::tcp::socket game;
        bool gameConnected = false;
        // Client data already in order but taken before the game connection was up; written in one
        // go once it is.
        Bytes gameBacklog;
        // The client's data: the next id taken in order, and what waits for an earlier one.
        uint32_t nextFromClient = 1;
        // Ordered by packet id, so begin() is the lowest id waiting.
        std::map<uint32_t, Bytes> heldFromClient;
        // Goes up for each data packet whose id was already taken or is already held, such as the
        // same packet arriving over a second relay.
        uint32_t duplicatesFromClient = 0;
        // The server's frames, numbered 1, 2, 3 ...
        uint32_t lastToClient = 0;
        // Kept in the session, not in readGame(), because the read fills it after that function
        // has returned.
        std::array<uint8_t, 2> lengthField{};
        Bytes frame;
        std::set<Link*> carriers;
    };

    // One accepted link from the client's proxy.
    class Link
    {
    public:
        Link(RelayBackEnd& backEnd, asio::ip::tcp::socket socket) : m_backEnd(backEnd), m_socket(std::move(socket))
        {
            // The handlers capture this, so from here on the link must stay at one address until
            // its pending read has completed.
            readHeader();
        }
        ~Link() { close(); }

        uint32_t pings() const { return m_pings; }
        bool ended() const { return m_ended; }
        const std::vector<uint32_t>& opened() const { return m_opened; }
        const std::vector<uint32_t>& endedByClient() const { return m_endedByClient; }
        uint16_t openedPort() const { return m_openedPort; }
        // Ids of the client's data packets that arrived over this link, in arrival order.
        const std::vector<uint32_t>& dataIds() const { return m_dataIds; }
        // Simulates loss: the client's data packets over this link are not passed on.
        void dropClientData(bool drop) { m_dropClientData = drop; }

        // Every packet sent to the client, pongs included.
        uint32_t sentPackets() const { return m_sentPackets; }
        // Blocks until the packet is written. A write error is ignored, so sending to a closed
        // link does nothing to the test, but the packet is counted all the same.
        void sendRaw(const Bytes& bytes)
        {
            ++m_sentPackets;
            std::error_code ignored;
            asio::write(m_socket, asio::buffer(bytes), ignored);
        }
        void sendData(uint32_t sessionId, uint32_t packetId, uint32_t acknowledged, const Bytes& frame)
        {
            sendRaw(*relaypacket::make(sessionId, packetId, acknowledged, frame));
        }
        void sendSessionEnd(uint32_t sessionId) { sendRaw(*relaypacket::sessionEnd(sessionId)); }
        // May run more than once, as shutDown() calls it and the destructor calls it again: socket
        // errors are ignored and forgetting an unknown link changes nothing. It does not set
        // m_ended itself; the handler of the pending read does that when it sees the error.
        void close()
        {
            std::error_code ignored;
            m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            m_socket.close(ignored);
            m_backEnd.forget(this);
        }

    private:
        // Reads one packet and then starts over: a two-byte length, then a body of that many
        // bytes. Only one read is pending at a time, which is why m_header and m_body can be
        // reused for every packet.
        void readHeader()
        {
            asio::async_read(m_socket, asio::buffer(m_header), [this](const std::error_code& error, size_t) {
                if (error) {
                    m_ended = true;
                    m_backEnd.forget(this);
                    return;
                }
                // The length does not count its own two bytes: a value of 12 means 14 bytes on the
                // wire.
                m_body.resize(relaypacket::readU16(m_header.data()));
                asio::async_read(m_socket, asio::buffer(m_body), [this](const std::error_code& bodyError, size_t) {
                    if (bodyError) {
                        m_ended = true;
                        m_backEnd.forget(this);
                        return;
                    }
                    onPacket();
                    readHeader();
                });
            });
        }
        // The body starts with three 32-bit words: session id at 0, packet id at 4 and, at 8, a
        // word that is the game port in an open packet and is not read for data. The frame follows
        // from byte 12.
        void onPacket()
        {
            const uint32_t sessionId = relaypacket::readU32(m_body.data());
            const uint32_t packetId = relaypacket::readU32(m_body.data() + 4);
            // Tested before the packet id, which has no say in a control packet. Each ping is
            // answered at once on the same link.
            if (sessionId == relaypacket::ControlSessionId) {
                ++m_pings;
                sendRaw(*relaypacket::make(0, 0, 0));
            } else if (packetId == relaypacket::SessionOpenId) {
                m_opened.push_back(sessionId);
                m_openedPort = static_cast<uint16_t>(relaypacket::readU32(m_body.data() + 8));
                m_backEnd.open(this, sessionId, m_openedPort);
            } else if (packetId == relaypacket::SessionEndId) {
                m_endedByClient.push_back(sessionId);
                m_backEnd.end(this, sessionId);
            } else {
                // Recorded before the drop check, so a test that simulates loss can still see
                // which ids arrived.
                m_dataIds.push_back(packetId);
                if (!m_dropClientData)
                    m_backEnd.fromClient(sessionId, packetId, Bytes(m_body.begin() + 12, m_body.end()));
            }
        }

        RelayBackEnd& m_backEnd;
        asio::ip::tcp::socket m_socket;
        std::array<uint8_t, 2> m_header{};
        Bytes m_body;
        uint32_t m_pings = 0;
        uint32_t m_sentPackets = 0;
        bool m_ended = false;
        bool m_dropClientData = false;
        uint16_t m_openedPort = 0;
        std::vector<uint32_t> m_opened;
        std::vector<uint32_t> m_endedByClient;
        std::vector<uint32_t> m_dataIds;
    };

    RelayBackEnd() = default;
    // Closing the game sockets makes their pending handlers finish with an error, and drain() lets
    // them run while the sessions they point to still exist.
    ~RelayBackEnd()
    {
        std::error_code ignored;
        for (auto& [id, session] : m_sessions)
            session->game.close(ignored);
        drain();
    }

    // When false, the server's frames are not passed on by themselves; tests send them.
    void forwardServerFrames(bool forward) { m_forward = forward; }
    // Null for an id that was never opened; otherwise the pointer is good for as long as the back
    // end lives.
    GameSession* session(uint32_t id)
    {
        const auto entry = m_sessions.find(id);
        return entry == m_sessions.end() ? nullptr : entry->second.get();
    }
    // The sessions in the order they were first opened.
    const std::vector<uint32_t>& openedIds() const { return m_openedIds; }
    // A link that carries the session, or null.
    Link* carrierOf(uint32_t id)
    {
        // The carriers are ordered by address, so with several of them the one returned need not
        // be the first that opened the session.
        GameSession* session = this->session(id);
        return session && !session->carriers.empty() ? *session->carriers.begin() : nullptr;
    }

    // Only the first open of an id connects to the game port. Later ones, from other relays or a
    // reconnected link, just add a carrier and their port is ignored, so the session keeps one
    // connection and one numbering.
    void open(Link* link, uint32_t id, uint16_t port)
    {
        // An unknown id gets a null entry here, which is how a new session is told from a known
        // one.
        auto& slot = m_sessions[id];
        if (!slot) {
            m_openedIds.push_back(id);
            slot = std::make_unique<GameSession>(id);
            GameSession* session = slot.get();
            session->game.async_connect({asio::ip::address_v4::loopback(), port},
                                        [this, session](const std::error_code& error) {
                                            if (error)
                                                return;
                                            // The backlog goes out in the same handler that sets
                                            // this flag, so data that fromClient() writes directly
                                            // comes after it.
                                            session->gameConnected = true;
                                            if (!session->gameBacklog.empty())
                                                asio::write(session->game, asio::buffer(session->gameBacklog));
                                            session->gameBacklog.clear();
                                            readGame(session);
                                        });
        }
        slot->carriers.insert(link);
    }
    // Takes away one carrier only. The game connection stays open and other links go on receiving
    // the session's frames.
    void end(Link* link, uint32_t id)
    {
        if (GameSession* session = this->session(id))
            session->carriers.erase(link);
    }
    // Removes the link from every session, since a pointer left behind would be used for the next
    // server frame after the link is gone.
    void forget(Link* link)
    {
        for (auto& [id, session] : m_sessions)
            session->carriers.erase(link);
    }
    // Passes client data on in id order, each id once. With nextFromClient at 1, packet 2 is held;
    // packet 1 then releases both and moves nextFromClient to 3; a second packet 2 only counts as
    // a duplicate. Data for an unknown session is ignored.
    void fromClient(uint32_t id, uint32_t packetId, Bytes frame)
    {
        GameSession* session = this->session(id);
        if (!session)
            return;
        if (packetId < session->nextFromClient || session->heldFromClient.contains(packetId)) {
            ++session->duplicatesFromClient;
            return;
        }
        session->heldFromClient.emplace(packetId, std::move(frame));
        while (!session->heldFromClient.empty() && session->heldFromClient.begin()->first == session->nextFromClient) {
            // Moved out first, because erasing the entry destroys its bytes.
            const Bytes next = std::move(session->heldFromClient.begin()->second);
            session->heldFromClient.erase(session->heldFromClient.begin());
            ++session->nextFromClient;
            if (session->gameConnected)
                asio::write(session->game, asio::buffer(next));
            else
                session->gameBacklog.insert(session->gameBacklog.end(), next.begin(), next.end());
        }
    }

private:
    void readGame(GameSession* session)
    {
        asio::async_read(
            session->game, asio::buffer(session->lengthField), [this, session](const std::error_code& error, size_t) {
                if (error)
                    return;
                // The length bytes stay at the front, so the client gets the frame just as the
                // game server wrote it. A length of 10 makes a frame of 12 bytes.
                session->frame.assign(session->lengthField.begin(), session->lengthField.end());
                session->frame.resize(2 + relaypacket::readU16(session->lengthField.data()));
                asio::async_read(session->game, asio::buffer(session->frame.data() + 2, session->frame.size() - 2),
                                 [this, session](const std::error_code& bodyError, size_t) {
                                     if (bodyError)
                                         return;
                                     // The number is used up even when forwarding is off, so
                                     // lastToClient still tells a test which id belongs to the
                                     // frame just read.
                                     const uint32_t packetId = ++session->lastToClient;
                                     // The acknowledged id is the last one taken in order: 2 when
                                     // nextFromClient is 3, and 0 before any client data.
                                     if (m_forward)
                                         for (Link* link : session->carriers)
                                             link->sendData(session->id, packetId, session->nextFromClient - 1,
                                                            session->frame);
                                     // Started only after the frame has been sent, as the next
                                     // read overwrites session->frame.
                                     readGame(session);
                                 });
            });
    }

    std::map<uint32_t, std::unique_ptr<GameSession>> m_sessions;
    std::vector<uint32_t> m_openedIds;
    bool m_forward = true;
};

// A relay server on 127.0.0.1 with a port of the system's choice, in front of a back end.
class FakeRelay
{
public:
    explicit FakeRelay(RelayBackEnd& backEnd)
        : m_backEnd(backEnd), m_acceptor(g_ioService, {asio::ip::address_v4::loopback(), 0}),
          m_port(m_acceptor.local_endpoint().port())
    {
        accept();
    }
    ~FakeRelay()
    {
        shutDown();
        // The links' handlers see their sockets closed before the links go.
        drain();
        m_links.clear();
    }

    uint16_t port() const { return m_port; }
    // The links in the order they were accepted (a proxy that reconnects opens a new one).
    size_t linkCount() const { return m_links.size(); }
    // The index must be below linkCount(); it is not checked. Ended links stay in the list, so an
    // index keeps meaning the same link.
    RelayBackEnd::Link& link(size_t index = 0)
    {
        auto entry = m_links.begin();
        std::advance(entry, index);
        return **entry;
    }
    RelayBackEnd::Link& lastLink() { return *m_links.back(); }
    // Includes links that have ended, so the total does not fall when a proxy reconnects.
    uint32_t pings() const
    {
        uint32_t total = 0;
        for (const auto& link : m_links)
            total += link->pings();
        return total;
    }
    uint32_t sentPackets() const
    {
        uint32_t total = 0;
        for (const auto& link : m_links)
            total += link->sentPackets();
        return total;
    }
    // A link has answered a ping and has been pinged again since: the proxy on it is ready.
    bool hasReadyLink() const
    {
        for (const auto& link : m_links)
            if (!link->ended() && link->pings() >= 2)
                return true;
        return false;
    }
    // Stops accepting and drops every link: the relay is gone for good.
    void shutDown()
    {
        std::error_code ignored;
        // The pending accept then completes with an error and its handler does not start another.
        m_acceptor.close(ignored);
        for (const auto& link : m_links)
            link->close();
    }

private:
    void accept()
    {
        m_acceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
            if (error)
                return;
            m_links.push_back(std::make_unique<RelayBackEnd::Link>(m_backEnd, std::move(socket)));
            accept();
        });
    }

    RelayBackEnd& m_backEnd;
    asio::ip::tcp::acceptor m_acceptor;
    // Declared after m_acceptor because its initial value is read from the bound acceptor, and
    // members are initialised in declaration order.
    uint16_t m_port;
    std::list<std::unique_ptr<RelayBackEnd::Link>> m_links;
};

} // namespace nettest
