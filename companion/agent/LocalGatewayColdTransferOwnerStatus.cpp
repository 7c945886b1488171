// The transfer status and the readings that feed it: the fixed service, whether it is cold, the
// identity files of a kept generation, how a finished transfer's owner key stands, and the kept
// generations a later transfer may bring back. Only the transfer journal's own reads may fail the
// status; every other reading that fails leaves its part unknown or empty.

#include "companion/agent/LocalGatewayColdTransferOwnerStatus.h"

#include <set>

namespace pelorin {

namespace {

using StatusOwner = LocalGatewayColdTransferOwnerStatus;
using StatusReason = StatusOwner::BlockedReason;
using StatusPhase = StatusOwner::Phase;
using StatusStep = StatusOwner::Step;

// Only the first reason recorded counts; a caller's reason is recorded before any other.
void noteReason(std::optional<StatusReason>& reason, StatusReason found)
{
    if (!reason)
        reason = found;
}

bool holdsStep(const LocalGatewayColdTransferJournal::Inspection& inspection, StatusStep step)
{
    return inspection.receipts.contains(step);
}

} // namespace

StatusOwner::Result<StatusOwner::Status> StatusOwner::inspect(std::optional<BlockedReason> blocked)
{
    // One reading of the service serves the whole status, so the cold check and the reported
    // service fields cannot disagree with each other.
    const Fixed fixed = observeFixed();
    std::optional<Uuid> currentBoot;
    if (const auto identity = site_.selfIdentity())
        currentBoot = identity->process.bootID;
    // The list of kept generations is only an extra here: if it cannot be read it stays empty and
    // the status still succeeds.
    std::vector<Uuid> retained;
    if (auto kept = retainedNativeGenerations())
        retained = std::move(*kept);

    Status status;
    // Seeding with the caller's reason means the phase worked out below is replaced by blocked at
    // the end, while the IDs and the selection found on the way are kept.
    std::optional<BlockedReason> reason = blocked;
    const Journal journal = site_.journal();
    const auto state = journal.inspect();
    if (!state)
        return Unexpected{Error{state.error()}};

    using Case = Journal::State::Case;
    switch (state->which) {
    case Case::active: {
        const Journal::Inspection& inspection = *state->inspection;
        const Journal::Intent& intent = inspection.intent;
        status.originallyDisabled = intent.originallyDisabled;
        // With the boot unreadable, sameBoot stays unset, so the tests for `== true` below fail
        // and a later branch may pick a phase. The reason noted here overrides that phase.
        if (!currentBoot)
            noteReason(reason, BlockedReason::bootUnreadable);
        else
            status.sameBoot = *currentBoot == intent.bootID;
        // The order of the tests matters. A restore still in the boot that recorded it waits for
        // the restart whatever else is true. Once one of its three steps is receipted the cold
        // check is skipped, because the restore itself enables the fixed service and coldRefusal()
        // would then refuse it. Only an untouched restore in a new boot is tested for cold: unit
        // file unchanged, service disabled and not loaded gives restoreReady.
        if (intent.kind == Kind::restore) {
            status.restoreID = intent.operationID;
            status.transferID = intent.originalTransferID;
            if (!holdsStep(inspection, Step::prepared))
                noteReason(reason, BlockedReason::storageUnverified);
            if (status.sameBoot == true) {
                status.phase = Phase::restoreWaitingForRestart;
            } else if (holdsStep(inspection, Step::nativeGenerationPreserved)
                       || holdsStep(inspection, Step::priorGenerationRestored)
                       || holdsStep(inspection, Step::fixedServiceEnabled)) {
                status.phase = Phase::restoring;
            } else if (const auto refusal = coldRefusal(intent.plist, fixed)) {
                noteReason(reason, *refusal);
            } else {
                status.phase = Phase::restoreReady;
            }
        } else {
            status.transferID = intent.operationID;
            status.selection = intent.expected;
            // An unprepared transfer is an ordinary phase, while an unprepared restore above is
            // blocked. After bootVerified the cold check no longer applies, so a later change to
            // the service does not turn preserving into blocked.
            if (!holdsStep(inspection, Step::prepared)) {
                status.phase = Phase::preparing;
            } else if (status.sameBoot == true) {
                status.phase = Phase::waitingForRestart;
            } else if (holdsStep(inspection, Step::bootVerified)) {
                status.phase = Phase::preserving;
            } else if (const auto refusal = coldRefusal(intent.plist, fixed)) {
                noteReason(reason, *refusal);
            } else {
                status.phase = Phase::readyToFinish;
            }
        }
        // Checked after the phase is chosen, so a pending entry or an unpublished intent blocks
        // either kind of operation at any step, unless an earlier reason is already held.
        if (!inspection.pending.empty() || !inspection.intentPublished)
            noteReason(reason, BlockedReason::storageUnverified);
        break;
    }
    case Case::archiving: {
        // Being archived: no boot or storage check holds it back.
        const Journal::Inspection& inspection = *state->inspection;
        const Journal::Intent& intent = inspection.intent;
        status.originallyDisabled = intent.originallyDisabled;
        if (currentBoot)
            status.sameBoot = *currentBoot == intent.bootID;
        if (intent.kind == Kind::restore) {
            status.restoreID = intent.operationID;
            status.transferID = intent.originalTransferID;
            status.phase = Phase::restoring;
        } else {
            status.transferID = intent.operationID;
            status.selection = intent.expected;
            // Even with its finished receipt, a transfer still being archived counts as
            // preserving. Phase::finished comes only from the archived record, read in the next
            // case.
            status.phase = holdsStep(inspection, Step::finished) ? Phase::preserving : Phase::preparing;
        }
        break;
    }
    case Case::missing:
    case Case::pristine: {
        // With no operation under way, the latest archived one decides what is shown. If there is
        // none, or its archive is not there, the status keeps its initial values; a read that
        // fails ends the call with the error.
        const auto latest = journal.latest();
        if (!latest)
            return Unexpected{Error{latest.error()}};
        if (!*latest)
            break;
        const auto archived = journal.archived((*latest)->operationID);
        if (!archived)
            return Unexpected{Error{archived.error()}};
        if (!*archived)
            break;
        const Journal::Latest& last = **latest;
        const Journal::Inspection& inspection = **archived;
        // A finished restore names both itself and the transfer it undid. An unfinished one sets
        // nothing, so the phase is left as it was.
        if (last.kind == Kind::restore) {
            if (last.finished) {
                status.phase = Phase::restored;
                status.restoreID = last.operationID;
                status.transferID = inspection.intent.originalTransferID;
                status.originallyDisabled = inspection.intent.originallyDisabled;
            }
        } else if (last.finished) {
            status.phase = Phase::finished;
            status.transferID = last.operationID;
            status.selection = inspection.intent.expected;
            status.originallyDisabled = inspection.intent.originallyDisabled;
        } else if (holdsStep(inspection, Step::cancelled)) {
            status.cancelledTransferID = last.operationID;
        }
        break;
    }
    }

    // The owner key is looked up only for an unblocked finished transfer, so a blocked status
    // never carries one.
    if (reason) {
        status.phase = Phase::blocked;
        status.blockedReason = reason;
        // The desk reads a cancelled transfer only beside phase none, and refuses the whole
        // status otherwise.
        status.cancelledTransferID.reset();
    } else if (status.phase == Phase::finished && status.transferID) {
        status.ownerKey = transferredOwnerKey(*status.transferID);
    }
    // A transfer reports the selection its intent recorded. The current selection fills in only
    // where no transfer supplied one and the phase is none or restored; a blocked status is not
    // filled in.
    if (!status.selection && (status.phase == Phase::none || status.phase == Phase::restored)
        && dependencies().selection) {
        if (auto current = dependencies().selection())
            status.selection = std::move(*current);
    }
    status.fixedService = fixed.state;
    status.fixedServiceLoaded = fixed.loaded;
    status.retainedNativeGenerations = std::move(retained);
    return status;
}

// The unit file is read first, and without it the service manager is not asked at all. When the
// file is there, the override and the running state are read separately, so one failing leaves
// only its own field unknown.
StatusOwner::Fixed StatusOwner::observeFixed()
{
    const LocalGatewayFixedService& service = dependencies().fixedService;
    const auto plist = service.observePlist();
    if (!plist)
        return Fixed{FixedServiceState::unknown, std::nullopt, std::nullopt, true};
    if (!*plist)
        return Fixed{FixedServiceState::absent, std::nullopt, std::nullopt, false};
    Fixed fixed{FixedServiceState::unknown, std::nullopt, **plist, false};
    if (const auto state = service.overrideState()) {
        using Override = LocalGatewayFixedService::OverrideState;
        fixed.state = *state == Override::enabled    ? FixedServiceState::enabled
                      : *state == Override::disabled ? FixedServiceState::disabled
                                                     : FixedServiceState::unknown;
    }
    if (const auto observed = service.observeService()) {
        using Seen = LocalGatewayFixedService::Observation::Kind;
        if (observed->kind == Seen::loaded)
            fixed.loaded = true;
        else if (observed->kind == Seen::notLoaded)
            fixed.loaded = false;
    }
    return fixed;
}

std::optional<StatusOwner::BlockedReason> StatusOwner::coldRefusal(
    const LocalGatewayFixedService::PlistObservation& recorded, const Fixed& fixed)
{
    // A missing file and an unreadable one give the same refusal, as neither can be compared with
    // the recorded one.
    if (fixed.unreadable || !fixed.plist)
        return BlockedReason::plistUnreadable;
    // Only the digest is compared, so a file replaced by one with identical bytes still matches,
    // though its inode differs.
    if (fixed.plist->digest != recorded.digest)
        return BlockedReason::plistChanged;
    if (fixed.loaded == true)
        return BlockedReason::fixedServiceRunning;
    // Cold needs both readings to be certain. Disabled with an unknown running state, or enabled
    // and not loaded, falls through to overrideUnknown.
    if (fixed.state == FixedServiceState::disabled && fixed.loaded == false)
        return std::nullopt;
    return BlockedReason::overrideUnknown;
}

StatusOwner::Result<LocalGatewayInitialization::TransferredFiles> StatusOwner::preservedFiles(const Uuid& generationID)
{
    const Journal journal = site_.journal();
    const auto walked = journal.walkRoot(false, false);
    if (!walked)
        return Unexpected{Error{walked.error()}};
    // A missing journal root is an error here, not an empty answer, since the caller asks for a
    // generation it expects to exist.
    if (!*walked)
        return Unexpected{Error{LocalGatewayJournalFailure::unsafeStorage}};
    const Journal::Chain& chain = **walked;
    // Only the opening runs under the journal lock. The digests are read afterwards through the
    // returned descriptor, and chain must stay alive until the lambda has used its root.
    auto generation = journal.withLock(chain, false, [&]() -> Journal::Result<UniqueFd> {
        return Journal::openGeneration(chain.root(), generationID);
    });
    if (!generation)
        return Unexpected{Error{generation.error()}};
    const auto digests = site_.storage().identityDigests(generation->get());
    if (!digests)
        return Unexpected{Error{digests.error()}};
    // Both files must have a digest; one alone is refused as storageUnverified and never returned
    // half filled.
    const auto token = digests->find("token");
    const auto host = digests->find("session-runtime/host-id");
    if (token == digests->end() || host == digests->end())
        return Unexpected{Error{Failure::blocked(BlockedReason::storageUnverified)}};
    return LocalGatewayInitialization::TransferredFiles{token->second, host->second};
}

// Each failure on the way gives no key instead of an error, which is how inspect() can call this
// without risking the whole status.
std::optional<StatusOwner::OwnerKey> StatusOwner::transferredOwnerKey(const Uuid& transferID)
{
    const auto files = preservedFiles(transferID);
    if (!files)
        return std::nullopt;
    if (!dependencies().launchJournal)
        return std::nullopt;
    const auto launch = dependencies().launchJournal();
    if (!launch)
        return std::nullopt;
    // Gathers the token digests of the rotations started under the original launch, repeats
    // collapsing in the set. With no original the set is empty and the lookup still goes ahead.
    std::set<std::string> rotations;
    if (const auto* original = launch->original())
        for (const auto& rotation : original->rotations)
            rotations.insert(rotation.started.tokenSHA256);
    const LocalGatewayInitialization initialization(site_.state());
    return initialization.transferredOwnerKey(*files, rotations, [] { return true; });
}

// A generation's ID is also looked up as an operation's ID: it is kept when the archive under that
// ID is a finished restore. One archive that cannot be read fails the whole list, which inspect()
// then shows as empty.
StatusOwner::Result<std::vector<Uuid>> StatusOwner::retainedNativeGenerations()
{
    const Journal journal = site_.journal();
    const auto listed = journal.generations();
    if (!listed)
        return Unexpected{Error{listed.error()}};
    std::vector<Uuid> kept;
    for (const Uuid& id : *listed) {
        const auto archived = journal.archived(id);
        if (!archived)
            return Unexpected{Error{archived.error()}};
        if (*archived && (*archived)->intent.kind == Kind::restore && holdsStep(**archived, Step::finished))
            kept.push_back(id);
        // Tested after each candidate, so the 64th match ends the walk and later archives are not
        // read.
        if (kept.size() == retainedLimit)
            break;
    }
    return kept;
}

} // namespace pelorin
