#pragma once

#include <string>
#include <string_view>

namespace asio::ssl {
class context;
}

// Small pieces the HTTP and WebSocket sessions share: the check that keeps control characters
// out of request lines, the text of OpenSSL's last error, and a TLS context without compression.
namespace sessiontext {

// True when `text` holds a control character (0x00-0x1F or 0x7F, tab included).
bool hasControl(std::string_view text);
// The oldest queued OpenSSL error as text, "unknown error" when none is queued; the queue is cleared.
std::string tlsErrorText();
// `context` with compression off: a stream takes the context's options when it is made.
asio::ssl::context& withoutCompression(asio::ssl::context& context);

} // namespace sessiontext
