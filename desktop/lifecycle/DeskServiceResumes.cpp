/*
 * Builds and keeps one DeskServiceResume for each coordinator shell that asks. resumingFor() looks
 * the shell up in made_ and otherwise has parts() wire the coordinator's and the system's answers
 * into callbacks. Those callbacks hold QPointers, because they run later, when the shell or
 * coordinator may be gone.
 */
#include "desktop/lifecycle/DeskServiceResumes.h"

#include "desktop/shell/DesktopCoordinatorShell.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/lifecycle/BootSession.h"
#include "desktop/setup/LocalOwnerConnector.h"

namespace pelorin {

namespace {

// Gives the branch for a vanished coordinator a task of the same type as connectLocal(), so the
// caller can await either.
QCoro::Task<bool> notConnected()
{
    co_return false;
}

QCoro::Task<> nothingToRead()
{
    co_return;
}

} // namespace

DeskServiceResumes::DeskServiceResumes(System system) : system_(std::move(system)) {}

DeskServiceResumes::~DeskServiceResumes() = default;

DeskServiceResumes::System DeskServiceResumes::live(ContinuousClock& clock)
{
    // backgroundServiceOn stays unset here; parts() then answers false, and the resume refuses
    // unless the caller fills it in.
    System system;
    system.clock = &clock;
    system.bootSession = [] { return BootSession::current(); };
    system.loginItemStatus = [] { return AutostartEntry::forCurrentUser().status(); };
    system.setup = [](DesktopCoordinatorShell& shell) {
        return QPointer<LocalGatewaySetup>(&shell.coordinator().localGatewaySetup());
    };
    return system;
}

DeskServiceResume* DeskServiceResumes::resumingFor(DeskShellCoordinator& coordinator)
{
    auto* shell = qobject_cast<DesktopCoordinatorShell*>(&coordinator);
    if (!shell)
        return nullptr;
    // A QPointer to a destroyed shell reads as null, so a new shell at the same address doesn't
    // pick up the old entry.
    for (const Made& made : made_) {
        if (made.shell == shell)
            return made.resume.get();
    }
    // Members are destroyed in reverse order, so the resume goes before the preferences held next
    // to it.
    Made made{shell, shell->coordinator().sharedConnectionDefaults(),
              std::make_unique<DeskServiceResume>(parts(*shell, system_))};
    made_.push_back(std::move(made));
    // The resume lives on the heap, so this pointer stays good when made_ grows and moves its
    // entries.
    return made_.back().resume.get();
}

DeskServiceResume::Parts DeskServiceResumes::parts(DesktopCoordinatorShell& shell, const System& system)
{
    DesktopCoordinator& coordinator = shell.coordinator();
    const QPointer<DesktopCoordinatorShell> watchedShell(&shell);
    const QPointer<DesktopCoordinator> watched(&coordinator);

    DeskServiceResume::Parts parts;
    // The fixture flag, the preferences and the setup model are read once, now; the coordinator
    // callbacks below look again at each call.
    parts.fixture = coordinator.fixture();
    parts.defaults = &coordinator.connectionDefaults();
    parts.setup = system.setup ? system.setup(shell) : QPointer<LocalGatewaySetup>();
    parts.backgroundServiceOn = system.backgroundServiceOn ? system.backgroundServiceOn : [] { return false; };
    parts.rotatingOwnerKey = [watched] { return watched && watched->localOwner().rotatingOwnerKey(); };
    parts.readOwnerRotation = [watched] {
        return watched ? watched->localOwner().refreshOwnerRotationPending() : nothingToRead();
    };
    // A coordinator that has gone gives none, which the resume treats as an unfinished key change,
    // so it doesn't start the service.
    parts.ownerRotationPending = [watched] {
        return watched ? watched->localOwner().ownerRotationPending() : std::nullopt;
    };
    parts.bootSession = system.bootSession;
    parts.loginItemStatus = system.loginItemStatus;
    parts.connectingOrRotating = [watched] {
        return watched && (watched->connecting() || watched->localOwner().rotatingOwnerKey());
    };
    parts.connectLocal = [watched] { return watched ? watched->connectLocal() : notConnected(); };
    parts.restoreLocalConnection = [watchedShell] {
        return watchedShell ? watchedShell->restoreLocalConnectionAndWait() : nothingToRead();
    };
    parts.handoffReceived = [watchedShell, watched] {
        return (watchedShell && watchedShell->handoffReceived()) || (watched && watched->handoffReceived());
    };
    parts.clock = system.clock;
    return parts;
}

} // namespace pelorin
