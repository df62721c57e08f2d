#pragma once

#include <string>

namespace asio::ssl {
class context;
}

// Small pieces the HTTP and WebSocket sessions share: the text of OpenSSL's last error, and a TLS
// context without compression.
namespace sessiontext {

// The oldest queued OpenSSL error as text, "unknown error" when none is queued; the queue is cleared.
std::string tlsErrorText();
// `context` with compression off: a stream takes the context's options when it is made.
asio::ssl::context& withoutCompression(asio::ssl::context& context);

} // namespace sessiontext
