/*
 * Stands in for one computer's dashboard and work board, and supplies well-formed replies for it.
 * A test scripts standing or one-off answers, may hold a kind of call, and later reads the counts
 * and the changes sent. Reads go straight to one private coroutine, which counts the call, waits
 * while its kind is held, checks for cancellation and only then takes an answer; changes are noted
 * first and then go the same way. The sample builders share a default host id and matching project
 * ids, so their replies agree until a test alters one.
 */
#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Waiters.h"
#include "client/models/Host.h"
#include "client/networking/DashboardServing.h"

#include <QString>
#include <QUuid>

#include <deque>
#include <memory>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace pelorin::test {

// The calls of one computer's dashboard, as a scripted double counts and holds them.
enum class DashboardCall {
    access,
    overview,
    capacity,
    providers,
    codex,
    zorevu,
    board,
    unfinished,
    // From here on the calls are changes: each is noted in the list of sent changes and answered
    // from changeAnswers.
    done,
    drop,
    reopen,
    redispatch,
};

// What a computer answers to one call: the next scripted answer, else the standing one.
template <class T>
struct DashboardAnswers {
    // A read that a test did not script fails as unavailable, so it cannot pass for a real reply.
    Expected<T, DashboardFailure> otherwise = Unexpected(DashboardFailure{DashboardReadError::unavailable});
    std::deque<Expected<T, DashboardFailure>> next;

    // Replaces the standing answer and leaves queued ones alone, so those are still used up first.
    void always(T value) { otherwise = std::move(value); }
    void always(DashboardFailure failure) { otherwise = Unexpected(std::move(failure)); }
    void once(T value) { next.push_back(std::move(value)); }
    void once(DashboardFailure failure) { next.push_back(Unexpected(std::move(failure))); }

    // After always(a), once(b) and once(c), four calls get b, c, a and a. The standing answer is
    // copied because it must serve again; a queued one is moved out before pop_front destroys its
    // slot.
    Expected<T, DashboardFailure> take()
    {
        if (next.empty())
            return otherwise;
        auto answer = std::move(next.front());
        next.pop_front();
        return answer;
    }
};

// One task change as the double received it.
struct SentChange {
    // Fields that a change has no use for stay empty: evidence is filled for done alone and reason
    // for drop alone.
    DashboardCall call = DashboardCall::done;
    QString projectId;  // empty for a redispatch
    QString taskId;
    std::vector<QString> evidence;
    QString reason;
    QString requestId;
};

// A computer's dashboard and work board for tests: every call answers what the test scripted, a
// held call waits until the test releases it (or until its caller cancels it, answering as the
// real client does), and the double counts calls and records each change it was sent. The answer
// is taken when the call ends, so a test may script it while the call is held.
class ScriptedDashboard final : public DashboardServing, public ActiveWorkServing {
public:
    // Mutable: the calls are const, as a client's are, yet each takes its answer.
    mutable DashboardAnswers<DeviceAccessReceipt> accessAnswers;
    mutable DashboardAnswers<DashboardOverview> overviewAnswers;
    mutable DashboardAnswers<DashboardCapacityResponse> capacityAnswers;
    mutable DashboardAnswers<ProviderCatalogResponse> providersAnswers;
    mutable DashboardAnswers<CodexAccountsResponse> codexAnswers;
    mutable DashboardAnswers<ManagedLaunchOptions> zorevuAnswers;
    mutable DashboardAnswers<WorkBoard> boardAnswers;
    mutable DashboardAnswers<WorkUnfinished> unfinishedAnswers;
    // The four changes share one script: their replies are not read, only success or failure.
    mutable DashboardAnswers<WorkTaskActionResult> changeAnswers;

    ScriptedDashboard()
    {
        // Changes succeed from the start, whereas reads fail until scripted, so a test touches
        // changeAnswers only when it wants another outcome.
        WorkTaskActionResult recorded;
        recorded.ok = true;
        recorded.outcome = WorkTaskActionOutcome::recorded;
        changeAnswers.always(recorded);
    }

    // Calls of `call` wait from now on, until released.
    void hold(DashboardCall call) { held_.insert(call); }
    // Lets every waiting call of `call` end, and later ones answer at once.
    void release(DashboardCall call)
    {
        // The order matters: a woken call looks at held_ again and would go back to waiting if its
        // kind were still there. The gate is shared, so calls of other held kinds wake too and
        // then wait again.
        held_.erase(call);
        gate_.resumeAll();
    }
    void releaseAll()
    {
        held_.clear();
        gate_.resumeAll();
    }

    int calls(DashboardCall call) const
    {
        // Calls are counted when they start, so held, cancelled and failed ones are included.
        // Using find leaves the map unchanged for a kind that was never called, which counts as 0.
        const auto found = calls_.find(call);
        return found == calls_.end() ? 0 : found->second;
    }
    // Calls still waiting, and calls that ended because their caller cancelled them.
    int waiting() const { return waiting_; }
    // Includes calls whose token was already cancelled, even if their kind was not held.
    int cancelled() const { return cancelled_; }
    const std::vector<SentChange>& sent() const { return sent_; }
    std::vector<QString> requestIds() const
    {
        // Kept in sending order with repeats, so a change sent twice shows whether it reused its
        // id.
        std::vector<QString> ids;
        for (const SentChange& change : sent_)
            ids.push_back(change.requestId);
        return ids;
    }

    DashboardResult<DeviceAccessReceipt> access(CancellationToken cancel = {}) const override
    {
        return answer(DashboardCall::access, accessAnswers, std::move(cancel));
    }
    DashboardResult<DashboardOverview> overview(CancellationToken cancel = {}) const override
    {
        return answer(DashboardCall::overview, overviewAnswers, std::move(cancel));
    }
    DashboardResult<DashboardCapacityResponse> capacity(CancellationToken cancel = {}) const override
    {
        return answer(DashboardCall::capacity, capacityAnswers, std::move(cancel));
    }
    DashboardResult<ProviderCatalogResponse> providers(CancellationToken cancel = {}) const override
    {
        return answer(DashboardCall::providers, providersAnswers, std::move(cancel));
    }
    DashboardResult<CodexAccountsResponse> codex(CancellationToken cancel = {}) const override
    {
        return answer(DashboardCall::codex, codexAnswers, std::move(cancel));
    }
    DashboardResult<ManagedLaunchOptions> zorevu(CancellationToken cancel = {}) const override
    {
        return answer(DashboardCall::zorevu, zorevuAnswers, std::move(cancel));
    }
    DashboardResult<WorkBoard> board(CancellationToken cancel = {}) const override
    {
        return answer(DashboardCall::board, boardAnswers, std::move(cancel));
    }
    DashboardResult<WorkUnfinished> unfinished(CancellationToken cancel = {}) const override
    {
        return answer(DashboardCall::unfinished, unfinishedAnswers, std::move(cancel));
    }
    DashboardResult<WorkTaskActionResult> done(QString projectId, QString taskId, std::vector<QString> evidence,
                                               QString requestId, CancellationToken cancel = {}) const override
    {
        // Noted here, outside the coroutine, so the change is on record as soon as done is called,
        // even if it is then held, cancelled or answered with a failure. The ids are copied; the
        // evidence is moved, since nothing needs it afterwards.
        sent_.push_back({DashboardCall::done, projectId, taskId, std::move(evidence), {}, requestId});
        return answer(DashboardCall::done, changeAnswers, std::move(cancel));
    }
    DashboardResult<WorkTaskActionResult> drop(QString projectId, QString taskId, QString reason, QString requestId,
                                               CancellationToken cancel = {}) const override
    {
        sent_.push_back({DashboardCall::drop, projectId, taskId, {}, std::move(reason), requestId});
        return answer(DashboardCall::drop, changeAnswers, std::move(cancel));
    }
    DashboardResult<WorkTaskActionResult> reopen(QString projectId, QString taskId, QString requestId,
                                                 CancellationToken cancel = {}) const override
    {
        sent_.push_back({DashboardCall::reopen, projectId, taskId, {}, {}, requestId});
        return answer(DashboardCall::reopen, changeAnswers, std::move(cancel));
    }
    DashboardResult<RedispatchResult> redispatch(QString taskId, QString requestId,
                                                 CancellationToken cancel = {}) const override
    {
        sent_.push_back({DashboardCall::redispatch, {}, taskId, {}, {}, requestId});
        // The reply type differs from that of the other changes, so redispatched converts the
        // outcome of the shared script.
        return redispatched(std::move(cancel));
    }

private:
    // A coroutine that may stay suspended: it reaches the double and answers by pointer and
    // reference, so the double must outlive its pending calls. The token is taken by value and
    // lives in the coroutine's frame.
    template <class T>
    DashboardResult<T> answer(DashboardCall call, DashboardAnswers<T>& answers, CancellationToken cancel) const
    {
        ++calls_[call];
        const bool wasHeld = held_.count(call) > 0;
        if (wasHeld) {
            ++waiting_;
            // Cancelling has to wake the gate, or a held call would sleep until its release. The
            // registration is kept in a local that lives through the loop below.
            const auto woken = cancel.onCancel([this] { gate_.resumeAll(); });
            // Both conditions are checked again after each wake, because the wake may have been
            // meant for another call. A token cancelled beforehand skips the wait entirely.
            while (held_.count(call) && !cancel.isCancelled())
                co_await gate_.wait();
            --waiting_;
        }
        // Calls that were not held pass here too. A cancelled call returns before take, so a
        // queued answer is left for the next call; cancellation wins even when the release came
        // first.
        if (cancel.isCancelled()) {
            ++cancelled_;
            co_return Unexpected(DashboardFailure{TransportError{UrlError{UrlErrorCode::cancelled}}});
        }
        // Taken after the wait, so several held calls get the queued answers in the order they
        // finish, not the order they were made.
        co_return answers.take();
    }

    DashboardResult<RedispatchResult> redispatched(CancellationToken cancel) const
    {
        // Counts as a redispatch but uses the shared change script, of which only success or
        // failure is kept; a success becomes a fixed RedispatchResult.
        const auto outcome = co_await answer(DashboardCall::redispatch, changeAnswers, std::move(cancel));
        if (!outcome)
            co_return Unexpected(outcome.error());
        co_return RedispatchResult{true, QStringLiteral("run-1")};
    }

    // A set, so holding a kind twice is undone by one release.
    mutable std::set<DashboardCall> held_;
    // One gate for all kinds of call; each woken call decides from held_ and its own token whether
    // to go on.
    mutable detail::Waiters gate_;
    mutable std::map<DashboardCall, int> calls_;
    mutable int waiting_ = 0;
    mutable int cancelled_ = 0;
    mutable std::vector<SentChange> sent_;
};

// Well-formed answers of one computer, for tests to spoil one field at a time.
namespace dashboard_samples {

// The default id in receipt, providers and codex, so their replies name the same computer; passing
// another id to one of them makes a mismatch.
inline const QString hostId = QStringLiteral("0F4C1D2E-3A5B-4C6D-8E7F-9A0B1C2D3E4F");

inline DeviceAccessReceipt receipt(const QString& access = QStringLiteral("owner"), const QString& id = hostId)
{
    return DeviceAccessReceipt{id, access, std::nullopt};
}

inline ComputeHost computer(int n = 0)
{
    ComputeHost host;
    // Derived from n alone, so computer(1) has the same id in every run and a different one from
    // computer(2).
    host.id = QUuid::createUuidV5(QUuid(), QString::number(n)).toString(QUuid::WithoutBraces);
    host.revision = 1;
    host.label = QStringLiteral("Studio %1").arg(n);
    host.disposition.kind = QStringLiteral("available");
    return host;
}

inline DashboardOverview::Work::Row workRow(int n = 0)
{
    DashboardOverview::Work::Row row;
    row.id = QStringLiteral("run-%1").arg(n);
    row.kind = QStringLiteral("native-run");
    row.status = QStringLiteral("running");
    row.sourceAt = 1.7e12;
    return row;
}

inline DashboardOverview overview()
{
    DashboardOverview o;
    o.schemaVersion = 1;
    o.generatedAt = 1.7e12;
    o.spend.schemaVersion = 1;
    o.spend.status = QStringLiteral("available");
    o.spend.window = {1.7e12, 1.8e12};
    o.spend.currency = QStringLiteral("USD");
    o.spend.source = QStringLiteral("usage-log");
    o.computers.status = QStringLiteral("available");
    o.computers.rows = {computer(1)};
    o.work = DashboardOverview::Work{QStringLiteral("available"), std::nullopt, {workRow(1)}};
    return o;
}

inline DashboardCapacityAccount capacityAccount(int n = 0)
{
    DashboardCapacityAccount account;
    account.provider = QStringLiteral("velka");
    account.accountId = QStringLiteral("account-%1").arg(n);
    account.observedAt = 1.7e12;
    account.state = QStringLiteral("available");
    account.reason = QStringLiteral("ok");
    account.connected = true;
    account.authMode = QStringLiteral("subscription");
    return account;
}

inline DashboardCapacityResponse capacity()
{
    return DashboardCapacityResponse{1, 1.7e12, {capacityAccount(1)}, std::nullopt};
}

inline ProviderCatalogResponse providers(const QString& id = hostId)
{
    ProviderCatalogResponse catalogue;
    catalogue.protocolVersion = 1;
    catalogue.hostId = id;
    // The launcher repeats the host id, so passing another id changes both places; to make them
    // disagree, alter one after the call.
    catalogue.launcher = RuntimeIdentity{id, QStringLiteral("acp-launcher"), QStringLiteral("n"), QStringLiteral("g")};
    return catalogue;
}

inline CodexAccountsResponse codex(const QString& id = hostId)
{
    return CodexAccountsResponse{1, id, {}};
}

inline ManagedLaunchOptions zorevu()
{
    ManagedLaunchOptions options;
    options.modelSelection = QStringLiteral("auto");
    return options;
}

inline WorkCard card(const QString& taskId, std::optional<WorkBoardState> state = WorkBoardState::working,
                     const QString& title = QStringLiteral("Ship the board"))
{
    WorkCard c;
    c.taskId = taskId;
    c.title = title;
    c.boardState = state;
    return c;
}

// One project holding the cards in its in-flight lane.
inline WorkBoard board(std::vector<WorkCard> cards = {card(QStringLiteral("t-1"))})
{
    WorkBoard b;
    b.generatedAt = 1.7e12;
    WorkProject project;
    project.id = QStringLiteral("desk");
    project.name = QStringLiteral("Desk");
    project.weight = 1;
    project.enabled = true;
    // The cards land in this lane whatever board state each one carries.
    project.lanes.inFlight = std::move(cards);
    b.projects.push_back(std::move(project));
    b.obligations = WorkObligationsStatus::available;
    return b;
}

inline WorkUnfinishedTask unfinishedTask(int n = 0)
{
    WorkUnfinishedTask task;
    task.projectId = QStringLiteral("desk");
    task.taskId = QStringLiteral("u-%1").arg(n);
    task.state = WorkBoardState::waitingOnYou;
    task.nextStep = QStringLiteral("Review it");
    return task;
}

inline WorkUnfinished unfinished(std::size_t count = 1)
{
    WorkUnfinished list;
    list.generatedAt = 1.7e12;
    list.stallAfterSeconds = 900;
    list.source = WorkUnfinishedSource::board;
    // A count of 3 gives u-0, u-1 and u-2; a count of 0 gives an empty list that is otherwise
    // complete.
    for (std::size_t i = 0; i < count; ++i)
        list.tasks.push_back(unfinishedTask(int(i)));
    return list;
}

inline ActiveWorkRow row(WorkBoardState state, const QString& taskId = QStringLiteral("t-1"),
                         const QString& title = QStringLiteral("Ship the board"))
{
    ActiveWorkRow r;
    r.projectId = QStringLiteral("desk");
    r.projectName = QStringLiteral("Desk");
    r.projectWeight = 1;
    // The same state goes into the card and the row, so the two agree. The default task t-1 and
    // the project desk also match what board() returns by default.
    r.card = card(taskId, state, title);
    r.state = state;
    return r;
}

} // namespace dashboard_samples

// A computer that answers every read well, as the owner's connection (or `access`).
inline std::shared_ptr<ScriptedDashboard> wellAnswering(const QString& access = QStringLiteral("owner"))
{
    namespace s = dashboard_samples;
    // The access argument changes the receipt alone; the other reads succeed whatever it says.
    // These are all standing answers, so a test can put a single failure in front with once.
    // Changes need no line here, as the constructor lets them succeed.
    auto api = std::make_shared<ScriptedDashboard>();
    api->accessAnswers.always(s::receipt(access));
    api->overviewAnswers.always(s::overview());
    api->capacityAnswers.always(s::capacity());
    api->providersAnswers.always(s::providers());
    api->codexAnswers.always(s::codex());
    api->zorevuAnswers.always(s::zorevu());
    api->boardAnswers.always(s::board());
    api->unfinishedAnswers.always(s::unfinished());
    return api;
}

} // namespace pelorin::test
