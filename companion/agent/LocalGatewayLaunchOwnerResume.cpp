// Resume: the parent's half of the hand-shake with the waiting gateway child. The execution gate
// is written only once, in one attempt, the child has been proved to be this launch's and the
// agent's own program, with the caller's trust asked last; the child runs the gateway once it
// sees the gate. Every attempt reads the journal and the child handle afresh.

#include "companion/agent/LocalGatewayLaunchOwner.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

namespace pelorin {

namespace {

using ResumeOwner = LocalGatewayLaunchOwner;
using ResumeObservation = LocalGatewayProcessObserver::Observation;

bool journalBusy(const ResumeOwner::Error& error)
{
    const auto* journal = std::get_if<LocalGatewayLaunchJournal::Failure>(&error);
    return journal && *journal == LocalGatewayLaunchJournal::Failure::busy;
}

} // namespace

ResumeOwner::Result<ResumeOwner::Status> ResumeOwner::resume(const Request& request,
                                                             const StillAuthorized& stillAuthorized)
{
    const std::lock_guard turn(turn_);
    return resumeHeld(request, stillAuthorized, Package::beginStep());
}

ResumeOwner::Result<ResumeOwner::Status> ResumeOwner::resumeHeld(const Request& request,
                                                                 const StillAuthorized& stillAuthorized,
                                                                 const Package::Step& step)
{
    // One budget for every wait of the call.
    const std::uint64_t deadline = dependencies_.clock.uptime() + resumeBudget;
    auto opened = openingChecks(stillAuthorized, step);
    if (!opened)
        return Unexpected{opened.error()};
    const Package::Selection& package = opened->first;
    const Selection& current = opened->second;

    for (;;) {
        if (!stillAuthorized())
            return Unexpected{Failure::untrusted};
        auto attempt = resumeAttempt(request, stillAuthorized, package, current, deadline, step);
        if (attempt && *attempt)
            return std::move(**attempt);
        if (!attempt && (!journalBusy(attempt.error()) || dependencies_.clock.uptime() >= deadline))
            return Unexpected{attempt.error()};
        pause(resumePoll);
    }
}

// A status ends the call; nothing asks for another attempt after a pause.
ResumeOwner::Result<std::optional<ResumeOwner::Status>> ResumeOwner::resumeAttempt(
    const Request& request, const StillAuthorized& stillAuthorized, const Package::Selection& package,
    const Selection& current, std::uint64_t deadline, const Package::Step& step)
{
    const auto report = [&]() -> Result<std::optional<Status>> {
        auto status = inspectHeld(step);
        if (!status)
            return Unexpected{status.error()};
        return std::optional<Status>(std::move(*status));
    };

    auto shown = presented(current);
    if (!shown)
        return Unexpected{shown.error()};
    if (*shown != request.expected)
        return Unexpected{Failure::changed};

    const Journal journal = this->journal();
    auto chain = journal.walkRoot(false, false);
    if (!chain)
        return Unexpected{chain.error()};
    if (!*chain)
        return Unexpected{Journal::Failure::unsafeStorage};
    auto found = journal.currentIntent();
    if (!found)
        return Unexpected{found.error()};
    if (!*found || (*found)->operationID != request.operationID || !matches(**found, *shown))
        return Unexpected{Failure::held};
    const Journal::Intent intent = std::move(**found);
    const Uuid& operation = intent.operationID;

    auto records = journal.readLaunchRecords(intent);
    if (!records)
        return Unexpected{records.error()};

    const bool ownChild = child_ && child_->operationID == operation;
    if (ownChild && child_->process->result().isExit()) {
        closeParentCopies(operation);
        if (auto recorded = recordActualExit(intent); !recorded)
            return Unexpected{recorded.error()};
        return report();
    }
    if (records->gate) {
        closeParentCopies(operation);
        return report();
    }
    if (!records->prepared) {
        if (!records->attempt || (ownChild && !child_->process->result().isRunning()))
            return report();
        if (dependencies_.clock.uptime() < deadline)
            return std::optional<Status>{};
        // Still preparing: the status says so, and a later resume carries on.
        return report();
    }
    const Journal::ChildPrepared& prepared = *records->prepared;

    auto self = selfIdentity(package);
    if (!self)
        return Unexpected{self.error()};
    const auto& [process, audit] = *self;
    if (process.bootID != intent.bootID || audit.sessionID != intent.auditSessionID)
        return Unexpected{Failure::changed};
    if (ownChild) {
        // After a restart of the agent there is no handle; the journal and the checks below decide.
        if (child_->process->pid() != prepared.child.pid || !child_->process->result().isRunning())
            return Unexpected{Failure::held};
    }
    if (auto trusted = dependencies_.verifyChild(prepared.child, package, step); !trusted)
        return Unexpected{trusted.error()};
    if (prepared.auditSessionID != audit.sessionID)
        return Unexpected{Failure::changed};
    const ResumeObservation seen = dependencies_.observer.observe(prepared.child.pid, prepared.child);
    if (seen.kind != ResumeObservation::Kind::present || seen.snapshot != prepared.child)
        return Unexpected{Failure::changed};

    if (auto unchanged = selectionUnchanged(current, step); !unchanged)
        return Unexpected{unchanged.error()};
    // The last check before the child is released.
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};

    Journal::ExecutionGate gate;
    gate.operationID = request.operationID;
    auto preparedDigest = Journal::digestOf(prepared);
    if (!preparedDigest)
        return Unexpected{preparedDigest.error()};
    gate.preparedDigest = std::move(*preparedDigest);
    gate.admittingHelper = process;
    if (auto recorded = journal.recordExecutionGate(gate, intent); !recorded)
        return Unexpected{recorded.error()};
    auto stored = journal.readLaunchRecords(intent);
    if (!stored)
        return Unexpected{stored.error()};
    if (!stored->gate || *stored->gate != gate)
        return Unexpected{Failure::held};
    closeParentCopies(operation);
    return report();
}

} // namespace pelorin
