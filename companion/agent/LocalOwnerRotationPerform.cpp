// The owner token is never written here: the gateway is asked to adopt a new one, and only what
// the state directory then shows counts. A rotation is journaled as started before the gateway
// hears of it, linked into the installation's chain once the directory holds its token, and only
// then confirmed in the journal, so every cut leaves a state the next request can finish.

#include "companion/agent/LocalOwnerRotation.h"

#include "companion/agent/LocalGatewayInitialization.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayLaunchJournalRotation.h"
#include "companion/agent/LocalOwnerRotationSteps.h"

#include <algorithm>

namespace pelorin {
namespace local_owner_rotation {

Result<Outcome> answerConfirmed(const LocalGatewayState& state, const Journal::Intent& intent,
                                const Journal::RotationRecords& known, const Journal::RotationRecords& last,
                                const RecordInitialization& recordInitialization)
{
    const Record& confirmed = *known.confirmed;
    if (!confirmed.revision)
        return failure(CompanionFailure::responseUnconfirmed);
    if (last.confirmed && *last.confirmed == confirmed) {
        if (auto linked = recordInitialization(confirmed); !linked)
            return Unexpected{linked.error()};
    }
    auto published = lifted(Journal(state).recordRotationFinished(
        confirmed, intent, [] { return Journal::Result<Journal::Done>(Journal::Done{}); }));
    if (!published)
        return Unexpected{published.error()};
    return Outcome{confirmed.rotationID, intent.hostID, *confirmed.revision};
}

struct Run {
    const Rotation& rotation;
    const CompanionRotationRequest& request;
    const Rotation::StillAuthorized& stillAuthorized;

    const Journal::Intent& intent() const { return rotation.readiness.original().intent; }

    Result<Done> guard() const
    {
        if (auto passed = connected(stillAuthorized); !passed)
            return passed;
        if (!rotation.validateAdmission)
            return Done{};
        return rotation.validateAdmission();
    }

    // The journal's current launch, which must still be the ready one this rotation belongs to.
    Result<Journal::OriginalInspection> original() const
    {
        if (auto node = rotation.readiness.validateForRotation(); !node)
            return failure(CompanionFailure::gatewayUnverified);
        auto inspection = lifted(Journal(rotation.state).inspect());
        if (!inspection)
            return Unexpected{inspection.error()};
        const auto* current = inspection->original();
        if (!current || current->intent != intent())
            return failure(CompanionFailure::gatewayUnverified);
        return *current;
    }

    Result<Outcome> perform() const
    {
        if (!request.validate())
            return failure(CompanionFailure::invalidRequest);
        const auto& d = rotation.dependencies;
        // A rotation without its collaborators touches nothing.
        if (!d.exclusive || !d.requireNoPendingTransfer || !d.requireRotationSupport || !d.recordInitialization
            || !d.generate || !d.values || !rotation.rotate)
            return failure(CompanionFailure::unavailable);
        if (auto passed = guard(); !passed)
            return Unexpected{passed.error()};
        if (intent().hostID != request.expectedHostID)
            return failure(CompanionFailure::localStateChanged);
        auto launch = original();
        if (!launch)
            return Unexpected{launch.error()};
        const auto& rotations = launch->rotations;
        const auto known = std::find_if(rotations.begin(), rotations.end(), [&](const Journal::RotationRecords& r) {
            return r.started.rotationID == request.rotationID;
        });
        if (known != rotations.end())
            return replay(*known, rotations.back());

        // A rotation not yet committed blocks every other one of the launch.
        if (launch->unfinishedRotation())
            return failure(CompanionFailure::responseUnconfirmed);
        const std::string effective = launch->effectiveRevision();
        auto snapshot = lifted(rotation.state.inspect());
        if (!snapshot)
            return Unexpected{snapshot.error()};
        if (request.expectedRevision != effective || snapshot->hostID != intent().hostID
            || snapshot->revision != effective)
            return failure(CompanionFailure::localStateChanged);
        if (rotations.size() >= static_cast<std::size_t>(Record::lastSequence))
            return failure(CompanionFailure::rotationLimit);

        const auto& dependencies = rotation.dependencies;
        // A crash may have come between the last one's confirmation and its link: link it again.
        if (!rotations.empty() && rotations.back().confirmed) {
            if (auto linked = dependencies.recordInitialization(*rotations.back().confirmed); !linked) {
                if (LocalGatewayReadiness::companionFailureOf(linked.error()) != CompanionFailure::localStateChanged)
                    return Unexpected{linked.error()};
                if (auto supported = dependencies.requireRotationSupport(); !supported)
                    return Unexpected{supported.error()};
                return failure(CompanionFailure::localStateChanged);
            }
        }
        if (auto supported = dependencies.requireRotationSupport(); !supported)
            return Unexpected{supported.error()};

        auto current = lifted(rotation.state.credential(*snapshot));
        if (!current)
            return Unexpected{current.error()};
        auto token = dependencies.generate();
        if (!token)
            return Unexpected{token.error()};
        if (!isToken(*token) || *token == *current)
            return failure(CompanionFailure::unavailable);

        Record started;
        started.rotationID = request.rotationID;
        started.operationID = intent().operationID;
        started.intentDigest = launch->intentDigest;
        started.sequence = static_cast<std::int64_t>(rotations.size()) + 1;
        started.previousRevision = effective;
        started.previousTokenSHA256 = Rotation::digest(*current);
        started.tokenSHA256 = Rotation::digest(*token);

        if (auto passed = guard(); !passed)
            return Unexpected{passed.error()};
        // Held before the record exists: while this process lives, a started record's token is known.
        dependencies.values->store(request.rotationID, *token);
        const Journal journal(rotation.state);
        auto recorded = dependencies.exclusive([&]() -> Result<Done> {
            if (auto free = dependencies.requireNoPendingTransfer(); !free)
                return free;
            if (auto passed = connected(stillAuthorized); !passed)
                return passed;
            return lifted(journal.recordRotationStarted(started, intent()));
        });
        if (!recorded) {
            dropUnrecorded();
            return Unexpected{recorded.error()};
        }
        return settle(started);
    }

    // The token of a rotation the journal does not hold is of no further use.
    void dropUnrecorded() const
    {
        const auto inspection = Journal(rotation.state).inspect();
        if (!inspection)
            return;
        const auto* current = inspection->original();
        if (!current || current->intent != intent())
            return;
        for (const auto& records : current->rotations)
            if (records.started.rotationID == request.rotationID)
                return;
        rotation.dependencies.values->remove(request.rotationID);
    }

    Result<Outcome> replay(const Journal::RotationRecords& known, const Journal::RotationRecords& last) const
    {
        if (known.started.previousRevision != request.expectedRevision)
            return failure(CompanionFailure::localStateChanged);
        if (known.confirmed)
            return answerConfirmed(rotation.state, intent(), known, last, rotation.dependencies.recordInitialization);
        if (auto again = lifted(Journal(rotation.state).recordRotationStarted(known.started, intent())); !again)
            return Unexpected{again.error()};
        return settle(known.started);
    }

    Result<std::optional<Outcome>> committed(const Record& started) const
    {
        if (auto passed = guard(); !passed)
            return Unexpected{passed.error()};
        if (auto launch = original(); !launch)
            return Unexpected{launch.error()};
        auto finished = Rotation::finish(started, intent(), rotation.state, rotation.dependencies.recordInitialization,
                                         *rotation.dependencies.values, stillAuthorized);
        if (!finished || !*finished)
            return finished;
        if (auto passed = guard(); !passed)
            return Unexpected{passed.error()};
        return finished;
    }

    // Sends the token at most once, and reports only what the directory shows afterwards.
    Result<Outcome> settle(const Record& started) const
    {
        auto done = committed(started);
        if (!done)
            return Unexpected{done.error()};
        if (*done)
            return **done;
        auto current = unapplied(rotation.state, intent().hostID, started);
        if (!current)
            return Unexpected{current.error()};
        const auto token = rotation.dependencies.values->value(started);
        if (!token)
            return failure(CompanionFailure::gatewayUnverified);
        // The gateway's answer says nothing the directory does not show better.
        (void)rotation.rotate(*current, *token);

        done = committed(started);
        if (!done)
            return Unexpected{done.error()};
        if (*done)
            return **done;
        if (auto still = unapplied(rotation.state, intent().hostID, started); !still)
            return Unexpected{still.error()};
        return failure(CompanionFailure::gatewayUnverified);
    }
};

Result<Outcome> performRun(const Rotation& rotation, const CompanionRotationRequest& request,
                           const Rotation::StillAuthorized& stillAuthorized)
{
    return Run{rotation, request, stillAuthorized}.perform();
}

} // namespace local_owner_rotation

} // namespace pelorin
