#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "client/models/GatewayFailure.h"
#include "client/models/MainApprovalInput.h"
#include "client/models/RuntimeIdentity.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace pelorin {

// Where the conversation store reads the whole input of a main agent's pending approval
// (GET lead/approval-input): the session, its turn, the approval and, when it has one, the agent
// that asked. An empty identifier is refused before anything is sent. The caller still checks
// that the reply names the approval it asked for.
class MainApprovalInputServing {
public:
    virtual ~MainApprovalInputServing() = default;

    virtual QCoro::Task<Expected<MainApprovalInput, GatewayFailure>>
    readApprovalInput(RuntimeIdentity target, QString turnID, QString approvalID, std::optional<QString> agentID,
                      CancellationToken cancel) = 0;
};

} // namespace pelorin
