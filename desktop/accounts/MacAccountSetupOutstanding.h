#pragma once

#include "desktop/accounts/MacAccountSetupPendingOperation.h"

#include <QString>

#include <vector>

namespace pelorin {

// A noted change whose outcome this app has not established, with the one sentence that tells the
// owner why it is still carried. Known by its operation's identifier.
struct MacAccountSetupOutstanding {
    MacAccountSetupPendingOperation operation;
    QString explanation;

    const QString& id() const { return operation.operationId; }

    bool operator==(const MacAccountSetupOutstanding&) const = default;
};

} // namespace pelorin
