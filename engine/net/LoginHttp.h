#pragma once

#include "engine/core/LuaObject.h"
#include "engine/net/declarations.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

// The web login: a JSON POST over verified HTTPS, run as a task on the worker pool's blocking lane,
// whose outcome reaches the scripts as exactly one call of "loginSuccess" or "loginFailed" of the
// script table "EnterGame" on the logic thread. A request still running when the program closes is
// stopped (its sockets are shut down) and reports nothing. Owned by the scripts; the task and its
// outcome event hold a share. One request at a time per object: the task writes the result texts
// the success event reads.
class LoginHttp : public LuaObject
{
public:
    // The detail of "loginFailed" when the credentials cannot be written as JSON.
    static constexpr std::string_view InvalidCredentialsMessage = "The email or password is not valid UTF-8.";
    // A login answer is a few KB: at most this much of its body is kept, decoded, and about as much
    // is read of the whole answer; past it the request ends with this "loginFailed" detail.
    static constexpr size_t MaxAnswerBytes = 4 * 1024 * 1024;
    static constexpr std::string_view AnswerTooLargeMessage = "The login server's answer is larger than 4 MiB.";
    // An answer whose arrays and objects nest deeper than this is read as one that is not JSON.
    static constexpr int MaxJsonNesting = 512;

    LoginHttp() = default;

    // Copies the arguments and queues the login task; returns at once. `flag` changes nothing.
    void httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                   const std::string& password, int requestId, bool flag);

    // The compact request body, keys in byte order; throws for text that is not valid UTF-8.
    static std::string requestBody(const std::string& stamp, const std::string& email, const std::string& password);

    const std::string& getCharactersJson() const { return m_charactersJson; }
    const std::string& getWorldsJson() const { return m_worldsJson; }
    const std::string& getSessionJson() const { return m_sessionJson; }
    const std::string& getIdentitySessionJson() const { return m_identitySessionJson; }
    const std::string& getErrorMessageJson() const { return m_errorMessageJson; }
    int32_t getErrorCode() const { return m_errorCode; }

private:
    struct Request;
    struct Outcome;

    Outcome attempt(const Request& request, const std::stop_token& stop);
    bool acceptAnswer(const std::string& body);
    static void run(LoginHttpPtr self, const Request& request, const std::stop_token& stop);

    std::string m_charactersJson;
    std::string m_worldsJson;
    std::string m_sessionJson;
    std::string m_identitySessionJson;
    std::string m_errorMessageJson;
    int32_t m_errorCode = 0;
};
