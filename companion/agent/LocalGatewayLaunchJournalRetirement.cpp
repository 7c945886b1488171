#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;

} // namespace

Journal::Result<Journal::Done> Journal::recordRetirement(const Retirement&, const Intent&) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<std::optional<Journal::Retirement>> Journal::readRetirement(const Intent&) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Journal::archiveRetiredOriginal(const Retirement&, const Intent&) const
{
    return Unexpected{Failure::unavailable};
}

} // namespace pelorin
