/*
 * Builds an automation store that views can be shown over, with scripted answers and no network.
 * The constructor fills the driver's options and status and then creates the store, but does not
 * refresh it. A test therefore changes `driver->state` first, using run() and output() to make
 * matching data, and calls refresh() afterwards. Both builders take host and boot from `hostId`
 * and `bootId`, as the launcher does, so the identities agree.
 */
#pragma once

#include "client/core/async/VirtualClock.h"
#include "client/store/DriverRuntimeStore.h"
#include "client/store/RuntimeStore.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RecordingRuntime.h"
#include "tests/client/store/ScriptedDriverRuntime.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace pelorin::test {

// One computer's automation store for the views: a real store over a scripted driver and a
// recording runtime service, on a virtual clock. The computer reports one codex account with one
// model, one profile and no runs until a test adds them; refresh() makes the reading current.
struct DriverViewStore {
    DriverViewStore()
    {
        // The factory ignores which host it is asked for and hands out the one shared
        // `runtimeAPI`, so a test can inspect through that member what the store sent.
        runtime = std::make_shared<RuntimeStore>(
            std::make_shared<RecordingPersistence>(),
            [api = runtimeAPI](const Host&) { return std::shared_ptr<RuntimeServing>(api); }, time.monotonic());
        // The computer confirms what it is sent.
        runtimeAPI->state->postState = RuntimeOperationState::completed;

        DriverRuntimeOptions& options = driver->state->options.value;
        options.launcher = {hostId, QStringLiteral("driver-control"), QStringLiteral("launcher"), bootId};
        DriverAccountCapability account;
        account.label = QStringLiteral("Work");
        account.provider = QStringLiteral("codex");
        account.accountId = QStringLiteral("me@work");
        account.connected = true;
        account.authMode = QStringLiteral("chatgpt");
        // An empty effort list means the model offers no level to choose. The profile below uses
        // gpt-5 with "high", which is in that model's list.
        account.models = {{QStringLiteral("gpt-5"), {QStringLiteral("low"), QStringLiteral("high")}},
                          {QStringLiteral("gpt-5-mini"), {}}};
        options.accounts = {account};
        options.profiles = {{profile(), true, std::nullopt}};
        options.release = QStringLiteral("1");
        driver->state->status.value.config.mode = DriverMode::manual;
        store = std::make_unique<DriverRuntimeStore>(host, runtime, driver, time.wall());
    }

    static DriverProfile profile()
    {
        DriverProfile p;
        p.id = QStringLiteral("p-night");
        p.label = QStringLiteral("Night builder");
        p.role = QStringLiteral("implementation");
        p.provider = QStringLiteral("codex");
        p.accountId = QStringLiteral("me@work");
        p.model = QStringLiteral("gpt-5");
        p.effort = QStringLiteral("high");
        p.timeoutMs = 600'000;
        p.maxOutputBytes = 100'000;
        p.maxToolCalls = 30;
        return p;
    }

    // Runs made here differ only in ID and phase. They share one task, attempt and timestamp, so a
    // test that depends on ordering or on separate tasks must set those fields itself.
    DriverRuntimeRun run(const QString& id, const QString& phase = QStringLiteral("running")) const
    {
        DriverRuntimeRun r;
        r.id = id;
        r.bootId = bootId;
        r.projectId = QStringLiteral("site");
        r.taskId = QStringLiteral("fix-login-bug");
        r.attempt = 1;
        r.requested = profile();
        r.phase = phase;
        r.createdAt = 1'797'501'600'000.0;
        r.updatedAt = 1'797'501'600'000.0;
        r.identity = {hostId, QStringLiteral("driver-run"), id, bootId};
        r.cancellable = true;
        return r;
    }

    // The identity is copied from the run, which ties the output to that run and boot. The text
    // becomes a single chunk.
    DriverRuntimeOutput output(const DriverRuntimeRun& of, const QString& text) const
    {
        DriverRuntimeOutput o;
        o.identity = of.identity;
        o.chunks = {{text, std::nullopt, std::nullopt}};
        return o;
    }

    // Blocks in a Qt event loop until the refresh ends. It does not settle or advance `time`.
    void refresh() { QCoro::waitFor(store->refresh(std::nullopt)); }

    // The runtime service's own id of the computer, as its status reports it.
    const QString hostId = QStringLiteral("h");
    const QString bootId = QStringLiteral("boot-1");
    // Must stay above `driver`, whose initializer uses it.
    VirtualClock time;
    const Host host{QUuid::createUuid(), QStringLiteral("Studio"), QStringLiteral("https://studio.example:7443")};
    std::shared_ptr<RecordingRuntime> runtimeAPI = std::make_shared<RecordingRuntime>();
    std::shared_ptr<RuntimeStore> runtime;
    std::shared_ptr<ScriptedDriverRuntime> driver = std::make_shared<ScriptedDriverRuntime>(time.monotonic());
    std::unique_ptr<DriverRuntimeStore> store;
};

} // namespace pelorin::test
