#pragma once

#include "desktop/startup/DesktopStartupState.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/startup/DesktopStartupSelection.h"
#include "desktop/startup/DesktopStorageMigration.h"
#include "desktop/startup/StartupIdentity.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>

namespace pelorin {

// The desk's start-up: before any store exists it picks where the desk keeps its data (the offline
// fixture, or the state folder after the one-time storage migration), refuses to run beside
// another copy, and builds the one coordinator, or stops with an issue until the owner tries again.
// Main thread only; the slow file work of the installed path runs on the thread pool.
//
// Invariant: coordinator() is present exactly while the state is ready; a success sets the
// coordinator before the state, a failure clears it before the state. Ready is final.
class DesktopStartup : public QObject {
    Q_OBJECT
public:
    using Prepare = std::function<QCoro::Task<DesktopStartupSelection>()>;
    using MakeCoordinator = std::function<std::unique_ptr<DesktopCoordinator>(const DesktopStartupSelection&)>;

    // What the installed path reads of the system; tests put their own roots and identity here.
    struct Installed {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        StartupIdentity identity = StartupIdentity::live();
        // Whether another copy runs; the live check is the running-copy lock.
        std::function<bool()> otherCopyIsRunning;
        // The migration's durable-step hook; nothing in the app.
        std::function<void(DesktopStorageMigration::Checkpoint)> checkpoint;
        std::function<QUuid()> newOperationID = [] { return QUuid::createUuid(); };

        static Installed live();
        // $XDG_DATA_HOME, or <home>/.local/share when it is unset or not absolute.
        QString dataHome(const QString& home) const;
        QString configHome(const QString& home) const;
    };

    static constexpr QLatin1StringView bundleIdentifier{"com.lindqvale.vantra.desktop"};

    DesktopStartup(Prepare prepare, MakeCoordinator makeCoordinator, QString stateFolder, QObject* parent = nullptr);
    ~DesktopStartup() override;

    DesktopStartupState state() const { return state_; }
    DesktopCoordinator* coordinator() const { return coordinator_.get(); }
    // The folder the start-up screen opens for the owner.
    QString stateFolder() const { return stateFolder_; }

    // One run. Callers start it only from idle (the window's start-up) or blocked ("Try again");
    // from any other state it returns at once. Never throws.
    QCoro::Task<> prepareWorkspace();
    // Starts a run from idle, waits while one is under way, and gives the coordinator, or none.
    QCoro::Task<DesktopCoordinator*> settled();

    // The default steps: the installed storage decision, and the coordinator on the chosen storage.
    static Prepare installedPrepare(Installed installed);
    // `synchronizeDefaults` flushes the standard preferences before a non-isolated coordinator is
    // built; false stops the run with unavailable storage. `defaults` are those standard
    // preferences, shared with the rest of the app so that no second copy of the file overwrites
    // the first; none lets the coordinator open the file itself.
    static MakeCoordinator makeInstalledCoordinator(std::function<DesktopCoordinator::Platform()> platform,
                                                    std::function<bool()> synchronizeDefaults,
                                                    QProcessEnvironment environment,
                                                    std::shared_ptr<PreferencesStore> defaults = nullptr);

    // The storage decision proper, run off the main thread.
    static DesktopStartupSelection prepareProper(const Installed& installed);

signals:
    // After every change of state() or coordinator().
    void changed();

private:
    static QCoro::Task<DesktopStartupSelection> prepareInstalled(Installed installed);
    void finish(std::unique_ptr<DesktopCoordinator> coordinator, std::exception_ptr error);

    Prepare prepare_;
    MakeCoordinator makeCoordinator_;
    QString stateFolder_;
    DesktopStartupState state_;
    std::unique_ptr<DesktopCoordinator> coordinator_;
};

} // namespace pelorin
