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

// The store's sentences about a change it reads back (MacAccountSetupOutstanding.cpp).
namespace MacAccountSetupSentences {
// A reply that named another computer, operation, intent, account or method.
QString elsewhere();
// Reading a change back failed, or failed five times in a row while following it.
QString silent();
// No record, and the identifier is now closed off for good.
QString closedOff();
QString fenceFailed();
// The fence found a record after all.
QString lateRecord();
// Following reached its limit of reads.
QString hasNotFinished();
// A re-reading failed while an older one is on screen.
QString staleReading();
} // namespace MacAccountSetupSentences

} // namespace pelorin
