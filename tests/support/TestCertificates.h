#pragma once

#include <filesystem>

namespace testing_support {

// A certificate authority and three server leaves signed by it, made by the openssl program in
// `directory`: one for the host "localhost" and the address 127.0.0.1, one for "other.invalid",
// and one whose common name is "localhost" while its only subject-alternative name is
// "nothing.example".
// Elliptic-curve keys, valid for two days. Throws when openssl fails.
struct TestCertificates
{
    explicit TestCertificates(const std::filesystem::path& directory);

    std::filesystem::path authority;
    std::filesystem::path leafCertificate;
    std::filesystem::path leafKey;
    std::filesystem::path otherCertificate;
    std::filesystem::path otherKey;
    std::filesystem::path commonNameOnlyCertificate;
    std::filesystem::path commonNameOnlyKey;
};

} // namespace testing_support
