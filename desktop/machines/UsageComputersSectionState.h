#pragma once

#include "client/models/ComputeHost.h"
#include "client/models/DashboardOverview.h"
#include "client/store/DashboardStore.h"
#include "desktop/connection/ComputeHostText.h"
#include "desktop/machines/DashboardMachineSectionsState.h"
#include "desktop/machines/UsageSectionLine.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// One registered computer as its row shows it.
struct UsageComputerRowState {
    QString id;
    QString label;
    // Platform · class · capabilities.
    QString subtitle;
    // The state chip; every word but "Available" is a warning.
    ComputeHostText::Disposition chip;
    // The lines of its "Details" group.
    std::vector<UsageSectionLine> details;
    std::optional<QString> reason;
    // The owner's actions offered; none unless the reading allows them and the record is usable.
    bool offersEdit = false;
    bool offersVerify = false;
    bool offersMeasure = false;
    // False while any check or measurement started from a row runs.
    bool actionsEnabled = true;

    bool operator==(const UsageComputerRowState&) const = default;
};

// The connected computer's own machine, or the line saying it was not reported.
struct UsageConnectedComputerState {
    // "<os> <version> · <architecture> · <n> cores".
    QString summary;
    // The four lines of its "Details" group.
    std::vector<UsageSectionLine> details;

    bool operator==(const UsageConnectedComputerState&) const = default;
};

// What the computers section shows of one reading at `now`: this computer and, in the
// "Advanced: other computers" group, the remote build computers registered on its gateway.
struct UsageComputersSectionState {
    // None when the reading carries no system sample ("Connected computer's system metrics
    // unavailable").
    std::optional<UsageConnectedComputerState> connected;
    // The outcome of the last check or measurement started from a row.
    std::optional<QString> message;
    // "Add computer" is offered.
    bool offersAdd = false;
    // The gateway's inventory could be read; otherwise "Compute inventory unavailable" and no rows.
    bool inventoryAvailable = false;
    // Rows as the gateway sent them: nothing sorted, filtered or merged.
    std::vector<UsageComputerRowState> rows;

    bool operator==(const UsageComputersSectionState&) const = default;

    static UsageComputersSectionState make(const DashboardStore::Snapshot& snapshot,
                                           const DashboardMachineSectionsState& view, const QDateTime& now,
                                           const QLocale& locale = QLocale::system());
};

namespace UsageComputersSectionTexts {

inline constexpr const char* title = "Computers";
inline constexpr const char* detail = "This computer and any others you added";
inline constexpr const char* systemUnavailable = "Connected computer's system metrics unavailable";
inline constexpr const char* inventoryUnavailable = "Compute inventory unavailable";
inline constexpr const char* advancedTitle = "Advanced: other computers";
inline constexpr const char* connectedTitle = "Connected computer";
// With the typographic apostrophe.
QString noComputers();

// Owner actions need the owner's own connection and a reading that is not an older one kept
// after a failed read.
bool allowsOwnerActions(const DashboardStore::Snapshot& snapshot);
// A record the registry can be asked about: a revision read and a pinned identity.
bool canActOn(const ComputeHost& host);
// The buttons a usable computer offers.
bool offersEdit(const ComputeHost& host);
bool offersMeasure(const ComputeHost& host);

// A percentage in the locale's decimal style and "%", or "Unknown".
QString percent(std::optional<double> value, const QLocale& locale);
// A gateway figure as sent, in the locale's decimal style: grouped, at most three fraction digits.
QString figure(double value, const QLocale& locale);

// The lines of one registered computer's "Details" group.
std::vector<UsageSectionLine> details(const ComputeHost& host, const QDateTime& now, const QLocale& locale);

} // namespace UsageComputersSectionTexts

} // namespace pelorin
