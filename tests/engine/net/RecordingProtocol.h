#pragma once

#include "engine/net/InputMessage.h"
#include "engine/net/Protocol.h"
#include "tests/engine/net/NetTestSupport.h"

#include <system_error>
#include <vector>

namespace nettest {

// A derived protocol as the game's own is one: it records its events and keeps the defaults'
// effect on the connection (the default onError still disconnects).
class RecordingProtocol : public Protocol
{
public:
    int connects = 0;
    std::vector<Bytes> payloads;
    std::vector<std::error_code> errors;
    bool connectedInOnError = true;

protected:
    void onConnect() override { ++connects; }
    void onRecv(const InputMessagePtr& message) override
    {
        payloads.push_back(message->peekBytes(message->getUnreadSize()));
    }
    void onError(const std::error_code& error) override
    {
        errors.push_back(error);
        Protocol::onError(error);
        connectedInOnError = isConnected();
    }
};

} // namespace nettest
