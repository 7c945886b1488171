#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;

} // namespace

Journal::Result<Journal::Done> Journal::recordFirstSpawnAttempt(const SpawnAttempt&, const Intent&, int) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Journal::recordPreparedChild(const ChildPrepared&, const Intent&) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Journal::recordExecutionGate(const ExecutionGate&, const Intent&) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Journal::recordNodeReady(const NodeReady&, const Intent&,
                                                       const std::function<Result<Done>()>&) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Journal::recordChildExit(const ChildExit&, const Intent&) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::LaunchRecords> Journal::readLaunchRecords(const Intent&) const
{
    return Unexpected{Failure::unavailable};
}

} // namespace pelorin
