#include "companion/agent/LocalGatewayLaunchJournalRotation.h"

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;

} // namespace

Journal::Result<std::vector<Journal::RotationRecords>> Journal::rotationRecords(int, const Intent&)
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Journal::recordRotationStarted(const CredentialRotation&, const Intent&) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Journal::recordRotationFinished(const CredentialRotation&, const Intent&,
                                                              const std::function<Result<Done>()>&) const
{
    return Unexpected{Failure::unavailable};
}

} // namespace pelorin
