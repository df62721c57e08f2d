#pragma once

#include "engine/net/HttpBody.h"
#include "engine/net/declarations.h"

#include <cstdint>
#include <memory>
#include <string>

// The state and result of one operation of the HTTP manager, keyed by its operation id. Shared by
// the manager's tables, the session that fills it, the events that carry it to the scripts and, for
// a finished download, the download cache. Written on the HTTP thread only; other threads read it
// once its session has finished with it.
struct HttpResult
{
    std::string url;
    int32_t operationId = 0;
    // The body length the answer announced (0 when unknown), per cent received and bytes per
    // millisecond of the last progress window.
    int32_t size = 0;
    int32_t progress = 0;
    int32_t speed = 0;
    bool finished = false;
    bool canceled = false;
    // The method of a request without body; a non-empty body makes the request a POST.
    std::string method = "GET";
    std::string requestBody;
    // The answer's body, in the pages the session read it into.
    HttpBody response;
    // Empty means success.
    std::string error;
    // A finished download's body as the resource readers take it, made once when it finished; the
    // response pages are released then.
    std::shared_ptr<const std::string> download;
    std::weak_ptr<HttpSession> session;
    // The code of the answer's status line; 0 before the head arrived or when its first line
    // carries none. Downloads read it; scripts do not see it.
    int32_t status = 0;
};
