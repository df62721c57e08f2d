/*
 * Produces the client's side of the WebSocket opening handshake and judges the server's answer. A
 * key from makeKey goes into the request, and the same key must later be given to checkAnswer,
 * which recomputes the accept value from it through acceptFor. Nothing is kept between the calls,
 * so the caller holds the key. Header names and tokens are compared without regard to case, the
 * accept value exactly.
 */
#include "engine/net/WebsocketHandshake.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace websockethandshake {

namespace {

// ASCII letters only, so the process locale has no say, unlike with std::tolower.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Whether the comma-separated list holds `token` in any letter case.
bool listHolds(std::string_view list, std::string_view token)
{
    // Without a comma, `comma` is npos and substr yields the whole rest. For "keep-alive, Upgrade"
    // the first pass compares "keep-alive", the second "Upgrade" with its leading space trimmed.
    while (!list.empty()) {
        const size_t comma = list.find(',');
        if (equalsIgnoringCase(trim(list.substr(0, comma)), token))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

} // namespace

void systemRandom(uint8_t* bytes, size_t count)
{
    // getrandom may be interrupted by a signal or return fewer bytes than asked for, so the loop
    // goes on until `count` bytes are filled.
    while (count > 0) {
        const ssize_t got = getrandom(bytes, count, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("the system's random source failed");
        }
        bytes += got;
        count -= static_cast<size_t>(got);
    }
}

std::string base64(std::string_view bytes)
{
    // Four characters for each three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // writes; the resize drops it. 16 bytes give 4 * 6 + 1 = 25, of which 24 are kept.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(written));
    return text;
}

// An empty `random` stands for systemRandom.
std::string makeKey(const RandomSource& random)
{
    uint8_t bytes[16];
    (random ? random : RandomSource(&systemRandom))(bytes, sizeof bytes);
    return base64(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string acceptFor(std::string_view key)
{
    const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    // The 20 digest bytes are encoded raw, not as hex, which gives 28 characters.
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string request(std::string_view host, std::string_view port, std::string_view target, std::string_view key)
{
    std::string text;
    text += "GET ";
    text += target;
    text += " HTTP/1.1\r\nHost: ";
    text += host;
    text += ':';
    text += port;
    text += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    text += key;
    text += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return text;
}

std::string checkAnswer(std::string_view head, std::string_view key)
{
    const size_t firstLineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, firstLineEnd);
    // After the twelve characters the line must end or a space must follow, so "HTTP/1.1 1010" is
    // refused.
    if (!statusLine.starts_with("HTTP/1.1 101") || (statusLine.size() > 12 && statusLine[12] != ' '))
        return std::string(NotSwitching);

    bool upgrade = false;
    bool connection = false;
    bool accepted = false;
    std::string_view rest = firstLineEnd == std::string_view::npos ? std::string_view() : head.substr(firstLineEnd + 2);
    while (!rest.empty()) {
        const size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        // Upgrade and Connection may be repeated and count once one line fits; for the accept
        // value the last line decides.
        if (equalsIgnoringCase(name, "Upgrade"))
            upgrade = upgrade || equalsIgnoringCase(value, "websocket");
        else if (equalsIgnoringCase(name, "Connection"))
            connection = connection || listHolds(value, "upgrade");
        else if (equalsIgnoringCase(name, "Sec-WebSocket-Accept"))
            accepted = value == acceptFor(key);
    }
    if (!upgrade)
        return std::string(NoUpgrade);
    if (!connection)
        return std::string(NoConnectionUpgrade);
    if (!accepted)
        return std::string(WrongAccept);
    return {};
}

} // namespace websockethandshake
