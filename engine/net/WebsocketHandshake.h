#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The opening handshake of a client WebSocket connection: the random key, the request, and the
// check of the server's answer head (status 101, Upgrade, Connection and the accept value the key
// asks for). Pure functions apart from the random source; any thread.
namespace websockethandshake {

// Fills `count` bytes from a random source; the system's non-deterministic one unless a test gives another.
using RandomSource = std::function<void(uint8_t* bytes, size_t count)>;
void systemRandom(uint8_t* bytes, size_t count);

// 16 random bytes in Base64: 24 characters ending in "==".
std::string makeKey(const RandomSource& random);
// Base64(SHA-1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")).
std::string acceptFor(std::string_view key);
std::string base64(std::string_view bytes);

// The request: the port is always in the Host line; no other header is sent.
std::string request(std::string_view host, std::string_view port, std::string_view target, std::string_view key);

// "" when the head (status line and headers up to the empty line) opens the connection, else
// what is wrong with it.
std::string checkAnswer(std::string_view head, std::string_view key);

constexpr std::string_view NotSwitching = "the answer is not \"HTTP/1.1 101\"";
constexpr std::string_view NoUpgrade = "no \"Upgrade: websocket\" header";
constexpr std::string_view NoConnectionUpgrade = "no \"Connection: Upgrade\" header";
constexpr std::string_view WrongAccept = "Sec-WebSocket-Accept does not match the key";

} // namespace websockethandshake
