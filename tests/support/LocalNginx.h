#pragma once

#include "tests/support/SpawnedProcess.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace testing_support {

// The nginx program serving the files of `root` on 127.0.0.1, started in the foreground by a test
// or benchmark on free ports with its configuration, logs and temporary files in `directory`: one
// plain port and, when a certificate is given, a TLS port. Ready when constructed (it accepts
// connections); stopped and reaped by the destructor. Throws when it does not come up.
class LocalNginx
{
public:
    struct Tls
    {
        std::filesystem::path certificate;
        std::filesystem::path key;
    };

    LocalNginx(const std::filesystem::path& directory, const std::filesystem::path& root, const Tls* tls = nullptr);
    ~LocalNginx();
    LocalNginx(const LocalNginx&) = delete;
    LocalNginx& operator=(const LocalNginx&) = delete;

    uint16_t plainPort() const { return m_plainPort; }
    uint16_t tlsPort() const { return m_tlsPort; }
    pid_t pid() const { return m_process->pid(); }

    // A port on 127.0.0.1 that nothing listened on a moment ago.
    static uint16_t freePort();

private:
    uint16_t m_plainPort = 0;
    uint16_t m_tlsPort = 0;
    std::unique_ptr<SpawnedProcess> m_process;
};

} // namespace testing_support
