#pragma once

#include "client/models/DriverRuntimeRecords.h"
#include "client/models/SavedRuntimeOperation.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <optional>

namespace pelorin {

class DriverRuntimeStore;

// Owner actions on a computer's driver that other screens share.
namespace DriverControlActions {

struct AccountCheck {
    bool sent = false;
    // What to follow; none when nothing was sent, or when the store declined to send.
    std::optional<SavedRuntimeOperation> operation;

    bool operator==(const AccountCheck&) const = default;
};

// Asks the driver to re-check one "codex" or "zorevu" account when the store allows a check at
// `now`; sends nothing otherwise. The caller reads the store's error for the outcome. `store`
// must outlive the call.
QCoro::Task<AccountCheck> checkAccount(DriverAccountCapability account, DriverRuntimeStore& store, QDateTime now);

} // namespace DriverControlActions
} // namespace pelorin
