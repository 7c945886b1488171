#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskStore.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace pelorin {

// The decision inbox as the refresh loop drives it: the questions feed of every given computer,
// read by every pass whatever its plan.
class DeskQuestionFeed : public DeskStore {
    Q_OBJECT

public:
    using DeskStore::DeskStore;

    virtual QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken token) = 0;
};

} // namespace pelorin
