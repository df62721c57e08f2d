#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace asio::ssl {
class context;
}
struct ssl_ctx_st;

// Prepares a session's TLS context so that servers are verified against the system's trusted
// certificates (SSL_CERT_FILE and SSL_CERT_DIR name other ones, as everywhere in OpenSSL). Returns
// "" when the store is ready, else the error text that the session puts after its own words.
// Verification cannot be switched off. Called on the HTTP thread; never throws.
std::string configureTlsTrustStore(asio::ssl::context& context);

namespace tlstruststore {

constexpr std::string_view LoadFailed = "unable to load the system certificate store: ";
constexpr std::string_view ConfigureFailed = "unable to configure the certificate store: ";
constexpr std::string_view UnknownError = "unknown error";

// The step that loads the system's trusted certificates into a context: 1 on success, 0 with the
// reason queued in OpenSSL's error queue. Tests put a failing one in; empty restores the real one.
using Loader = std::function<int(ssl_ctx_st*)>;
void setLoader(Loader loader);

} // namespace tlstruststore
