/*
 * Builds the text and the offered actions of the computers section from one snapshot and the
 * sections' view state. The connected computer is described from the overview's system sample,
 * while the other computers come from its inventory, so either can be present without the other.
 * `make` decides once whether owner actions are allowed and whether a run is going, then applies
 * both to each row. Whether a row offers an action depends on the host's own record; whether its
 * actions are enabled depends on the runs alone.
 */
#include "desktop/machines/UsageComputersSectionState.h"

#include "desktop/today/DashboardPresentation.h"

#include <cmath>

namespace pelorin {

namespace UsageComputersSectionTexts {

namespace {

using Tone = UsageLineTone;

const QString separator = QStringLiteral(" · ");

QString unknownSystemLine()
{
    return QStringLiteral("Current CPU, used memory, total storage, CPU model, architecture and OS version: unknown");
}

QString cpuModelText(const std::optional<QString>& model)
{
    return model.value_or(QStringLiteral("CPU model unknown"));
}

// The age text needs a `time_point`, while this section is given a `QDateTime`; both count from
// the Unix epoch, so milliseconds carry over directly.
std::chrono::system_clock::time_point timePoint(const QDateTime& now)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
}

QString bytes(std::optional<double> count, const QLocale& locale)
{
    return DashboardPresentation::bytes(count, locale);
}

UsageConnectedComputerState connectedComputer(const DashboardOverview::System& system, const QDateTime& now,
                                              const QLocale& locale)
{
    // Reads like "Linux 6.8 · arm64 · 8 cores". The core count is written without the locale, so
    // it gets no digit grouping.
    UsageConnectedComputerState out;
    out.summary = system.os + u' ' + system.osVersion + separator + system.architecture + separator +
                  QString::number(system.cpuCores) + QStringLiteral(" cores");
    out.details = {
        {cpuModelText(system.cpuModel)},
        {QStringLiteral("CPU at sample: ") + percent(system.cpuUtilizationPercent, locale) +
         QStringLiteral(" · Memory at sample: ") + bytes(system.memoryUsedBytes, locale) +
         QStringLiteral(" used of ") + bytes(system.memoryTotalBytes, locale)},
        {QStringLiteral("Storage at sample: ") + bytes(system.storageUsedBytes, locale) + QStringLiteral(" used of ") +
         bytes(system.storageTotalBytes, locale) + QStringLiteral(" · sampled ") +
         DashboardPresentation::age(system.sampleAt, timePoint(now))},
        {QStringLiteral("This is the connected computer; it doesn't show where each session ran."), Tone::secondary},
    };
    return out;
}

// Appends the best capacity known: measured, else declared, else a line saying that neither was
// reported. The first two return early, so a declared figure is never shown beside a measured one.
void appendCapacity(std::vector<UsageSectionLine>& lines, const ComputeHost& host, const QDateTime& now,
                    const QLocale& locale)
{
    const ComputeHost::Capacity& capacity = host.capacity;
    if (const auto& measured = capacity.measured) {
        lines.push_back({QStringLiteral("Measured capacity: ") + figure(measured->cpuCores, locale) +
                         QStringLiteral(" cores · ") + figure(measured->memoryGb, locale) +
                         QStringLiteral(" GB total memory · ") + figure(measured->diskGb, locale) +
                         QStringLiteral(" GB free storage · ") + ComputeHost::observation(measured->observedAt, now)});
        // A measurement may lack the system part. The totals above are then still shown, and one
        // secondary line names what stays unknown.
        if (const auto& system = measured->system) {
            // The system's name comes from the host's registered platform, and just the version,
            // architecture and CPU model from the measurement.
            lines.push_back({ComputeHostText::platform(host.platform) + u' ' + system->osVersion + separator +
                             system->architecture + separator + cpuModelText(system->cpuModel)});
            lines.push_back({QStringLiteral("CPU at sample: ") + percent(system->cpuUtilizationPercent, locale) +
                             QStringLiteral(" · Memory: ") + bytes(system->memoryUsedBytes, locale) +
                             QStringLiteral(" of ") + bytes(system->memoryTotalBytes, locale) + QStringLiteral(" used")});
            lines.push_back({QStringLiteral("Storage: ") + bytes(system->storageUsedBytes, locale) + QStringLiteral(" of ") +
                             bytes(system->storageTotalBytes, locale) + QStringLiteral(" used")});
        } else {
            lines.push_back({unknownSystemLine(), Tone::secondary});
        }
        return;
    }
    if (const auto& declared = capacity.declared) {
        lines.push_back({QStringLiteral("Declared capacity: ") + figure(declared->cpuCores, locale) +
                         QStringLiteral(" cores · ") + figure(declared->memoryGb, locale) + QStringLiteral(" GB memory · ") +
                         figure(declared->diskGb, locale) + QStringLiteral(" GB storage")});
        // A declaration tells sizes and nothing about current use, so the unknown line follows
        // here too.
        lines.push_back({unknownSystemLine(), Tone::secondary});
        return;
    }
    lines.push_back({QStringLiteral("Capacity and current utilization not reported")});
}

UsageComputerRowState row(const ComputeHost& host, bool ownerActions, bool runGoing, const QDateTime& now,
                          const QLocale& locale)
{
    UsageComputerRowState out;
    out.id = host.id;
    out.label = host.label;
    out.subtitle = ComputeHostText::platformLine(host.platform, host.machineClass) + separator + host.capabilitiesLabel();
    out.chip = ComputeHostText::disposition(host.disposition.kind);
    out.details = details(host, now, locale);
    out.reason = host.disposition.reason;
    // Both conditions gate all three offers; if either fails, they keep their default values.
    if (ownerActions && canActOn(host)) {
        out.offersEdit = offersEdit(host);
        out.offersVerify = true;
        out.offersMeasure = offersMeasure(host);
    }
    // `runGoing` covers the whole section, so a run on one computer disables the actions of the
    // other rows as well.
    out.actionsEnabled = !runGoing;
    return out;
}

} // namespace

QString noComputers()
{
    return QStringLiteral("You haven\u2019t added any other computers.");
}

// A snapshot keeps its access value after the connection is lost, so "owner" alone is not enough:
// with `disconnectedAt` set, no owner action is offered.
bool allowsOwnerActions(const DashboardStore::Snapshot& snapshot)
{
    return snapshot.access == u"owner" && !snapshot.disconnectedAt;
}

// A check sends the host's revision along, so a record without a positive one cannot be acted on;
// nor can one with no fingerprint to identify the computer.
bool canActOn(const ComputeHost& host)
{
    return host.revision > 0 && !host.identity.fingerprint.isEmpty();
}

// A declared capacity does not rule out editing, but a measured one does, and so does a record
// without a public key.
bool offersEdit(const ComputeHost& host)
{
    // Only an enrollment nothing has been checked against yet may still be changed.
    return !host.identity.verifiedAt && !host.capacity.measured && host.disposition.kind != u"available" &&
           host.identity.publicKey;
}

// Measuring comes after verifying: a Linux computer whose identity has no verification time is not
// offered it. The run itself tests the platform again.
bool offersMeasure(const ComputeHost& host)
{
    return host.platform == u"linux" && host.identity.verifiedAt;
}

// The value is already in percent and is not scaled or limited: 42.5 gives "42.5%" in English and
// 0 gives "0%". Missing, infinite and NaN values give "Unknown".
QString percent(std::optional<double> value, const QLocale& locale)
{
    if (!value || !std::isfinite(*value))
        return QStringLiteral("Unknown");
    return figure(*value, locale) + u'%';
}

// Keeps up to three decimals: 16 gives "16" and 1.5 gives "1.5" in English or "1,5" in German.
// Smaller parts are rounded away, so 0.0004 gives "0".
QString figure(double value, const QLocale& locale)
{
    QString text = locale.toString(value, 'f', 3);
    const QString point = locale.decimalPoint();
    const QString zero = locale.zeroDigit();
    // An infinite or NaN value has no decimal point and passes through unchanged. For other values
    // the check protects the zeros before the point, so 100 does not shrink to "1".
    if (text.contains(point)) {
        while (text.endsWith(zero))
            text.chop(zero.size());
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text;
}

// The three observation lines come first, whether or not their times are known, and the capacity
// part adds at least one more, so the list is never empty.
std::vector<UsageSectionLine> details(const ComputeHost& host, const QDateTime& now, const QLocale& locale)
{
    std::vector<UsageSectionLine> lines{
        {QStringLiteral("Reached over SSH: ") + ComputeHost::observation(host.observations.sshAt, now)},
        {QStringLiteral("Seen on Tailscale: ") + ComputeHost::observation(host.observations.tailscaleAt, now)},
        {QStringLiteral("Identity confirmed: ") + ComputeHost::observation(host.identity.verifiedAt, now)},
    };
    appendCapacity(lines, host, now, locale);
    return lines;
}

} // namespace UsageComputersSectionTexts

UsageComputersSectionState UsageComputersSectionState::make(const DashboardStore::Snapshot& snapshot,
                                                            const DashboardMachineSectionsState& view,
                                                            const QDateTime& now, const QLocale& locale)
{
    namespace section = UsageComputersSectionTexts;
    UsageComputersSectionState out;
    const bool ownerActions = section::allowsOwnerActions(snapshot);
    // Set before the inventory is looked at, so the connected computer is still described when the
    // inventory is not available.
    if (snapshot.overview && snapshot.overview->system)
        out.connected = section::connectedComputer(*snapshot.overview->system, now, locale);
    // Also ahead of the early return, so the outcome of a run stays visible when the next reading
    // brings no inventory.
    out.message = view.verificationMessage;
    out.offersAdd = ownerActions;
    // Kept apart from the rows so that an inventory that could not be read differs from one that
    // was read and is empty; both leave `rows` empty.
    out.inventoryAvailable = snapshot.overview && snapshot.overview->computers.status == u"available";
    if (!out.inventoryAvailable)
        return out;
    // Either kind of run counts. The mark outlasts the request itself, until the refresh is done,
    // so the rows are not enabled with an outdated revision in between.
    const bool runGoing = view.verifyingComputer || view.measuringComputer;
    for (const ComputeHost& host : snapshot.overview->computers.rows)
        out.rows.push_back(section::row(host, ownerActions, runGoing, now, locale));
    return out;
}

} // namespace pelorin
