/*
 * Provides the global script functions that convert values to and from text, list the addresses of
 * a subnet and capitalise words. Text parsers work on the Lua stack directly through argumentText
 * and parseAndPush, while the others are ordinary C++ functions whose arguments and results the
 * binder converts. registerGlobalFunctions publishes both kinds and keeps no state of its own.
 */
#include "engine/app/CoreLuaBindings.h"

#include "engine/app/TextMatch.h"
#include "engine/core/Cast.h"
#include "engine/core/Color.h"
#include "engine/core/Rect.h"
#include "engine/core/Size.h"
#include "engine/resources/ClientVersion.h"
#include "engine/script/LuaBinder.h"

#include <arpa/inet.h>

#include <system_error>

namespace {

// Text of the single argument: a string unchanged, a number as its decimal text, anything else empty.
std::string argumentText(LuaInterface* lua)
{
    const std::string text = lua->stackSize() > 0 ? lua->toString(1) : std::string();
    // Clears surplus arguments too, so that only the result is on the stack afterwards.
    lua->pop(lua->stackSize());
    return text;
}

// A text form parsed into T and pushed as its script value.
template<typename T> int parseAndPush(LuaInterface* lua)
{
    const T value = stdext::safe_cast<T>(argumentText(lua));
    // The return value tells Lua how many results were pushed.
    return push_luavalue(value);
}

template<typename T> std::string valueToText(const T& value)
{
    std::string text;
    stdext::cast(value, text);
    return text;
}

// IPv4 addresses cross as numbers whose least significant byte holds the first dotted number.
std::string ipToString(unsigned int address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr raw{};
    raw.s_addr = address;
    inet_ntop(AF_INET, &raw, text, sizeof(text));
    return text;
}

unsigned int stringToIp(const std::string& text)
{
    in_addr raw{};
    // inet_pton gives 1 only for a complete dotted address; other text, the empty string included,
    // raises an error instead of yielding address 0.
    if (inet_pton(AF_INET, text.c_str(), &raw) != 1)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument));
    return raw.s_addr;
}

// Bounded to prefix lengths of 16 and more (at most 65,536 candidates); shorter prefixes, which ask
// for millions of addresses, are refused.
std::vector<unsigned int> listSubnetAddresses(unsigned int address, unsigned char prefix)
{
    // Also keeps the shift below in range, as shifting 32 bits by 32 is undefined.
    if (prefix > 31)
        return {address};
    if (prefix < 16)
        throw stdext::exception("listSubnetAddresses: a prefix length of {} asks for too many addresses", int(prefix));
    // Prefix 24 gives the mask 0xFF, prefix 16 gives 0xFFFF.
    const uint32_t hostMask = 0xFFFFFFFFu >> prefix;
    const uint32_t base = ntohl(address) & ~hostMask;
    std::vector<unsigned int> addresses;
    for (uint32_t host = 0; host <= hostMask; ++host) {
        const uint32_t candidate = base | host;
        const uint32_t last = candidate & 0xFF;
        // Drops .0 and .255 in every block of 256, not just at the subnet's ends: /24 yields 254
        // addresses, /23 yields 508.
        if (last != 0 && last != 255)
            addresses.push_back(htonl(candidate));
    }
    return addresses;
}

std::string ucwords(std::string text)
{
    bool wordStart = true;
    for (char& c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            wordStart = true;
            continue;
        }
        // Only ASCII letters change, and the rest of a word keeps its case: "hello wORLD" becomes
        // "Hello WORLD", and "3d map" becomes "3d Map".
        if (wordStart && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        wordStart = false;
    }
    return text;
}

} // namespace

namespace corebindings {

void registerGlobalFunctions()
{
    g_lua.bindGlobalFunction("g_getClientBuildStamp", &clientversion::readStamp);
    // registerGlobalFunction takes functions that handle the Lua stack themselves;
    // bindGlobalFunction takes ordinary signatures.
    g_lua.registerGlobalFunction("torect", &parseAndPush<TRect<int>>);
    g_lua.registerGlobalFunction("topoint", &parseAndPush<TPoint<int>>);
    g_lua.registerGlobalFunction("tocolor", &parseAndPush<Color>);
    g_lua.registerGlobalFunction("tosize", &parseAndPush<TSize<int>>);
    g_lua.bindGlobalFunction("recttostring", [](const TRect<int>& rect) { return valueToText(rect); });
    g_lua.bindGlobalFunction("pointtostring", [](const TPoint<int>& point) { return valueToText(point); });
    g_lua.bindGlobalFunction("colortostring", [](const Color& color) { return valueToText(color); });
    g_lua.bindGlobalFunction("sizetostring", [](const TSize<int>& size) { return valueToText(size); });
    g_lua.bindGlobalFunction("iptostring", &ipToString);
    g_lua.bindGlobalFunction("stringtoip", &stringToIp);
    g_lua.bindGlobalFunction("listSubnetAddresses", &listSubnetAddresses);
    g_lua.bindGlobalFunction("ucwords", &ucwords);
    g_lua.bindGlobalFunction("regexMatch", &textmatch::regexMatch);
}

} // namespace corebindings
