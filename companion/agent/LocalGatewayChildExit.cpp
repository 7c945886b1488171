#include "companion/agent/LocalGatewayChildExit.h"

#include "companion/agent/LocalGatewayLaunchJournal.h"

namespace pelorin {

std::optional<LocalGatewayLaunchJournal::ChildExit> childExitRecord(const LocalGatewayLaunchJournal::Intent& intent,
                                                                    std::string attemptDigest, std::int32_t pid,
                                                                    const LocalGatewayChildProcess::Outcome& outcome)
{
    using Kind = LocalGatewayChildProcess::Outcome::Kind;
    if (!outcome.isExit())
        return std::nullopt;
    LocalGatewayLaunchJournal::ChildExit record;
    record.operationID = intent.operationID;
    record.attemptDigest = std::move(attemptDigest);
    record.pid = pid;
    record.kind = outcome.kind == Kind::exited ? LocalGatewayLaunchJournal::ChildExit::Kind::exited
                                               : LocalGatewayLaunchJournal::ChildExit::Kind::signaled;
    record.value = outcome.value;
    record.rawStatus = outcome.raw;
    return record;
}

} // namespace pelorin
