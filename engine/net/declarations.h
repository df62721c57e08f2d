#pragma once

// Forward declarations of the networking classes and their pointer aliases.
#include <cstdint>
#include <memory>
#include <vector>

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
class WebsocketSession;
class Http;
class LoginHttp;
class HttpProgress;
class HttpChunkScanner;
struct HttpResult;
struct ParsedURI;
class ProxyManager;
class Proxy;
class Session;
class Server;
class PacketRecorder;
class PacketPlayer;

using InputMessagePtr = std::shared_ptr<InputMessage>;
using OutputMessagePtr = std::shared_ptr<OutputMessage>;
using ConnectionPtr = std::shared_ptr<Connection>;
using ProtocolPtr = std::shared_ptr<Protocol>;
using HttpSessionPtr = std::shared_ptr<HttpSession>;
using HttpResultPtr = std::shared_ptr<HttpResult>;
using WebsocketSessionPtr = std::shared_ptr<WebsocketSession>;
using LoginHttpPtr = std::shared_ptr<LoginHttp>;
using ProxyPtr = std::shared_ptr<Proxy>;
using SessionPtr = std::shared_ptr<Session>;
using ServerPtr = std::shared_ptr<Server>;
using PacketRecorderPtr = std::shared_ptr<PacketRecorder>;
using PacketPlayerPtr = std::shared_ptr<PacketPlayer>;
// A relay packet or a game frame that the relay passes on: built once, then shared, never changed.
using PacketBytes = std::vector<uint8_t>;
using PacketBytesPtr = std::shared_ptr<const PacketBytes>;
