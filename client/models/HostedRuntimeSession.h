#pragma once

#include "client/models/Host.h"
#include "client/models/RuntimeSession.h"
#include "client/models/SharedRows.h"

#include <QDateTime>

namespace pelorin {

// A runtime session as last read from one computer; `stale` once a later read of that computer
// failed, so the session is shown as possibly out of date rather than dropped.
struct HostedRuntimeSession {
    Host host;
    SharedRow<RuntimeSession> session;
    QDateTime updated;
    bool stale = false;

    bool operator==(const HostedRuntimeSession&) const = default;
};

} // namespace pelorin
