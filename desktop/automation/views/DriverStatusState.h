#pragma once

#include "client/models/CapacityReport.h"
#include "client/models/CloudRuns.h"
#include "client/models/Host.h"
#include "design/PelorinColors.h"
#include "desktop/automation/DriverControlPresentation.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// How the automation pane writes times: the owner's locale and zone, and "now" for ages.
struct DriverStatusClock {
    QDateTime now;
    QLocale locale = QLocale::system();
    QTimeZone zone = QTimeZone::systemTimeZone();
};

// One line of the pane: its text, colour and accessibility identifier (empty: none).
struct DriverStatusLine {
    QString text;
    PelorinColorRole color = PelorinColorRole::textSecondary;
    QString identifier;

    bool operator==(const DriverStatusLine&) const = default;
};

struct DriverCapacityGroup {
    QString title;
    std::vector<DriverControlPresentation::CapacityRow> rows;

    bool operator==(const DriverCapacityGroup&) const = default;
};

// What one computer's capacity panel shows, top to bottom.
struct DriverCapacityPanelState {
    // The last report is older than it looks: a failed read, or served from an older reading.
    std::optional<DriverStatusLine> staleness;
    std::optional<QString> blocked;
    // With a report: the spend line, its groups and when it was made.
    std::optional<DriverStatusLine> spend;
    std::vector<DriverCapacityGroup> groups;
    std::optional<DriverStatusLine> readAt;
    // Without one: why nothing is shown.
    std::optional<DriverStatusLine> message;

    bool operator==(const DriverCapacityPanelState&) const = default;

    static DriverCapacityPanelState make(const Host& host, const std::optional<CapacityReport>& report,
                                         const std::optional<QString>& error, std::optional<double> diskFloorGB,
                                         const DriverStatusClock& clock);
};

struct DriverCloudRunRowState {
    QString request;
    QString title;
    QString backend;
    QString status;
    QString started;
    QString model;
    std::optional<QString> pr;
    // Sending or delivery unconfirmed: the owner checks it with the provider.
    bool unconfirmed = false;
    QString accessibleLabel;

    bool operator==(const DriverCloudRunRowState&) const = default;

    static DriverCloudRunRowState make(const CloudRun& run, const DriverStatusClock& clock);
    // "Started <abbreviated date>, <short time>", or "start time unknown".
    static QString startedText(const CloudRun& run, const DriverStatusClock& clock);
};

// What one computer's cloud-runs panel shows, top to bottom.
struct DriverCloudRunsPanelState {
    std::optional<DriverStatusLine> error;
    std::vector<DriverCloudRunRowState> rows;
    // "No cloud runs yet." or not read yet.
    std::optional<DriverStatusLine> emptyLine;
    std::optional<QString> unreadable;

    bool operator==(const DriverCloudRunsPanelState&) const = default;

    static DriverCloudRunsPanelState make(const Host& host, const std::optional<CloudRunsReport>& report,
                                          const std::optional<QString>& error, const DriverStatusClock& clock);
};

// One paired computer on the pane: its controls and panels, or a notice while its driver store
// does not answer for the computer's current record.
struct DriverStatusComputer {
    Host host;
    bool controls = false;
    bool cloudRuns = false;
    std::optional<QString> notice;

    bool operator==(const DriverStatusComputer&) const = default;
};

struct DriverStatusPageState {
    bool noComputer = false;
    std::vector<DriverStatusComputer> computers;

    bool operator==(const DriverStatusPageState&) const = default;

    // `driverHosts` and `cloudRunsHosts`: the record each store held by a computer's id was made for.
    static DriverStatusPageState make(const std::vector<Host>& paired, const std::map<QUuid, Host>& driverHosts,
                                      const std::map<QUuid, Host>& cloudRunsHosts);
};

namespace DriverStatusText {
inline constexpr char16_t title[] = u"Automation";
inline constexpr char16_t subtitle[] = u"Start tasks and reviews on a computer and follow their runs.";
inline constexpr char16_t noComputerTitle[] = u"No computer connected";
inline constexpr char16_t noComputerMessage[] = u"Pair a computer to review and start automation work.";
inline constexpr char16_t noComputerSymbol[] = u"point.3.connected.trianglepath.dotted";
inline constexpr char16_t capacityTitle[] = u"Capacity";
inline constexpr char16_t capacityDetail[] =
    u"What this computer will spend today, which accounts and workers it can use, and what is holding work back.";
inline constexpr char16_t cloudRunsTitle[] = u"Cloud runs";
inline constexpr char16_t cloudRunsDetail[] = u"Runs this computer submitted to a cloud backend.";
inline constexpr char16_t unconfirmedOutcome[] =
    u"The provider outcome is unconfirmed. This run is not automatically restarted; check it with the cloud provider.";
} // namespace DriverStatusText

} // namespace pelorin
