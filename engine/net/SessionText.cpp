/*
 * Reads the calling thread's OpenSSL error queue, so the text must be fetched on the thread where
 * the call failed, and edits a TLS context in place.
 */
#include "engine/net/SessionText.h"

#include <asio/ssl/context.hpp>
#include <openssl/err.h>

namespace sessiontext {

std::string tlsErrorText()
{
    char text[256] = "unknown error";
    if (const unsigned long code = ERR_get_error(); code != 0)
        ERR_error_string_n(code, text, sizeof(text));
    ERR_clear_error();
    return text;
}

asio::ssl::context& withoutCompression(asio::ssl::context& context)
{
    context.set_options(asio::ssl::context::no_compression);
    return context;
}

} // namespace sessiontext
