#pragma once

#include "client/models/Host.h"
#include "client/models/HostFeedIssue.h"
#include "desktop/portfolio/DeskPortfolioSnapshot.h"
#include "desktop/work/WorkItem.h"

#include <QString>
#include <QUuid>

#include <map>
#include <vector>

namespace pelorin {

// One notice of the Work place: a feed of a computer that could not be read, or a doubtful
// project-board reading. Notices are derived afresh at every drawing, never stored.
struct WorkNotice {
    enum class Source { inventory, portfolio };
    // "inventory/<computer id>/<feed>" or "portfolio/<portfolio notice id>".
    QString id;
    Source source = Source::inventory;
    QString text;
    bool operator==(const WorkNotice&) const = default;
};

namespace WorkNotices {

// The inventory notices of the paired computers' issues, in order, then the portfolio notices.
std::vector<WorkNotice> make(const std::vector<HostFeedIssue>& issues, const std::vector<DeskPortfolioNotice>& portfolio,
                             const std::vector<Host>& hosts);

// The display names of the computers whose projects and sessions could not be read, in hosts' order.
std::vector<QString> unreadComputers(const std::vector<Host>& hosts, const std::vector<HostFeedIssue>& issues,
                                     const std::map<QUuid, QString>& workErrors);

// What the work list says when it has no rows.
QString emptyMessage(WorkFilter filter, const QString& query, const std::vector<QString>& unreadComputers);

// "a", "a and b", "a, b and c".
QString names(const std::vector<QString>& names);

// The band's line about the last owner command: its message, else the recovery sentence while a
// change is unconfirmed, else none.
std::optional<QString> commandMessage(const std::optional<QString>& message, bool recoveryNeeded);

} // namespace WorkNotices

} // namespace pelorin
