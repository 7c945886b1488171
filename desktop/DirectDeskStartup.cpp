/*
 * Builds the coordinator and its shell in one step and reports the outcome as a start-up state.
 * The constructor only stores its inputs and makes the transport hub; prepareWorkspace then builds
 * both objects and moves the state from preparing to ready or blocked, emitting changed() each
 * time. coordinator() is null until that succeeds, while stateFolder() can answer earlier from the
 * environment.
 */
#include "desktop/DirectDeskStartup.h"

#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/DesktopCoordinatorShell.h"
#include "desktop/coordinator/DesktopCoordinator.h"

#include <QDir>

#include <exception>

namespace pelorin {

DirectDeskStartup::DirectDeskStartup(std::shared_ptr<PreferencesStore> preferences,
                                     std::shared_ptr<DeskStoreFactory> stores, QProcessEnvironment environment,
                                     QObject* parent)
    : DeskStartup(parent),
      preferences_(std::move(preferences)),
      stores_(std::move(stores)),
      environment_(std::move(environment)),
      transports_(std::make_shared<MacGatewayTransportHub>(monotonic_))
{
}

DirectDeskStartup::~DirectDeskStartup()
{
    shell_.reset();
    coordinator_.reset();
}

bool DirectDeskStartup::fixture() const
{
    return environment_.value(DesktopCoordinator::fixtureSwitch.toString()) == QLatin1StringView("1");
}

DeskShellCoordinator* DirectDeskStartup::coordinator() const
{
    return shell_.get();
}

QString DirectDeskStartup::stateFolder() const
{
    if (coordinator_)
        return coordinator_->storage().folder;
    // Where the coordinator will keep it: $XDG_DATA_HOME/VantraDesktop, or under ~/.local/share.
    const QString dataHome = environment_.value(QStringLiteral("XDG_DATA_HOME"));
    // A relative XDG_DATA_HOME is ignored like an unset one: "data" with HOME=/home/me gives
    // /home/me/.local/share/VantraDesktop.
    const QString base = QDir::isAbsolutePath(dataHome)
                             ? dataHome
                             : environment_.value(QStringLiteral("HOME"), QDir::homePath()) +
                                   QStringLiteral("/.local/share");
    return QDir(base).filePath(QStringLiteral("VantraDesktop"));
}

void DirectDeskStartup::setState(DesktopStartupState state)
{
    state_ = state;
    emit changed();
}

QCoro::Task<> DirectDeskStartup::prepareWorkspace()
{
    setState(DesktopStartupState::preparing());
    try {
        DesktopCoordinator::Options options;
        options.fixture = fixture();
        options.environment = environment_;
        // The fixture keeps a private preferences suite of its own.
        if (!options.fixture)
            options.defaults = preferences_;
        // Both are built as locals, so if the shell's constructor throws, no half-built pair
        // reaches the members.
        auto coordinator = std::make_unique<DesktopCoordinator>(
            std::move(options), DesktopCoordinator::Platform{wall_, continuous_, transports_, stores_});
        auto shell = std::make_unique<DesktopCoordinatorShell>(*coordinator);
        coordinator_ = std::move(coordinator);
        shell_ = std::move(shell);
        // Set after both members, so a slot on changed() already finds coordinator() non-null.
        setState(DesktopStartupState::ready());
    } catch (const std::exception&) {
        shell_.reset();
        coordinator_.reset();
        setState(DesktopStartupState::blocked(DesktopStartupIssue::storageUnavailable));
    }
    // Nothing is awaited above; this makes the function a coroutine, and a QCoro task starts at
    // once, so the state is final when the call returns.
    co_return;
}

} // namespace pelorin
