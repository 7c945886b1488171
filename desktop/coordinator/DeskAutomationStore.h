#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskHandout.h"
#include "desktop/coordinator/DeskStore.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace pelorin {

// One computer's automation driver or cloud-runs store as the coordinator drives it. A store
// ignores a refresh while one of its own runs.
class DeskAutomationStore : public DeskStore {
    Q_OBJECT

public:
    using DeskStore::DeskStore;

    // The computer record the store was made for.
    virtual const Host& host() const = 0;
    // `statusReadAfter`: a runtime status read counted after this mark that succeeded lets the
    // store skip its own; none makes it read the computer's runtime first. Cloud runs ignore it.
    virtual QCoro::Task<> refresh(std::optional<std::uint64_t> statusReadAfter, CancellationToken token) = 0;
};

class DeskLiveCloudRuns;
class DeskLiveDriver;

// A computer's driver and cloud-runs stores as the coordinator keeps them, and by their own types
// for the screens that show them.
using DeskDriverHandout = DeskHandout<DeskAutomationStore, DeskLiveDriver>;
using DeskCloudRunsHandout = DeskHandout<DeskAutomationStore, DeskLiveCloudRuns>;

} // namespace pelorin
