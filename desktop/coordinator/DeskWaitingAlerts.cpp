#include "desktop/coordinator/DeskWaitingAlerts.h"

#include "client/models/HostedRowsInOrder.h"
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

void DeskWaitingAlerts::noteRead(const std::vector<Host>& hosts)
{
    std::set<QString> attempted;
    for (const Host& host : hosts)
        attempted.insert(computerKey(host));
    // Only an issue about the whole computer, not one source of it nor a partial read, fails it.
    std::set<QString> failed;
    for (const DeskQuestionCoverage& coverage : inbox_.coverage()) {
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
    update_.request();
}

void DeskWaitingAlerts::update()
{
    // A read of every computer's questions calls back here once it has ended.
    if (!alerts_ || inbox_.isReadingAll())
        return;
    std::vector<DeskQuestionAlerts::Waiting> waiting;
    const std::vector<DeskQuestion> confirmed = inbox_.confirmedDecisions();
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
    if (!inbox_.hasIssues()) {
        const std::vector<DeskQuestion> rows = inbox_.rows();
        known.emplace();
        known->reserve(qsizetype(rows.size()));
        for (const DeskQuestion& question : rows)
            known->insert(keyOf(question.host) % u'|' % question.item.id);
    }
    alerts_->update(std::move(waiting), std::move(known), inbox_.hasRefreshed(), questionsRead_);
}

} // namespace pelorin
