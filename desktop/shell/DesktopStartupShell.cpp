/*
 * Puts the start-up sequence behind the interface the desk windows use, and keeps a shell object
 * beside the coordinator that sequence produces. The constructor builds a DesktopStartup from its
 * parts, and preparing, state and folder pass straight through to it. Its changed signal goes
 * through startupChanged, which first makes or drops the shell and then tells the windows. The
 * shell is built on the coordinator, so it has to be released first.
 */
#include "desktop/shell/DesktopStartupShell.h"

#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/shell/DesktopCoordinatorShell.h"
#include "desktop/persistence/DesktopStateFolder.h"

namespace pelorin {

DesktopStartupShell::Parts DesktopStartupShell::installed(std::shared_ptr<PreferencesStore> preferences,
                                                          std::function<bool()> synchronizePreferences,
                                                          std::shared_ptr<DeskStoreFactory> stores)
{
    // The environment and login item keep their defaults; a caller with a login item sets it
    // before construction, where the pointer is copied once.
    Parts parts;
    parts.prepare = DesktopStartup::installedPrepare(DesktopStartup::Installed::live());
    parts.preferences = std::move(preferences);
    parts.synchronizePreferences = std::move(synchronizePreferences);
    parts.stores = std::move(stores);
    return parts;
}

DesktopStartupShell::DesktopStartupShell(Parts parts, QObject* parent)
    : DeskStartup(parent), transports_(std::make_shared<MacGatewayTransportHub>(monotonic_)),
      loginItem_(parts.loginItem)
{
    // Until a run has chosen the storage, the folder the coordinator would use.
    const QString folder = DesktopStateFolder::location(parts.environment.value(QStringLiteral("XDG_DATA_HOME")),
                                                        parts.environment.value(QStringLiteral("HOME")))
                               .value_or(QString());
    // Captures this, so it may run only while this object lives; each call hands out the same
    // clocks, hub and store factory.
    auto platform = [this, stores = std::move(parts.stores)] {
        return DesktopCoordinator::Platform{wall_, continuous_, transports_, stores, &monotonic_};
    };
    startup_ = std::make_unique<DesktopStartup>(
        std::move(parts.prepare),
        DesktopStartup::makeInstalledCoordinator(std::move(platform), std::move(parts.synchronizePreferences),
                                                 parts.environment, std::move(parts.preferences)),
        folder);
    connect(startup_.get(), &DesktopStartup::changed, this, &DesktopStartupShell::startupChanged);
}

DesktopStartupShell::~DesktopStartupShell()
{
    shell_.reset();
    startup_.reset();
}

DesktopStartupState DesktopStartupShell::state() const
{
    return startup_->state();
}

DeskShellCoordinator* DesktopStartupShell::coordinator() const
{
    return shell_.get();
}

// Gated on the shell, so this stays null between the coordinator being set and startupChanged
// running, in step with coordinator().
DesktopCoordinator* DesktopStartupShell::desktopCoordinator() const
{
    return shell_ ? startup_->coordinator() : nullptr;
}

QCoro::Task<> DesktopStartupShell::prepareWorkspace()
{
    return startup_->prepareWorkspace();
}

QString DesktopStartupShell::stateFolder() const
{
    return startup_->stateFolder();
}

void DesktopStartupShell::startupChanged()
{
    // A run sets the coordinator before it announces ready, and ready is final.
    DesktopCoordinator* coordinator = startup_->coordinator();
    if (coordinator && !shell_) {
        shell_ = std::make_unique<DesktopCoordinatorShell>(*coordinator);
        shell_->setLoginItem(loginItem_);
    } else if (!coordinator)
        shell_.reset();
    // Emitted last, so a listener that calls coordinator() already gets the new shell, login item
    // included, or null.
    emit changed();
}

} // namespace pelorin
