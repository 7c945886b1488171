/*
 * Builds start-ups from a prepare function, which yields a selection or throws, and a coordinator
 * factory, runs them through prepareWorkspace() or settled(), and checks the state and the
 * coordinator that result. The fixture supplies both halves: installed() describes a made-up user
 * and a real lock in the test's folder, and coordinators() builds over virtual platform parts.
 * Counters in the fixture show which steps ran, so a test can tell a refusal before storage from
 * one after it. The lambdas hold the fixture's address, so a start-up must not run past the
 * fixture's end. The lock and the mapping from errors to issues are also tested by themselves.
 */
#include "desktop/startup/DesktopStartup.h"
#include "desktop/startup/DesktopStartupIssues.h"
#include "desktop/startup/RunningCopyLock.h"
#include "companion/protocol/CompanionFailure.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/coordinator/RecordingStores.h"
#include "tests/desktop/startup/MigrationFixture.h"
#include "tests/platform/support/PrivateSecretService.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/preferences/PreferencesStore.h"
#include "platform/secrets/SecretStore.h"

#include <QCoro/QCoroTask>

#include <unistd.h>

namespace pelorin::test {
namespace {

using Phase = DesktopStartupState::Phase;

// Runs a task to its end on the main loop.
template <class T>
T wait(QCoro::Task<T> task)
{
    // QCoro tasks can be moved but not copied, so a named task has to be handed over with
    // std::move. The event loop turns while this waits, so queued events are delivered meanwhile.
    return QCoro::waitFor(std::move(task));
}
inline void wait(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

class StartupTest : public MigrationFixture {
protected:
    // The variables belong to the whole process, so each test points them at its own folders
    // before a start-up can read them.
    StartupTest()
    {
        // The coordinator's standard preferences live under the test's own folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home() + "/.config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    }

    // What a start-up would otherwise learn from the process, with real and effective user both
    // set to `uid`. It is returned by value: a test changes one field of its copy, then passes
    // that to installedPrepare().
    DesktopStartup::Installed installed(uid_t uid = 1000)
    {
        DesktopStartup::Installed i;
        // Empty rather than inherited, so a variable in the shell that runs the tests cannot
        // switch the fixture on.
        i.environment = QProcessEnvironment();
        i.identity = {[uid] { return uid; }, [uid] { return uid; },
                      [this](uid_t) { return std::optional<QString>(home()); }};
        // Start-ups made in one test ask the same lock object. A second start-up is therefore not
        // stopped by the first, as it would be if each had a lock of its own.
        i.otherCopyIsRunning = [this] { return copies->otherCopyIsRunning(); };
        i.newOperationID = [this] { ++newIDs; return QUuid::createUuid(); };
        return i;
    }

    // The real factory over virtual parts. `synchronizes` is read when the step runs, not when the
    // factory is made, so a test may set it at any time before the wait.
    DesktopStartup::MakeCoordinator coordinators()
    {
        return DesktopStartup::makeInstalledCoordinator(
            [this] { return virtualPlatform(clock, factory, transports); },
            [this] { ++synchronized; return synchronizes; }, QProcessEnvironment());
    }

    // A further lock over the same two folders, playing another running program. Two such objects
    // exclude each other even inside one process.
    std::unique_ptr<RunningCopyLock> newCopy() const
    {
        return std::make_unique<RunningCopyLock>(dir.path() + "/run", dir.path() + "/tmp");
    }

    // Declared first because the journal and the transports below are built from it, and members
    // are initialized in the order of their declaration.
    VirtualClock clock;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>(clock);
    std::shared_ptr<RecordingStoreFactory> factory = std::make_shared<RecordingStoreFactory>(journal);
    std::shared_ptr<MacGatewayTransportHub> transports = std::make_shared<MacGatewayTransportHub>(clock.monotonic());
    // Making the object takes no lock; the first otherCopyIsRunning() does. That is what lets a
    // test have newCopy() ask first and win.
    std::unique_ptr<RunningCopyLock> copies = [this] {
        QDir().mkpath(dir.path() + "/run");
        return newCopy();
    }();
    int newIDs = 0;
    // Counts runs of the synchronize step; zero shows that a start-up ended before the factory got
    // that far, or took the fixture's way.
    int synchronized = 0;
    bool synchronizes = true;
};

// Each value but "1" must go the ordinary way. The stub below says another copy runs, so that way
// ends at once in anotherCopy: "1 " with its trailing blank is blocked, while "1" is ready and
// `asked` stays false.
TEST_F(StartupTest, OnlyExactlyOneTurnsOnTheFixture)
{
    for (const char* value : {"1", "true", "0", "1 ", ""}) {
        auto i = installed();
        i.environment.insert("RAVLIN_DESKTOP_TESTING", QString::fromLatin1(value));
        bool asked = false;
        i.otherCopyIsRunning = [&] { asked = true; return true; };
        DesktopStartup startup(DesktopStartup::installedPrepare(i), coordinators(), {});
        wait(startup.prepareWorkspace());
        // Compared as a QByteArray, since == on two char pointers would compare addresses rather
        // than text.
        if (QByteArray(value) == "1") {
            EXPECT_EQ(startup.state(), DesktopStartupState::ready());
            ASSERT_TRUE(startup.coordinator());
            EXPECT_TRUE(startup.coordinator()->fixture());
            // The sample desk pairs nothing and reads nothing: its window shows the landing.
            EXPECT_TRUE(startup.coordinator()->pairedHosts().empty());
            EXPECT_FALSE(startup.coordinator()->runsRefreshLoop());
            EXPECT_FALSE(startup.coordinator()->connectsSockets());
            EXPECT_FALSE(asked) << "the fixture runs no other check";
            EXPECT_EQ(synchronized, 0);
        } else {
            EXPECT_EQ(startup.state(), DesktopStartupState::blocked(DesktopStartupIssue::anotherCopy)) << value;
        }
    }
    // Asked after the loop, so it covers the four blocked runs as well as the fixture's.
    EXPECT_FALSE(exists(home())) << "the fixture writes nothing";
}

TEST_F(StartupTest, BuildsTheCoordinatorInATestOwnedStateFolder)
{
    DesktopStartup startup(DesktopStartup::installedPrepare(installed()), coordinators(), {});
    // Holds at each emission, not just at the end: a listener may use the coordinator as soon as
    // the phase reads ready, and finds none in another phase.
    QObject::connect(&startup, &DesktopStartup::changed, [&] {
        EXPECT_EQ(startup.coordinator() != nullptr, startup.state().phase == Phase::ready);
    });
    wait(startup.prepareWorkspace());
    ASSERT_EQ(startup.state(), DesktopStartupState::ready());
    EXPECT_EQ(startup.coordinator()->storage().folder, destination());
    EXPECT_FALSE(startup.coordinator()->fixture());
    EXPECT_EQ(startup.stateFolder(), destination());
    EXPECT_FALSE(exists(migrationFolder())) << "no older storage, nothing written";
    EXPECT_EQ(newIDs, 0);
    EXPECT_EQ(synchronized, 1);

    // Ready is final.
    auto* built = startup.coordinator();
    // Running again must hand back the same object, since a replacement would leave whoever kept
    // the first pointer with a dead one.
    wait(startup.prepareWorkspace());
    EXPECT_EQ(startup.coordinator(), built);
}

TEST_F(StartupTest, ASecondLaunchAtOnceFindsTheOtherCopy)
{
    // This copy asks before the start-up does, so the fixture's own lock is the one that loses.
    auto other = newCopy();
    ASSERT_FALSE(other->otherCopyIsRunning()) << "the first copy takes the lock";
    DesktopStartup startup(DesktopStartup::installedPrepare(installed()), coordinators(), {});
    wait(startup.prepareWorkspace());
    EXPECT_EQ(startup.state(), DesktopStartupState::blocked(DesktopStartupIssue::anotherCopy));
    EXPECT_FALSE(startup.coordinator());

    // Destroying the lock object frees the lock. Blocked, unlike ready, is not final: the same
    // start-up runs again and succeeds.
    other.reset();
    wait(startup.prepareWorkspace());
    EXPECT_EQ(startup.state(), DesktopStartupState::ready()) << "Try again once the other copy quit";
}

// A name another user took first in the temporary folder stops no copy: the lock goes to its
// stand-in in the user's own .cache, where every later copy finds it, whatever becomes of the name.
TEST_F(StartupTest, ATemporaryFolderAnotherUserTookFirstIsStoodInFor)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a folder to another user";
    // The folder's name ends in the effective user's id, so for root, id 0, it is pelorin-desk-0.
    const QString taken = dir.path() + "/tmp/pelorin-desk-" + QString::number(::geteuid());
    ASSERT_TRUE(QDir().mkpath(taken));
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 54336, 54336), 0);
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/home"));
    const QString standIn = dir.path() + "/home/.cache/pelorin-desk";
    const auto copy = [&] { return std::make_unique<RunningCopyLock>(QString(), dir.path() + "/tmp", standIn); };

    auto first = copy();
    EXPECT_FALSE(first->otherCopyIsRunning());
    EXPECT_EQ(first->folder(), standIn);
    auto second = copy();
    EXPECT_TRUE(second->otherCopyIsRunning()) << "a second copy finds the first";
    EXPECT_EQ(second->folder(), standIn) << "and hands it its links there";
    ASSERT_TRUE(QDir(taken).removeRecursively());
    EXPECT_TRUE(copy()->otherCopyIsRunning()) << "the name given up again changes nothing";
    // The copies asked in passing are temporaries that end with their statement, so `first` is the
    // last holder left besides `second`, which never got the lock.
    first.reset();
    EXPECT_FALSE(copy()->otherCopyIsRunning()) << "the first gone, the next copy runs";
}

TEST_F(StartupTest, RefusesRootAndAForeignEffectiveUserWithoutTouchingFiles)
{
    // Three refusals: both ids are 0; the real id is 1000 but the effective one is 0; the ids are
    // ordinary but no home folder is known.
    auto root = installed(0);
    auto setuid = installed();
    setuid.identity.effectiveUser = [] { return uid_t(0); };
    auto homeless = installed();
    homeless.identity.homeOf = [](uid_t) { return std::optional<QString>(); };
    for (auto* i : {&root, &setuid, &homeless}) {
        DesktopStartup startup(DesktopStartup::installedPrepare(*i), coordinators(), {});
        wait(startup.prepareWorkspace());
        EXPECT_EQ(startup.state(), DesktopStartupState::blocked(DesktopStartupIssue::storageUnavailable));
    }
    // Neither the home folder nor the synchronize step was reached, so the identity is judged
    // before storage and before the factory.
    EXPECT_FALSE(exists(home()));
    EXPECT_EQ(synchronized, 0);
}

// Saves killed mid-write leave their temporaries; the next start removes exactly those, once it
// holds the running-copy lock, and leaves everything that only looks like one.
TEST_F(StartupTest, AStartRemovesTheTemporariesOfInterruptedSavesAndNothingElse)
{
    // The folder is made by hand because the files must be there before the first start-up runs.
    const QString folder = destination();
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto put = [&](const QString& name) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write("{\"partial\":");
    };
    // The shape that is removed: a dot, the name of a file the desk saves, a dot, twelve
    // lower-case hex digits, then .tmp.
    const QStringList stale = {".runtime.json.0a1b2c3d4e5f.tmp", ".runtime.json.ffffffffffff.tmp",
                               ".advice.json.000000000000.tmp", ".PortfolioPending.json.123456abcdef.tmp"};
    // Each misses that shape in one way: upper-case digits, eleven digits, thirteen digits, a
    // further suffix, a file name that is not among the desk's saves, no leading dot, and a plain
    // file set aside as unreadable.
    const QStringList kept = {".runtime.json.0A1B2C3D4E5F.tmp", ".runtime.json.0a1b2c3d4e5.tmp",
                              ".runtime.json.0a1b2c3d4e5f0.tmp", ".runtime.json.0a1b2c3d4e5f.tmp.bak",
                              ".notes.json.0a1b2c3d4e5f.tmp", "runtime.json.0a1b2c3d4e5f.tmp", "runtime.json.unreadable"};
    for (const QString& name : stale + kept)
        put(name);
    // A folder and a link named like a temporary are not a save's; the link's target stays too.
    ASSERT_TRUE(QDir(folder).mkdir(".runtime.json.aaaaaaaaaaaa.tmp"));
    put("target");
    ASSERT_TRUE(QFile::link(folder + "/target", folder + "/.runtime.json.bbbbbbbbbbbb.tmp"));

    // Another copy holds the lock: its saves may be under way, so nothing is touched.
    auto other = newCopy();
    ASSERT_FALSE(other->otherCopyIsRunning());
    DesktopStartup blocked(DesktopStartup::installedPrepare(installed()), coordinators(), {});
    wait(blocked.prepareWorkspace());
    ASSERT_EQ(blocked.state(), DesktopStartupState::blocked(DesktopStartupIssue::anotherCopy));
    for (const QString& name : stale)
        EXPECT_TRUE(exists(folder + "/" + name)) << name.toStdString();

    // With the lock free, a start-up over the same files gets through and does the removal the
    // blocked one left undone.
    other.reset();
    DesktopStartup startup(DesktopStartup::installedPrepare(installed()), coordinators(), {});
    wait(startup.prepareWorkspace());
    ASSERT_EQ(startup.state(), DesktopStartupState::ready()) << ::testing::PrintToString(startup.state().issue);
    for (const QString& name : stale)
        EXPECT_FALSE(exists(folder + "/" + name)) << name.toStdString();
    for (const QString& name : kept + QStringList{".runtime.json.aaaaaaaaaaaa.tmp", "target"})
        EXPECT_TRUE(exists(folder + "/" + name)) << name.toStdString();
    // Looks at the link itself and not at what it leads to, so link and target are each shown to
    // have stayed.
    EXPECT_TRUE(QFileInfo(folder + "/.runtime.json.bbbbbbbbbbbb.tmp").isSymLink());
}

TEST_F(StartupTest, ResumesAnInterruptedMigrationUnderItsOwnId)
{
    putEarlierStorage();
    // A type of its own, unrelated to the migration's errors, so the start-up can only treat it as
    // an unknown failure.
    struct Killed {};
    auto crashing = installed();
    // Called once runtime.json is saved. Throwing here leaves on disk what a kill at that moment
    // would: the backup and runtime.json, but no advice.json yet.
    crashing.checkpoint = [](DesktopStorageMigration::Checkpoint c) {
        if (c == DesktopStorageMigration::Checkpoint::runtimeSaved)
            throw Killed{};
    };
    DesktopStartup first(DesktopStartup::installedPrepare(crashing), coordinators(), {});
    wait(first.prepareWorkspace());
    EXPECT_EQ(first.state(), DesktopStartupState::blocked(DesktopStartupIssue::storageUnavailable));
    EXPECT_EQ(newIDs, 1);

    DesktopStartup second(DesktopStartup::installedPrepare(installed()), coordinators(), {});
    wait(second.prepareWorkspace());
    ASSERT_EQ(second.state(), DesktopStartupState::ready());
    // The second start-up takes its id from the records on disk; asking for a new one would make
    // this 2.
    EXPECT_EQ(newIDs, 1) << "resumed, not started again";
    // This file is saved after the checkpoint that threw, so its presence shows that the second
    // run did the remaining steps.
    EXPECT_EQ(contents(destination() + "/advice.json"), QByteArray(adviceBytes));
}

TEST_F(StartupTest, SettledRunsOnceForEveryWaiterAndNeverFromBlocked)
{
    int prepares = 0;
    // The lambda refers to `prepares` by reference, so the counter is declared before the start-up
    // and outlives it.
    DesktopStartup startup(
        [&]() -> QCoro::Task<DesktopStartupSelection> {
            ++prepares;
            co_return DesktopStartupSelection::fixture();
        },
        coordinators(), {});
    // Both are asked for before either is waited on, so the second has to share the first one's
    // run or its result. A run for each would make `prepares` 2.
    auto a = startup.settled();
    auto b = startup.settled();
    auto* first = wait(std::move(a));
    EXPECT_EQ(wait(std::move(b)), first);
    EXPECT_TRUE(first);
    EXPECT_EQ(prepares, 1);

    DesktopStartup blocked([]() -> QCoro::Task<DesktopStartupSelection> {
        throw DesktopStorageMigrationError::busy;
        // Never reached, but the keyword makes the lambda a coroutine. Without it the error would
        // leave the call itself instead of being carried by the task.
        co_return DesktopStartupSelection::fixture();
    }, coordinators(), {});
    wait(blocked.prepareWorkspace());
    EXPECT_EQ(blocked.state(), DesktopStartupState::blocked(DesktopStartupIssue::storageUnavailable));
    // From blocked, settled() answers null and does not try again; only prepareWorkspace() starts
    // a new run.
    EXPECT_EQ(wait(blocked.settled()), nullptr);
}

TEST_F(StartupTest, AFailedSynchronizeBuildsNothing)
{
    // The selection still succeeds here. The failure comes in the factory, and it must leave no
    // half-made coordinator behind.
    synchronizes = false;
    DesktopStartup startup(DesktopStartup::installedPrepare(installed()), coordinators(), {});
    wait(startup.prepareWorkspace());
    EXPECT_EQ(startup.state(), DesktopStartupState::blocked(DesktopStartupIssue::storageUnavailable));
    EXPECT_FALSE(startup.coordinator());
}

TEST_F(StartupTest, TheCoordinatorKeepsTheAppsOneCopyOfItsPreferences)
{
    auto standard = std::make_shared<InMemoryPreferencesStore>();
    const auto made = DesktopStartup::makeInstalledCoordinator(
        [this] { return virtualPlatform(clock, factory, transports); },
        [this] { ++synchronized; return true; }, QProcessEnvironment(), standard);

    DesktopStartup installedRun(DesktopStartup::installedPrepare(installed()), made, {});
    wait(installedRun.prepareWorkspace());
    ASSERT_EQ(installedRun.state(), DesktopStartupState::ready());
    // Compares pointers, not contents: the coordinator has to hold the very store it was given.
    EXPECT_EQ(installedRun.coordinator()->sharedConnectionDefaults(), standard)
        << "a second copy of the file would overwrite the first one's keys";
    EXPECT_EQ(synchronized, 1);

    // The fixture keeps a private suite of its own.
    DesktopStartup sample([]() -> QCoro::Task<DesktopStartupSelection> { co_return DesktopStartupSelection::fixture(); },
                          made, {});
    wait(sample.prepareWorkspace());
    ASSERT_EQ(sample.state(), DesktopStartupState::ready());
    EXPECT_NE(sample.coordinator()->sharedConnectionDefaults(), standard);
    // Still 1 from the installed run: the fixture does not synchronize the app's preferences.
    EXPECT_EQ(synchronized, 1);
}

// The pointer is copied into the coroutine's frame, so only the clock itself has to live until the
// sleep ends.
QCoro::Task<DesktopStartupSelection> fixtureAfterASecond(VirtualClock* clock)
{
    const CancellationToken never;
    const Slept slept = co_await clock->wall().sleepFor(std::chrono::seconds(1), never);
    static_cast<void>(slept);
    co_return DesktopStartupSelection::fixture();
}

TEST_F(StartupTest, AStartUpThatGoesWhileItPreparesIsLeftAlone)
{
    int built = 0;
    auto startup = std::make_unique<DesktopStartup>([this] { return fixtureAfterASecond(&clock); },
                                                    [&](const DesktopStartupSelection&) {
                                                        // Counts a call that must not come, so the null
                                                        // coordinator returned here is never used.
                                                        ++built;
                                                        return std::unique_ptr<DesktopCoordinator>();
                                                    },
                                                    QString());
    // The task begins at the call and runs as far as the sleep, which is why the state already
    // reads preparing on the next line.
    auto run = startup->prepareWorkspace();
    ASSERT_EQ(startup->state(), DesktopStartupState::preparing());
    // The app quits while the storage is being checked.
    startup.reset();
    // Two seconds pass the sleep of one, so the prepare step does finish and the run resumes with
    // its start-up destroyed. It has to notice that before it touches a member or calls the
    // factory.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(built, 0) << "nothing is built for a start-up that is gone";
}

TEST(DesktopStartupIssueTest, EveryErrorNamesItsIssue)
{
    using E = DesktopStorageMigrationError;
    using I = DesktopStartupIssue;
    // An issue thrown as itself is kept. Damaged or missing data, conflicts and changes have
    // issues of their own; the rest, down to an unrelated runtime_error, falls to
    // storageUnavailable.
    const std::vector<std::pair<std::exception_ptr, I>> cases = {
        {std::make_exception_ptr(I::anotherCopy), I::anotherCopy},
        {std::make_exception_ptr(E::corruptData), I::invalidStorage},
        {std::make_exception_ptr(E::destinationMissing), I::invalidStorage},
        {std::make_exception_ptr(E::conflict), I::storageConflict},
        {std::make_exception_ptr(E::operationMismatch), I::storageChanged},
        {std::make_exception_ptr(E::legacyChanged), I::storageChanged},
        {std::make_exception_ptr(E::unsafeStorage), I::storageUnavailable},
        {std::make_exception_ptr(E::storageUnavailable), I::storageUnavailable},
        {std::make_exception_ptr(E::busy), I::storageUnavailable},
        {std::make_exception_ptr(CompanionFailure::unsafeLocalState), I::storageUnavailable},
        {std::make_exception_ptr(std::runtime_error("other")), I::storageUnavailable},
    };
    for (const auto& [error, issue] : cases)
        EXPECT_EQ(startupIssueFor(error), issue);
}

// The whole installed start-up for an ordinary user, with the coordinator on the desk's own
// keyring store over a private Secret Service.
class StartupWithSecretServiceTest : public StartupTest {};

TEST_F(StartupWithSecretServiceTest, RunsTheWholeStartUpForAnOrdinaryUser)
{
    ASSERT_TRUE(PrivateSecretService::instance().started()) << PrivateSecretService::instance().problem();
    putEarlierStorage();
    DesktopStartup startup(DesktopStartup::installedPrepare(installed()), coordinators(), {});
    auto* settled = wait(startup.settled());
    // The waiter gets the coordinator the start-up owns, not another one.
    EXPECT_EQ(settled, startup.coordinator());
    ASSERT_EQ(startup.state(), DesktopStartupState::ready());
    EXPECT_EQ(startup.coordinator()->storage().folder, destination());
    // The earlier files were moved during this same run, byte for byte, before the coordinator was
    // built on them.
    EXPECT_EQ(contents(destination() + "/runtime.json"), QByteArray(runtimeBytes));
    EXPECT_EQ(startup.coordinator()->connectionDefaults().value("desktop.flag.v1"), QJsonValue(true));
    auto& secrets = startup.coordinator()->secrets();
    // set() takes the value first and the name second: "x" is stored under "startup-probe".
    // Removing it leaves the service as it was found.
    EXPECT_TRUE(wait(secrets.set(QStringLiteral("x"), QStringLiteral("startup-probe"))));
    EXPECT_EQ(wait(secrets.get(QStringLiteral("startup-probe"))), QStringLiteral("x"));
    EXPECT_TRUE(wait(secrets.remove(QStringLiteral("startup-probe"))));
}

} // namespace
} // namespace pelorin::test
