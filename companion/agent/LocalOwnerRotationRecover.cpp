// An interrupted rotation is judged from what lasts: the launch journal's records, the state
// directory's token and the installation's chain. Its new token lives only in the memory of the
// process that made it, so a rotation the gateway has not taken is declared not started only once
// its launch is over and nothing can take it any more; until then it stays started.

#include "companion/agent/LocalOwnerRotation.h"

#include "companion/agent/LocalGatewayInitialization.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayLaunchJournalRotation.h"
#include "companion/agent/LocalOwnerRotationSteps.h"

#include <algorithm>
#include <utility>

namespace pelorin {
namespace local_owner_rotation {

using Linked = LocalGatewayInitialization::LinkedRotation;

struct Recovering {
    const CompanionRotationRequest& request;
    const LocalGatewayState& state;
    const Rotation::Recovery& recovery;
    const Rotation::StillAuthorized& stillAuthorized;

    Result<Outcome> recover() const
    {
        if (!request.validate())
            return failure(CompanionFailure::invalidRequest);
        if (auto passed = connected(stillAuthorized); !passed)
            return Unexpected{passed.error()};
        // A recovery without its collaborators touches nothing.
        if (!recovery.recordInitialization || !recovery.linkedRotation || !recovery.launchEnded || !recovery.values)
            return failure(CompanionFailure::unavailable);
        auto inspection = lifted(Journal(state).inspect());
        if (!inspection)
            return Unexpected{inspection.error()};
        if (const auto* original = inspection->original()) {
            const auto& rotations = original->rotations;
            const auto known = std::find_if(rotations.begin(), rotations.end(), [&](const Journal::RotationRecords& r) {
                return r.started.rotationID == request.rotationID;
            });
            if (known != rotations.end())
                return journaled(*original, *known);
        }
        return unjournaled();
    }

    // The current launch's journal holds the rotation.
    Result<Outcome> journaled(const Journal::OriginalInspection& original, const Journal::RotationRecords& known) const
    {
        const Journal::Intent& intent = original.intent;
        if (intent.hostID != request.expectedHostID || known.started.previousRevision != request.expectedRevision)
            return failure(CompanionFailure::localStateChanged);
        if (known.confirmed)
            return answerConfirmed(state, intent, known, original.rotations.back(), recovery.recordInitialization);

        const Record& started = known.started;
        if (auto again = lifted(Journal(state).recordRotationStarted(started, intent)); !again)
            return Unexpected{again.error()};
        // The commit needs no token: only that the directory holds it.
        auto committed =
            Rotation::finish(started, intent, state, recovery.recordInitialization, *recovery.values, stillAuthorized);
        if (!committed)
            return Unexpected{committed.error()};
        if (*committed)
            return **committed;

        if (auto still = unapplied(state, intent.hostID, started); !still)
            return Unexpected{still.error()};
        // While the launch runs, a process that still holds the token may yet present it.
        if (!recovery.launchEnded(original))
            return failure(CompanionFailure::gatewayUnverified);
        recovery.values->remove(started.rotationID);
        return failure(CompanionFailure::rotationNotStarted);
    }

    // No current launch, or one that never journaled this id: only the chain can tell.
    Result<Outcome> unjournaled() const
    {
        auto snapshot = lifted(state.inspect());
        if (!snapshot)
            return Unexpected{snapshot.error()};
        if (snapshot->hostID != request.expectedHostID)
            return failure(CompanionFailure::localStateChanged);
        auto linked = recovery.linkedRotation(request);
        if (!linked)
            return Unexpected{linked.error()};
        switch (linked->kind) {
        case Linked::Kind::notLinked:
            if (snapshot->revision != request.expectedRevision)
                return failure(CompanionFailure::localStateChanged);
            recovery.values->remove(request.rotationID);
            return failure(CompanionFailure::rotationNotStarted);
        case Linked::Kind::mismatched: return failure(CompanionFailure::localStateChanged);
        case Linked::Kind::linked: break;
        }
        if (!stillAuthorized() || linked->revision != snapshot->revision)
            return failure(CompanionFailure::localStateChanged);
        auto again = lifted(state.inspect());
        if (!again)
            return Unexpected{again.error()};
        if (again->hostID != snapshot->hostID || again->revision != linked->revision)
            return failure(CompanionFailure::localStateChanged);
        return Outcome{request.rotationID, snapshot->hostID, linked->revision};
    }
};

bool unlinkable(const Error& error)
{
    const auto failure = LocalGatewayReadiness::companionFailureOf(error);
    return failure && std::ranges::find(Rotation::unlinkableFiles, *failure) != Rotation::unlinkableFiles.end();
}

Result<Done> relinkNewest(const Journal::OriginalInspection& original, const LocalGatewayState& state,
                          const Rotation::StillAuthorized& stillAuthorized, const RecordInitialization& link)
{
    const auto& rotations = original.rotations;
    const auto newest = std::find_if(rotations.rbegin(), rotations.rend(),
                                     [](const Journal::RotationRecords& r) { return r.confirmed.has_value(); });
    if (newest == rotations.rend())
        return Done{};
    if (auto passed = connected(stillAuthorized); !passed)
        return passed;
    const Record& confirmed = *newest->confirmed;
    auto relinked = [&]() -> Result<Done> {
        auto snapshot = lifted(state.inspect());
        if (!snapshot)
            return Unexpected{snapshot.error()};
        if (snapshot->hostID != original.intent.hostID)
            return Done{};
        auto token = lifted(state.credential(*snapshot));
        if (!token)
            return Unexpected{token.error()};
        if (Rotation::digest(*token) != confirmed.tokenSHA256)
            return Done{};
        return link(confirmed);
    }();
    // A chain or directory that cannot be linked now does not stop the commit below.
    if (!relinked && !unlinkable(relinked.error()))
        return relinked;
    return Done{};
}

Result<Outcome> recoverRequest(const CompanionRotationRequest& request, const LocalGatewayState& state,
                               const Rotation::Recovery& recovery, const Rotation::StillAuthorized& stillAuthorized)
{
    return Recovering{request, state, recovery, stillAuthorized}.recover();
}

} // namespace local_owner_rotation

} // namespace pelorin
