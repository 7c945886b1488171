// The desk's quit path in a process of its own, for the tests: the launch and quit records, the
// application delegate and a real runtime store in the state folder named by
// PELORIN_TEST_STATE_FOLDER, wired to the quit signals as the app wires them. Prints "ready" once
// the launch is recorded.

#include "base/PosixFileSystem.h"
#include "client/core/async/RealClock.h"
#include "client/store/RuntimeStore.h"
#include "desktop/app/DesktopAppDelegate.h"
#include "desktop/shell/DeskStartup.h"
#include "desktop/lifecycle/DeskLaunchRecorder.h"
#include "desktop/lifecycle/DeskQuitRecorder.h"
#include "desktop/lifecycle/QuitSignalSource.h"
#include "desktop/persistence/DesktopRuntimePersistence.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"

#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>

using namespace pelorin;

namespace {

// Runs an event loop that a quit signal can end once the delegate agrees. main builds everything
// on its stack, and later objects refer to earlier ones, so the order of declaration matters. The
// two small classes give the delegate a coordinator whose flush goes to the real store and a
// startup that is ready from the outset. When the delegate agrees, the signal callback quits the
// application, and aboutToQuit then runs the delegate's closing step.
class FlushingCoordinator : public test::FakeShellCoordinator {
public:
    explicit FlushingCoordinator(RuntimeStore& runtime) : runtime_(runtime) {}
    void flushPersistenceBeforeTermination() override { runtime_.flushPersistenceBeforeTermination(); }

private:
    RuntimeStore& runtime_;
};

class ReadyStartup : public DeskStartup {
public:
    explicit ReadyStartup(DeskShellCoordinator& coordinator) : coordinator_(coordinator) {}
    DesktopStartupState state() const override { return DesktopStartupState::ready(); }
    DeskShellCoordinator* coordinator() const override { return &coordinator_; }
    QCoro::Task<> prepareWorkspace() override { co_return; }
    QString stateFolder() const override { return {}; }

private:
    DeskShellCoordinator& coordinator_;
};

} // namespace

int main(int argc, char** argv)
{
    // Threads inherit the signal mask, so this precedes anything that might start one; an
    // unblocked thread could take the signal and end the process at once.
    QuitSignalSource::blockQuitSignals();
    QCoreApplication application(argc, argv);
    const QString folder = qEnvironmentVariable("PELORIN_TEST_STATE_FOLDER");
    // An unset variable also reads as empty, so both cases stop here before a recorder exists.
    if (folder.isEmpty())
        return 2;
    FileSystem& fs = PosixFileSystem::instance();
    const std::int32_t pid = ::getpid();

    DeskLaunchRecorder launch(DeskLaunchRecorder::Options{
        DeskLaunchRecordFile(fs, folder.toStdString()), pid, QStringLiteral("0000000"), deskQuitLogSink(),
        [pid](const DeskLaunchRecord& record) { return DeskLaunchRecorder::isRunningDesk(record, pid); }});
    // The callback holds launch by reference, so launch must be declared first and outlive this
    // recorder.
    DeskQuitRecorder quit(DeskQuitRecorder::Options{pid, QStringLiteral("0000000"), deskQuitLogSink(),
                                                    [&launch] { launch.markQuitRecorded(); }});
    RealMonotonicClock monotonic;
    RealWallClock wall;
    RuntimeStore runtime(DesktopRuntimePersistence::inFolder(folder),
                         [](const Host&) { return std::shared_ptr<RuntimeServing>(); }, monotonic);
    FlushingCoordinator coordinator(runtime);
    ReadyStartup startup(coordinator);
    InMemoryPreferencesStore preferences;
    DesktopAppDelegate::Hooks hooks;
    hooks.launch = &launch;
    hooks.quit = &quit;
    DesktopAppDelegate delegate(startup, preferences, wall, hooks, [](const char* name) {
        return qEnvironmentVariable(name);
    });

    // Declared last and so destroyed first, while the recorder and delegate it was connected to
    // still exist.
    QuitSignalSource quitSignals;
    quitSignals.connectTo(quit, wall, &delegate, [&delegate] {
        if (delegate.applicationShouldTerminate(QStringLiteral("signal")))
            QCoreApplication::quit();
    });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });

    delegate.applicationDidFinishLaunching();
    std::puts("ready");
    // Output to a pipe is buffered in full, so without the flush a parent waiting for the line
    // would not see it while the loop runs.
    std::fflush(stdout);
    return QCoreApplication::exec();
}
