#pragma once

#include "client/models/HostedRuntimeSession.h"

#include <QUuid>

#include <set>
#include <vector>

namespace pelorin {

// Whether the lead assistant can run on one of the owner's computers, as the gateways report it.
struct AssistantReadiness {
    bool canRun = false;
    bool reported = false;

    bool operator==(const AssistantReadiness&) const = default;
};

// Judges readiness from the runtime sessions of every computer and the computers whose runtime
// reports ready; the conversation store reads only `canRun`.
class AssistantReadinessEvaluating {
public:
    virtual ~AssistantReadinessEvaluating() = default;

    virtual AssistantReadiness evaluate(const std::vector<HostedRuntimeSession>& rows,
                                        const std::set<QUuid>& reportingHostIDs) const = 0;
};

// Until the launcher sessions' checks are read, no computer is known to run the assistant.
class UnreportedAssistantReadiness final : public AssistantReadinessEvaluating {
public:
    AssistantReadiness evaluate(const std::vector<HostedRuntimeSession>&, const std::set<QUuid>&) const override
    {
        return {};
    }
};

} // namespace pelorin
