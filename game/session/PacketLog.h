#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The record of the server messages the game protocol failed to read: "packet.log" in the user
// write directory, a file that is the user's alone (a link planted in its place is not followed).
// At Cap bytes it moves aside as "packet.log.1", replacing the older one, so that a flood of bad
// packets never fills the disk. Holds nothing between records; used by the dispatch on the logic
// thread.
class PacketLog
{
public:
    static constexpr std::string_view FileName = "packet.log";
    static constexpr size_t Cap = 1 << 20;
    // Unread bytes, read position, protocol version, opcode and previous opcode (each hex and
    // decimal), the error and the byte dump.
    static constexpr std::string_view RecordFormat =
        "[EXCEPTION] {} unread bytes at pos: {}, protocol: {}, current: 0x{:02X} ({:d}), prev: 0x{:02X} ({:d}), "
        "error: {}\nBytes: {}\n";

    // Appends one failure record, cut at Cap; nothing without a write directory or when the file
    // cannot be opened safely.
    static void appendFailure(int unread, int readPos, uint16_t protocolVersion, int opcode, int previousOpcode,
                              std::string_view what, std::string_view bytes);
};
