/*
 * Opens the engine's network types to Lua scripts by registering a class or singleton name and
 * then binding script names to C++ functions. Classes that scripts make themselves, such as
 * Protocol or InputMessage, get a static "create" that returns a shared object, while "g_proxy"
 * and "g_http" are bound to one existing object. registerNetworkClasses runs the helpers of the
 * unnamed namespace; the proxy manager, the web login and the HTTP manager are registered by calls
 * of their own. The quoted names are what scripts write, so changing one breaks the scripts that
 * use it.
 */
#include "engine/net/NetLuaBindings.h"

#include "engine/net/Connection.h"
#include "engine/net/Http.h"
#include "engine/net/InputMessage.h"
#include "engine/net/LoginHttp.h"
#include "engine/net/OutputMessage.h"
#include "engine/net/Protocol.h"
#include "engine/net/ProxyManager.h"
#include "engine/net/Server.h"
#include "engine/script/LuaBinder.h"

#include <memory>

namespace netbindings {

namespace {

void registerServer()
{
    g_lua.registerClass<Server>();
    // A second argument names the address to listen on; without it only this machine can connect.
    g_lua.bindClassStaticFunction<Server>(
        "create", [](int port, const std::string& address) { return Server::create(port, address); });
    g_lua.bindClassMemberFunction<Server>("close", &Server::close);
    g_lua.bindClassMemberFunction<Server>("isOpen", &Server::isOpen);
    g_lua.bindClassMemberFunction<Server>("acceptNext", &Server::acceptNext);
}

// No "create" is bound, so scripts cannot construct a connection through this class; getIp is the
// one call they get on a connection they hold.
void registerConnection()
{
    g_lua.registerClass<Connection>();
    g_lua.bindClassMemberFunction<Connection>("getIp", &Connection::getIp);
}

void registerProtocol()
{
    g_lua.registerClass<Protocol>();
    g_lua.bindClassStaticFunction<Protocol>("create", [] { return std::make_shared<Protocol>(); });
    g_lua.bindClassMemberFunction<Protocol>("connect", &Protocol::connect);
    g_lua.bindClassMemberFunction<Protocol>("disconnect", &Protocol::disconnect);
    g_lua.bindClassMemberFunction<Protocol>("isConnected", &Protocol::isConnected);
    g_lua.bindClassMemberFunction<Protocol>("isConnecting", &Protocol::isConnecting);
    g_lua.bindClassMemberFunction<Protocol>("getConnection", &Protocol::getConnection);
    g_lua.bindClassMemberFunction<Protocol>("setConnection", &Protocol::setConnection);
    g_lua.bindClassMemberFunction<Protocol>("send", &Protocol::send);
    g_lua.bindClassMemberFunction<Protocol>("recv", &Protocol::recv);
    g_lua.bindClassMemberFunction<Protocol>("setXteaKey", &Protocol::setXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("getXteaKey", &Protocol::getXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("generateXteaKey", &Protocol::generateXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("enableXteaEncryption", &Protocol::enableXteaEncryption);
    // Spelled with the "d" of the C++ method, unlike enableChecksum below; scripts must use this
    // exact name.
    g_lua.bindClassMemberFunction<Protocol>("enabledSequencedPackets", &Protocol::enabledSequencedPackets);
    g_lua.bindClassMemberFunction<Protocol>("enableChecksum", &Protocol::enableChecksum);
}

// Scripts get the reading side only. fillBuffer, setHeaderSize, setMessageSize and data() stay
// with C++ callers, and getDouble and peekBytes are not bound either.
void registerInputMessage()
{
    g_lua.registerClass<InputMessage>();
    // A new message is empty: eof is true and the getters throw until setBuffer gives it bytes.
    g_lua.bindClassStaticFunction<InputMessage>("create", [] { return std::make_shared<InputMessage>(); });
    g_lua.bindClassMemberFunction<InputMessage>("setBuffer", &InputMessage::setBuffer);
    // Returns the message from the header position, so bytes already read are included.
    g_lua.bindClassMemberFunction<InputMessage>("getBuffer", &InputMessage::getBuffer);
    // Moves without a bound check. Skipping 6 bytes of a 4-byte message succeeds, getUnreadSize
    // then gives -2, eof is true and the next getU8 throws.
    g_lua.bindClassMemberFunction<InputMessage>("skipBytes", &InputMessage::skipBytes);
    g_lua.bindClassMemberFunction<InputMessage>("getU8", &InputMessage::getU8);
    g_lua.bindClassMemberFunction<InputMessage>("getU16", &InputMessage::getU16);
    g_lua.bindClassMemberFunction<InputMessage>("getU32", &InputMessage::getU32);
    g_lua.bindClassMemberFunction<InputMessage>("getU64", &InputMessage::getU64);
    g_lua.bindClassMemberFunction<InputMessage>("getString", &InputMessage::getString);
    g_lua.bindClassMemberFunction<InputMessage>("peekU8", &InputMessage::peekU8);
    g_lua.bindClassMemberFunction<InputMessage>("peekU16", &InputMessage::peekU16);
    g_lua.bindClassMemberFunction<InputMessage>("peekU32", &InputMessage::peekU32);
    g_lua.bindClassMemberFunction<InputMessage>("peekU64", &InputMessage::peekU64);
    // Consumes the tested byte whether the result is true or false, so after a 128-byte block the
    // next read starts at the first of the remaining 127 bytes.
    g_lua.bindClassMemberFunction<InputMessage>("decryptRsa", &InputMessage::decryptRsa);
    g_lua.bindClassMemberFunction<InputMessage>("getReadSize", &InputMessage::getReadSize);
    g_lua.bindClassMemberFunction<InputMessage>("getUnreadSize", &InputMessage::getUnreadSize);
    g_lua.bindClassMemberFunction<InputMessage>("getMessageSize", &InputMessage::getMessageSize);
    g_lua.bindClassMemberFunction<InputMessage>("eof", &InputMessage::eof);
}

// Unlike InputMessage, whose setReadPos and setMessageSize are kept from scripts, this class lets
// them set both the write position and the message size.
void registerOutputMessage()
{
    g_lua.registerClass<OutputMessage>();
    g_lua.bindClassStaticFunction<OutputMessage>("create", [] { return std::make_shared<OutputMessage>(); });
    g_lua.bindClassMemberFunction<OutputMessage>("setBuffer", &OutputMessage::setBuffer);
    g_lua.bindClassMemberFunction<OutputMessage>("getBuffer", &OutputMessage::getBuffer);
    g_lua.bindClassMemberFunction<OutputMessage>("reset", &OutputMessage::reset);
    g_lua.bindClassMemberFunction<OutputMessage>("addU8", &OutputMessage::addU8);
    g_lua.bindClassMemberFunction<OutputMessage>("addU16", &OutputMessage::addU16);
    g_lua.bindClassMemberFunction<OutputMessage>("addU32", &OutputMessage::addU32);
    g_lua.bindClassMemberFunction<OutputMessage>("addU64", &OutputMessage::addU64);
    g_lua.bindClassMemberFunction<OutputMessage>("addString", &OutputMessage::addString);
    g_lua.bindClassMemberFunction<OutputMessage>("addBytes", &OutputMessage::addBytes);
    g_lua.bindClassMemberFunction<OutputMessage>("addPaddingBytes", &OutputMessage::addPaddingBytes);
    g_lua.bindClassMemberFunction<OutputMessage>("encryptRsa", &OutputMessage::encryptRsa);
    g_lua.bindClassMemberFunction<OutputMessage>("getMessageSize", &OutputMessage::getMessageSize);
    g_lua.bindClassMemberFunction<OutputMessage>("setMessageSize", &OutputMessage::setMessageSize);
    g_lua.bindClassMemberFunction<OutputMessage>("getWritePos", &OutputMessage::getWritePos);
    g_lua.bindClassMemberFunction<OutputMessage>("setWritePos", &OutputMessage::setWritePos);
}

} // namespace

// Scripts call these on the "g_proxy" table and never create a manager: the last argument of each
// binding names the global object the method runs on.
void registerProxyManager()
{
    g_lua.registerSingletonClass("g_proxy");
    g_lua.bindSingletonFunction("g_proxy", "addProxy", &ProxyManager::addProxy, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "removeProxy", &ProxyManager::removeProxy, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "clear", &ProxyManager::clear, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "setMaxActiveProxies", &ProxyManager::setMaxActiveProxies, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "getProxies", &ProxyManager::getProxies, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "getProxiesDebugInfo", &ProxyManager::getProxiesDebugInfo, &g_proxy);
    g_lua.bindSingletonFunction("g_proxy", "getPing", &ProxyManager::getPing, &g_proxy);
}

// The result getters are not bound, because the outcome reaches scripts as a call of
// "loginSuccess" or "loginFailed" in their "EnterGame" table.
void registerLoginHttp()
{
    g_lua.registerClass<LoginHttp>();
    // httpLogin calls shared_from_this, which needs an object already owned by a shared pointer;
    // make_shared provides that.
    g_lua.bindClassStaticFunction<LoginHttp>("create", [] { return std::make_shared<LoginHttp>(); });
    // The request id given here comes back as the first argument of either callback, which lets a
    // script match an answer to its request.
    g_lua.bindClassMemberFunction<LoginHttp>("httpLogin", &LoginHttp::httpLogin);
}

// Binds the caller's object by address, so it has to stay alive for as long as scripts can call
// "g_http".
void registerHttpManager(Http& http)
{
    g_lua.registerSingletonClass("g_http");
    g_lua.bindSingletonFunction("g_http", "setUserAgent", &Http::setUserAgent, &http);
    g_lua.bindSingletonFunction("g_http", "setEnableTimeOutOnReadWrite", &Http::setEnableTimeOutOnReadWrite, &http);
    g_lua.bindSingletonFunction("g_http", "addCustomHeader", &Http::addCustomHeader, &http);
    g_lua.bindSingletonFunction("g_http", "get", &Http::get, &http);
    // The C++ method is named del because delete is a C++ keyword; Lua does not reserve the word,
    // so scripts can use the full name.
    g_lua.bindSingletonFunction("g_http", "delete", &Http::del, &http);
    g_lua.bindSingletonFunction("g_http", "post", &Http::post, &http);
    g_lua.bindSingletonFunction("g_http", "download", &Http::download, &http);
    g_lua.bindSingletonFunction("g_http", "ws", &Http::ws, &http);
    g_lua.bindSingletonFunction("g_http", "wsSend", &Http::wsSend, &http);
    g_lua.bindSingletonFunction("g_http", "wsClose", &Http::wsClose, &http);
    g_lua.bindSingletonFunction("g_http", "cancel", &Http::cancel, &http);
    g_lua.bindSingletonFunction("g_http", "clearDownloads", &Http::clearDownloads, &http);
}

// The helpers above have internal linkage, so a new one takes effect only once it is called from
// here or from another function of this file.
void registerNetworkClasses()
{
    registerServer();
    registerConnection();
    registerProtocol();
    registerInputMessage();
    registerOutputMessage();
}

} // namespace netbindings
