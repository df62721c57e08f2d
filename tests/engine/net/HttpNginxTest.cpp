#include "engine/net/HttpSession.h"

#include "engine/net/HttpResult.h"
#include "tests/engine/net/HttpTestSupport.h"
#include "tests/support/LocalNginx.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using testing_support::LocalNginx;

// A file of the given size whose bytes follow a simple generator, so that no run of it repeats.
std::string generatedFile(size_t size)
{
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// nginx on free loopback ports serving one generated file, over plain TCP and over TLS with a leaf
// for "localhost"; a second one presents a leaf for another name.
class HttpNginxTest : public nettest::HttpSessionHarness
{
protected:
    HttpNginxTest() : m_file(generatedFile(300000))
    {
        m_directory.write("www/file.bin", m_file);
        const LocalNginx::Tls leaf{m_certificates.files().leafCertificate, m_certificates.files().leafKey};
        const LocalNginx::Tls other{m_certificates.files().otherCertificate, m_certificates.files().otherKey};
        m_server = std::make_unique<LocalNginx>(m_directory / "server", m_directory / "www", &leaf);
        m_otherServer = std::make_unique<LocalNginx>(m_directory / "other", m_directory / "www", &other);
    }

    testing_support::TempDir m_directory;
    nettest::TrustedCertificates m_certificates;
    std::string m_file;
    std::unique_ptr<LocalNginx> m_server;
    std::unique_ptr<LocalNginx> m_otherServer;
};

TEST_F(HttpNginxTest, PlainAndTlsGetsReturnTheFileByteForByte)
{
    const std::string urls[] = {"http://127.0.0.1:" + std::to_string(m_server->plainPort()) + "/file.bin",
                                "https://localhost:" + std::to_string(m_server->tlsPort()) + "/file.bin"};
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        startSession(url);
        ASSERT_TRUE(runUntilFinished());
        drain();
        EXPECT_EQ(finalReports(), 1);
        EXPECT_EQ(m_result->error, "");
        EXPECT_EQ(m_result->status, 200);
        EXPECT_EQ(m_result->response.size(), m_file.size());
        EXPECT_TRUE(m_result->response == m_file);
    }

    // A missing file is an answer too, with nginx's page as its body.
    startSession("http://127.0.0.1:" + std::to_string(m_server->plainPort()) + "/missing.bin");
    ASSERT_TRUE(runUntilFinished());
    EXPECT_EQ(m_result->error, "");
    EXPECT_EQ(m_result->status, 404);
    EXPECT_NE(m_result->response.find("404 Not Found"), std::string::npos);
}

// The chain must verify against the trusted store and the leaf must name the host.
TEST_F(HttpNginxTest, HandshakeFailsForAnotherNameOrAnUntrustedAuthority)
{
    const std::string otherName = "https://localhost:" + std::to_string(m_otherServer->tlsPort()) + "/file.bin";
    const std::string untrusted = "https://localhost:" + std::to_string(m_server->tlsPort()) + "/file.bin";
    const std::string message = "certificate verify failed (SSL routines)";
    for (const std::string& url : {otherName, untrusted}) {
        SCOPED_TRACE(url);
        if (url == untrusted)
            m_certificates.distrust();
        startSession(url);
        ASSERT_TRUE(runUntilFinished());
        drain();
        ASSERT_EQ(m_reports.size(), 1u);
        EXPECT_EQ(m_result->error, "HttpSession unable to handshake " + url + ": " + message);
        const std::vector<std::string> logged = {"ERROR: SSL handshake failed: " + message + " (category: asio.ssl)",
                                                 "ERROR: " + m_result->error};
        EXPECT_EQ(lines(), logged);
        EXPECT_EQ(m_result->response, "");
    }
}

} // namespace
