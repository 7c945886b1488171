/*
 * Ties one request to the recorded launch of the gateway node and proves again at each step that
 * journal, package, configuration, process and socket still agree. The two capture functions
 * filter the journal's state, let assemble read the package and set the deadline, and validate the
 * value before handing it out. validate and validateForRotation first compare a fresh journal
 * reading with the captured one, then share validateCurrent for everything outside the journal.
 * accept builds on these: it compares the offer with the validated launch, records the node as
 * ready, and repeats the checks during and after that write.
 */
#include "companion/agent/LocalGatewayReadiness.h"

#include "companion/agent/LocalGatewayChildTrust.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayReadinessOffer.h"
#include "companion/protocol/CompanionWire.h"

#include <time.h>

#include <utility>

namespace pelorin {

namespace {

using Pending = LocalGatewayLaunchJournal::PendingRecord;

// Typed as Error, so that Unexpected{unverifiedGateway()} already carries the variant that Result
// holds.
LocalGatewayReadiness::Error unverifiedGateway() { return CompanionFailure::gatewayUnverified; }

// A subset test: an empty pending set passes whatever is allowed. With {nodeReady} allowed, a
// pending {nodeReady} passes and {nodeReady, credentialRotation} does not.
bool pendingWithin(const std::set<Pending>& pending, const std::set<Pending>& allowed)
{
    for (const Pending kind : pending)
        if (!allowed.contains(kind))
            return false;
    return true;
}

// The launch has got as far as running the node: spawned, prepared, admitted, not ended, and its
// lifetime files where custody says.
bool launchRunning(const LocalGatewayLaunchJournal::OriginalInspection& o)
{
    // This judges only what the journal reported. Whether the process still exists is settled by
    // validateCurrent.
    return o.records.attempt && o.records.prepared && o.records.gate && !o.records.exit && o.custody
        && o.intentPublished && o.operationDirectoryPresent && o.lifetimeFilePresent;
}

std::uint64_t monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The cast comes before the multiplication, so the sum is done in 64 bits: 12 s and 5 ns give
    // 12'000'000'005.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace

Expected<std::string, CompanionFailure>
LocalGatewayReadiness::canonical(const std::vector<LocalGatewayReadiness::Listener>& listeners)
{
    // An exception from the encoder becomes an ordinary failure here, so accept can return it like
    // its other refusals.
    try {
        auto array = wire::Json::array();
        // The listeners go in as listed. Offer::decode has already required one strict order, so
        // one set of listeners gives one text and one digest.
        for (const auto& l : listeners)
            array.push_back(wire::encodeRecord(l));
        return wire::sortedText(array);
    } catch (...) {
        return Unexpected{CompanionFailure::gatewayUnverified};
    }
}

std::optional<CompanionFailure> LocalGatewayReadiness::companionFailureOf(const Error& error)
{
    if (const auto* failure = std::get_if<CompanionFailure>(&error))
        return *failure;
    // A journal, package or configuration failure ends here, as an empty result and not as some
    // substitute companion failure.
    return std::nullopt;
}

LocalGatewayReadiness::Dependencies LocalGatewayReadiness::Dependencies::live()
{
    Dependencies d;
    // The closures capture nothing. What one call may reuse from an earlier one travels in the
    // step, which the caller passes in.
    d.package = [](const Package::Step& step) { return Package::current(step); };
    d.observe = [](std::int32_t pid) { return LocalGatewayProcessIdentity{}.observe(pid); };
    d.verifyNode = [](const ProcessSnapshot& process, const Package::Selection& selection,
                      const Package::Step& step) -> Result<Done> {
        // Only success or failure is passed on; the error is wrapped into the variant so that
        // validateCurrent can return it unchanged.
        if (auto verified = LocalGatewayChildTrust::verifyNode(process, selection, LocalGatewayProcessIdentity{},
                                                               LocalGatewayChildTrust::Code::live(step));
            !verified)
            return Unexpected{Error{verified.error()}};
        return Done{};
    };
    d.now = monotonicNanoseconds;
    d.validateSocket = [](const LocalGatewayState& state, const LocalGatewaySocketBinding::Snapshot& snapshot) {
        return LocalGatewaySocketBinding::validatePath(state, snapshot);
    };
    d.configuration = [](const LocalGatewayState& state) { return Configuration::current(state); };
    return d;
}

// Checks nothing itself. assemble is the one caller, and the capture functions validate the value
// before it leaves them.
LocalGatewayReadiness::LocalGatewayReadiness(LocalGatewayState state,
                                             LocalGatewayLaunchJournal::OriginalInspection original,
                                             Package::Selection selection, Package::Step step,
                                             std::uint64_t absoluteDeadline, Dependencies dependencies,
                                             StillAuthorized stillAuthorized)
    : state_(std::move(state))
    , original_(std::move(original))
    , selection_(std::move(selection))
    , step_(std::move(step))
    , absoluteDeadline_(absoluteDeadline)
    , dependencies_(std::move(dependencies))
    , stillAuthorized_(std::move(stillAuthorized))
{
}

LocalGatewayReadiness::Result<LocalGatewayLaunchJournal::Inspection>
LocalGatewayReadiness::inspect(const LocalGatewayState& state)
{
    // A new reading on each call; callers that need to notice a change call this again and
    // compare.
    auto inspection = LocalGatewayLaunchJournal(state).inspect();
    if (!inspection)
        return Unexpected{inspection.error()};
    return std::move(*inspection);
}

LocalGatewayReadiness::Result<LocalGatewayReadiness>
LocalGatewayReadiness::assemble(const LocalGatewayState& state, LocalGatewayLaunchJournal::OriginalInspection original,
                                StillAuthorized stillAuthorized, Dependencies dependencies)
{
    // The request's step begins here, with nothing read.
    Package::Step step = Package::beginStep();
    auto selection = dependencies.package(step);
    if (!selection)
        return Unexpected{selection.error()};
    // The clock is read after the first package check, so the time that check takes is not charged
    // to the request. With the clock at 100 s, the readiness ends at 115 s. It must also be read
    // before dependencies is moved from below.
    const std::uint64_t deadline = dependencies.now() + lifetime;
    return LocalGatewayReadiness(state, std::move(original), std::move(*selection), std::move(step), deadline,
                     std::move(dependencies), std::move(stillAuthorized));
}

LocalGatewayReadiness::Result<std::optional<LocalGatewayReadiness>>
LocalGatewayReadiness::capture(const LocalGatewayState& state, StillAuthorized stillAuthorized,
                               Dependencies dependencies)
{
    // Authorization is asked before the journal is read. A caller refused here gets untrustedPeer;
    // one that loses it later, in validateCurrent, gets gatewayUnverified.
    if (!stillAuthorized())
        return Unexpected{Error{CompanionFailure::untrustedPeer}};
    auto inspection = inspect(state);
    if (!inspection)
        return Unexpected{inspection.error()};
    using Kind = LocalGatewayLaunchJournal::Inspection::Kind;
    // No launch is a success with an empty optional, so callers must look at the value as well as
    // at the error.
    if (inspection->kind() == Kind::missing || inspection->kind() == Kind::pristine)
        return std::optional<LocalGatewayReadiness>{};
    const auto* o = inspection->original();
    // A missing ready record is no obstacle, since accept is what writes it. For the same reason a
    // pending nodeReady is the one pending kind let through.
    if (!o || !launchRunning(*o) || o->retirement || !pendingWithin(o->pending, {Pending::nodeReady})
        || o->unfinishedRotation())
        return Unexpected{unverifiedGateway()};
    // The record is passed by value because o points into the local inspection, while the
    // readiness must outlive it.
    auto readiness = assemble(state, *o, std::move(stillAuthorized), std::move(dependencies));
    if (!readiness)
        return Unexpected{readiness.error()};
    // validate reads the journal a second time, so a launch that changed while assemble was
    // reading the package is refused here.
    if (auto validated = readiness->validate(); !validated)
        return Unexpected{validated.error()};
    return std::optional<LocalGatewayReadiness>(std::move(*readiness));
}

LocalGatewayReadiness::Result<LocalGatewayReadiness>
LocalGatewayReadiness::captureForRotation(const LocalGatewayState& state, StillAuthorized stillAuthorized,
                                          Dependencies dependencies)
{
    if (!stillAuthorized())
        return Unexpected{Error{CompanionFailure::untrustedPeer}};
    auto inspection = inspect(state);
    if (!inspection)
        return Unexpected{inspection.error()};
    const auto* o = inspection->original();
    // Unlike capture, this needs the ready record and accepts a pending credentialRotation; an
    // unfinished rotation is not asked about.
    if (!o || !launchRunning(*o) || !o->records.ready || o->retirement
        || !pendingWithin(o->pending, {Pending::nodeReady, Pending::credentialRotation}))
        return Unexpected{unverifiedGateway()};
    auto readiness = assemble(state, *o, std::move(stillAuthorized), std::move(dependencies));
    if (!readiness)
        return Unexpected{readiness.error()};
    if (auto validated = readiness->validateForRotation(); !validated)
        return Unexpected{validated.error()};
    return std::move(*readiness);
}

LocalGatewayReadiness::Result<LocalGatewayLaunchJournal::OriginalInspection>
LocalGatewayReadiness::currentOriginal(const std::set<Pending>& allowed) const
{
    auto inspection = inspect(state_);
    if (!inspection)
        return Unexpected{inspection.error()};
    const auto* f = inspection->original();
    if (!f)
        return Unexpected{unverifiedGateway()};
    // Only the parts that stay fixed through the launch are compared. The ready record is left out
    // because accept's own publication changes it; validateForRotation compares it itself.
    const auto& was = original_;
    const bool same = f->intent == was.intent && f->custody == was.custody && f->records.attempt == was.records.attempt
        && f->records.prepared == was.records.prepared && f->records.gate == was.records.gate;
    if (!same || f->records.exit || !f->intentPublished || !f->operationDirectoryPresent || !f->lifetimeFilePresent
        || !pendingWithin(f->pending, allowed))
        return Unexpected{unverifiedGateway()};
    return *f;
}

LocalGatewayReadiness::Result<LocalGatewayReadiness::ProcessSnapshot> LocalGatewayReadiness::validate() const
{
    auto f = currentOriginal({Pending::nodeReady});
    if (!f)
        return Unexpected{f.error()};
    // A rotation that started or finished since capture ends the readiness.
    if (f->rotations != original_.rotations)
        return Unexpected{unverifiedGateway()};
    // The state directory must still show the token revision that was in effect at capture.
    return validateCurrent(original_.effectiveRevision());
}

LocalGatewayReadiness::Result<LocalGatewayReadiness::ProcessSnapshot> LocalGatewayReadiness::validateForRotation() const
{
    auto f = currentOriginal({Pending::nodeReady, Pending::credentialRotation});
    if (!f)
        return Unexpected{f.error()};
    // The ready record must be the very one captured, not merely present.
    if (f->records.ready != original_.records.ready || f->retirement)
        return Unexpected{unverifiedGateway()};
    // The token revision is what a rotation may be changing.
    return validateCurrent(std::nullopt);
}

// Checks everything outside the journal and returns the node as observed. Cheap comparisons and
// the process checks are ordered so that each relies only on what has already passed. An empty
// revision skips the revision comparison.
LocalGatewayReadiness::Result<LocalGatewayReadiness::ProcessSnapshot>
LocalGatewayReadiness::validateCurrent(const std::optional<std::string>& revision) const
{
    // A mismatch found here gives this one failure; an error from a part it calls is returned as
    // that part gave it.
    const auto refused = Unexpected{unverifiedGateway()};
    // The deadline itself is already too late: with a deadline of 115 s, a clock reading of
    // exactly 115 s is refused.
    if (dependencies_.now() >= absoluteDeadline_ || !stillAuthorized_())
        return refused;
    const auto& intent = original_.intent;

    const auto snapshot = state_.inspect();
    if (!snapshot)
        return Unexpected{Error{snapshot.error()}};
    if (snapshot->hostID != intent.hostID || (revision && snapshot->revision != *revision))
        return refused;

    const auto current = dependencies_.package(step_);
    if (!current)
        return Unexpected{Error{current.error()}};
    // This shows that the package has not changed since capture. The next comparison shows that it
    // is also the package the launch was recorded with; as current equals selection_ by then, it
    // holds for both.
    if (*current != selection_)
        return refused;
    if (selection_.packageRelease != intent.packageRelease || selection_.packageDigest != intent.packageDigest
        || selection_.launchSelectionDigest != intent.launchSelectionDigest)
        return refused;

    // Without a recorded digest there is nothing to compare the configuration with, so its absence
    // is a refusal and not a skipped check.
    if (!intent.configSelectionDigest)
        return refused;
    const auto configuration = dependencies_.configuration(state_);
    if (!configuration)
        return Unexpected{Error{configuration.error()}};
    if (configuration->digest != *intent.configSelectionDigest)
        return refused;

    if (!original_.records.prepared)
        return refused;
    const auto& child = original_.records.prepared->child;
    const Observation seen = dependencies_.observe(child.pid);
    if (seen.kind != Observation::Kind::present || !seen.snapshot)
        return refused;
    // The child keeps its pid, start and users when it becomes the node; only the program changes.
    const ProcessSnapshot node = *seen.snapshot;
    // A pid alone can be reused after its process ends; the boot and start time tell the two
    // apart. The path is compared with the package's node and not with the child's, since the
    // program is what is expected to have changed.
    if (node.bootID != child.bootID || node.pid != child.pid || node.startSeconds != child.startSeconds
        || node.startMicroseconds != child.startMicroseconds || node.userID != child.userID
        || node.realUserID != child.realUserID || node.executablePath != selection_.node)
        return refused;

    // The attempt is present because launchRunning demanded it before either capture.
    if (auto socket = dependencies_.validateSocket(state_, original_.records.attempt->socket); !socket)
        return Unexpected{Error{socket.error()}};
    if (auto verified = dependencies_.verifyNode(node, selection_, step_); !verified)
        return Unexpected{verified.error()};
    // A second look after verification: had the process ended, or run another program meanwhile,
    // the result would describe something else. Equality with the whole first snapshot rules that
    // out.
    if (dependencies_.observe(node.pid) != Observation::present(node))
        return refused;
    // The checks above take time. One that begins at 14.9 s of the 15 s and ends at 15.1 s is
    // refused here.
    if (!stillAuthorized_() || dependencies_.now() >= absoluteDeadline_)
        return refused;
    return node;
}

LocalGatewayReadiness::Result<LocalGatewayReadiness::Done>
LocalGatewayReadiness::accept(std::string_view offerBytes, const CompanionLocalEndpoint& endpoint,
                              const std::function<Result<Done>()>& validateCredential) const
{
    const auto refused = Unexpected{unverifiedGateway()};
    // The bytes are decoded before anything else is consulted, so a malformed offer costs no
    // process or package check.
    const auto offer = Offer::decode(offerBytes);
    if (!offer)
        return Unexpected{Error{offer.error()}};
    // The node comes from this observation, and the pid in the offer is only compared with it.
    const auto node = validate();
    if (!node)
        return Unexpected{node.error()};
    const auto& intent = original_.intent;
    if (!original_.records.gate)
        return refused;
    const auto& gate = *original_.records.gate;
    if (auto valid = endpoint.validate(intent.hostID); !valid)
        return Unexpected{Error{valid.error()}};

    // The intent is validated before its digest is taken, so the digest below stands for a
    // well-formed record.
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{Error{valid.error()}};
    const auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!intentDigest)
        return Unexpected{Error{intentDigest.error()}};
    const auto gateDigest = LocalGatewayLaunchJournal::digestOf(gate);
    if (!gateDigest)
        return Unexpected{Error{gateDigest.error()}};
    const std::string certificateDigest = LocalGatewayLaunchJournal::digest(std::string_view(
        reinterpret_cast<const char*>(endpoint.certificateDER.data()), endpoint.certificateDER.size()));
    const bool agrees = offer->operationID == intent.operationID.lowerText() && offer->nodePID == node->pid
        && offer->intentDigest == *intentDigest && offer->executionGateDigest == *gateDigest
        && offer->hostID == intent.hostID && offer->incarnationID == endpoint.incarnationID.lowerText()
        && offer->origin == endpoint.origin && offer->origin == "https://127.0.0.1:" + std::to_string(intent.tlsPort)
        && offer->certificateSHA256 == certificateDigest;
    if (!agrees)
        return refused;
    const auto listeners = canonical(offer->ordinaryListeners);
    if (!listeners)
        return Unexpected{Error{listeners.error()}};

    // Each offered value copied here has been compared above or checked by decode; the node is the
    // observed snapshot.
    LocalGatewayLaunchJournal::NodeReady ready;
    ready.schema = 1;
    ready.policy = offer->policy;
    ready.operationID = intent.operationID;
    ready.intentDigest = offer->intentDigest;
    ready.executionGateDigest = offer->executionGateDigest;
    ready.node = *node;
    ready.endpoint = {offer->hostID, endpoint.incarnationID, offer->origin, offer->certificateSHA256};
    ready.ordinaryListenersDigest = LocalGatewayLaunchJournal::digest(*listeners);

    // Asked once before the journal is involved, so a credential that has already changed leaves
    // no record behind.
    if (auto credential = validateCredential(); !credential)
        return credential;

    // Runs under the journal's lock around the publication; a failure of ours is kept here and
    // reported in place of the journal's stand-in.
    std::optional<Error> ownFailure;
    const auto check = [&]() -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> {
        // validateCurrent and not validate, because the latter would inspect the journal from
        // within the journal's own publication.
        const auto now = validateCurrent(original_.effectiveRevision());
        if (!now)
            ownFailure = now.error();
        else if (*now != *node)
            ownFailure = unverifiedGateway();
        else if (auto credential = validateCredential(); !credential)
            ownFailure = credential.error();
        if (ownFailure)
            return Unexpected{LocalGatewayLaunchJournal::Failure::held};
        return LocalGatewayLaunchJournal::Done{};
    };
    if (auto recorded = LocalGatewayLaunchJournal(state_).recordNodeReady(ready, intent, check); !recorded) {
        // Whoever set ownFailure knows the real cause; the journal only saw held.
        if (ownFailure)
            return Unexpected{*ownFailure};
        return Unexpected{Error{recorded.error()}};
    }

    // The full check again, journal included, since the launch may have changed once the lock was
    // released. A refusal from here on does not withdraw the record.
    const auto after = validate();
    if (!after)
        return Unexpected{after.error()};
    if (*after != *node)
        return refused;
    const auto inspection = inspect(state_);
    if (!inspection)
        return Unexpected{inspection.error()};
    const auto* f = inspection->original();
    // Reading back proves that the stored record equals the one built above and that no record is
    // still pending.
    if (!f || f->records.ready != ready || !f->pending.empty())
        return refused;
    return validateCredential();
}

LocalGatewayReadiness::Result<LocalGatewayReadiness::Done>
LocalGatewayReadiness::requireUnowned(const LocalGatewayState& state)
{
    const auto inspection = inspect(state);
    if (!inspection)
        return Unexpected{inspection.error()};
    using Kind = LocalGatewayLaunchJournal::Inspection::Kind;
    // A retiring launch still counts as owned. A journal that cannot be read is an error above,
    // and is not taken for an unowned one.
    if (inspection->kind() == Kind::original || inspection->kind() == Kind::retiring)
        return Unexpected{unverifiedGateway()};
    return Done{};
}

} // namespace pelorin
