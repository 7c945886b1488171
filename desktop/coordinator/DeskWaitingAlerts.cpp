#include "desktop/coordinator/DeskWaitingAlerts.h"

#include "desktop/coordinator/DesktopCoordinatorKeys.h"

#include <QStringBuilder>

#include <algorithm>

namespace pelorin {

using DesktopCoordinatorKeys::computerKey;

DeskWaitingAlerts::DeskWaitingAlerts(DeskQuestionFeed& inbox, DeskQuestionAlerts* alerts)
    : inbox_(inbox)
    , alerts_(alerts)
{
    // After the inbox's change has been applied, on a later turn; once for the changes of one
    // turn, which a read of many computers makes by the hundred.
    connect(&inbox_, &DeskStore::changed, this, [this] { update_.request(); });
}

void DeskWaitingAlerts::noteQuestionsRead(const std::vector<Host>& hosts)
{
    std::set<QString> attempted;
    for (const Host& host : hosts)
        attempted.insert(computerKeyOf(host));
    // Only an issue about the whole computer, not one source of it nor a partial read, fails it.
    std::set<QString> failed;
    for (const DeskQuestionCoverage& coverage : inbox_.coverage()) {
        const bool whole = std::ranges::any_of(coverage.issues, [](const DeskQuestionIssue& issue) {
            return !issue.source && (!issue.code || *issue.code != QLatin1StringView("partial"));
        });
        if (whole)
            failed.insert(computerKeyOf(coverage.host));
    }
    std::set<QString> read;
    for (const QString& key : attempted) {
        if (questionsRead_.contains(key) || !failed.contains(key))
            read.insert(key);
    }
    questionsRead_ = std::move(read);
    // With the inbox's own change, when the read changed it: one update for both.
    update_.request();
}

void DeskWaitingAlerts::updateWaitingAlerts()
{
    // A read of every computer's questions calls back here once it has ended.
    if (!alerts_ || inbox_.isReadingAll())
        return;
    // The alerts keep a key for every question, each built at its exact size.
    std::vector<DeskAlertItem> confirmed = inbox_.confirmedAlertItems();
    std::vector<DeskQuestionAlerts::Waiting> waiting;
    waiting.reserve(confirmed.size());
    for (DeskAlertItem& item : confirmed) {
        const QString& key = computerKeyOf(item.host);
        waiting.push_back({key, key % u'|' % item.id, std::move(item.provider), std::move(item.project)});
    }
    std::optional<QSet<QString>> known;
    if (!inbox_.hasIssues()) {
        const std::vector<DeskAlertItem> held = inbox_.heldAlertItems();
        known.emplace();
        known->reserve(qsizetype(held.size()));
        for (const DeskAlertItem& item : held)
            known->insert(computerKeyOf(item.host) % u'|' % item.id);
    }
    alerts_->update(std::move(waiting), std::move(known), inbox_.hasRefreshed(), questionsRead_);
}

const QString& DeskWaitingAlerts::computerKeyOf(const Host& host)
{
    auto found = computerKeys_.find(host.id);
    if (found == computerKeys_.end())
        found = computerKeys_.insert(host.id, {host, computerKey(host)});
    else if (found->first != host)
        *found = {host, computerKey(host)};
    return found->second;
}

} // namespace pelorin
