#pragma once

#include <filesystem>

namespace testing_support {

// A certificate authority and two server leaves signed by it, made by the openssl program in
// `directory`: one for the host "localhost" and the address 127.0.0.1, one for "other.invalid".
// Elliptic-curve keys, valid for two days. Throws when openssl fails.
struct TestCertificates
{
    explicit TestCertificates(const std::filesystem::path& directory);

    std::filesystem::path authority;
    std::filesystem::path leafCertificate;
    std::filesystem::path leafKey;
    std::filesystem::path otherCertificate;
    std::filesystem::path otherKey;
};

} // namespace testing_support
