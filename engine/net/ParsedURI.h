#pragma once

#include "engine/net/declarations.h"

#include <string>
#include <string_view>

// A URL split into its scheme (spelled as written), host, port digits and target (path and query),
// as the HTTP and WebSocket sessions use it when they start. A URL that cannot be read gives four
// empty texts. Plain value; any thread.
struct ParsedURI
{
    std::string scheme;
    std::string host;
    std::string port;
    std::string target;
};

// Splits `url` with one pattern compiled on first use; never fails. Without a port the default is
// "443" for the schemes https and wss in any letter case and "80" for the others.
ParsedURI parseURI(std::string_view url);

// Whether a session speaks TLS to this URL: port "443", or the scheme https or wss in any letter case.
bool usesTls(const ParsedURI& uri);
