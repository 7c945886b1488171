/*
 * Drives a start-up run as a coroutine: it asks the prepare step for a storage selection, builds
 * the coordinator on it and publishes the result through the state and the changed signal. Both
 * steps are injected functions, so the run itself knows nothing of files or locks. The installed
 * versions made here supply the fixture switch, the other-copy checks, the storage decision on a
 * pool thread and the coordinator's options. A failure travels as an exception up to the run,
 * which turns it into a blocked state.
 */
#include "desktop/startup/DesktopStartup.h"

#include "desktop/startup/DesktopPersistentDomainPreferences.h"
#include "desktop/startup/DesktopStartupIssues.h"
#include "desktop/startup/DesktopStartupPreparation.h"
#include "desktop/startup/RunningCopyLock.h"
#include "platform/preferences/JsonFilePreferencesStore.h"

#include "client/core/async/NextEmission.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace pelorin {

DesktopStartup::Installed DesktopStartup::Installed::live()
{
    Installed installed;
    // The identity is copied into the check here, so replacing `identity` on the returned value
    // later does not change the one this check asks.
    installed.otherCopyIsRunning = [identity = installed.identity] {
        // The lock is a file in the user's runtime folder. A run refused anyway (root, or an
        // effective user other than the real one) must not leave one there owned by the wrong user.
        static_cast<void>(identity.home());
        return RunningCopyLock::live().otherCopyIsRunning();
    };
    return installed;
}

QString DesktopStartup::Installed::dataHome(const QString& home) const
{
    const QString xdg = environment.value(QStringLiteral("XDG_DATA_HOME"));
    // A relative value counts as unset: with home /home/u, "data" gives /home/u/.local/share,
    // while "/srv/data" is taken as it stands.
    return xdg.startsWith(QLatin1Char('/')) ? xdg : home + QStringLiteral("/.local/share");
}

QString DesktopStartup::Installed::configHome(const QString& home) const
{
    const QString xdg = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    // The same rule as for the data folder: only an absolute value replaces the default under
    // home.
    return xdg.startsWith(QLatin1Char('/')) ? xdg : home + QStringLiteral("/.config");
}

DesktopStartup::DesktopStartup(Prepare prepare, MakeCoordinator makeCoordinator, QString stateFolder, QObject* parent)
    : QObject(parent),
      prepare_(std::move(prepare)),
      makeCoordinator_(std::move(makeCoordinator)),
      stateFolder_(std::move(stateFolder))
{
}

DesktopStartup::~DesktopStartup() = default;

// Ends a run with either a coordinator or an error. The signal comes last, so a slot that reads
// both the state and the coordinator finds them in agreement.
void DesktopStartup::finish(std::unique_ptr<DesktopCoordinator> coordinator, std::exception_ptr error)
{
    if (error) {
        coordinator_.reset();
        state_ = DesktopStartupState::blocked(startupIssueFor(error));
    } else {
        coordinator_ = std::move(coordinator);
        state_ = DesktopStartupState::ready();
    }
    emit changed();
}

QCoro::Task<> DesktopStartup::prepareWorkspace()
{
    using Phase = DesktopStartupState::Phase;
    if (state_.phase != Phase::idle && state_.phase != Phase::blocked)
        co_return;
    // Set before the first suspension, so no second run can begin meanwhile.
    state_ = DesktopStartupState::preparing();
    emit changed();

    // This coroutine can outlive the object while it is suspended, so after the await no member
    // may be touched until this pointer has been checked.
    const QPointer self(this);
    std::exception_ptr error;
    std::optional<DesktopStartupSelection> selection;
    try {
        // Inside the try block both a throw from the call itself and one from the awaited task end
        // up in `error`.
        selection = co_await prepare_();
    } catch (...) {
        error = std::current_exception();
    }
    // The app may have quit while the storage was being checked.
    if (!self)
        co_return;
    std::unique_ptr<DesktopCoordinator> coordinator;
    if (!error) {
        try {
            coordinator = makeCoordinator_(*selection);
            // A selection without a folder, such as the fixture, keeps the folder given before,
            // and so does a coordinator that failed to build.
            if (selection->directory)
                stateFolder_ = *selection->directory;
        } catch (...) {
            error = std::current_exception();
        }
    }
    finish(std::move(coordinator), error);
}

// A blocked run is not tried again here: the caller gets null at once and has to start the next
// run itself.
QCoro::Task<DesktopCoordinator*> DesktopStartup::settled()
{
    if (state_.phase == DesktopStartupState::Phase::idle)
        co_await prepareWorkspace();
    // The phase is read again after each signal, because a slot that ran earlier may already have
    // begun another run.
    while (state_.phase == DesktopStartupState::Phase::preparing) {
        NextEmission changed(this, &DesktopStartup::changed);
        co_await std::move(changed);
    }
    co_return coordinator_.get();
}

// Every path derives from the home folder the identity gives. With no XDG values set and home
// /home/u, settings are looked up under /home/u/.config and the state folder under
// /home/u/.local/share.
DesktopStartupSelection DesktopStartup::prepareProper(const Installed& installed)
{
    const QString home = installed.identity.home();
    const QString configFile = JsonFilePreferencesStore::defaultFilePath(installed.configHome(home), home);
    auto preferences = std::make_shared<DesktopPersistentDomainPreferences>(
        QString(bundleIdentifier), DesktopPersistentDomainPreferences::Storage::preferencesFile(configFile));
    DesktopStorageMigration migration(DesktopStartupPreparation::roots(home, installed.dataHome(home)),
                                      std::move(preferences), installed.checkpoint);
    const DesktopStartupPreparation preparation{std::move(migration), installed.otherCopyIsRunning,
                                                installed.newOperationID};
    return preparation.prepare();
}

QCoro::Task<DesktopStartupSelection> DesktopStartup::prepareInstalled(Installed installed)
{
    // Tested before the lock and any storage, so a fixture run touches neither. Only the exact
    // value "1" counts; "true" or "0" goes on to the installed path.
    if (installed.environment.contains(QString(DesktopCoordinator::fixtureSwitch))
        && installed.environment.value(QString(DesktopCoordinator::fixtureSwitch)) == QLatin1StringView("1"))
        co_return DesktopStartupSelection::fixture();
    if (installed.otherCopyIsRunning())
        throw DesktopStartupIssue::anotherCopy;

    struct Outcome {
        std::optional<DesktopStartupSelection> selection;
        std::exception_ptr error;
    };
    // The pool's thread hands any failure back as a value: a future only carries QExceptions.
    QFuture<Outcome> work = QtConcurrent::run(QThreadPool::globalInstance(), [installed]() -> Outcome {
        try {
            return {prepareProper(installed), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
    // The pool's thread works on its own copy of `installed`, so it does not depend on this
    // coroutine's frame while the frame is suspended.
    const Outcome outcome = co_await work;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // Asked again because another copy may have started while the file work ran.
    if (installed.otherCopyIsRunning())
        throw DesktopStartupIssue::anotherCopy;
    co_return *outcome.selection;
}

DesktopStartup::Prepare DesktopStartup::installedPrepare(Installed installed)
{
    // The closure keeps its own `installed` and passes a copy to each run, so it can be called
    // again after a blocked run. The coroutine takes it by value because a reference might not
    // last across its suspensions.
    return [installed = std::move(installed)] { return prepareInstalled(installed); };
}

DesktopStartup::MakeCoordinator DesktopStartup::makeInstalledCoordinator(
    std::function<DesktopCoordinator::Platform()> platform, std::function<bool()> synchronizeDefaults,
    QProcessEnvironment environment, std::shared_ptr<PreferencesStore> defaults)
{
    return [platform = std::move(platform), synchronizeDefaults = std::move(synchronizeDefaults),
            environment = std::move(environment),
            defaults = std::move(defaults)](const DesktopStartupSelection& selection) {
        // Throwing here blocks the run before a coordinator exists. An isolated selection skips
        // the flush, as it does not use the standard preferences.
        if (!selection.isolated && !synchronizeDefaults())
            throw DesktopStartupIssue::storageUnavailable;
        DesktopCoordinator::Options options;
        // The isolated selection keeps a private suite of its own.
        if (!selection.isolated)
            options.defaults = defaults;
        options.storageDirectory = selection.directory;
        options.cadence = DeskRefreshCadence::standard();
        options.fixture = selection.isolated;
        options.environment = environment;
        // `platform` is called for each build, so a repeated run does not reuse a value that an
        // earlier attempt consumed.
        return std::make_unique<DesktopCoordinator>(std::move(options), platform());
    };
}

} // namespace pelorin
