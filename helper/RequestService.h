#pragma once

#include "helper/HandsFailure.h"

#include <nlohmann/json.hpp>

#include <string>

namespace pelorin {

// What the service loop asks of the one request handler of the process.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    virtual HandsResult<nlohmann::json> handle(const std::string& operation, const nlohmann::json& args) = 0;
    // Run on every tick of the idle timer.
    virtual void reapIdleStream() = 0;
};

// Serves one JSON request per line of `inFd`, one reply per line on `outFd`, strictly one at a
// time and in order: a reader thread splits lines and waits for each reply, the calling thread
// handles them and runs the idle timer. Returns the process's exit status.
int serveRequests(RequestHandler& handler, int inFd, int outFd, int tickMs = 5000);

} // namespace pelorin
