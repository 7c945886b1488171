#include "client/store/RuntimeRefresh.h"

#include "client/core/async/SharedTask.h"
#include "client/models/HostedRowsInOrder.h"
#include "client/models/RuntimeClientError.h"
#include "client/models/UuidText.h"
#include "client/networking/MainLoopResume.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace pelorin {

namespace {

// A pass reads one page of events and at most this many more; a longer backlog is left to the
// next pass, from the saved cursor.
constexpr int furtherEventPages = 3;

// Lets the main loop turn once before the coroutine goes on.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) const { resumeOnMainLoop(waiting); }
    void await_resume() const noexcept {}
};

bool supported(const RuntimeStatus& status)
{
    return status.ready && status.protocolVersion == 1 && status.capabilities.durableOperations &&
           status.capabilities.eventReplay;
}

// What the owner reads for a failed read: a computer without the runtime service answers 404.
QString issueOf(const RavlinAPIError& error)
{
    if (const auto* http = std::get_if<RavlinAPIError::Http>(&error.reason); http && http->status == 404)
        return RuntimeClientError::unsupported().description();
    return error.errorDescription();
}

} // namespace

RuntimeRefresh::RuntimeRefresh(RuntimeRefreshSite& site) : site_(site) {}

// The task scope cancels every pass under way; each ends at its next check of itself.
RuntimeRefresh::~RuntimeRefresh() = default;

QString RuntimeRefresh::scopeOf(const Host& host)
{
    return upperUuidText(host.id) + QLatin1Char('|') + host.baseURL;
}

qint64 RuntimeRefresh::refreshGeneration(const QUuid& hostID) const
{
    const auto it = refreshGenerations_.find(hostID);
    return it == refreshGenerations_.end() ? 0 : it->second;
}

bool RuntimeRefresh::endpointIsCurrent(const Host& host) const
{
    const QString scope = scopeOf(host);
    if (allowedScopes_ && !allowedScopes_->count(scope))
        return false;
    const auto bound = scopeByHost_.find(host.id);
    return bound == scopeByHost_.end() || bound->second == scope;
}

bool RuntimeRefresh::refreshIsCurrent(const Host& host, qint64 generation, const CancellationToken& cancel) const
{
    if (!endpointIsCurrent(host) || cancel.isCancelled())
        return false;
    const auto bound = scopeByHost_.find(host.id);
    return bound != scopeByHost_.end() && bound->second == scopeOf(host) && refreshGeneration(host.id) == generation;
}

void RuntimeRefresh::invalidateRefresh(const QUuid& hostID, const std::optional<QString>& oldScope)
{
    ++refreshGenerations_[hostID];
    if (!oldScope)
        return;
    // The entry stays until the task's own exit step removes it.
    if (const auto task = refreshTasks_.find(*oldScope); task != refreshTasks_.end())
        task->second.cancel.cancel();
    pendingRefreshes_.erase(*oldScope);
}

bool RuntimeRefresh::isBoundTo(const Host& host, const QString& scope) const
{
    const auto bound = scopeByHost_.find(host.id);
    return endpointIsCurrent(host) && bound != scopeByHost_.end() && bound->second == scope;
}

void RuntimeRefresh::bind(const Host& host)
{
    scopeByHost_[host.id] = scopeOf(host);
}

void RuntimeRefresh::keepStatus(const QUuid& hostID, const RuntimeStatus& status)
{
    statuses_[hostID] = status;
}

bool RuntimeRefresh::hasStatusRead(const Host& host, qint64 after) const
{
    if (!statuses_.count(host.id))
        return false;
    const auto read = statusReads_.find(host.id);
    return read != statusReads_.end() && read->second.scope == scopeOf(host) && read->second.serial > after;
}

QCoro::Task<> RuntimeRefresh::refresh(std::vector<Host> hosts)
{
    std::map<QUuid, QString> next;
    std::set<QString> scopes;
    for (const Host& host : hosts) {
        next[host.id] = scopeOf(host);
        scopes.insert(next[host.id]);
    }
    const std::map<QUuid, QString> old = scopeByHost_;
    for (const auto& [id, oldScope] : old) {
        const auto kept = next.find(id);
        if (kept == next.end() || kept->second != oldScope)
            invalidateRefresh(id, oldScope);
    }
    const bool followsOthers = allowedScopes_ != scopes || next != old;
    allowedScopes_ = std::move(scopes);
    scopeByHost_ = next;

    // What was read from computers, or addresses, no longer followed goes at once. A row's scope
    // is its computer's id and address: the id found, the address alone tells.
    std::map<QUuid, const QString*> followedAddress;
    for (const Host& host : hosts)
        followedAddress.insert_or_assign(host.id, &host.baseURL);
    const std::size_t rowsBefore = rows_.size();
    FoundForRun<const QString*> addressOfRun;
    std::erase_if(rows_, [&](const HostedRuntimeSession& row) {
        const QString* address = addressOfRun.of(row.host.id, [&]() -> const QString* {
            const auto followed = followedAddress.find(row.host.id);
            return followed == followedAddress.end() ? nullptr : followed->second;
        });
        const bool gone = !address || row.host.baseURL != *address;
        if (gone)
            ++rowRevisions_[row.host.id];
        return gone;
    });
    const auto keptAddress = [&](const QUuid& id) {
        const auto before = old.find(id);
        const auto now = next.find(id);
        return before != old.end() && now != next.end() && before->second == now->second;
    };
    const std::size_t erased = std::erase_if(statuses_, [&](const auto& entry) { return !keptAddress(entry.first); }) +
                               std::erase_if(issues_, [&](const auto& entry) { return !keptAddress(entry.first); });
    // Their replay buffers too: nothing reads them again, and kept they would only grow the saved
    // state towards its limit.
    const qsizetype droppedBuffers = site_.replayBuffers().removeIf([&](QMap<QString, RuntimeReplayState>::iterator entry) {
        return std::none_of(allowedScopes_->begin(), allowedScopes_->end(),
                            [&](const QString& scope) { return entry.key().startsWith(scope + QLatin1Char('|')); });
    });
    // Told only when what it follows or holds changed: a pass over the same computers changes
    // nothing yet, and each word has every view of the runtime drawn again.
    if (followsOthers || rows_.size() != rowsBefore || erased > 0)
        site_.refreshChanged();
    if (droppedBuffers > 0)
        site_.replayBuffersDropped();

    std::vector<SharedTask<>> children;
    for (const Host& host : hosts) {
        if (host.baseURL != Host::demo().baseURL)
            children.emplace_back(refresh(host));
    }
    const QPointer self(this);
    for (const SharedTask<>& child : children)
        co_await child;
    if (self && std::exchange(timesMoved_, false))
        site_.refreshChanged();
}

quint64 RuntimeRefresh::rowsRevision(const QUuid& hostID) const
{
    const auto found = rowRevisions_.find(hostID);
    return found == rowRevisions_.end() ? 0 : found->second;
}

bool RuntimeRefresh::holdsSessions(const Host& host, const std::vector<RuntimeSession>& sessions) const
{
    return holdsInOrder(rows_, host.id, sessions, [&host](const HostedRuntimeSession& row, const RuntimeSession& session) {
        return !row.stale && row.host == host && row.session == session;
    });
}

QCoro::Task<> RuntimeRefresh::refresh(Host host, CancellationToken caller)
{
    if (host.baseURL == Host::demo().baseURL)
        co_return;
    const QString scope = scopeOf(host);
    if (allowedScopes_ && !allowedScopes_->count(scope))
        co_return;
    if (const auto bound = scopeByHost_.find(host.id); bound != scopeByHost_.end() && bound->second != scope)
        co_return;  // the caller holds an outdated address
    if (caller.isCancelled())
        co_return;
    if (refreshTasks_.count(scope)) {
        pendingRefreshes_.insert(scope);
        co_return;
    }
    scopeByHost_[host.id] = scope;
    // Recorded before it starts: a pass that ends without waiting removes its own entry at once.
    const quint64 run = ++refreshRuns_;
    const CancellationSource cancel(refreshScope_.token());
    refreshTasks_[scope] = RefreshTask{run, cancel};
    // Runs to its end even when this caller stops waiting; it holds the store only through a
    // QPointer.
    const SharedTask<> task(runRefresh(host, scope, run, cancel.token()));
    co_await task;
}

QCoro::Task<> RuntimeRefresh::refreshLater(Host host)
{
    co_await refresh(std::move(host));
}

QCoro::Task<> RuntimeRefresh::runRefresh(Host host, QString scope, quint64 run, CancellationToken cancel)
{
    const QPointer self(this);
    // Any number of requests during a pass collapse into one further pass.
    do {
        pendingRefreshes_.erase(scope);
        const qint64 generation = refreshGeneration(host.id);
        if (!cancel.isCancelled()) {
            co_await fetchRuntime(host, scope, generation, cancel);
            if (!self)
                co_return;
        }
    } while (pendingRefreshes_.count(scope) && endpointIsCurrent(host) && !cancel.isCancelled());

    if (const auto entry = refreshTasks_.find(scope); entry != refreshTasks_.end() && entry->second.run == run)
        refreshTasks_.erase(entry);
    // A pass asked for while a cancelled task wound down.
    const bool askedAgain = pendingRefreshes_.erase(scope) > 0;
    if (askedAgain && endpointIsCurrent(host))
        refreshScope_.spawn(&RuntimeRefresh::refreshLater, host);
}

void RuntimeRefresh::failPass(const Host& host, qint64 generation, const CancellationToken& cancel,
                            const QString& issue)
{
    if (!refreshIsCurrent(host, generation, cancel))
        return;  // an outdated or cancelled pass changes nothing
    statuses_.erase(host.id);
    for (HostedRuntimeSession& row : rows_) {
        if (row.host.id == host.id)
            row.stale = true;
    }
    ++rowRevisions_[host.id];
    issues_[host.id] = issue;
    site_.refreshChanged();
}

QCoro::Task<> RuntimeRefresh::fetchRuntime(Host host, QString scope, qint64 generation, CancellationToken cancel)
{
    const QPointer self(this);
    if (!refreshIsCurrent(host, generation, cancel))
        co_return;
    const std::shared_ptr<RuntimeServing> api = site_.refreshAPI(host);
    const qint64 serial = ++statusReadCount_;
    // After every wait: the store is still there and the pass still current.
    const auto current = [&] { return self && refreshIsCurrent(host, generation, cancel); };

    // Status.
    const auto statusRead = co_await api->runtimeStatus(cancel);
    if (!current())
        co_return;
    if (!statusRead) {
        failPass(host, generation, cancel, issueOf(statusRead.error()));
        co_return;
    }
    const RuntimeStatus status = *statusRead;
    if (!supported(status)) {
        failPass(host, generation, cancel, RuntimeClientError::unsupported().description());
        co_return;
    }

    // Events, into a copy of the buffer of this runtime, from its saved cursor. A runtime that
    // reports another host id gets a buffer of its own, from the start.
    const QString key = RuntimeReplayState::key(host.id, host.baseURL, status.hostId);
    // (No conditional expression here: g++ 12 mishandles its temporaries inside a coroutine.)
    RuntimeReplayState buffer = RuntimeReplayState::started(status.hostId);
    if (const auto savedBuffer = site_.replayBuffers().constFind(key); savedBuffer != site_.replayBuffers().cend())
        buffer = *savedBuffer;
    std::optional<QString> eventFailure;  // of a page after the first, raised once the rest is saved
    if (cancel.isCancelled())
        co_return;
    for (int page = 0;; ++page) {
        const qint64 after = buffer.cursor;
        const auto read = co_await api->runtimeEvents(after, cancel);
        if (!current())
            co_return;
        std::optional<QString> failure;
        if (!read)
            failure = issueOf(read.error());
        else if (const auto refused = buffer.apply(*read))
            failure = refused->description();
        if (failure) {
            if (page == 0) {
                failPass(host, generation, cancel, *failure);
                co_return;  // nothing saved: the buffer keeps its cursor
            }
            eventFailure = failure;
            break;
        }
        if (!read->hasMore || page >= furtherEventPages)
            break;
        const NextTurn turn;
        co_await turn;
        if (!current())
            co_return;
    }

    // Save what applied, every pass: an unchanged buffer is written only while an earlier write of
    // it has not succeeded, so a failing disk keeps failing the passes until it is fixed.
    // Looked up again: other passes change the saved buffers while this one waits, and an iterator
    // taken before the waits may point into data that is gone.
    QMap<QString, RuntimeReplayState>& buffers = site_.replayBuffers();
    const auto savedBuffer = buffers.constFind(key);
    const bool bufferChanged = savedBuffer == buffers.cend() || !(*savedBuffer == buffer);
    if (bufferChanged) {
        buffers.insert(key, buffer);
        site_.refreshChanged();
    }
    const std::optional<FileError> writeFailure = co_await site_.saveReplayBuffers(bufferChanged);
    if (!current())
        co_return;
    if (writeFailure) {
        failPass(host, generation, cancel, QString::fromStdString(writeFailure->description()));
        co_return;
    }
    if (eventFailure) {
        failPass(host, generation, cancel, *eventFailure);
        co_return;
    }

    // Sessions, every page.
    std::vector<RuntimeSession> sessions;
    std::optional<QString> cursor;
    while (true) {
        if (cancel.isCancelled())
            co_return;
        const auto read = co_await api->runtimeSessions(cursor, cancel);
        if (!current())
            co_return;
        if (!read) {
            failPass(host, generation, cancel, issueOf(read.error()));
            co_return;
        }
        for (const RuntimeSession& session : read->sessions) {
            if (session.identity.hostId != status.hostId) {
                failPass(host, generation, cancel, RuntimeClientError::wrongIdentity().description());
                co_return;
            }
            sessions.push_back(session);
        }
        if (!read->hasMore)
            break;
        if (!read->nextCursor || read->nextCursor == cursor) {
            failPass(host, generation, cancel, RuntimeClientError::invalidReplay().description());
            co_return;
        }
        cursor = read->nextCursor;
    }

    // Merge: the computer's rows are replaced as a block.
    std::erase_if(sessions, [](const RuntimeSession& session) {
        return session.identity.provider == u"codex-account";  // accounts are not sessions the desk shows
    });
    const QDateTime now = site_.refreshNow();
    const auto held = statuses_.find(host.id);
    const bool asItWas = held != statuses_.end() && held->second == status && !issues_.count(host.id) &&
                         holdsSessions(host, sessions);
    if (asItWas) {
        // Read again as it was: only the time of the read moves, told with the end of the read of
        // every computer, so a socket's word from each of many computers redraws no view.
        for (HostedRuntimeSession& row : rows_)
            if (row.host.id == host.id)
                row.updated = now;
        timesMoved_ = true;
    } else {
        std::erase_if(rows_, [&](const HostedRuntimeSession& row) { return row.host.id == host.id; });
        for (const RuntimeSession& session : sessions)
            rows_.push_back(HostedRuntimeSession{host, session, now, false});
        ++rowRevisions_[host.id];
        statuses_[host.id] = status;
        issues_.erase(host.id);
    }
    statusReads_[host.id] = StatusRead{scope, serial};
    if (!asItWas)
        site_.refreshChanged();

    co_await site_.reconcileOpenOperations(host);
}

} // namespace pelorin
