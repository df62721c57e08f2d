/*
 * Runs the openssl program as a child process to make an authority and then the leaves it signs.
 * The order matters: signing a leaf reads the ca.pem and ca.key that the first command leaves in
 * the directory. That directory is each child's working directory, so file names are passed to
 * openssl without a path.
 */
#include "tests/support/TestCertificates.h"

#include "tests/support/SpawnedProcess.h"

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

namespace {

void runOpenssl(const std::filesystem::path& directory, const std::vector<std::string>& args)
{
    SpawnedProcess openssl("/usr/bin/openssl", args, directory);
    const std::optional<int> status = openssl.waitForExit();
    // An empty status, from a timeout or a signal, also differs from 0 and so throws too.
    if (status != 0)
        throw std::runtime_error("openssl " + args.front() + " failed: " + openssl.output());
}

void makeLeaf(const std::filesystem::path& directory, const std::string& name, const std::string& subjectNames,
              const std::string& commonName = {})
{
    {
        // The inner scope closes the stream, so the extensions are on disk before openssl reads
        // them.
        std::ofstream extensions(directory / (name + ".ext"));
        extensions << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                   << "subjectAltName=" << subjectNames << "\n";
    }
    runOpenssl(directory, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + (commonName.empty() ? name : commonName)});
    // The serial comes from the length of the name: 1009 for "localhost", 1013 for
    // "other.invalid", 1016 for "common-name-only". A new leaf needs a name of another length to
    // keep serials of this authority distinct.
    runOpenssl(directory,
               {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial",
                std::to_string(name.size() + 1000), "-days", "2", "-extfile", name + ".ext", "-out", name + ".pem"});
}

} // namespace

TestCertificates::TestCertificates(const std::filesystem::path& directory)
{
    std::filesystem::create_directories(directory);
    runOpenssl(directory,
               {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Loopback Test Authority", "-addext",
                "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    makeLeaf(directory, "localhost", "DNS:localhost,IP:127.0.0.1");
    makeLeaf(directory, "other.invalid", "DNS:other.invalid");
    // Only the common name says "localhost" here, so a client that matches subject-alternative
    // names finds no match for that host.
    makeLeaf(directory, "common-name-only", "DNS:nothing.example", "localhost");
    authority = directory / "ca.pem";
    leafCertificate = directory / "localhost.pem";
    leafKey = directory / "localhost.key";
    otherCertificate = directory / "other.invalid.pem";
    otherKey = directory / "other.invalid.key";
    commonNameOnlyCertificate = directory / "common-name-only.pem";
    commonNameOnlyKey = directory / "common-name-only.key";
}

} // namespace testing_support
