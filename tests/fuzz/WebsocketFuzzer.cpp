// Feeds any bytes to the WebSocket readers. The first byte picks the mode:
//   - a stream of server frames read one after another as a session does, with the invariants
//     that a frame never claims more bytes than there are, never exceeds the limit, and that a
//     payload masked by the client's writer reads back unchanged;
//   - an answer head checked against a fixed key (the rest of the input after a proper switch, or
//     as it is), which may only say yes or name what is wrong;
//   - the write queue under a run of data frames, pongs and completed writes picked by the bytes,
//     beside a plain model of it: its bytes stay within its bound, frames leave in the order they
//     came, only the latest waiting pong is kept, and the frame in flight is never replaced.

#include "engine/net/WebsocketFrame.h"
#include "engine/net/WebsocketHandshake.h"
#include "engine/net/WebsocketWriteQueue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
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
    std::string unmasked;
    std::string unmaskedAgain;
    while (at < bytes.size()) {
        const websocketframe::Frame frame = websocketframe::read(bytes.substr(at), unmasked);
        if (frame.status != websocketframe::Status::Frame)
            return;
        if (frame.size == 0 || frame.size > bytes.size() - at)
            fail("a frame claims bytes that are not there");
        if (frame.payload.size() > websocketframe::MaxPayload || frame.payload.size() + 2 > frame.size)
            fail("a payload larger than its frame or the limit");
        const std::array<uint8_t, 4> key = {static_cast<uint8_t>(at), 0x5A, 0xA5, static_cast<uint8_t>(frame.size)};
        const std::string encoded = websocketframe::encode(frame.payload, 0x82, key);
        const websocketframe::Frame again = websocketframe::read(encoded, unmaskedAgain);
        if (again.status != websocketframe::Status::Frame || again.payload != frame.payload)
            fail("a masked frame does not read back to its payload");
        at += frame.size;
    }
}

void playWriteQueue(std::string_view bytes)
{
    if (bytes.empty())
        return;
    WebsocketWriteQueue queue(static_cast<size_t>(static_cast<uint8_t>(bytes[0])) * 64 + 1);
    struct Entry
    {
        std::string frame;
        bool pong;
    };
    std::deque<Entry> model;
    size_t modelBytes = 0;
    for (size_t i = 1; i < bytes.size(); ++i) {
        const auto value = static_cast<uint8_t>(bytes[i]);
        // Distinct frames, so that order and replacement show.
        const std::string frame = std::to_string(i) + std::string(value % 97, static_cast<char>(value));
        const int op = value % 3;
        if (op == 2) {
            queue.popFront();
            if (!model.empty()) {
                modelBytes -= model.front().frame.size();
                model.pop_front();
            }
        } else {
            const bool pong = op == 1;
            const WebsocketWriteQueue::Push result = queue.push(frame, pong);
            // The frame in flight (the front) is never the waiting pong.
            auto waiting = model.size() > 1
                               ? std::find_if(model.begin() + 1, model.end(), [](const Entry& e) { return e.pong; })
                               : model.end();
            if (pong && waiting != model.end()) {
                const size_t after = modelBytes - waiting->frame.size() + frame.size();
                if ((after > queue.maxBytes()) != (result == WebsocketWriteQueue::Push::Full))
                    fail("a pong replacement refused or taken against the bound");
                if (result == WebsocketWriteQueue::Push::Replaced) {
                    modelBytes = after;
                    waiting->frame = frame;
                } else if (result != WebsocketWriteQueue::Push::Full) {
                    fail("a second pong queued behind a waiting one");
                }
            } else if (modelBytes + frame.size() > queue.maxBytes()) {
                if (result != WebsocketWriteQueue::Push::Full)
                    fail("a frame taken past the bound");
            } else {
                const auto expected = model.empty() ? WebsocketWriteQueue::Push::WriteNow : WebsocketWriteQueue::Push::Queued;
                if (result != expected)
                    fail("a frame queued with the wrong outcome");
                model.push_back({frame, pong});
                modelBytes += frame.size();
            }
        }
        if (queue.bytes() != modelBytes || queue.bytes() > queue.maxBytes() || queue.frames() != model.size())
            fail("the queue's bytes or frames differ from the model");
        if (!model.empty() && queue.front() != model.front().frame)
            fail("the front frame differs from the model");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    switch (data[0] % 4) {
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
    case 3:
        playWriteQueue(rest);
        break;
    }
    return 0;
}
