#pragma once

#include "client/models/SocketEvent.h"
#include "client/networking/EventStream.h"

#include <memory>

namespace pelorin {

// What the owners of a computer's live socket hold: the real socket or a stand-alone fake.
class RavlinSocketProtocol {
public:
    virtual ~RavlinSocketProtocol() = default;

    // The socket's events in arrival order, for a single reader. connect() replaces the stream,
    // so take it after connecting.
    virtual std::shared_ptr<EventStream<SocketEvent>> events() const = 0;
    // Starts following the computer with a fresh stream; nothing while already started.
    virtual void connect() = 0;
    // Stops; the reader gets what is still queued, then the end.
    virtual void disconnect() = 0;
};

} // namespace pelorin
