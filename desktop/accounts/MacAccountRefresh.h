#pragma once

#include "client/models/DriverRuntimeRecords.h"
#include "client/models/Host.h"
#include "client/models/RuntimeIdentity.h"
#include "client/networking/GatewayDataTransport.h"
#include "desktop/accounts/CodexIdentityServing.h"
#include "desktop/accounts/CodexIdentityStore.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace pelorin {

class RuntimeStore;

// Has the computer's automation driver refresh one connected Codex account for scheduling. Each
// call first proves again, with three fresh reads, that the connection is still the owner's of the
// same computer, that its runtime is ready and that the driver's launcher is the one the identity
// store read and lists the account for Codex; only then is "account.refresh" submitted through the
// desk's runtime store, which records it before it is sent and never sends it twice.
//
// The answer is true only when the gateway reports the operation completed while the reading is
// still current; every failure, refusal and doubt is false. Main thread; holds no state.
class MacAccountRefresh {
public:
    MacAccountRefresh() = delete;

    // What one live reading hands over when the identity store is bound.
    struct Reading {
        Host host;
        // The token the reading was made with; the submission is authorised with exactly it.
        QString token;
        // The gateway's own host id of the reading.
        QString runtimeHostID;
        std::function<bool()> isCurrent;
        std::shared_ptr<CodexIdentityServing> identity;
        // Resolved when the identity store was bound, whatever the hub holds later.
        GatewayDataTransport transport;
        // Held weakly: a store that is gone answers false.
        std::weak_ptr<RuntimeStore> runtime;
    };

    // The identity store's account-refresh action for this reading.
    static CodexIdentityStore::RefreshAccount action(Reading reading);

    static QCoro::Task<bool> refresh(std::shared_ptr<const Reading> reading, DriverAccountCapability capability,
                                     RuntimeIdentity target);
};

} // namespace pelorin
