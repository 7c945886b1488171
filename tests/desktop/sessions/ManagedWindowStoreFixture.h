/*
 * Exercises the window's store without any view, so a test decides when a poll happens. SetUp()
 * puts one controlled session on the recorded computer; open() creates the store and polls once,
 * and later calls to poll() or run() move it on under the virtual clock. Results are read back
 * from the outside: postsOf() counts what reached the computer, and marker() shows what the
 * runtime store has saved.
 */
#pragma once

#include "client/core/async/VirtualClock.h"
#include "desktop/sessions/MacManagedSessionStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RecordingRuntime.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace pelorin::test {

// One computer's managed runtime reads: an empty transcript and the approvals the test puts in.
class ScriptedManagedRuntime final : public ManagedRuntimeServing {
public:
    // Keyed by request id. The reads below use these members directly, so the object has to
    // outlive them; the fixture's managed pointer keeps it alive.
    std::map<QString, ManagedApprovalDetails> approvals;
    int approvalReads = 0;

    Reply<ManagedLaunchOptions> managedOptions(CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{std::nullopt, {}, QStringLiteral("Not offered here.")}};
    }
    Reply<ManagedHistoryPage> managedHistory(RuntimeIdentity target, std::optional<qint64>,
                                             CancellationToken) override
    {
        // Returns the identity it was asked for, so the page fits whichever session is read. The
        // cursor is ignored.
        co_return ManagedHistoryPage{target, {}, std::nullopt, false};
    }
    Reply<ManagedApprovalDetails> managedApproval(RuntimeIdentity, QString id, CancellationToken) override
    {
        // Counted before the lookup, so a read for an unknown id counts as well.
        ++approvalReads;
        const auto found = approvals.find(id);
        if (found == approvals.end())
            co_return Unexpected{GatewayFailure{std::nullopt, {}, QStringLiteral("No such request.")}};
        co_return ManagedApprovalDetails(found->second);
    }
};

inline const Host windowStudio{QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")),
                               QStringLiteral("Studio"), QStringLiteral("https://studio.example:7443")};
inline const RuntimeIdentity windowTarget{QStringLiteral("h"), QStringLiteral("managed-zorevu"), QStringLiteral("z1"),
                                          QStringLiteral("1")};

// A verified managed session the desk controls, idle on turn "t1", offering every write.
inline RuntimeSession managedRecord(const QString& state = QStringLiteral("idle"),
                                    std::optional<QString> turn = QStringLiteral("t1"),
                                    JSONValue::Object extra = {})
{
    JSONValue::Object metadata{
        {QStringLiteral("nativeSessionVerified"), true},
        {QStringLiteral("controllerOwned"), true},
        {QStringLiteral("state"), state},
        {QStringLiteral("actions"), JSONValue::Array{QStringLiteral("turn.send"), QStringLiteral("turn.interrupt"),
                                                     QStringLiteral("approval.respond"),
                                                     QStringLiteral("session.end")}},
    };
    // Applied last and by key, so extra wins over the defaults and over the state argument:
    // passing "idle" together with an extra "state" of "working" gives a working record. An extra
    // "actions" replaces the whole list and doesn't add to it.
    for (auto& [key, value] : extra)
        metadata[key] = value;
    RuntimeSession record;
    record.identity = windowTarget;
    record.turnId = std::move(turn);
    record.metadata = JSONValue(std::move(metadata));
    record.createdAt = 1775000000000;
    record.updatedAt = 1775000000000;
    record.active = true;
    return record;
}

// The result points into the payload, so it must not be used after the payload is gone. It is null
// when the key is absent, so check it before reading.
inline const QString* payloadText(const JSONValue& payload, const QString& key)
{
    const JSONValue* entry = payload.member(key);
    return entry ? entry->string() : nullptr;
}

// The desk's runtime store over one recorded computer, and the window store of one managed session
// on it, current until the test says otherwise.
class ManagedWindowStoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        remote().sessions = {managedRecord()};
        // The status must name the same host id as the session's identity, so that both describe
        // one computer.
        remote().status.hostId = windowTarget.hostId;
        runtime = makeRuntime(persistence);
    }
    void TearDown() override
    {
        // The window is dropped before the runtime store it was built on, and both go while the
        // clock is still there.
        window.reset();
        runtime.reset();
    }

    // Takes the persistence as an argument so that a test can build a second store over the same
    // one, as after a restart. open() uses the runtime member, so assign the new store there
    // first. The recorded service is shared, so posts from both stores are counted together.
    std::shared_ptr<RuntimeStore> makeRuntime(std::shared_ptr<RuntimePersisting> on)
    {
        auto made = std::make_shared<RuntimeStore>(
            std::move(on), [service = service](const Host&) -> std::shared_ptr<RuntimeServing> { return service; },
            clock.monotonic());
        made->setWallClock(clock.wall());
        return made;
    }

    // A new window store, read once as the window's first poll reads it.
    MacManagedSessionStore& open()
    {
        // A second call replaces the window, which invalidates references returned earlier. Set up
        // the remote session before calling, since the poll reads it at once.
        window = std::make_unique<MacManagedSessionStore>(windowStudio, windowTarget, runtime, managed,
                                                          [this] { return shown; }, clock.wall());
        poll();
        return *window;
    }

    void poll()
    {
        // The refresh comes first so that settling the draft works from the state just read, not
        // from that of the previous poll.
        run(window->session().refresh());
        window->settleSentDraft(false);
    }

    void run(QCoro::Task<> task)
    {
        const auto outcome = started(std::move(task));
        clock.settle();
        // Settling returns even if the task is still waiting for something, so this check turns a
        // stuck task into a failure here instead of a puzzling result later.
        EXPECT_TRUE(outcome->done);
    }

    RecordingRuntime::State& remote() { return *service->state; }

    int postsOf(const QString& action) const
    {
        int count = 0;
        // Posts are counted per receipt id, so a request sent again under the same id adds up: two
        // "turn.send" receipts posted once and twice give 3. at() throws if a matching receipt has
        // no count, so a gap in the records can't pass as zero.
        for (const auto& [id, receipt] : service->state->receipts)
            count += receipt.action == action ? service->state->posts.at(id) : 0;
        return count;
    }

    std::optional<QString> marker() const
    {
        const auto& items = runtime->saved().readItems;
        // The key comes from the window, so open() must have run before. An empty result means
        // that nothing is saved under that key, which is different from a saved empty text.
        const auto found = items.constFind(window->sendMarkerKey());
        return found == items.cend() ? std::nullopt : std::optional(*found);
    }

    VirtualClock clock;
    std::shared_ptr<RecordingRuntime> service = std::make_shared<RecordingRuntime>();
    std::shared_ptr<ScriptedManagedRuntime> managed = std::make_shared<ScriptedManagedRuntime>();
    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<MacManagedSessionStore> window;
    // Read by the window store through a lambda, so changing it takes effect without opening
    // again.
    bool shown = true;
};

} // namespace pelorin::test
