// The registration of the companion agent with the desktop session: the model as tables over
// scripted system calls, and the live calls over a configuration folder and an install root of
// the test's own.

#include "desktop/setup/CompanionAutostart.h"
#include "desktop/setup/LocalBackgroundService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/base/RunStage.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

namespace pelorin {
namespace {

using State = LocalBackgroundService::State;
using Status = LocalBackgroundService::SystemStatus;

// The session's answers in order (the last one stands once they run out; none: the read fails),
// and every call, in order.
struct ScriptedSystem {
    // Needs at least one entry before a status call, since the front is read without a check.
    std::deque<std::optional<Status>> statuses;
    bool registers = true;
    bool unregisters = true;
    bool opens = true;
    bool supported = true;
    // Feeds the last operation, which tells whether the install is sound. It decides what a
    // notFound status means: unseen when true, notFound when false.
    bool contract = false;
    std::vector<std::string> calls;

    // The callables are given by position, so their order must follow the members of Operations.
    // They capture this object, which must outlive the service built from them. The last two leave
    // no trace in `calls`, so the lists hold session calls only.
    LocalBackgroundService::Operations operations()
    {
        return {
            [this]() -> std::optional<Status> {
                calls.push_back("status");
                const auto answer = statuses.front();
                // Keeps the last answer for good. With {notRegistered} alone, the read before a
                // registration and the one after it both say notRegistered, which is how a change
                // without effect is scripted.
                if (statuses.size() > 1)
                    statuses.pop_front();
                return answer;
            },
            [this] {
                calls.push_back("register");
                return registers;
            },
            [this] {
                calls.push_back("unregister");
                return unregisters;
            },
            [this] {
                calls.push_back("openSettings");
                return opens;
            },
            [this] { return supported; },
            [this] { return contract; },
        };
    }
};

enum class Act { refresh, registerService, openSettings, unregister };

// Lets the tables name an action as data and run it through the matching public method.
void act(LocalBackgroundService& service, Act action)
{
    switch (action) {
    case Act::refresh: return service.refresh();
    case Act::registerService: return service.registerService();
    case Act::openSettings: return service.openSettings();
    case Act::unregister: return service.unregister();
    }
}

TEST(LocalBackgroundServiceTest, EachActionEndsInTheStateTheSessionReportsAfterIt)
{
    struct Case {
        const char* name;
        Act action;
        std::deque<std::optional<Status>> statuses;
        State state;
        // Compared whole and in order, so an extra read or a missing change fails the case as much
        // as a wrong state.
        std::vector<std::string> calls;
        bool contract = false;
        // Makes all three changing calls report failure; the statuses still decide what the
        // session says afterwards.
        bool changeFails = false;
    };
    // The read after a change outweighs the change's own result: a failed registration that reads
    // requiresApproval ends there, and one that still reads notRegistered ends in failed. Not
    // found with a sound install is read twice before registering. With {notFound, notFound,
    // enabled} the calls are status, status, register, status; with {notFound, enabled} the second
    // read already finds it and nothing is registered.
    const std::vector<Case> cases{
        {"refresh", Act::refresh, {Status::enabled}, State::enabled, {"status"}},
        {"a status beyond the four", Act::refresh, {Status::other}, State::failed, {"status"}},
        {"a failing read", Act::refresh, {std::nullopt}, State::failed, {"status"}},
        {"not found, install broken", Act::refresh, {Status::notFound}, State::notFound, {"status"}},
        {"not found, install sound", Act::refresh, {Status::notFound}, State::unseen, {"status"}, true},
        {"register", Act::registerService, {Status::notRegistered, Status::enabled}, State::enabled,
         {"status", "register", "status"}},
        {"register while not found and broken", Act::registerService, {Status::notFound}, State::notFound, {"status"}},
        {"register while not found, found meanwhile", Act::registerService, {Status::notFound, Status::enabled},
         State::enabled, {"status", "status"}, true},
        {"register while not found and sound", Act::registerService,
         {Status::notFound, Status::notFound, Status::enabled}, State::enabled, {"status", "status", "register", "status"},
         true},
        {"register failing, unchanged", Act::registerService, {Status::notRegistered}, State::failed,
         {"status", "register", "status"}, false, true},
        {"register failing, awaiting approval anyway", Act::registerService,
         {Status::notRegistered, Status::requiresApproval}, State::requiresApproval, {"status", "register", "status"},
         false, true},
        {"register, still unknown though sound", Act::registerService, {Status::notRegistered, Status::notFound},
         State::failed, {"status", "register", "status"}, true},
        {"register while enabled", Act::registerService, {Status::enabled}, State::enabled, {"status"}},
        {"register while awaiting approval", Act::registerService, {Status::requiresApproval}, State::requiresApproval,
         {"status"}},
        {"open settings while awaiting approval", Act::openSettings, {Status::requiresApproval}, State::requiresApproval,
         {"status", "openSettings"}},
        {"open settings while enabled", Act::openSettings, {Status::enabled}, State::enabled, {"status"}},
        {"open settings failing", Act::openSettings, {Status::requiresApproval}, State::failed,
         {"status", "openSettings"}, false, true},
        {"unregister", Act::unregister, {Status::enabled, Status::notRegistered}, State::notRegistered,
         {"status", "unregister", "status"}},
        {"unregister while awaiting approval", Act::unregister, {Status::requiresApproval, Status::notRegistered},
         State::notRegistered, {"status", "unregister", "status"}},
        {"unregister while not registered", Act::unregister, {Status::notRegistered}, State::notRegistered, {"status"}},
        {"unregister failing, unchanged", Act::unregister, {Status::enabled}, State::failed,
         {"status", "unregister", "status"}, false, true},
        {"unregister failing, gone anyway", Act::unregister, {Status::enabled, Status::notRegistered},
         State::notRegistered, {"status", "unregister", "status"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSystem system;
        system.statuses = c.statuses;
        system.contract = c.contract;
        system.registers = system.unregisters = system.opens = !c.changeFails;
        LocalBackgroundService service(system.operations());
        // Before any action the model has asked nothing, so it reports checking rather than
        // guessing a state.
        EXPECT_EQ(service.state(), State::checking);
        act(service, c.action);
        EXPECT_EQ(service.state(), c.state);
        EXPECT_EQ(system.calls, c.calls);
        // The action has run to its end when the call returns, on the failing paths too; a flag
        // left set would make the model drop later actions.
        EXPECT_FALSE(service.inProgress());
    }
}

TEST(LocalBackgroundServiceTest, ADeskWithoutItsAgentAttemptsNothing)
{
    for (const Act action : {Act::refresh, Act::registerService, Act::openSettings, Act::unregister}) {
        ScriptedSystem system;
        // Enabled is scripted on purpose: if the model read the session at all, the state would
        // differ and the call would be listed.
        system.statuses = {Status::enabled};
        system.supported = false;
        LocalBackgroundService service(system.operations());
        act(service, action);
        EXPECT_EQ(service.state(), State::unsupportedBuild);
        EXPECT_TRUE(system.calls.empty());
    }
}

TEST(LocalBackgroundServiceTest, ObserversSeeCheckingThenTheStateBeforeThenTheStateAfter)
{
    ScriptedSystem system;
    system.statuses = {Status::notRegistered, Status::enabled};
    LocalBackgroundService service(system.operations());
    std::vector<State> seen;
    QObject::connect(&service, &LocalBackgroundService::changed, [&] { seen.push_back(service.state()); });
    service.registerService();
    // The middle entry is the state read before the change. Observers get it as a step of its own,
    // so three signals arrive for one registration.
    EXPECT_EQ(seen, (std::vector<State>{State::checking, State::notRegistered, State::enabled}));
}

TEST(LocalBackgroundServiceTest, AnActionDuringAnotherIsDropped)
{
    ScriptedSystem system;
    system.statuses = {Status::enabled, Status::notRegistered};
    // Filled in after the model exists. The operations must be complete before the model is built,
    // yet the replaced callable needs to reach that model.
    LocalBackgroundService* service = nullptr;
    auto operations = system.operations();
    // Keeps the scripted callable, so the replacement can still record the call and return its
    // result.
    const auto unregister = operations.unregisterAgent;
    // A call made from inside the running one, as a re-entrant event would.
    operations.unregisterAgent = [&] {
        service->refresh();
        service->registerService();
        return unregister();
    };
    LocalBackgroundService model(operations);
    service = &model;
    model.unregister();
    EXPECT_EQ(model.state(), State::notRegistered);
    // The nested refresh would have added a "status" and used up an answer, so this exact list
    // shows that both inner calls were dropped, not queued.
    EXPECT_EQ(system.calls, (std::vector<std::string>{"status", "unregister", "status"}));
}

// ---- the live calls -----------------------------------------------------------------------------

class CompanionAutostartEntryTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Below root's folders alone: an install others could change keeps no contract.
        root = std::filesystem::path(stage.path()) / "pelorin-desk";
        std::filesystem::create_directories(root / "share" / "pelorin-desk");
        // The template has no Exec line. Writing the entry has to add it from the install root,
        // which is what the registering test looks for.
        writeTemplate("[Desktop Entry]\nType=Application\nName=Pelorin Desk background service\nNoDisplay=true\n"
                      "X-Pelorin-Label=com.lindqvale.vantra.desktop.companion\n"
                      "X-Pelorin-Service=com.lindqvale.vantra.desktop.companion\n"
                      "X-Pelorin-Program=bin/PelorinCompanionAgent\n");
    }

    void writeTemplate(const std::string& text)
    {
        std::ofstream(root / "share" / "pelorin-desk" / "companion.desktop") << text;
    }

    // A failed ASSERT leaves only this helper, not the test that called it. The file is closed on
    // return, so the content is on disk before the next status read.
    void writeEntry(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(entry().folder()));
        QFile file(entry().path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Below the temporary folder, which keeps the tests away from the autostart entries of the
    // user running them.
    QString config() const { return folder.path() + QStringLiteral("/config"); }
    // A new object for each use, so what a test reads comes from the file and not from an earlier
    // entry object.
    CompanionAutostartEntry entry() const { return CompanionAutostartEntry(config(), root); }
    // The full line with its line end, as it must stand in the entry. The argument case trims that
    // end off to stay on the same line.
    QByteArray agentExec() const { return QByteArray("Exec=") + root.string().c_str() + "/bin/PelorinCompanionAgent\n"; }

    QTemporaryDir folder;
    test::RunStage stage{"autostart"};
    std::filesystem::path root;
};

TEST_F(CompanionAutostartEntryTest, TheEntryTellsTheRegistration)
{
    struct Case {
        const char* name;
        // Empty means no file is written at all, unlike a file that lacks a command.
        std::optional<QByteArray> content;
        std::optional<Status> status;
    };
    const QByteArray exec = agentExec();
    // Only the exact command inside the [Desktop Entry] group counts as ours; with an argument
    // added it is as foreign as another program. Hidden=true reads like an absent file, while the
    // session's own switch leaves the entry ours but awaiting approval.
    const std::vector<Case> cases{
        {"absent", std::nullopt, Status::notRegistered},
        {"our command", "[Desktop Entry]\n" + exec, Status::enabled},
        {"hidden", "[Desktop Entry]\n" + exec + "Hidden=true\n", Status::notRegistered},
        {"turned off for the session", "[Desktop Entry]\n" + exec + "X-GNOME-Autostart-enabled=false\n",
         Status::requiresApproval},
        {"another program", "[Desktop Entry]\nExec=/usr/bin/other\n", Status::notFound},
        {"our program with an argument", "[Desktop Entry]\n" + exec.trimmed() + " --verbose\n", Status::notFound},
        {"no command", "[Desktop Entry]\nName=x\n", Status::notFound},
        {"the command in another group", "[Other]\n" + exec, Status::notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case wrote, so the absent case does not depend on its place in
        // the table. A missing file is no error here.
        QFile::remove(entry().path());
        if (c.content)
            writeEntry(*c.content);
        EXPECT_EQ(entry().status(), c.status);
    }
}

TEST_F(CompanionAutostartEntryTest, RegisteringWritesTheTemplateWithOurCommand)
{
    ASSERT_TRUE(entry().write());
    EXPECT_EQ(entry().path(), config() + QStringLiteral("/autostart/com.lindqvale.vantra.desktop.companion.desktop"));
    EXPECT_EQ(entry().status(), Status::enabled);
    QFile file(entry().path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_TRUE(content.contains("X-Pelorin-Label=com.lindqvale.vantra.desktop.companion\n"));
    EXPECT_TRUE(content.contains(agentExec()));
    ASSERT_TRUE(entry().remove());
    EXPECT_EQ(entry().status(), Status::notRegistered);
    EXPECT_TRUE(entry().remove()) << "removing an absent entry succeeds";

    // Without the template there is nothing to write from: the call must fail and leave no partial
    // entry, which the status below confirms.
    std::filesystem::remove(root / "share" / "pelorin-desk" / "companion.desktop");
    EXPECT_FALSE(entry().write());
    EXPECT_EQ(entry().status(), Status::notRegistered);
}

TEST_F(CompanionAutostartEntryTest, TheLiveModelRegistersAndUnregistersThroughTheEntry)
{
    LocalBackgroundServiceSystem system;
    system.installRoot = root;
    system.configHome = config();
    // A path in the test's own folder where nothing listens, so a companion running on this
    // computer cannot answer.
    system.socketPath = [this] { return std::filesystem::path(folder.path().toStdString()) / "none.sock"; };
    QString shown;
    // Records the folder instead of opening it, so no window appears and the path can be compared.
    system.showFolder = [&shown](const QString& path) {
        shown = path;
        return true;
    };
    auto operations = system.operations();
    // Without a release manifest the desk has no agent of its own.
    EXPECT_FALSE(operations.buildSupported());
    std::filesystem::create_directories(root / "bin");
    std::ofstream(root / "bin" / "release-manifest.json")
        << R"({"programs":{"com.lindqvale.vantra.desktop.companion":{"file":"PelorinCompanionAgent","sha256":")"
        << std::string(64, 'a') << R"("}},"schema":1})";
    // The same operations object answered false a moment ago, so the manifest is looked up at each
    // call and not remembered from construction.
    EXPECT_TRUE(operations.buildSupported());

    LocalBackgroundService service(operations);
    service.refresh();
    EXPECT_EQ(service.state(), State::notRegistered);
    service.registerService();
    EXPECT_EQ(service.state(), State::enabled);
    // Rewrites the entry as a session does when the user switches it off: the command stays ours
    // and only the switch changes.
    writeEntry("[Desktop Entry]\n" + agentExec() + "X-GNOME-Autostart-enabled=false\n");
    service.refresh();
    EXPECT_EQ(service.state(), State::requiresApproval);
    // The model opens settings only while approval is awaited, so the refresh above has to come
    // first.
    service.openSettings();
    EXPECT_EQ(shown, entry().folder());
    // Another program's entry, and an install without its agent: nothing is written over it.
    writeEntry("[Desktop Entry]\nExec=/usr/bin/other\n");
    service.registerService();
    EXPECT_EQ(service.state(), State::notFound);
    // Reads the file again: the foreign command is still there, so the registration did not
    // replace it.
    EXPECT_EQ(entry().status(), Status::notFound);
    writeEntry("[Desktop Entry]\n" + agentExec());
    service.unregister();
    EXPECT_EQ(service.state(), State::notRegistered);
    // A hidden entry would read as notRegistered too; this check shows that the file itself is
    // gone.
    EXPECT_FALSE(QFile::exists(entry().path()));
}

} // namespace
} // namespace pelorin
