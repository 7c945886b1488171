#include "desktop/portfolio/DeskPortfolioStore.h"

#include "client/core/async/TaskGroup.h"
#include "desktop/portfolio/DeskPortfolioCommands.h"
#include "desktop/portfolio/DeskPortfolioPending.h"
#include "desktop/portfolio/DeskPortfolioRows.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace pelorin {

namespace {

bool listsHost(const std::vector<Host>& hosts, const Host& host)
{
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

bool listsHostId(const std::vector<Host>& hosts, const QUuid& id)
{
    return std::any_of(hosts.begin(), hosts.end(), [&](const Host& host) { return host.id == id; });
}

// A cancelled read, or one that failed outside the client's own errors, counts as the computer
// being unreachable.
template <class T>
Expected<T, DeskPortfolioClientError> cancelledAsUnavailable(Expected<T, DeskPortfolioClientError> outcome)
{
    if (!outcome && outcome.error().isCancelled())
        return Unexpected{DeskPortfolioClientError::unavailable()};
    return outcome;
}

} // namespace

DeskPortfolioStore::DeskPortfolioStore(WallClock& now, std::shared_ptr<DeskPortfolioPendingStoring> pending,
                                       DeskPortfolioClientFactory makeClient, QObject* parent)
    : QObject(parent), now_(now), makeClient_(std::move(makeClient)), pending_(std::move(pending))
{
    if (!pending_)
        return;
    WallClock* clock = &now_;
    commands_ = std::make_shared<DeskPortfolioCommands>(pending_, makeClient_, [clock] { return clock->now(); });
    const auto saved = pending_->load();
    recoveryNeeded_ = !saved || saved->has_value();
}

DeskPortfolioStore::~DeskPortfolioStore() = default;

QDateTime DeskPortfolioStore::nowInstant() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now_.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

bool DeskPortfolioStore::isCurrentHost(const Host& host) const
{
    return listsHost(currentHosts_, host);
}

qint64 DeskPortfolioStore::workGenerationOf(const QUuid& hostId) const
{
    const auto found = workGeneration_.find(hostId);
    return found == workGeneration_.end() ? 0 : found->second;
}

void DeskPortfolioStore::syncHosts(const std::vector<Host>& hosts)
{
    if (hosts == currentHosts_)
        return;
    std::vector<Host> changedHosts;
    for (const Host& host : hosts) {
        const bool changed = std::any_of(currentHosts_.begin(), currentHosts_.end(), [&](const Host& current) {
            return current.id == host.id && current != host;
        });
        if (changed)
            changedHosts.push_back(host);
    }
    ++generation_;
    ++controlGeneration_;
    currentHosts_ = hosts;
    std::erase_if(workGeneration_, [&](const auto& entry) { return !listsHostId(hosts, entry.first); });
    snapshot_ = snapshot_.reconciling(hosts);
    std::erase_if(controls_, [&](const auto& entry) {
        const DeskPortfolioControlRead& read = entry.second;
        return !isCurrentHost(read.host) || entry.first != controlKey(read.host, read.projectId, read.taskId);
    });
    std::erase_if(validatingControls_, [&](const QString& key) { return !controls_.contains(key); });
    std::erase_if(controlIssues_, [&](const auto& entry) {
        const auto startsWithIdOf = [&](const Host& host) {
            return entry.first.startsWith(upperUuidText(host.id) + u'/');
        };
        return !std::any_of(hosts.begin(), hosts.end(), startsWithIdOf)
            || std::any_of(changedHosts.begin(), changedHosts.end(), startsWithIdOf);
    });
    for (const Host& host : changedHosts) {
        snapshot_.workError.erase(host.id);
        snapshot_.decisionError.erase(host.id);
    }
    refreshPending_ = false;
    loading_ = false;
    emit changed();
}

QCoro::Task<DeskHostRead> DeskPortfolioStore::read(std::shared_ptr<DeskPortfolioReading> client,
                                                   CancellationToken cancel)
{
    DeskHostRead reading{Unexpected{DeskPortfolioClientError::unavailable()},
                         Unexpected{DeskPortfolioClientError::unavailable()},
                         Unexpected{DeskPortfolioClientError::unavailable()}};
    if (!client)
        co_return reading;
    // The three reads run at once; each is taken in turn.
    auto work = client->work(cancel);
    auto summary = client->summary(cancel);
    auto decisions = client->decisions(cancel);
    try {
        auto got = co_await std::move(work);
        reading.work = cancelledAsUnavailable(std::move(got));
    } catch (...) {
    }
    try {
        auto got = co_await std::move(summary);
        reading.summary = cancelledAsUnavailable(std::move(got));
    } catch (...) {
    }
    try {
        auto got = co_await std::move(decisions);
        reading.decisions = cancelledAsUnavailable(std::move(got));
    } catch (...) {
    }
    co_return reading;
}

QCoro::Task<> DeskPortfolioStore::refresh(std::vector<Host> hosts, std::optional<QDateTime> at, LiveHosts liveHosts,
                                          CancellationToken cancel)
{
    const QPointer self(this);
    if (liveHosts) {
        const std::vector<Host> live = liveHosts();
        if (live != hosts) {
            syncHosts(live);
            co_return;
        }
    }
    syncHosts(hosts);
    if (loading_) {
        refreshPending_ = true;
        co_return;
    }
    const qint64 started = generation_;
    loading_ = true;
    emit changed();

    TaskGroup<DeskHostRead> group(cancel);
    for (const Host& host : hosts) {
        std::shared_ptr<DeskPortfolioReading> client = makeClient_ ? makeClient_(host) : nullptr;
        group.start(read(std::move(client), group.token()));
    }
    while (auto finished = co_await group.next()) {
        if (!self)
            co_return;
        if (liveHosts) {
            const std::vector<Host> live = liveHosts();
            if (live != hosts)
                syncHosts(live);
        }
        const Host& host = hosts[finished->index];
        if (cancel.isCancelled() || generation_ != started || !isCurrentHost(host))
            continue;
        apply(host, std::move(finished->value), at);
    }
    if (!self || generation_ != started)
        co_return;
    loading_ = false;
    const bool again = refreshPending_ && !cancel.isCancelled();
    refreshPending_ = false;
    emit changed();
    if (!again)
        co_return;
    std::vector<Host> current = currentHosts_;
    const std::optional<QDateTime> noTime;
    co_await refresh(std::move(current), noTime, liveHosts, cancel);
}

void DeskPortfolioStore::apply(const Host& host, DeskHostRead reading, std::optional<QDateTime> at)
{
    const QDateTime receivedAt = at.value_or(nowInstant());
    const bool boardRead = reading.work.has_value();
    std::map<QUuid, DeskHostRead> reads;
    reads.emplace(host.id, std::move(reading));
    snapshot_ = snapshot_.applying(currentHosts_, std::move(reads), receivedAt);
    if (boardRead) {
        ++workGeneration_[host.id];
        // The snapshot now holds this board; it is not copied again.
        const auto work = snapshot_.work.find(host.id);
        if (work != snapshot_.work.end() && work->second.board)
            revalidate(host, *work->second.board);
    }
    emit changed();
}

bool DeskPortfolioStore::boardIsFresh(const Host& host) const
{
    const DeskPortfolioInputs inputs = snapshot_.inputs({}, {});
    if (!DeskPortfolioFreshness::make(host.id, inputs, nowInstant()).isFresh())
        return false;
    const auto work = snapshot_.work.find(host.id);
    return work != snapshot_.work.end() && work->second.host == host;
}

bool DeskPortfolioStore::boardsAreFresh() const
{
    if (currentHosts_.empty())
        return false;
    return std::all_of(currentHosts_.begin(), currentHosts_.end(),
                       [this](const Host& host) { return boardIsFresh(host); });
}

} // namespace pelorin
