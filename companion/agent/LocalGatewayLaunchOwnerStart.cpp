// Start: a new launch admitted under the lifecycle admission lock, its lifetime lock made and
// recorded, the listening socket made, the spawn attempt recorded and the child spawned under
// the same journal lock, then resume. Each record is durable before the step it announces, and a
// spawn attempt is recorded at most once per launch, so a launch whose spawn failed after its
// attempt was recorded is never spawned again. Until that attempt nothing was handed to a child,
// so a start cut off before it is carried on from whatever it left.

#include "companion/agent/LocalGatewayLaunchOwnerStart.h"

#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"
#include "companion/agent/LocalGatewayLaunchOwnerInspect.h"
#include "companion/agent/LocalGatewayLaunchOwnerResume.h"
#include "companion/agent/LocalGatewayLaunchOwnerStatus.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"

#include <sys/random.h>

#include <array>
#include <cerrno>

namespace pelorin {

namespace {

// A fresh random (version 4) identifier; nothing when the system has no randomness to give.
std::optional<Uuid> randomUuid()
{
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return Uuid(bytes);
}

} // namespace

bool LocalGatewayLaunchOwnerStart::interruptedBeforeSpawn(const LocalGatewayLaunchJournal::OriginalInspection& original,
                                                          const Request& request, const Selection& shown)
{
    return original.intent.operationID == request.operationID && !original.records.attempt && !original.retirement
        && original.rotations.empty() && LocalGatewayLaunchOwnerStatus::matches(original.intent, shown);
}

LocalGatewayLaunchOwnerStart::Result<std::shared_ptr<LocalGatewayLifetimeLock>>
LocalGatewayLaunchOwnerStart::heldLifetime(const LocalGatewayLaunchJournal& journal,
                                           const LocalGatewayLaunchJournal::Intent& intent)
{
    // A custody recorded before the cut names the lock to take again; a lock file made without
    // one is taken as made.
    auto custody = journal.readLifetimeCustody(intent);
    if (!custody)
        return Unexpected{custody.error()};
    auto made = LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal, intent, [&](int operation) -> Result<std::shared_ptr<LocalGatewayLifetimeLock>> {
            auto lock = LocalGatewayLifetimeLock::make(operation, *custody);
            if (!*custody && !lock && lock.error() == LocalGatewayLifetimeLock::Failure::unconfirmed)
                lock = LocalGatewayLifetimeLock::reopenUnrecorded(operation);
            if (!lock)
                return Unexpected{lock.error()};
            return std::move(*lock);
        });
    if (!made)
        return Unexpected{made.error()};
    if (*custody)
        return made;
    if (auto recorded = journal.recordLifetimeCustody((*made)->snapshot(), intent); !recorded) {
        (*made)->close();
        return Unexpected{recorded.error()};
    }
    return made;
}

LocalGatewayLaunchOwnerStart::Result<LocalGatewayLaunchJournal::Admission>
LocalGatewayLaunchOwnerStart::admitUnderLifecycleLock(const LocalGatewayLaunchJournal& journal,
                                                      const LocalGatewayLaunchJournal::Intent& intent,
                                                      const StillAuthorized& stillAuthorized)
{
    std::optional<LocalGatewayLaunchJournal::Admission> admission;
    auto admitted = dependencies().lifecycleAdmission.exclusive([&]() -> Result<Done> {
        if (auto native = LocalGatewayLaunchOwnerInspect(site_).requireNativeLaunch(); !native)
            return Unexpected{native.error()};
        if (!stillAuthorized())
            return Unexpected{Failure::untrusted};
        if (auto prepared = journal.prepare(); !prepared)
            return Unexpected{prepared.error()};
        auto admit = journal.admit(intent);
        if (!admit)
            return Unexpected{admit.error()};
        admission = std::move(*admit);
        return Done{};
    });
    if (!admitted)
        return Unexpected{admitted.error()};
    if (!admission)
        return Unexpected{Failure::unavailable};
    return std::move(*admission);
}

LocalGatewayLaunchOwnerStart::Result<LocalGatewayLaunchOwnerStart::Done>
LocalGatewayLaunchOwnerStart::finishUnspawned(const LocalGatewayLaunchJournal::Intent& intent,
                                              const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};
    const LocalGatewayLaunchJournal journal = site_.journal();
    if (auto admission = admitUnderLifecycleLock(journal, intent, stillAuthorized); !admission)
        return Unexpected{admission.error()};
    auto lifetime = heldLifetime(journal, intent);
    if (!lifetime)
        return Unexpected{lifetime.error()};
    // Nobody is handed the lock: it only had to exist and be recorded.
    (*lifetime)->close();
    return Done{};
}

LocalGatewayLaunchOwnerStart::Result<LocalGatewayLaunchOwnerStart::Status>
LocalGatewayLaunchOwnerStart::completeUnspawned(const Request& request, const StillAuthorized& stillAuthorized,
                                                const LocalGatewayLaunchJournal::Intent& intent,
                                                const Package::Step& step)
{
    if (auto finished = finishUnspawned(intent, stillAuthorized); !finished)
        return Unexpected{finished.error()};
    return LocalGatewayLaunchOwnerResume(site_).resume(request, stillAuthorized, step);
}

LocalGatewayLaunchOwnerStart::Result<LocalGatewayLaunchOwnerStart::Status>
LocalGatewayLaunchOwnerStart::start(const Request& request, const StillAuthorized& stillAuthorized,
                                    const Package::Step& step)
{
    LocalGatewayLaunchOwnerResume resume(site_);
    auto opened = resume.openingChecks(stillAuthorized, step);
    if (!opened)
        return Unexpected{opened.error()};
    const Package::Selection& package = opened->first;
    const Selection& current = opened->second;
    auto shown = status_.presented(current);
    if (!shown)
        return Unexpected{shown.error()};
    if (*shown != request.expected || request.operationID.isZero())
        return Unexpected{Failure::changed};

    auto inspection = site_.inspectJournal();
    if (!inspection)
        return Unexpected{inspection.error()};
    if (inspection->retiring())
        return Unexpected{Failure::held};
    const auto* original = inspection->original();
    // A start of this very launch cut off before its spawn attempt finishes its admission and
    // spawns; any other recorded launch is resume's to judge.
    if (original && !interruptedBeforeSpawn(*original, request, *shown))
        return resume.resume(request, stillAuthorized, step);
    auto self = status_.selfIdentity(package);
    if (!self)
        return Unexpected{self.error()};
    const auto& [process, audit] = *self;

    LocalGatewayLaunchJournal::Intent intent;
    if (original) {
        // Spawned only in the boot and session it was admitted for. In a later boot the admission
        // and the custody are finished unspawned, so that the launch can be retired.
        if (original->intent.bootID != process.bootID)
            return completeUnspawned(request, stillAuthorized, original->intent, step);
        if (original->intent.userID != process.userID || original->intent.auditSessionID != audit.sessionID)
            return resume.resume(request, stillAuthorized, step);
        if (auto ready = status_.requirePrerequisites(); !ready)
            return Unexpected{ready.error()};
        // No child was ever handed the socket the cut start may have made.
        if (auto vacant = dependencies().socketBinding.vacateUnrecorded(site_.state()); !vacant)
            return Unexpected{vacant.error()};
        intent = original->intent;
    } else {
        if (auto ready = status_.requirePrerequisites(); !ready)
            return Unexpected{ready.error()};
        if (auto vacant = dependencies().socketBinding.requireVacantPath(site_.state()); !vacant)
            return Unexpected{vacant.error()};
        const auto tls = randomUuid();
        if (!tls)
            return Unexpected{Failure::unavailable};
        intent.operationID = request.operationID;
        intent.hostID = current.hostID;
        intent.tlsOperationID = *tls;
        intent.tlsPort = Owner::gatewayPort;
        intent.packageRelease = current.packageRelease;
        intent.packageDigest = current.packageDigest;
        intent.launchSelectionDigest = current.launchSelectionDigest;
        intent.configRevision = current.revision;
        intent.configSelectionDigest = current.configSelectionDigest;
        intent.bootID = process.bootID;
        intent.userID = process.userID;
        intent.auditSessionID = audit.sessionID;
    }
    if (!stillAuthorized())
        return Unexpected{Failure::untrusted};

    const LocalGatewayLaunchJournal journal = site_.journal();
    auto admission = admitUnderLifecycleLock(journal, intent, stillAuthorized);
    if (!admission)
        return Unexpected{admission.error()};
    // A replayed admission of a launch that has recorded its spawn attempt is resume's.
    if (admission->replayed) {
        auto recorded = journal.readLaunchRecords(intent);
        if (!recorded)
            return Unexpected{recorded.error()};
        if (recorded->attempt)
            return resume.resume(request, stillAuthorized, step);
    }

    auto lifetimeLock = heldLifetime(journal, intent);
    if (!lifetimeLock)
        return Unexpected{lifetimeLock.error()};
    const std::shared_ptr<LocalGatewayLifetimeLock> lifetime = std::move(*lifetimeLock);
    auto bound = dependencies().socketBinding.bind(site_.state());
    if (!bound) {
        lifetime->close();
        return Unexpected{bound.error()};
    }
    const std::shared_ptr<Owner::ListeningSocket> socket = std::move(*bound);

    site_.holdDescriptors(Owner::HeldDescriptors{request.operationID, [socket] { socket->close(); }, lifetime});
    // Until the child is kept, a failure leaves no descriptor open in the agent.
    const auto dropped = [&](Owner::Error error) -> Result<Status> {
        site_.dropDescriptors();
        return Unexpected{std::move(error)};
    };

    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return dropped(valid.error());
    auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!intentDigest)
        return dropped(intentDigest.error());
    LocalGatewayLaunchJournal::SpawnAttempt attempt;
    attempt.operationID = request.operationID;
    attempt.intentDigest = std::move(*intentDigest);
    attempt.parent = process;
    attempt.socket = socket->snapshot();
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return dropped(valid.error());

    auto spawned = LocalGatewayLaunchJournalSteps(journal).withFirstSpawnAttempt(
        attempt, intent, [&](int operation) -> Result<std::shared_ptr<LocalGatewayChildProcess>> {
            // Nothing the child will run may have changed since the checks above.
            if (auto unchanged = resume.selectionUnchanged(current, step); !unchanged)
                return Unexpected{unchanged.error()};
            auto selfAgain = status_.selfIdentity(package);
            if (!selfAgain)
                return Unexpected{selfAgain.error()};
            if (selfAgain->first != attempt.parent)
                return Unexpected{Failure::changed};

            std::shared_ptr<LocalGatewayChildProcess> child;
            auto handed = socket->withDescriptorForSpawn([&](int listener) -> Result<Done> {
                auto locked = lifetime->withDescriptorForSpawn([&](int lock) -> Result<Done> {
                    if (auto inherited = LocalGatewayLifetimeLock::validateInherited(lock, operation,
                                                                                     lifetime->snapshot());
                        !inherited)
                        return Unexpected{inherited.error()};
                    if (auto inherited = dependencies().socketBinding.validateInherited(listener, site_.state(),
                                                                                        attempt.socket);
                        !inherited)
                        return Unexpected{inherited.error()};
                    // The last check before the step that cannot be taken back.
                    if (!stillAuthorized())
                        return Unexpected{Failure::untrusted};
                    auto started = dependencies().spawn(package, intent.operationID, site_.state(), listener, lock);
                    if (!started)
                        return Unexpected{started.error()};
                    child = std::move(*started);
                    return Done{};
                });
                if (!locked)
                    return Unexpected{locked.error()};
                return std::move(*locked);
            });
            if (!handed)
                return Unexpected{handed.error()};
            if (!child)
                return Unexpected{Failure::unavailable};
            return child;
        });
    if (!spawned)
        return dropped(spawned.error());

    // The descriptor copies stay until resume has recorded the gate.
    site_.keepSpawned(intent, *spawned);
    return resume.resume(request, stillAuthorized, step);
}

} // namespace pelorin
