/*
 * Runs the launch sheet against scripted computers, with the stores, the scripted runtime and the
 * option reads all on one virtual clock. Building the fixture fills the remote state, the launch
 * options, the hosts and the tokens, then starts the app once. A test changes those between steps,
 * loads the sheet, runs a start and looks at what was posted, handed over or announced. Calling
 * startApp() again builds new stores and a new sheet over the same persistence and remote state,
 * which is how a restart is played.
 */
#pragma once

#include "base/InMemoryFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/ManagedRuntimeServing.h"
#include "client/store/DriverRuntimeStore.h"
#include "client/store/RuntimeStore.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/sessions/MacManagedLaunchSheet.h"
#include "desktop/sessions/MacManagedLaunchStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/FileRuntimePersistence.h"
#include "tests/client/store/RecordingRuntime.h"
#include "tests/client/store/ScriptedDriverRuntime.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::test {

// The launch options of one computer: every read answers the current script after its delay on
// the virtual clock, and is counted.
class ScriptedLaunchOptions final : public ManagedRuntimeServing {
public:
    // Shared by pointer: an edit by the test reaches readers the sheet already holds, and the read
    // count adds up over all readers made from the same script.
    struct Script {
        ManagedLaunchOptions options;
        std::optional<GatewayFailure> failure;
        std::chrono::milliseconds delay{0};
        int reads = 0;
    };

    ScriptedLaunchOptions(WallClock& clock, std::shared_ptr<Script> script) : clock_(clock), script_(std::move(script))
    {
    }

    // The token is ignored and the sleep gets an empty one, so cancelling does not shorten a
    // scripted delay.
    Reply<ManagedLaunchOptions> managedOptions(CancellationToken) override { return answer(clock_, script_); }
    Reply<ManagedHistoryPage> managedHistory(RuntimeIdentity, std::optional<qint64>, CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{std::nullopt, QString(), QStringLiteral("not read here")}};
    }
    Reply<ManagedApprovalDetails> managedApproval(RuntimeIdentity, QString, CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{std::nullopt, QString(), QStringLiteral("not read here")}};
    }

private:
    // Static, with the script taken by value: the coroutine keeps its own share, so a reader
    // destroyed while its read sleeps leaves nothing dangling. The clock is only referenced and
    // must outlive the read.
    static Reply<ManagedLaunchOptions> answer(WallClock& clock, std::shared_ptr<Script> script)
    {
        // Counted before the delay, so a read that is still asleep already shows in the count.
        ++script->reads;
        if (script->delay.count() > 0)
            co_await clock.sleepFor(script->delay, {});
        // Looked at after the delay: with a delay of 500 ms and a failure set at 200 ms, the read
        // fails at 500 ms. A failure wins over the options.
        if (script->failure)
            co_return Unexpected{*script->failure};
        co_return ManagedLaunchOptions(script->options);
    }

    WallClock& clock_;
    std::shared_ptr<Script> script_;
};

// One or two paired computers whose runtime offers a Zorevu launcher, a real runtime store over a
// crash-safe file on a file system that outlives the app's restarts, a real automation store, and
// a launch sheet wired to them as the desk wires it.
class ManagedLaunchFixture : public ::testing::Test {
public:
    // Tests change these between steps, as the desk would.
    std::vector<Host> paired;
    // Read through the desk's callback at each call, so raising it reaches the living sheet
    // without a restart.
    qint64 revision = 1;
    std::map<QUuid, QString> tokens;
    std::unique_ptr<MacManagedLaunchSheet> sheet;

    static inline const Host studio{QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")),
                                    QStringLiteral("Studio"), QStringLiteral("https://studio.example:7443")};
    static inline const Host attic{QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d")),
                                   QStringLiteral("Attic"), QStringLiteral("https://attic.example")};

    // Another native id gives a second launcher with the same provider and generation.
    static RuntimeIdentity launcherIdentity(const QString& nativeId = QStringLiteral("launcher"))
    {
        return {QStringLiteral("h"), QStringLiteral("managed-zorevu-launcher"), nativeId, QStringLiteral("boot-1")};
    }
    static RuntimeIdentity createdIdentity()
    {
        return {QStringLiteral("h"), QStringLiteral("managed-zorevu"), QStringLiteral("native-9"),
                QStringLiteral("g1")};
    }
    // Passing another action gives a launcher that does not list "session.start".
    static RuntimeSession launcherSession(const QString& nativeId = QStringLiteral("launcher"),
                                          const QString& action = QStringLiteral("session.start"))
    {
        RuntimeSession session;
        session.identity = launcherIdentity(nativeId);
        session.metadata = JSONValue::objectOf({{QStringLiteral("actions"), JSONValue(JSONValue::Array{action})}});
        session.active = true;
        return session;
    }
    // Single in accounts and projects only; there are two models, and the account carries no model
    // list of its own.
    static ManagedLaunchOptions oneOfEach()
    {
        ManagedLaunchOptions options;
        options.accounts = {{QStringLiteral("work"), std::nullopt}};
        options.projects = {{QStringLiteral("site"), QStringLiteral("Site")}};
        options.models = {QStringLiteral("opus"), QStringLiteral("sonnet")};
        options.modelSelection = QStringLiteral("account");
        return options;
    }
    static ManagedLaunchOptions twoOfEach()
    {
        ManagedLaunchOptions options = oneOfEach();
        options.accounts.push_back({QStringLiteral("home"), std::vector<QString>{QStringLiteral("haiku")}});
        options.projects.push_back({QStringLiteral("docs"), QStringLiteral("Docs")});
        return options;
    }
    // Built from createdIdentity(), so a test can compare the target handed over with that same
    // function's value.
    static JSONValue createdResult()
    {
        const RuntimeIdentity made = createdIdentity();
        return JSONValue::objectOf({{QStringLiteral("identity"),
                                     JSONValue::objectOf({{QStringLiteral("hostId"), made.hostId},
                                                          {QStringLiteral("provider"), made.provider},
                                                          {QStringLiteral("nativeId"), made.nativeId},
                                                          {QStringLiteral("generation"), made.generation}})}});
    }

protected:
    ManagedLaunchFixture()
    {
        // The remote state, script, hosts and tokens are filled before startApp(), so anything the
        // sheet asks the desk while it is being built finds them in place.
        remote().sessions = {launcherSession()};
        remote().postState = RuntimeOperationState::accepted;
        script->options = oneOfEach();
        paired = {studio};
        tokens = {{studio.id, QStringLiteral("token-1")}};
        startApp();
    }
    ~ManagedLaunchFixture() override
    {
        // The sheet must be reset by hand: it is declared before the clock, so by member order it
        // would be destroyed after the clock, the announcer and the stores its desk points to.
        // Settling comes last, while the clock and the file system still exist for work that is
        // waiting on them.
        sheet.reset();
        runtime.reset();
        clock.settle();
    }

    // The app starting (again) over what the file system kept.
    void startApp()
    {
        // The sheet goes before the driver store because the desk gives it a raw pointer into that
        // store.
        sheet.reset();
        driverStore.reset();
        // The factory ignores the host, so both computers talk to the same remote state. That
        // state is not reset here: receipts and posts from before a restart are still there after
        // it.
        runtime = std::make_shared<RuntimeStore>(
            persistence, [api = runtimeAPI](const Host&) -> std::shared_ptr<RuntimeServing> { return api; },
            clock.monotonic());
        runtime->setWallClock(clock.wall());
        // Only Studio has a driver store; for Attic the desk answers null.
        driverStore = std::make_unique<DriverRuntimeStore>(studio, runtime, driverAPI, clock.wall());
        sheet = std::make_unique<MacManagedLaunchSheet>(desk(), onCreated(), nullptr, studio.id, announcer);
    }

    MacManagedLaunchSheet::Desk desk()
    {
        // Hosts, revision and tokens are looked up when the sheet asks, so a test can change them
        // under a living sheet. The runtime is a pointer copied now, so replacing it takes a new
        // desk, as startApp() makes.
        MacManagedLaunchSheet::Desk made;
        made.pairedHosts = [this] { return paired; };
        made.runtime = runtime;
        made.connectionRevision = [this] { return revision; };
        // Erasing an id from the tokens plays a computer with no saved token: the sheet then gets
        // an empty optional, not an empty string.
        made.token = [this](const QUuid& id) {
            const auto found = tokens.find(id);
            return found != tokens.end() ? std::optional(found->second) : std::nullopt;
        };
        made.driver = [this](const QUuid& id) -> DriverRuntimeStore* {
            return driverStore && id == studio.id ? driverStore.get() : nullptr;
        };
        made.reader = [this](const Host&) -> std::shared_ptr<ManagedRuntimeServing> {
            return std::make_shared<ScriptedLaunchOptions>(clock.wall(), script);
        };
        // Not a coroutine itself, so the screen is recorded at the call, even if the returned task
        // is never awaited.
        made.screenAppeared = [this](QUuid screen) -> QCoro::Task<> {
            screens.push_back(screen);
            return noWork();
        };
        // Removes every entry equal to the id, so one disappearance also clears a screen that
        // appeared twice.
        made.screenDisappeared = [this](const QUuid& screen) { std::erase(screens, screen); };
        made.wall = &clock.wall();
        return made;
    }
    static QCoro::Task<> noWork() { co_return; }

    MacManagedLaunchSheet::OnCreated onCreated()
    {
        return [this](const Host& host, const RuntimeIdentity& target) { handedOver.emplace_back(host, target); };
    }

    MacManagedLaunchStore& store() { return sheet->store(); }
    RecordingRuntime::State& remote() { return *runtimeAPI->state; }

    template <class T>
    T run(QCoro::Task<T> task)
    {
        // Settling the clock has to finish the task. If it does not, the test is marked failed but
        // goes on with a default T, so T must be default constructible.
        const auto outcome = started(std::move(task));
        clock.settle();
        EXPECT_TRUE(outcome->done) << outcome->errorText();
        return outcome->done && outcome->value ? *outcome->value : T{};
    }
    void run(QCoro::Task<> task)
    {
        const auto outcome = started(std::move(task));
        clock.settle();
        EXPECT_TRUE(outcome->done) << outcome->errorText();
    }

    // The sheet loaded, with the choice and the first message given.
    void loadedWith(const QString& prompt)
    {
        run(sheet->load());
        // A fatal assertion leaves only this helper: the test itself goes on, with no prompt set.
        ASSERT_TRUE(store().options());
        sheet->setPrompt(prompt);
    }
    // The launcher is dereferenced unchecked, so the sheet must be loaded and have settled on one.
    QCoro::Task<> start() { return sheet->launch(*sheet->launcher()); }

    // Posts hold counts by operation id and receipts hold the action, so the two are joined by id.
    // Repeats count: an id posted twice with a "session.start" receipt gives 2. An id without a
    // receipt adds nothing.
    int startPosts() const
    {
        int n = 0;
        for (const auto& [id, count] : runtimeAPI->state->posts) {
            const auto receipt = runtimeAPI->state->receipts.find(id);
            if (receipt != runtimeAPI->state->receipts.end() && receipt->second.action == u"session.start")
                n += count;
        }
        return n;
    }

    // The virtual wall time in UTC, cut to whole milliseconds.
    QDateTime now() const
    {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count(),
            QTimeZone::utc());
    }

    // The clock and file system are declared before the members built on them, so they are
    // destroyed after those.
    VirtualClock clock;
    InMemoryFileSystem fs;
    std::shared_ptr<FileRuntimePersistence> persistence = std::make_shared<FileRuntimePersistence>(fs);
    std::shared_ptr<RecordingRuntime> runtimeAPI = std::make_shared<RecordingRuntime>();
    std::shared_ptr<ScriptedDriverRuntime> driverAPI = std::make_shared<ScriptedDriverRuntime>(clock.monotonic());
    std::shared_ptr<ScriptedLaunchOptions::Script> script = std::make_shared<ScriptedLaunchOptions::Script>();
    std::vector<QUuid> screens;
    std::vector<std::pair<Host, RuntimeIdentity>> handedOver;
    RecordingAnnouncer announcer;
    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<DriverRuntimeStore> driverStore;
};

} // namespace pelorin::test
