#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;
using Scope = LocalGatewayLaunchJournalOperationScope;

} // namespace

Journal::Result<Scope> Scope::enter(const Journal::Chain&, const Journal::Intent&)
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Scope::leave(const Journal::Chain&, const Journal::Intent&) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Admission> Journal::admit(const Intent&) const { return Unexpected{Failure::unavailable}; }

Journal::Result<std::optional<Journal::Intent>> Journal::currentIntent() const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Journal::verifyOriginal(const Intent&, int, int, int)
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Journal::recordLifetimeCustody(const LocalGatewayLifetimeLockSnapshot&,
                                                             const Intent&) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<std::optional<LocalGatewayLifetimeLockSnapshot>> Journal::readLifetimeCustody(const Intent&) const
{
    return Unexpected{Failure::unavailable};
}

Journal::Result<Journal::Done> Journal::verifyLifetime(const LocalGatewayLifetimeLockSnapshot&, int)
{
    return Unexpected{Failure::unavailable};
}

} // namespace pelorin
