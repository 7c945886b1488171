// The rotation's own calls: the run of one request and its recovery (their steps are in
// LocalOwnerRotationPerform.cpp and LocalOwnerRotationRecover.cpp), the commit and chain link they
// share, the token's digest and source, the collaborators as the companion runs them, and the
// in-memory store of the tokens of rotations that may still have to reach the gateway.

#include "companion/agent/LocalOwnerRotation.h"

#include "companion/agent/LocalGatewayColdTransferJournal.h"
#include "companion/agent/LocalGatewayInitialization.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayLaunchJournalRotation.h"
#include "companion/agent/LocalGatewayLaunchOwnerLive.h"
#include "companion/agent/LocalOwnerRotationSteps.h"

#include <cerrno>
#include <memory>
#include <utility>

#include <sys/random.h>
#include <unistd.h>

namespace pelorin {

// Commits a started owner token rotation once the state directory shows its token, and supplies
// the token generator, the token store and the collaborators used around that commit. In finish
// the directory's token is compared with the started record, the rotation is linked into the chain
// and confirmed in the journal, and only then is the stored token dropped. settleIfCommitted
// relinks the newest confirmation before it gets there, while perform and recover forward to their
// step functions. The live Dependencies and the live Recovery both point at one process-wide token
// store, which guards its map with its own mutex.
LocalOwnerRotation::CommittedValues& LocalOwnerRotation::CommittedValues::shared()
{
    static CommittedValues values;
    return values;
}

// A token whose digest differs from the record's is answered like an unknown id, and its entry
// stays in the map. The caller gets a copy, so a later remove on another thread cannot take the
// string away from it.
std::optional<std::string>
LocalOwnerRotation::CommittedValues::value(const LocalGatewayLaunchJournal::CredentialRotation& rotation)
{
    const std::lock_guard guard(lock);
    const auto found = values.find(rotation.rotationID);
    if (found == values.end() || digest(found->second) != rotation.tokenSHA256)
        return std::nullopt;
    return found->second;
}

// A second store under the same id replaces the earlier token. The record's digest then decides in
// value whether the replacement is still handed out.
void LocalOwnerRotation::CommittedValues::store(const Uuid& rotationID, std::string token)
{
    const std::lock_guard guard(lock);
    values[rotationID] = std::move(token);
}

// Removing an id that is not held does nothing, so finish can call this for a rotation whose token
// this process never stored, such as one started before a restart.
void LocalOwnerRotation::CommittedValues::remove(const Uuid& rotationID)
{
    const std::lock_guard guard(lock);
    values.erase(rotationID);
}

auto LocalOwnerRotation::Dependencies::live(const LocalGatewayState& state, const StillAuthorized& stillAuthorized)
    -> Dependencies
{
    using Owner = LocalGatewayLaunchOwner;
    Dependencies d;
    // The lambdas here capture the state by value, since the returned Dependencies may outlive the
    // arguments. The error type of the admission cannot carry a step's error: if a step fails with
    // rotationLimit, the admission is told unavailable, and the caller still gets rotationLimit
    // from stepError.
    d.exclusive = [state](const std::function<Result<Done>()>& step) -> Result<Done> {
        // The step's own error is kept beside the lock's, which only knows its own kinds.
        std::optional<Error> stepError;
        const auto held = LocalGatewayLaunchOwnerLive::exclusiveAdmission(state, [&]() -> Owner::Result<Owner::Done> {
            auto done = step();
            if (done)
                return Owner::Done{};
            stepError = done.error();
            return Unexpected{Owner::Error{Owner::Failure::unavailable}};
        });
        // Tested before the admission's own result, because after a failed step that result holds
        // only the placeholder unavailable from the lambda above.
        if (stepError)
            return Unexpected{*stepError};
        if (held)
            return Done{};
        if (const auto* failure = std::get_if<CompanionFailure>(&held.error()))
            return Unexpected{Error{*failure}};
        if (const auto* failure = std::get_if<LocalGatewayLaunchJournal::Failure>(&held.error()))
            return Unexpected{Error{*failure}};
        return Unexpected{Error{CompanionFailure::unavailable}};
    };
    // While a transfer or restore holds the state directory, its owner credential stays as it is.
    d.requireNoPendingTransfer = [state]() -> Result<Done> {
        // An error while asking and a pending transfer both stop the rotation, but differently:
        // the first passes on the journal's error, the second becomes responseUnconfirmed, which
        // definiteRefusal does not count as definite.
        const auto blocked = LocalGatewayColdTransferJournal(state).blocksNativeLaunch();
        if (!blocked)
            return Unexpected{Error{blocked.error()}};
        if (*blocked)
            return Unexpected{Error{CompanionFailure::responseUnconfirmed}};
        return Done{};
    };
    d.requireRotationSupport = [state, stillAuthorized]() -> Result<Done> {
        const auto supported = LocalGatewayInitialization(state).requireRotationSupport(stillAuthorized);
        if (!supported)
            return Unexpected{Error{supported.error()}};
        return Done{};
    };
    d.recordInitialization = [state, stillAuthorized](const LocalGatewayLaunchJournal::CredentialRotation& confirmed) {
        return LocalOwnerRotation::link(confirmed, state, stillAuthorized);
    };
    d.generate = [] { return LocalOwnerRotation::generate(); };
    d.values = &CommittedValues::shared();
    return d;
}

auto LocalOwnerRotation::perform(const LocalOwnerRotation& rotation, const CompanionRotationRequest& request,
                                 const StillAuthorized& stillAuthorized) -> Result<Outcome>
{
    return local_owner_rotation::performRun(rotation, request, stillAuthorized);
}

// An empty optional is a success that says the directory holds another token, so nothing was
// linked or confirmed and the rotation stays started. An Outcome is returned only after both the
// chain link and the journal's confirmation. An error can come before, between or after those two
// writes, so it does not prove that nothing was recorded.
auto LocalOwnerRotation::finish(
    const LocalGatewayLaunchJournal::CredentialRotation& started, const LocalGatewayLaunchJournal::Intent& intent,
    const LocalGatewayState& state,
    const std::function<Result<Done>(const LocalGatewayLaunchJournal::CredentialRotation&)>& recordInitialization,
    CommittedValues& values, const StillAuthorized& stillAuthorized) -> Result<std::optional<Outcome>>
{
    using namespace local_owner_rotation;
    if (auto passed = connected(stillAuthorized); !passed)
        return Unexpected{passed.error()};
    auto snapshot = lifted(state.inspect());
    if (!snapshot)
        return Unexpected{snapshot.error()};
    // The directory must still belong to the host the launch was started for; otherwise its token
    // says nothing about this rotation.
    if (snapshot->hostID != intent.hostID)
        return failure(CompanionFailure::localStateChanged);
    auto token = lifted(state.credential(*snapshot));
    if (!token)
        return Unexpected{token.error()};
    // The digest decides whether the rotation was applied. The journal's record holds only the
    // token's SHA-256, so the directory's token is hashed for the comparison.
    if (digest(*token) != started.tokenSHA256)
        return std::optional<Outcome>{};

    // The started record becomes the confirmed one by taking the revision just inspected, which
    // link requires to be set and to differ from the previous revision.
    Record confirmed = started;
    confirmed.revision = snapshot->revision;
    // The link comes before the journal's confirmation. If it fails, the journal still shows the
    // rotation as started and a later settling finds it unfinished and tries again; linking the
    // same rotation twice changes nothing.
    if (auto linked = recordInitialization(confirmed); !linked)
        return Unexpected{linked.error()};

    // Checked by the journal just before and after it writes; our own failure is kept beside it.
    std::optional<Error> changed;
    // Compares against the snapshot the token was read from, so a revision that moves from the
    // inspected one to another while the journal writes ends in localStateChanged. The journal
    // itself only sees conflict, and the reason in changed takes precedence over the journal's
    // error below.
    const auto unchanged = [&]() -> Journal::Result<Journal::Done> {
        const auto again = state.inspect();
        if (!stillAuthorized())
            changed = Error{CompanionFailure::localStateChanged};
        else if (!again)
            changed = Error{again.error()};
        else if (again->hostID != snapshot->hostID || again->revision != snapshot->revision)
            changed = Error{CompanionFailure::localStateChanged};
        if (changed)
            return Unexpected{Journal::Failure::conflict};
        return Journal::Done{};
    };
    if (auto published = Journal(state).recordRotationFinished(confirmed, intent, unchanged); !published) {
        if (changed)
            return Unexpected{*changed};
        return Unexpected{Error{published.error()}};
    }
    // Dropped only once the confirmation is in the journal. Every earlier return leaves the token
    // in the store for another attempt.
    values.remove(started.rotationID);

    // From here on the rotation is already confirmed. A failure in these last checks withholds the
    // outcome from the caller but undoes neither the link nor the journal record.
    if (!stillAuthorized())
        return failure(CompanionFailure::localStateChanged);
    auto after = lifted(state.inspect());
    if (!after)
        return Unexpected{after.error()};
    if (after->hostID != snapshot->hostID || after->revision != snapshot->revision)
        return failure(CompanionFailure::localStateChanged);
    return std::optional<Outcome>{Outcome{started.rotationID, intent.hostID, snapshot->revision}};
}

// A record without a revision has not been confirmed and is answered responseUnconfirmed.
// Malformed revisions, or a new one equal to the previous, are an invalidRequest, because a link
// has to lead from one revision to a different one.
auto LocalOwnerRotation::link(const LocalGatewayLaunchJournal::CredentialRotation& confirmed,
                              const LocalGatewayState& state, const StillAuthorized& stillAuthorized) -> Result<Done>
{
    using namespace local_owner_rotation;
    if (!confirmed.revision)
        return failure(CompanionFailure::responseUnconfirmed);
    if (!isToken(confirmed.previousRevision) || !isToken(*confirmed.revision)
        || confirmed.previousRevision == *confirmed.revision)
        return failure(CompanionFailure::invalidRequest);
    return lifted(LocalGatewayInitialization(state).recordCredentialRotation(
        confirmed.rotationID, confirmed.previousRevision, *confirmed.revision, confirmed.previousTokenSHA256,
        confirmed.tokenSHA256, stillAuthorized));
}

std::string LocalOwnerRotation::digest(std::string_view token)
{
    return LocalGatewayInitialization::digest(token);
}

auto LocalOwnerRotation::generate() -> Result<std::string>
{
    unsigned char bytes[32];
    std::size_t filled = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from filled until all 32 bytes are there. Any other error gives up without
    // returning a partial token.
    while (filled < sizeof bytes) {
        const auto got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return local_owner_rotation::failure(CompanionFailure::unavailable);
        }
        filled += static_cast<std::size_t>(got);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    token.reserve(64);
    for (unsigned char byte : bytes) {
        // The high half of the byte goes first: 0xa7 becomes "a7", and 32 bytes become the 64
        // characters reserved above.
        token.push_back(hex[byte >> 4]);
        token.push_back(hex[byte & 0x0f]);
    }
    return token;
}

auto LocalOwnerRotation::recover(const CompanionRotationRequest& request, const LocalGatewayState& state,
                                 const Recovery& recovery, const StillAuthorized& stillAuthorized) -> Result<Outcome>
{
    return local_owner_rotation::recoverRequest(request, state, recovery, stillAuthorized);
}

auto LocalOwnerRotation::settleIfCommitted(const LocalGatewayLaunchJournal::OriginalInspection& original,
                                           const LocalGatewayState& state, const StillAuthorized& stillAuthorized)
    -> Result<Done>
{
    return settleIfCommitted(
        original, state, stillAuthorized,
        [state, stillAuthorized](const LocalGatewayLaunchJournal::CredentialRotation& confirmed) {
            return link(confirmed, state, stillAuthorized);
        },
        CommittedValues::shared());
}

auto LocalOwnerRotation::settleIfCommitted(
    const LocalGatewayLaunchJournal::OriginalInspection& original, const LocalGatewayState& state,
    const StillAuthorized& stillAuthorized,
    const std::function<Result<Done>(const LocalGatewayLaunchJournal::CredentialRotation&)>& link,
    CommittedValues& values) -> Result<Done>
{
    using namespace local_owner_rotation;
    // The newest confirmation is relinked before the unfinished rotation is looked at, so the
    // chain gets the earlier link before finish adds the next one.
    if (auto relinked = relinkNewest(original, state, stillAuthorized, link); !relinked)
        return relinked;

    const auto unfinished = original.unfinishedRotation();
    if (!unfinished)
        return Done{};
    // The start is recorded again before the commit, and a failure here ends the settling before
    // finish can link anything.
    if (auto again = lifted(Journal(state).recordRotationStarted(*unfinished, original.intent)); !again)
        return Unexpected{again.error()};
    // Left started when the directory does not hold its token; the outcome has no one to go to.
    auto committed = finish(*unfinished, original.intent, state, link, values, stillAuthorized);
    if (!committed)
        return Unexpected{committed.error()};
    return Done{};
}

auto LocalOwnerRotation::Recovery::live(const LocalGatewayState& state, const StillAuthorized& stillAuthorized)
    -> Recovery
{
    return observing(state, stillAuthorized, std::make_shared<const LocalGatewayProcessIdentity>());
}

auto LocalOwnerRotation::Recovery::observing(const LocalGatewayState& state, const StillAuthorized& stillAuthorized,
                                             std::shared_ptr<const LocalGatewayProcessIdentity> identity) -> Recovery
{
    Recovery r;
    r.recordInitialization = [state, stillAuthorized](const LocalGatewayLaunchJournal::CredentialRotation& confirmed) {
        return link(confirmed, state, stillAuthorized);
    };
    r.linkedRotation = [state, stillAuthorized](const CompanionRotationRequest& request)
        -> Result<LocalGatewayInitialization::LinkedRotation> {
        return local_owner_rotation::lifted(LocalGatewayInitialization(state).linkedRotation(
            request.rotationID, request.expectedRevision, stillAuthorized));
    };
    // The lambda shares ownership of the identity, which therefore lives as long as any copy of
    // launchEnded.
    r.launchEnded = [identity = std::move(identity)](const LocalGatewayLaunchJournal::OriginalInspection& original) {
        if (original.records.exit)
            return true;
        // The launch's boot was read from this same observation of the agent's own process.
        const auto self = identity->observe(static_cast<std::int32_t>(::getpid()));
        // If the agent's own process cannot be observed, the launch counts as not ended. Only a
        // recorded exit or a boot id that was read and differs answers true.
        if (self.kind != LocalGatewayProcessIdentity::Observation::Kind::present || !self.snapshot)
            return false;
        return self.snapshot->bootID != original.intent.bootID;
    };
    r.values = &CommittedValues::shared();
    return r;
}

} // namespace pelorin
