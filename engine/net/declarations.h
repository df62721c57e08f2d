#pragma once

// Forward declarations of the networking classes and their pointer aliases.
#include <memory>

namespace asio {
class io_context;
}

class InputMessage;
class OutputMessage;
class Connection;
class PacketFrame;
class Protocol;
class RsaBlockKey;
class CryptBlockKey;
class HttpSession;
class HttpProgress;
struct HttpResult;
struct ParsedURI;

using InputMessagePtr = std::shared_ptr<InputMessage>;
using OutputMessagePtr = std::shared_ptr<OutputMessage>;
using ConnectionPtr = std::shared_ptr<Connection>;
using ProtocolPtr = std::shared_ptr<Protocol>;
using HttpSessionPtr = std::shared_ptr<HttpSession>;
using HttpResultPtr = std::shared_ptr<HttpResult>;
