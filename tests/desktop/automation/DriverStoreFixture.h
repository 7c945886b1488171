/*
 * Gives store tests a driver runtime store over a real runtime store, with virtual time and with
 * recorded and scripted services beneath. The constructor scripts the answers before it calls
 * makeStores(), so a test starts with both stores built and nothing refreshed. Tests then adjust
 * `driver->state` or remote(), call refresh() or hand a task to run(), and look at `store`. The
 * builders lean on shared literals, such as project "site", account "acct" and boot "boot-1",
 * which have to stay in step.
 */
#pragma once

#include "client/core/async/VirtualClock.h"
#include "client/store/DriverRuntimeStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RecordingRuntime.h"
#include "tests/client/store/ScriptedDriverRuntime.h"

#include <gtest/gtest.h>

#include <memory>

namespace pelorin::test {

// One computer whose automation answers a manual driver with one project, one available Zorevu
// profile and the account that permits it; the runtime state lives in `persistence`, which
// outlives the stores as a disk outlives the app. Tests change the scripted answers, refresh and
// act through a real driver runtime store over a real runtime store.
class DriverStoreFixture : public ::testing::Test {
public:
    static inline const Host computer{QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")),
                                      QStringLiteral("Studio"), QStringLiteral("https://studio.example:7443")};

    static RuntimeIdentity launcher()
    {
        return {QStringLiteral("h"), QStringLiteral("driver-control"), QStringLiteral("launcher"),
                QStringLiteral("boot-1")};
    }

    // Provider, account and model match what zorevuAccount() offers, so change them in both
    // places. No effort is chosen here.
    static DriverProfile zorevuProfile(const QString& id = QStringLiteral("impl"))
    {
        DriverProfile profile;
        profile.id = id;
        profile.label = QStringLiteral("Implementer");
        profile.role = QStringLiteral("implementation");
        profile.provider = QStringLiteral("zorevu");
        profile.accountId = QStringLiteral("acct");
        profile.model = QStringLiteral("opus");
        profile.timeoutMs = 600000;
        profile.maxOutputBytes = 100000;
        profile.maxToolCalls = 30;
        return profile;
    }

    static DriverAccountCapability zorevuAccount()
    {
        DriverAccountCapability account;
        account.label = QStringLiteral("Work");
        account.provider = QStringLiteral("zorevu");
        account.accountId = QStringLiteral("acct");
        account.connected = true;
        account.authMode = QStringLiteral("subscription");
        account.models = {{QStringLiteral("opus"), {QStringLiteral("high")}}};
        return account;
    }

    static DriverRuntimeOptions options()
    {
        DriverRuntimeOptions options;
        options.launcher = launcher();
        options.profiles = {{zorevuProfile(), true, std::nullopt}};
        options.accounts = {zorevuAccount()};
        options.projects = {{QStringLiteral("site"), JSONValue(JSONValue::Object{})}};
        options.release = QStringLiteral("1");
        return options;
    }

    // The host and boot parts of the identity equal those of launcher(), and the project is the
    // one in options(). The task ID follows the run ID: driverRun("run-7") carries task
    // "task-run-7".
    static DriverRuntimeRun driverRun(const QString& id, const QString& phase = QStringLiteral("running"))
    {
        DriverRuntimeRun run;
        run.id = id;
        run.bootId = QStringLiteral("boot-1");
        run.projectId = QStringLiteral("site");
        run.taskId = QStringLiteral("task-") + id;
        run.phase = phase;
        run.identity = {QStringLiteral("h"), QStringLiteral("driver-run"), id, QStringLiteral("boot-1")};
        run.cancellable = true;
        return run;
    }

protected:
    DriverStoreFixture()
    {
        driver->state->options.value = options();
        driver->state->status.value.config.mode = DriverMode::manual;
        // A sent operation is answered as applied with run-7. Nothing here adds that run to the
        // scripted driver, so a test that needs it listed scripts it too.
        remote().postState = RuntimeOperationState::applied;
        remote().postResult = JSONValue::objectOf({{QStringLiteral("runId"), QStringLiteral("run-7")}});
        makeStores();
    }

    // The app starting (again) over what `persistence` holds.
    void makeStores()
    {
        // The old driver store goes first, so two of them never exist over the same `persistence`.
        store.reset();
        runtime = std::make_shared<RuntimeStore>(
            persistence, [api = runtimeAPI](const Host&) -> std::shared_ptr<RuntimeServing> { return api; },
            clock.monotonic());
        runtime->setWallClock(clock.wall());
        store = std::make_unique<DriverRuntimeStore>(computer, runtime, driver, clock.wall());
    }

    void refresh() { run(store->refresh(std::nullopt)); }

    // An unfinished task fails the test but still returns, because gtest's ASSERT macros cannot be
    // used in a function that returns a value. T{} then stands in, as it does for a task that
    // ended without a value, so T must be default constructible.
    template <class T>
    T run(QCoro::Task<T> task)
    {
        const auto outcome = started(std::move(task));
        clock.settle();
        EXPECT_TRUE(outcome->done) << outcome->errorText();
        return outcome->done && outcome->value ? *outcome->value : T{};
    }
    void run(QCoro::Task<> task)
    {
        const auto outcome = started(std::move(task));
        clock.settle();
        EXPECT_TRUE(outcome->done);
    }

    QDateTime now() const
    {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count(),
            Qt::UTC);
    }

    RecordingRuntime::State& remote() { return *runtimeAPI->state; }

    // Declared before `driver`, whose initializer already asks for its monotonic clock.
    VirtualClock clock;
    std::shared_ptr<RecordingRuntime> runtimeAPI = std::make_shared<RecordingRuntime>();
    std::shared_ptr<ScriptedDriverRuntime> driver = std::make_shared<ScriptedDriverRuntime>(clock.monotonic());
    std::shared_ptr<RuntimePersisting> persistence = std::make_shared<RecordingPersistence>();
    std::shared_ptr<RuntimeStore> runtime;
    // Declared last, so it is destroyed before the runtime store, driver and clock it was built
    // with.
    std::unique_ptr<DriverRuntimeStore> store;
};

} // namespace pelorin::test
