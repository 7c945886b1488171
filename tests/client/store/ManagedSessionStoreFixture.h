#pragma once

// A managed session's core store over a scripted managed runtime and the recorded computer's
// runtime store.

#include "client/core/async/VirtualClock.h"
#include "client/store/ManagedSessionStore.h"
#include "tests/client/store/RecordedComputerFixture.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::test {

// One computer's managed runtime: each page and each request's details answer as scripted, after
// an optional delay on the injected clock; every read is counted with what it asked.
class ScriptedManagedRuntime final : public ManagedRuntimeServing {
public:
    struct State {
        // The page for a cursor (none: the newest page); a cursor nobody scripted fails.
        std::map<std::optional<qint64>, Expected<ManagedHistoryPage, GatewayFailure>> pages;
        std::map<QString, Expected<ManagedApprovalDetails, GatewayFailure>> details;
        std::vector<std::optional<qint64>> historyAsked;
        std::vector<QString> approvalsAsked;
        std::chrono::milliseconds historyDelay{0};
        // Sees each read as it arrives, before it is answered.
        std::function<void()> onHistory;
        std::function<void(const QString&)> onApproval;
    };

    explicit ScriptedManagedRuntime(MonotonicClock& clock) : clock_(clock) {}

    std::shared_ptr<State> state = std::make_shared<State>();

    static GatewayFailure failure(const QString& sentence) { return GatewayFailure{500, QString(), sentence}; }

    Reply<ManagedLaunchOptions> managedOptions(CancellationToken) override
    {
        co_return Unexpected{failure(QStringLiteral("Not scripted."))};
    }

    Reply<ManagedHistoryPage> managedHistory(RuntimeIdentity, std::optional<qint64> before,
                                             CancellationToken cancel) override
    {
        return history(state, &clock_, before, std::move(cancel));
    }

    Reply<ManagedApprovalDetails> managedApproval(RuntimeIdentity, QString id, CancellationToken) override
    {
        state->approvalsAsked.push_back(id);
        if (state->onApproval)
            state->onApproval(id);
        const auto found = state->details.find(id);
        if (found == state->details.end())
            co_return Unexpected{failure(QStringLiteral("No such request."))};
        co_return Expected<ManagedApprovalDetails, GatewayFailure>(found->second);
    }

private:
    static Reply<ManagedHistoryPage> history(std::shared_ptr<State> state, MonotonicClock* clock,
                                             std::optional<qint64> before, CancellationToken cancel)
    {
        state->historyAsked.push_back(before);
        if (state->onHistory)
            state->onHistory();
        if (state->historyDelay.count() > 0) {
            const Slept slept = co_await clock->sleepFor(state->historyDelay, cancel);
            if (slept == Slept::cancelled)
                co_return Unexpected{failure(QStringLiteral("The read was cancelled."))};
        }
        const auto found = state->pages.find(before);
        if (found == state->pages.end())
            co_return Unexpected{failure(QStringLiteral("No such page."))};
        co_return Expected<ManagedHistoryPage, GatewayFailure>(found->second);
    }

    MonotonicClock& clock_;
};

inline const Host managedComputer{QUuid::fromString(QStringLiteral("3a8e5c21-7b4d-4e9f-a1c2-5d6e7f809a1b")),
                                  QStringLiteral("Studio"), QStringLiteral("https://studio.example:7443")};

inline RuntimeIdentity managedTarget()
{
    return {QStringLiteral("h"), QStringLiteral("managed-zorevu"), QStringLiteral("native-1"), QStringLiteral("gen-1")};
}

inline ManagedMessage managedMessage(qint64 seq, std::optional<QString> id = std::nullopt)
{
    return {seq, id.value_or(QStringLiteral("m%1").arg(seq)), seq % 2 ? QStringLiteral("user") : QStringLiteral("zorevu"),
            QStringLiteral("Message %1").arg(seq), QStringLiteral("turn-1"), 1775000000000.0 + double(seq)};
}

// Messages `from` to `to`, both included.
inline std::vector<ManagedMessage> managedMessages(qint64 from, qint64 to)
{
    std::vector<ManagedMessage> messages;
    for (qint64 seq = from; seq <= to; ++seq)
        messages.push_back(managedMessage(seq));
    return messages;
}

// A well-formed page: its cursor is its lowest seq.
inline ManagedHistoryPage managedPage(std::vector<ManagedMessage> messages, bool hasMore)
{
    ManagedHistoryPage page{managedTarget(), std::move(messages), std::nullopt, hasMore};
    if (!page.messages.empty())
        page.nextCursor = page.messages.front().seq;
    return page;
}

inline constexpr double managedStartMs = 1775000000000.0;

// A verified session this desk controls, idle on `turn`, offering the three writes.
inline RuntimeSession managedRecord(std::optional<QString> turn = QStringLiteral("turn-1"),
                             JSONValue::Array approvals = {})
{
    JSONValue::Object metadata{
        {QStringLiteral("nativeSessionVerified"), JSONValue(true)},
        {QStringLiteral("controllerOwned"), JSONValue(true)},
        {QStringLiteral("state"), JSONValue(QStringLiteral("idle"))},
        {QStringLiteral("actions"),
         JSONValue(JSONValue::Array{JSONValue("turn.send"), JSONValue("approval.respond"),
                                    JSONValue("turn.interrupt")})},
    };
    if (!approvals.empty())
        metadata.emplace(QStringLiteral("approvals"), JSONValue(std::move(approvals)));
    return RuntimeSession{managedTarget(), std::move(turn), std::nullopt, JSONValue(std::move(metadata)),
                          managedStartMs, managedStartMs, true};
}
inline RuntimeSession withManagedMetadata(RuntimeSession session, const QString& key, JSONValue value)
{
    JSONValue::Object metadata = *session.metadata.object();
    metadata.insert_or_assign(key, std::move(value));
    session.metadata = JSONValue(std::move(metadata));
    return session;
}
// A request of the current turn that stays open for a minute.
inline ManagedApproval managedApproval(const QString& aid, const QString& tool = QStringLiteral("Bash"))
{
    ManagedApproval a;
    a.aid = aid;
    a.sessionId = QStringLiteral("runtime:") + managedTarget().id();
    a.turnId = QStringLiteral("turn-1");
    a.tool = tool;
    a.toolUseId = QStringLiteral("use-") + aid;
    a.expiresAt = managedStartMs + 60000;
    return a;
}
inline JSONValue managedApprovalJSON(const ManagedApproval& a) { return JSONValue::fromQt(*encode(a)); }
inline ManagedApprovalDetails managedDetails(const ManagedApproval& a, JSONValue input = JSONValue(JSONValue::Object{}))
{
    return {managedTarget(), a.turnId, a, std::move(input)};
}
class ManagedSessionStoreFixture : public RecordedComputerFixture {
protected:
    ManagedSessionStoreFixture()
        : RecordedComputerFixture(VirtualClock::Wall::time_point(std::chrono::milliseconds(qint64(managedStartMs))))
    {
    }

    void SetUp() override
    {
        runtime = makeRuntime(std::make_shared<RecordingPersistence>());
        setRecord(managedRecord());
        setPage(std::nullopt, managedPage({}, false));
        store = makeStore();
    }

    std::unique_ptr<ManagedSessionStore> makeStore()
    {
        auto made = std::make_unique<ManagedSessionStore>(managedComputer, managedTarget(), runtime, scripted,
                                                          [this] { return showing; }, clock.wall());
        QObject::connect(made.get(), &ManagedSessionStore::changed, [this] { ++changes; });
        return made;
    }

    void setRecord(RuntimeSession session) { remote_().sessions = {std::move(session)}; }
    void setPage(std::optional<qint64> before, ManagedHistoryPage page)
    {
        managed().pages.insert_or_assign(before, Expected<ManagedHistoryPage, GatewayFailure>(std::move(page)));
    }

    // The session waits on these requests, whose details the computer answers as given.
    void waitOn(const std::vector<ManagedApprovalDetails>& waiting)
    {
        JSONValue::Array listed;
        for (const ManagedApprovalDetails& d : waiting) {
            listed.push_back(managedApprovalJSON(d.approval));
            managed().details.insert_or_assign(d.approval.aid, Expected<ManagedApprovalDetails, GatewayFailure>(d));
        }
        setRecord(managedRecord(QStringLiteral("turn-1"), std::move(listed)));
    }

    void refresh() { run(store->refresh()); }

    ScriptedManagedRuntime::State& managed() { return *scripted->state; }

    std::shared_ptr<ScriptedManagedRuntime> scripted = std::make_shared<ScriptedManagedRuntime>(clock.monotonic());
    std::unique_ptr<ManagedSessionStore> store;
    bool showing = true;
    int changes = 0;
};

} // namespace pelorin::test
