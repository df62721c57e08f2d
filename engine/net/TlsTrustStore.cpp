/*
 * Loads the trusted certificates into a TLS context and makes peer verification its default. The
 * loading step is a replaceable function shared by the whole process, and a failure or exception
 * comes back as text.
 */
#include "engine/net/TlsTrustStore.h"

#include <asio/ssl/context.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <exception>

namespace {

// Built on first use and empty until setLoader fills it; an empty loader means OpenSSL's default
// paths.
tlstruststore::Loader& loader()
{
    static tlstruststore::Loader instance;
    return instance;
}

} // namespace

std::string configureTlsTrustStore(asio::ssl::context& context)
{
    try {
        SSL_CTX* handle = context.native_handle();
        SSL_CTX_set_options(handle, SSL_OP_ALL | SSL_OP_NO_SSLv3);
        // Without this, an error left by an earlier call would be taken for the reason of this
        // load.
        ERR_clear_error();
        const int loaded = loader() ? loader()(handle) : SSL_CTX_set_default_verify_paths(handle);
        if (loaded != 1) {
            // A failure that queued no reason counts as a store that loaded (and holds nothing).
            if (const unsigned long code = ERR_get_error(); code != 0) {
                char text[256];
                ERR_error_string_n(code, text, sizeof(text));
                ERR_clear_error();
                return std::string(tlstruststore::LoadFailed) + text;
            }
        }
        SSL_CTX_set_verify(handle, SSL_VERIFY_PEER, SSL_CTX_get_verify_callback(handle));
        return {};
    } catch (const std::exception& e) {
        return std::string(tlstruststore::ConfigureFailed) + e.what();
    } catch (...) {
        return std::string(tlstruststore::ConfigureFailed) + std::string(tlstruststore::UnknownError);
    }
}

namespace tlstruststore {

void setLoader(Loader newLoader)
{
    loader() = std::move(newLoader);
}

} // namespace tlstruststore
