// Resume: the parent's half of the hand-shake with the waiting gateway child. The execution gate
// is written only once, in one attempt, the child has been proved to be this launch's and the
// agent's own program, with the caller's trust asked last; the child runs the gateway once it
// sees the gate. Every attempt reads the journal and the child handle afresh.

#include "companion/agent/LocalGatewayLaunchOwnerResume.h"

#include "companion/agent/LocalGatewayLaunchOwnerInspect.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

namespace pelorin {

namespace {

using ResumeObservation = LocalGatewayProcessObserver::Observation;

} // namespace

// The opening checks run once, and every attempt is then measured against the package and
// selection they returned. An attempt has three outcomes: an error, a status that ends the call,
// or an empty success that asks for another try after a pause.
LocalGatewayLaunchOwnerResume::Result<LocalGatewayLaunchOwnerResume::Status>
LocalGatewayLaunchOwnerResume::resume(const Request& request, const StillAuthorized& stillAuthorized,
                                      const Package::Step& step)
{
    // One budget for every wait of the call.
    const std::uint64_t deadline = dependencies().clock.uptime() + Owner::resumeBudget;
    auto opened = openingChecks(stillAuthorized, step);
    if (!opened)
        return Unexpected{opened.error()};
    // Both names refer into `opened`, which therefore has to live as long as the loop.
    const Package::Selection& package = opened->first;
    const Selection& current = opened->second;

    for (;;) {
        // Asked again on every pass, since the caller's trust may lapse during a pause.
        if (!stillAuthorized())
            return Unexpected{Failure::untrusted};
        auto attempt = resumeAttempt(request, stillAuthorized, package, current, deadline, step);
        // The outer test is for success and the inner one for a status; an empty optional falls
        // through to the pause.
        if (attempt && *attempt)
            return std::move(**attempt);
        // Only a busy journal is worth retrying, and only before the deadline. An empty success
        // needs no deadline test here because `resumeAttempt` gives one only while time is left.
        // With a deadline of 1000 and an attempt that read 999, one more pause follows, and the
        // next attempt reports instead of waiting.
        if (!attempt && (!journalBusy(attempt.error()) || dependencies().clock.uptime() >= deadline))
            return Unexpected{attempt.error()};
        site_.pause(Owner::resumePoll);
    }
}

// A status ends the call; nothing asks for another attempt after a pause.
LocalGatewayLaunchOwnerResume::Result<std::optional<LocalGatewayLaunchOwnerResume::Status>>
LocalGatewayLaunchOwnerResume::resumeAttempt(const Request& request, const StillAuthorized& stillAuthorized,
                                             const Package::Selection& package, const Selection& current,
                                             std::uint64_t deadline, const Package::Step& step)
{
    // Inspects anew instead of building on what the attempt has read, so the status includes an
    // exit or gate recorded just before.
    const auto report = [&]() -> Result<std::optional<Status>> {
        auto status = LocalGatewayLaunchOwnerInspect(site_).inspect(step);
        if (!status)
            return Unexpected{status.error()};
        return std::optional<Status>(std::move(*status));
    };

    auto shown = status_.presented(current);
    if (!shown)
        return Unexpected{shown.error()};
    // The caller decided on the status it was shown; if that has moved on since, nothing is
    // released on the old view.
    if (*shown != request.expected)
        return Unexpected{Failure::changed};

    const LocalGatewayLaunchJournal journal = site_.journal();
    auto chain = journal.walkRoot(false, false);
    if (!chain)
        return Unexpected{chain.error()};
    if (!*chain)
        return Unexpected{LocalGatewayLaunchJournal::Failure::unsafeStorage};
    auto found = journal.currentIntent();
    if (!found)
        return Unexpected{found.error()};
    // The empty case is tested first because the other two dereference the intent.
    if (!*found || (*found)->operationID != request.operationID ||
        !LocalGatewayLaunchOwnerStatus::matches(**found, *shown))
        return Unexpected{Failure::held};
    const LocalGatewayLaunchJournal::Intent intent = std::move(**found);
    const Uuid& operation = intent.operationID;

    auto records = journal.readLaunchRecords(intent);
    if (!records)
        return Unexpected{records.error()};

    // Null when this process holds no handle for the operation; the shared pointer keeps the child
    // object alive through the attempt.
    const std::shared_ptr<LocalGatewayChildProcess> child = site_.heldChild(operation);
    const bool ownChild = child != nullptr;
    // Comes before the gate and prepared checks, so a child known to have ended is never given a
    // gate, however complete its records are.
    if (ownChild && child->result().isExit()) {
        site_.closeParentCopies(operation);
        if (auto recorded = site_.recordActualExit(intent); !recorded)
            return Unexpected{recorded.error()};
        return report();
    }
    // A repeated resume ends here: the gate is already recorded, so no second one is written.
    if (records->gate) {
        site_.closeParentCopies(operation);
        return report();
    }
    // Waiting makes sense only if a spawn was attempted and the child, where this agent holds its
    // handle, still runs. Otherwise no prepared record is awaited and the status is reported at
    // once.
    if (!records->prepared) {
        if (!records->attempt || (ownChild && !child->result().isRunning()))
            return report();
        if (dependencies().clock.uptime() < deadline)
            return std::optional<Status>{};
        // Still preparing: the status says so, and a later resume carries on.
        return report();
    }
    const LocalGatewayLaunchJournal::ChildPrepared& prepared = *records->prepared;

    auto self = status_.selfIdentity(package);
    if (!self)
        return Unexpected{self.error()};
    const auto& [process, audit] = *self;
    // A pid identifies a process only within one boot, so the prepared child's pid means nothing
    // if the intent was written before a restart.
    if (process.bootID != intent.bootID || audit.sessionID != intent.auditSessionID)
        return Unexpected{Failure::changed};
    if (ownChild) {
        // After a restart of the agent there is no handle; the journal and the checks below decide.
        if (child->pid() != prepared.child.pid || !child->result().isRunning())
            return Unexpected{Failure::held};
    }
    if (auto trusted = dependencies().verifyChild(prepared.child, package, step); !trusted)
        return Unexpected{trusted.error()};
    if (prepared.auditSessionID != audit.sessionID)
        return Unexpected{Failure::changed};
    // Observed after the code check and compared as a whole snapshot: if the child ended meanwhile
    // and its pid went to another process, the pid alone would still match.
    const ResumeObservation seen = dependencies().observer.observe(prepared.child.pid, prepared.child);
    if (seen.kind != ResumeObservation::Kind::present || seen.snapshot != prepared.child)
        return Unexpected{Failure::changed};

    // The checks above take time, so the selection is read once more just before release.
    if (auto unchanged = selectionUnchanged(current, step); !unchanged)
        return Unexpected{unchanged.error()};
    // The last check before the child is released.
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};

    LocalGatewayLaunchJournal::ExecutionGate gate;
    gate.operationID = request.operationID;
    // The digest ties the gate to this exact prepared record, not just to the operation.
    auto preparedDigest = LocalGatewayLaunchJournal::digestOf(prepared);
    if (!preparedDigest)
        return Unexpected{preparedDigest.error()};
    gate.preparedDigest = std::move(*preparedDigest);
    gate.admittingHelper = process;
    if (auto recorded = journal.recordExecutionGate(gate, intent); !recorded)
        return Unexpected{recorded.error()};
    // Read back before success is reported: the gate must be stored exactly as built, or the
    // answer is `held`. If a busy journal interrupts here, the next attempt finds any gate already
    // written and takes the early return above.
    auto stored = journal.readLaunchRecords(intent);
    if (!stored)
        return Unexpected{stored.error()};
    if (!stored->gate || *stored->gate != gate)
        return Unexpected{Failure::held};
    site_.closeParentCopies(operation);
    return report();
}

LocalGatewayLaunchOwnerResume::Result<
    std::pair<LocalGatewayLaunchOwnerResume::Package::Selection, LocalGatewayLaunchOwnerResume::Selection>>
LocalGatewayLaunchOwnerResume::openingChecks(const StillAuthorized& stillAuthorized, const Package::Step& step)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    if (auto native = LocalGatewayLaunchOwnerInspect(site_).requireNativeLaunch(); !native)
        return Unexpected{native.error()};
    return status_.selectionNow(step);
}

LocalGatewayLaunchOwnerResume::Result<LocalGatewayLaunchOwnerResume::Done>
LocalGatewayLaunchOwnerResume::selectionUnchanged(const Selection& current, const Package::Step& step)
{
    // A failed read keeps its own error; `changed` means the read succeeded and gave a different
    // selection.
    auto again = status_.selectionNow(step);
    if (!again)
        return Unexpected{again.error()};
    if (again->second != current)
        return Unexpected{Failure::changed};
    return Done{};
}

} // namespace pelorin
