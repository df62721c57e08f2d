// Feeds any bytes to the game frame reader and the message readers. The first byte picks the
// layout (below or from 1405), the frame switches and one of three modes:
//   - a stream of server frames, each read as a connection delivers it (length, then the rest);
//   - a script of reads and writes on messages holding the bytes;
//   - a round trip: the bytes as a client payload, framed and read back, must come back unchanged.
// Nothing may leave the receive steps but a dropped frame, the readers may refuse only with the
// project's own errors, and no position may ever point past the message buffer.

#include "engine/core/Exception.h"
#include "engine/net/InputMessage.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/PacketFrame.h"
#include "engine/net/ProtocolVersion.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BufferSize = 65536;
uint16_t s_version = 0;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void expectInsideTheBuffer(const InputMessage& message)
{
    const int unread = message.getUnreadSize();
    if (message.getBuffer().size() + message.getHeaderPos() > BufferSize)
        fail("the message reaches past its buffer");
    if (unread > 0 && message.getReadPos() + static_cast<uint32_t>(unread) > BufferSize)
        fail("the unread bytes reach past the buffer");
}

void configure(PacketFrame& frame, uint8_t selector)
{
    if (selector & 1)
        frame.enableChecksum();
    if (selector & 2)
        frame.enableSequencedPackets();
    if (selector & 4)
        frame.enableXteaEncryption();
    frame.setXteaKey(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
}

void readAll(InputMessage& message)
{
    try {
        while (!message.eof())
            message.getU8();
    } catch (const stdext::exception&) {
        fail("a one-byte read failed before the end of the message");
    }
}

void frameStream(PacketFrame& frame, const uint8_t* data, size_t size)
{
    InputMessage message;
    size_t at = 0;
    for (int frames = 0; frames < 16 && at + 2 <= size; ++frames) {
        frame.beginRead(message);
        const uint32_t rest = frame.receiveLength(message, data + at, 2);
        at += 2;
        if (rest == 0 || rest > BufferSize)
            continue;
        if (at + rest > size)
            return;
        const bool ready = frame.receiveBody(message, data + at, rest);
        at += rest;
        expectInsideTheBuffer(message);
        if (ready)
            readAll(message);
    }
}

void messageScript(const uint8_t* data, size_t size)
{
    InputMessage in;
    in.setBuffer(std::string(reinterpret_cast<const char*>(data), std::min<size_t>(size, BufferSize - 8)));
    OutputMessage out;
    for (size_t at = 0; at < size && at < 512; ++at) {
        const uint8_t op = data[at];
        const uint16_t argument = at + 2 < size ? static_cast<uint16_t>(data[at + 1] | data[at + 2] << 8) : 0;
        try {
            switch (op % 16) {
            case 0:
                in.getU8();
                break;
            case 1:
                in.getU16();
                break;
            case 2:
                in.getU32();
                break;
            case 3:
                in.getU64();
                break;
            case 4:
                in.getString();
                break;
            case 5:
                in.getDouble();
                break;
            case 6:
                in.peekU64();
                break;
            case 7:
                in.peekBytes(static_cast<int16_t>(argument));
                break;
            case 8:
                in.skipBytes(argument);
                break;
            case 9:
                in.setReadPos(argument);
                break;
            case 10:
                in.decryptRsa(static_cast<int16_t>(argument));
                break;
            case 11:
                out.setWritePos(argument);
                break;
            case 12:
                out.setMessageSize(argument);
                break;
            case 13:
                out.addString(std::string(argument % 300, 'x'));
                break;
            case 14:
                out.addPaddingBytes(static_cast<int16_t>(argument), op);
                break;
            case 15:
                out.addU64(argument);
                break;
            }
        } catch (const stdext::exception&) {
        }
        if (out.getBuffer().size() + out.getHeaderPos() > BufferSize)
            fail("the output message reaches past its buffer");
        expectInsideTheBuffer(in);
    }
}

void roundTrip(PacketFrame& sender, PacketFrame& receiver, const uint8_t* data, size_t size)
{
    const std::string payload(reinterpret_cast<const char*>(data), std::min<size_t>(size, 60000));
    OutputMessage out;
    out.addBytes(payload);
    sender.build(out);
    const std::string_view wire = out.getBuffer();
    const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data());

    InputMessage in;
    receiver.beginRead(in);
    const uint32_t rest = receiver.receiveLength(in, bytes, 2);
    if (rest != wire.size() - 2)
        fail("the length of a built frame does not read back");
    if (!receiver.receiveBody(in, bytes + 2, rest))
        fail("a built frame was dropped");
    const std::string_view message = in.getBuffer();
    std::string got(message.substr(static_cast<size_t>(in.getReadSize())));
    if (s_version >= protocolversion::BlockFrameVersion && !receiver.isXteaEncryptionEnabled()) {
        // The padding count and the padding stay with an unencrypted block body.
        const size_t padding = static_cast<uint8_t>(got.empty() ? 0 : got[0]);
        if (got.size() < 1 + padding)
            fail("the padding count is larger than the body");
        got = got.substr(1, got.size() - 1 - padding);
    }
    if (got != payload)
        fail("a built frame does not unpack to its payload");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every dropped frame is logged with a stack trace; the lines are of no use here.
    if (!std::freopen("/dev/null", "w", stdout))
        return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    s_version = (selector & 8) ? 1405 : 1404;
    clientversion::set(s_version);
    ++data;
    --size;

    switch ((selector >> 4) % 3) {
    case 0: {
        PacketFrame frame;
        configure(frame, selector);
        frameStream(frame, data, size);
        break;
    }
    case 1:
        messageScript(data, size);
        break;
    case 2: {
        // Server frames carry the word; with neither switch on only the client leaves it out.
        const uint8_t switches = (selector & 3) == 0 ? (selector | 1) : selector;
        PacketFrame sender;
        PacketFrame receiver;
        configure(sender, switches);
        configure(receiver, switches);
        roundTrip(sender, receiver, data, size);
        break;
    }
    }
    return 0;
}
