#pragma once

// What every request part of a connection shares: the names it speaks in and the connection's
// site it works through.

#include "companion/agent/CompanionConnectionSite.h"

namespace pelorin {

class CompanionConnectionPart {
public:
    using Flag = CompanionConnectionSite::Flag;
    using Reply = CompanionConnectionSite::Reply;

    explicit CompanionConnectionPart(CompanionConnectionSite& site) : site_(site) {}

protected:
    CompanionConnectionSite& site_;
};

} // namespace pelorin
