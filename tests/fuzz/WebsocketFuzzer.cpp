// Feeds any bytes to the WebSocket readers. The first byte picks the mode:
//   - a stream of server frames read one after another as a session does, with the invariants
//     that a frame never claims more bytes than there are, never exceeds the limit, and that a
//     payload masked by the client's writer reads back unchanged;
//   - an answer head checked against a fixed key (the rest of the input after a proper switch, or
//     as it is), which may only say yes or name what is wrong.

#include "engine/net/WebsocketFrame.h"
#include "engine/net/WebsocketHandshake.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void readStream(std::string_view bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const websocketframe::Frame frame = websocketframe::read(bytes.substr(at));
        if (frame.status != websocketframe::Status::Frame)
            return;
        if (frame.size == 0 || frame.size > bytes.size() - at)
            fail("a frame claims bytes that are not there");
        if (frame.payload.size() > websocketframe::MaxPayload || frame.payload.size() + 2 > frame.size)
            fail("a payload larger than its frame or the limit");
        const std::array<uint8_t, 4> key = {static_cast<uint8_t>(at), 0x5A, 0xA5, static_cast<uint8_t>(frame.size)};
        const websocketframe::Frame again = websocketframe::read(websocketframe::encode(frame.payload, 0x82, key));
        if (again.status != websocketframe::Status::Frame || again.payload != frame.payload)
            fail("a masked frame does not read back to its payload");
        at += frame.size;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    switch (data[0] % 3) {
    case 0:
        readStream(rest);
        break;
    case 1: {
        const std::string problem = websockethandshake::checkAnswer(rest, key);
        if (!problem.empty() && problem != websockethandshake::NotSwitching &&
            problem != websockethandshake::NoUpgrade && problem != websockethandshake::NoConnectionUpgrade &&
            problem != websockethandshake::WrongAccept)
            fail("an answer refused with an unknown reason");
        break;
    }
    case 2: {
        // Headers after a proper status line reach every check.
        const std::string head = "HTTP/1.1 101 Switching Protocols\r\n" + std::string(rest);
        websockethandshake::checkAnswer(head, key);
        const std::string proper = head + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                                   websockethandshake::acceptFor(key) + "\r\n\r\n";
        websockethandshake::checkAnswer(proper, key);
        break;
    }
    }
    return 0;
}
