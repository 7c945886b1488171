/*
 * Keeps an editable copy of the routing settings and works out how it differs from a given base.
 * The constructor fills the copy from the effective values of an overview. After edits,
 * changeCount compares it with an overview, while patch writes the differences from a policy as
 * JSON. Lane switches are not part of that JSON; laneChanges reports them separately. An unknown
 * effort level or an entry absent from the draft does not count as a change.
 */
#include "desktop/routing/RoutingDraft.h"

#include "desktop/routing/RoutingPresentation.h"

#include <QRegularExpression>

#include <cmath>

namespace pelorin {

// The same string is the key under which patch writes the threshold.
QString thresholdKey(RoutingThreshold threshold)
{
    return rawString(threshold);
}

QString thresholdTitle(RoutingThreshold threshold)
{
    // The switch has no default, so a compiler that checks enum switches can point out a threshold
    // added later. A value outside the listed ones falls through to the empty string.
    switch (threshold) {
    case RoutingThreshold::minWeeklyRemainingPct:
        return QStringLiteral("Weekly allowance left");
    case RoutingThreshold::fiveHourFloorPct:
        return QStringLiteral("Five-hour allowance left");
    case RoutingThreshold::maxPerSeat:
        return QStringLiteral("Tasks per Zorevu account");
    case RoutingThreshold::staleProbeHours:
        return QStringLiteral("Usage reading too old after");
    case RoutingThreshold::chatgptReservePct:
        return QStringLiteral("ChatGPT kept for you");
    }
    return {};
}

QString thresholdDetail(RoutingThreshold threshold)
{
    switch (threshold) {
    case RoutingThreshold::minWeeklyRemainingPct:
        return QStringLiteral(
            "A Zorevu account takes work only while at least this much of its weekly allowance is left.");
    case RoutingThreshold::fiveHourFloorPct:
        return QStringLiteral(
            "A Zorevu account takes work only while at least this much of its five-hour allowance is left.");
    case RoutingThreshold::maxPerSeat:
        return QStringLiteral("The most tasks one Zorevu account runs at once.");
    case RoutingThreshold::staleProbeHours:
        return QStringLiteral("An account whose usage was last read longer ago than this takes no work.");
    case RoutingThreshold::chatgptReservePct:
        return QStringLiteral("The share of ChatGPT capacity held back for your own use.");
    }
    return {};
}

// The text also ends the error of parseThresholdText, so it has to read well after "Enter a number
// from ", as in "Enter a number from 1 to 20 tasks."
QString thresholdRangeText(RoutingThreshold threshold)
{
    switch (threshold) {
    case RoutingThreshold::minWeeklyRemainingPct:
    case RoutingThreshold::fiveHourFloorPct:
    case RoutingThreshold::chatgptReservePct:
        return QStringLiteral("0 to 100 %");
    case RoutingThreshold::maxPerSeat:
        return QStringLiteral("1 to 20 tasks");
    case RoutingThreshold::staleProbeHours:
        return QStringLiteral("0.01 to 720 hours");
    }
    return {};
}

// Gives every threshold as a double, so the draft can hold them in one map and compare them in one
// way.
double thresholdValue(const RoutingThresholds& thresholds, RoutingThreshold threshold)
{
    switch (threshold) {
    case RoutingThreshold::minWeeklyRemainingPct:
        return thresholds.minWeeklyRemainingPct;
    case RoutingThreshold::fiveHourFloorPct:
        return thresholds.fiveHourFloorPct;
    case RoutingThreshold::maxPerSeat:
        return thresholds.maxPerSeat;
    case RoutingThreshold::staleProbeHours:
        return thresholds.staleProbeHours;
    case RoutingThreshold::chatgptReservePct:
        return thresholds.chatgptReservePct;
    }
    return 0;
}

// Turns typed text into a finite number or a message for the user. The value is returned as typed,
// without comparing it with the range named in the message.
Expected<double, QString> parseThresholdText(RoutingThreshold threshold, const QString& text)
{
    // Only spaces and tabs: a line break inside a field is not a number.
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    QString number = text.mid(begin, end - begin);
    // A comma counts as the decimal sign: " 12,5 " is trimmed and read as 12.5. "1,000.5" ends up
    // with two points and is refused by the form below.
    number.replace(u',', u'.');

    // The plain decimal form only: no hexadecimal, no words such as inf or nan.
    static const QRegularExpression form(QStringLiteral(R"(\A[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\z)"));
    bool read = false;
    // The C locale expects a point whatever the system's language, which matches the comma
    // replacement above.
    const double value = form.match(number).hasMatch() ? QLocale::c().toDouble(number, &read) : 0;
    // The form alone is not enough: "1e999" has a valid shape but is too large for a double, and
    // ends in the error.
    if (read && std::isfinite(value))
        return value;
    return Unexpected{QStringLiteral("Enter a number from ") + thresholdRangeText(threshold) + QStringLiteral(".")};
}

namespace {

// Points into the given table, so the result is valid only as long as that table. An unknown class
// gives null.
const EffortRow* effortRow(const EffortTable& table, JobClass klass)
{
    switch (klass) {
    case JobClass::hard:
        return &table.hard;
    case JobClass::implementation:
        return &table.implementation;
    case JobClass::mechanical:
        return &table.mechanical;
    case JobClass::review:
        return &table.review;
    case JobClass::longContext:
        return &table.longContext;
    case JobClass::ios:
        return &table.ios;
    case JobClass::ui:
        return &table.ui;
    case JobClass::research:
        return &table.research;
    case JobClass::unknown:
        break;
    }
    return nullptr;
}

// The draft's level of one cell when it has one that is not `unknown`.
std::optional<EffortCell> draftCell(const RoutingDraft& draft, JobClass klass, Risk risk)
{
    // Looks up with find, so a missing row or cell stays missing and is reported as no level.
    const auto row = draft.effort.find(klass);
    if (row == draft.effort.end())
        return std::nullopt;
    const auto cell = row->second.find(risk);
    if (cell == row->second.end() || cell->second == EffortCell::unknown)
        return std::nullopt;
    return cell->second;
}

} // namespace

// Gives no level when the class or the risk is unknown, so callers can tell that from a level in
// the table.
std::optional<EffortCell> effortCell(const EffortTable& table, JobClass klass, Risk risk)
{
    const EffortRow* row = effortRow(table, klass);
    if (!row)
        return std::nullopt;
    switch (risk) {
    case Risk::low:
        return row->low;
    case Risk::medium:
        return row->medium;
    case Risk::high:
        return row->high;
    case Risk::unknown:
        break;
    }
    return std::nullopt;
}

RoutingDraft::RoutingDraft(const RoutingOverview& overview)
{
    for (const JobClass klass : RoutingPresentation::classes) {
        // A cell for which the lookup gives nothing is stored as unknown, which draftCell later
        // skips.
        for (const Risk risk : RoutingPresentation::risks)
            effort[klass][risk] = effortCell(overview.effective.effort, klass, risk).value_or(EffortCell::unknown);
    }
    for (const RoutingThreshold threshold : allThresholds())
        thresholds[threshold] = thresholdValue(overview.effective.thresholds, threshold);
    for (const RoutingLaneOverview& lane : overview.lanes)
        laneEnabled[lane.id] = lane.enabled;
}

std::map<QString, bool> RoutingDraft::laneChanges(const std::vector<RoutingLaneOverview>& lanes) const
{
    std::map<QString, bool> changes;
    for (const RoutingLaneOverview& lane : lanes) {
        const auto entry = laneEnabled.find(lane.id);
        // Only a lane present in both the draft and the list can change. With a on and b off in
        // the draft, and a off and c on in the list, the result is a on, and nothing for b or c.
        if (entry != laneEnabled.end() && entry->second != lane.enabled)
            changes[lane.id] = entry->second;
    }
    return changes;
}

// Each lane, effort cell and threshold that differs counts as one: one lane, two cells and one
// threshold make 4.
int RoutingDraft::changeCount(const RoutingOverview& overview) const
{
    int count = static_cast<int>(laneChanges(overview.lanes).size());
    for (const JobClass klass : RoutingPresentation::classes) {
        for (const Risk risk : RoutingPresentation::risks) {
            const auto cell = draftCell(*this, klass, risk);
            // A base without a level compares as unequal to any level in the draft, so setting one
            // there counts as a change.
            if (cell && cell != effortCell(overview.effective.effort, klass, risk))
                ++count;
        }
    }
    for (const auto& [threshold, value] : thresholds) {
        // Exact comparison of doubles is fine here: an untouched value is a plain copy of the one
        // in the overview the draft was made from.
        if (value != thresholdValue(overview.effective.thresholds, threshold))
            ++count;
    }
    return count;
}

// The base is the policy passed in, not the overview that changeCount uses, so the two can
// disagree when those hold different values. With no differences the result is an empty object.
QJsonObject RoutingDraft::patch(const RoutingPolicy& policy) const
{
    QJsonObject patch;
    QJsonObject effortPatch;
    for (const JobClass klass : RoutingPresentation::classes) {
        QJsonObject row;
        for (const Risk risk : RoutingPresentation::risks) {
            const auto cell = draftCell(*this, klass, risk);
            if (cell && cell != effortCell(policy.effort, klass, risk))
                row.insert(QString(rawString(risk)), QString(rawString(*cell)));
        }
        // Rows without a change are left out, as are empty groups below. One changed cell gives
        // "effort", one class in it, and one risk with its new level.
        if (!row.isEmpty())
            effortPatch.insert(QString(rawString(klass)), row);
    }
    if (!effortPatch.isEmpty())
        patch.insert(QStringLiteral("effort"), effortPatch);

    QJsonObject thresholdPatch;
    for (const RoutingThreshold threshold : allThresholds()) {
        const auto entry = thresholds.find(threshold);
        // A threshold missing from the draft is left out of the patch, not written as zero.
        if (entry != thresholds.end() && entry->second != thresholdValue(policy.thresholds, threshold))
            thresholdPatch.insert(thresholdKey(threshold), entry->second);
    }
    if (!thresholdPatch.isEmpty())
        patch.insert(QStringLiteral("thresholds"), thresholdPatch);
    return patch;
}

} // namespace pelorin
