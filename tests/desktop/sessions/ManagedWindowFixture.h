/*
 * Lets a test decide what the remote computer answers and then look at the real window built on
 * those answers. A test derives from the fixture, scripts sessions through remote and history or
 * approvals through managed(), and then calls open(), which builds the store and the view and lets
 * the virtual clock run the work that is due. The script is shared with the reads, so changes made
 * after opening affect later reads. The pane helpers use one identity and one start time, so that
 * records, pages and the route agree.
 */
#pragma once

// A managed session's window over a real window store, core store and runtime store, with the
// computer's runtime and managed reads scripted, on a virtual clock.

#include "client/core/async/VirtualClock.h"
#include "desktop/sessions/views/MacManagedSessionView.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RecordingRuntime.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace pelorin::test {

// The computer's managed reads: one scripted page per cursor, every read counted.
class WindowManagedRuntime final : public ManagedRuntimeServing {
public:
    // Kept apart from the runtime object so that reads in progress can share ownership of it.
    struct State {
        // The key is the cursor of the read; the empty key answers a read that gives no cursor.
        std::map<std::optional<qint64>, ManagedHistoryPage> pages;
        std::optional<QString> failure;  // every history read fails with this sentence
        std::map<QString, ManagedApprovalDetails> details;
        // Counts failed and unmatched reads too, so a test can tell a retry from no read at all.
        int historyReads = 0;
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    Reply<ManagedLaunchOptions> managedOptions(CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{500, QString(), QStringLiteral("Not scripted.")}};
    }

    Reply<ManagedHistoryPage> managedHistory(RuntimeIdentity, std::optional<qint64> before, CancellationToken) override
    {
        // Hands the work to a static coroutine instead of being one itself. A member coroutine
        // would keep a bare this; the static one holds its own shared pointer to the script, which
        // stays valid even if the runtime object goes first.
        return history(state, before);
    }

    Reply<ManagedApprovalDetails> managedApproval(RuntimeIdentity, QString id, CancellationToken) override
    {
        return approval(state, id);
    }

private:
    static Reply<ManagedHistoryPage> history(std::shared_ptr<State> state, std::optional<qint64> before)
    {
        // Counted before either failure path can return.
        ++state->historyReads;
        // A scripted failure wins over the pages, so a test can break and restore the history
        // without touching them.
        if (state->failure)
            co_return Unexpected{GatewayFailure{500, QString(), *state->failure}};
        // The cursor must match exactly: a page filed under 5 doesn't answer a read for 6, which
        // gets a 404.
        const auto found = state->pages.find(before);
        if (found == state->pages.end())
            co_return Unexpected{GatewayFailure{404, QString(), QStringLiteral("No such page.")}};
        co_return Expected<ManagedHistoryPage, GatewayFailure>(found->second);
    }

    static Reply<ManagedApprovalDetails> approval(std::shared_ptr<State> state, QString id)
    {
        const auto found = state->details.find(id);
        if (found == state->details.end())
            co_return Unexpected{GatewayFailure{404, QString(), QStringLiteral("No such request.")}};
        co_return Expected<ManagedApprovalDetails, GatewayFailure>(found->second);
    }
};

inline const Host paneComputer{QUuid::fromString(QStringLiteral("5b2d7e10-3c4f-4a8b-9d6e-1f2a3b4c5d6e")),
                                 QStringLiteral("Studio"), QStringLiteral("https://studio.example:7443")};

inline RuntimeIdentity paneTarget()
{
    return {QStringLiteral("h"), QStringLiteral("managed-zorevu"), QStringLiteral("native-1"), QStringLiteral("gen-1")};
}

inline ManagedMessage paneMessage(qint64 seq)
{
    // Odd numbers speak as the user and even ones as the assistant, one millisecond apart. Number
    // 3 becomes "m3", from the user, with the text "Message 3", 3 ms after the start.
    return {seq, QStringLiteral("m%1").arg(seq), seq % 2 ? QStringLiteral("user") : QStringLiteral("assistant"),
            QStringLiteral("Message %1").arg(seq), QStringLiteral("turn-1"), 1775000000000.0 + double(seq)};
}

inline std::vector<ManagedMessage> paneMessages(qint64 from, qint64 to)
{
    std::vector<ManagedMessage> messages;
    // Both ends are included, so 5 to 8 gives four messages; from above to gives none.
    for (qint64 seq = from; seq <= to; ++seq)
        messages.push_back(paneMessage(seq));
    return messages;
}

inline ManagedHistoryPage panePage(std::vector<ManagedMessage> messages, bool hasMore)
{
    // The messages are moved into the page here, so the lines below must read page.messages and
    // not the parameter.
    ManagedHistoryPage page{paneTarget(), std::move(messages), std::nullopt, hasMore};
    if (!page.messages.empty())
        page.nextCursor = page.messages.front().seq;
    return page;
}

class ManagedWindowFixture : public ::testing::Test {
protected:
    // The clock, the record's times and paneMessage() share this value; paneMessage() repeats it
    // as a literal, so keep them equal.
    static constexpr double startMs = 1775000000000.0;

    ManagedWindowFixture() : clock(VirtualClock::Wall::time_point(std::chrono::milliseconds(qint64(startMs))))
    {
        // The lambda captures its own copy of the remote pointer instead of this, so the store
        // doesn't depend on the fixture for it.
        runtime = std::make_shared<RuntimeStore>(
            persistence, [remote = remote](const Host&) -> std::shared_ptr<RuntimeServing> { return remote; },
            clock.monotonic());
        runtime->setWallClock(clock.wall());
        remote->state->sessions = {record()};
        // Gives the first history read an empty page; without it that read would end in "No such
        // page."
        managed().pages[std::nullopt] = panePage({}, false);
    }

    ~ManagedWindowFixture() override
    {
        // The view goes first, then the clock settles, so whatever work its removal releases can
        // finish while the stores and the clock still exist. Members are destroyed after this
        // body.
        view.reset();
        clock.settle();
    }

    static RuntimeSession record()
    {
        // The flags are real booleans, and "session.end" is not among the actions on offer.
        JSONValue::Object metadata{
            {QStringLiteral("nativeSessionVerified"), JSONValue(true)},
            {QStringLiteral("controllerOwned"), JSONValue(true)},
            {QStringLiteral("state"), JSONValue(QStringLiteral("idle"))},
            {QStringLiteral("project"), JSONValue(QStringLiteral("site"))},
            {QStringLiteral("actions"), JSONValue(JSONValue::Array{JSONValue("turn.send"),
                                                                   JSONValue("approval.respond"),
                                                                   JSONValue("turn.interrupt")})},
        };
        return RuntimeSession{paneTarget(), QStringLiteral("turn-1"), std::nullopt, JSONValue(std::move(metadata)),
                              startMs, startMs, true};
    }

    UnifiedSession row() const
    {
        UnifiedSession session;
        session.host = paneComputer;
        // Takes a new record, so a test that edits the remote's sessions doesn't change what the
        // row says.
        session.runtimeRecords = {record()};
        session.aliases = {QStringLiteral("runtime:") + paneTarget().id()};
        return session;
    }

    // Opens the window on screen (offscreen) and lets its first poll run.
    void open()
    {
        // showing and loops are read through lambdas whenever they are asked for, so a test can
        // flip them after the window is open.
        auto store = std::make_shared<MacManagedSessionStore>(paneComputer, paneTarget(), runtime, scripted,
                                                              [this] { return showing; }, clock.wall());
        view = std::make_unique<MacManagedSessionView>(
            std::move(store), row(), ManagedSessionRoute{paneComputer, paneTarget()},
            MacManagedSessionView::Environment{&clock.wall(), &clock.continuous(), [this] { return loops; }});
        view->resize(900, 800);
        view->show();
        // The due work runs first and the redraw follows, so the widgets show what that work
        // brought in.
        clock.settle();
        view->redraw();
    }

    WindowManagedRuntime::State& managed() { return *scripted->state; }

    // Declared first and thus destroyed last, because the view's environment holds pointers into
    // it.
    VirtualClock clock;
    std::shared_ptr<RecordingRuntime> remote = std::make_shared<RecordingRuntime>();
    std::shared_ptr<WindowManagedRuntime> scripted = std::make_shared<WindowManagedRuntime>();
    std::shared_ptr<RuntimePersisting> persistence = std::make_shared<RecordingPersistence>();
    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<MacManagedSessionView> view;
    bool showing = true;
    bool loops = true;
};

} // namespace pelorin::test
