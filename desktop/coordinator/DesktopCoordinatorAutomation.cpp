#include "desktop/coordinator/DesktopCoordinator.h"

#include "client/models/HostedRowsInOrder.h"
#include "desktop/coordinator/DesktopCoordinatorKeys.h"

#include <QStringBuilder>

#include <algorithm>

namespace pelorin {

using DesktopCoordinatorKeys::computerKey;

QCoro::Task<> DesktopCoordinator::readAutomation(std::vector<Host> hosts, bool driver,
                                                 std::optional<std::uint64_t> statusReadAfter,
                                                 CancellationToken token)
{
    const QPointer self(this);
    // Every computer's stores are read side by side; the step ends when all have.
    std::vector<QCoro::Task<>> reads;
    bool replaced = false;
    const auto storeFor = [&](auto& stores, const Host& host, auto make) -> DeskAutomationStore* {
        const auto found = stores.find(host.id);
        if (found != stores.end() && found->second->host() == host)
            return found->second.get();
        auto made = make();
        if (found != stores.end())
            stores.erase(found);
        if (!made)
            return nullptr;
        replaced = true;
        connect(made.get(), &DeskStore::changed, this, &DesktopCoordinator::changed);
        return (stores[host.id] = std::move(made)).get();
    };
    for (const Host& host : hosts) {
        if (driver) {
            if (auto* store = storeFor(drivers_, host, [&] { return factory_->makeDriver(host, *runtime_); }))
                reads.push_back(store->refresh(statusReadAfter, token));
            if (auto* store = storeFor(cloudRuns_, host, [&] { return factory_->makeCloudRuns(host); }))
                reads.push_back(store->refresh(std::nullopt, token));
        }
        QCoro::Task<QPointer<DeskRoutingProbe>> lookup = routingStore(host);
        const QPointer<DeskRoutingProbe> routing = co_await lookup;
        if (!self)
            co_return;
        if (routing)
            reads.push_back(routing->probeIfDue(token));
    }
    if (replaced)
        emit changed();
    for (auto& read : reads)
        co_await read;
}

QCoro::Task<> DesktopCoordinator::driverScreenAppeared(QUuid id)
{
    driverScreens_.insert(id);
    const std::vector<Host> hosts = pairedHosts();
    const CancellationToken token = scope_.token();
    if (hosts.empty() || token.isCancelled())
        co_return;
    routeReads_.note(DeskRefreshPlan{{DeskRefreshRoute::driver}, false}, wall_.now());
    const std::optional<std::uint64_t> noStatusMark;
    QCoro::Task<> read = readAutomation(hosts, true, noStatusMark, token);
    co_await read;
}

void DesktopCoordinator::driverScreenDisappeared(const QUuid& id)
{
    driverScreens_.erase(id);
}

void DesktopCoordinator::noteQuestionsRead(const std::vector<Host>& hosts)
{
    std::set<QString> attempted;
    for (const Host& host : hosts)
        attempted.insert(computerKey(host));
    // Only an issue about the whole computer, not one source of it nor a partial read, fails it.
    std::set<QString> failed;
    for (const DeskQuestionCoverage& coverage : inbox_->coverage()) {
        const bool whole = std::ranges::any_of(coverage.issues, [](const DeskQuestionIssue& issue) {
            return !issue.source && (!issue.code || *issue.code != QLatin1StringView("partial"));
        });
        if (whole)
            failed.insert(computerKey(coverage.host));
    }
    std::set<QString> read;
    for (const QString& key : attempted) {
        if (questionsRead_.contains(key) || !failed.contains(key))
            read.insert(key);
    }
    questionsRead_ = std::move(read);
    // With the inbox's own change, when the read changed it: one update for both.
    waitingAlerts_.request();
}

void DesktopCoordinator::updateWaitingAlerts()
{
    // A read of every computer's questions calls back here once it has ended.
    if (!alerts_ || inbox_->isReadingAll())
        return;
    std::vector<DeskQuestionAlerts::Waiting> waiting;
    const std::vector<DeskQuestion> confirmed = inbox_->confirmedDecisions();
    // A computer's questions come one after another: its key is written out once for them. The
    // alerts keep a key for every question, each built at its exact size.
    FoundForRun<QString, Host> keys;
    const auto keyOf = [&](const Host& host) -> const QString& {
        return keys.of(host, [&] { return computerKey(host); });
    };
    for (const DeskQuestion& question : confirmed) {
        const QString& key = keyOf(question.host);
        waiting.push_back({key, key % u'|' % question.item.id, question.provider, question.item.project});
    }
    std::optional<QSet<QString>> known;
    if (!inbox_->hasIssues()) {
        const std::vector<DeskQuestion> rows = inbox_->rows();
        known.emplace();
        known->reserve(qsizetype(rows.size()));
        for (const DeskQuestion& question : rows)
            known->insert(keyOf(question.host) % u'|' % question.item.id);
    }
    alerts_->update(std::move(waiting), std::move(known), inbox_->hasRefreshed(), questionsRead_);
}

} // namespace pelorin
