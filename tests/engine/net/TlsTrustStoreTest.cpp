/*
 * Checks how configureTlsTrustStore() sets up a TLS context and what text it returns when loading
 * the certificates fails. The loader is replaced through tlstruststore::setLoader().
 */
#include "engine/net/TlsTrustStore.h"

#include "engine/core/Exception.h"

#include <asio/ssl/context.hpp>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <string>

namespace {

class TrustStoreLoader : public ::testing::Test
{
protected:
    // The loader is set outside the fixture and would otherwise stay in force for the tests that
    // follow.
    ~TrustStoreLoader() override { tlstruststore::setLoader(nullptr); }
    asio::ssl::context m_context{asio::ssl::context::tls_client};
};

TEST_F(TrustStoreLoader, SetsTheCompatibilityOptionsAndPeerVerification)
{
    EXPECT_EQ(configureTlsTrustStore(m_context), "");
    SSL_CTX* handle = m_context.native_handle();
    // The mask leaves other options out of the comparison. The next check ties the literal to the
    // OpenSSL constants, so a change in their values shows up separately.
    EXPECT_EQ(SSL_CTX_get_options(handle) & 0x82000850u, 0x82000850u);
    EXPECT_EQ(SSL_OP_ALL | SSL_OP_NO_SSLv3, 0x82000850u);
    EXPECT_EQ(SSL_CTX_get_verify_mode(handle), SSL_VERIFY_PEER);
}

TEST_F(TrustStoreLoader, ReportsEachFailureWithItsText)
{
    struct Case
    {
        const char* name;
        tlstruststore::Loader loader;
        std::string text;
        int verifyMode;
    };
    const Case cases[] = {
        {"a failure with a queued reason",
         [](ssl_ctx_st*) {
             // OpenSSL marks system errors with the top bit: ENOENT is 2, which gives the 80000002
             // in the expected text.
             ERR_raise(ERR_LIB_SYS, ENOENT);
             return 0;
         },
         "unable to load the system certificate store: error:80000002:system library::No such file or directory",
         SSL_VERIFY_NONE},
        // Without a queued reason the store counts as loaded and verification is switched on.
        {"a failure without a reason", [](ssl_ctx_st*) { return 0; }, "", SSL_VERIFY_PEER},
        {"one of our exceptions", [](ssl_ctx_st*) -> int { throw stdext::exception("store busy"); },
         "unable to configure the certificate store: store busy", SSL_VERIFY_NONE},
        {"an exception of another kind", [](ssl_ctx_st*) -> int { throw 7; },
         "unable to configure the certificate store: unknown error", SSL_VERIFY_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new context, so a verify mode set by an earlier case cannot carry over.
        asio::ssl::context context(asio::ssl::context::tls_client);
        tlstruststore::setLoader(c.loader);
        EXPECT_EQ(configureTlsTrustStore(context), c.text);
        EXPECT_EQ(SSL_CTX_get_verify_mode(context.native_handle()), c.verifyMode);
        // The queue is left empty for whoever uses OpenSSL next on this thread.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

} // namespace
