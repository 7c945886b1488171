/*
 * Turns a usage snapshot into display lines. fuelLines drops the lanes with nothing to say and
 * passes each of the others to fuelLine, which first decides whether the lane's figures may be
 * used, then fills meter, balance and windows, and last derives status, age and attention. The
 * order matters there, because the test for "No reading yet" looks at the texts already filled in.
 * One staleness flag feeds status, age and attention, so the three agree.
 */
#include "desktop/accounts/MacAccountUsage.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace pelorin::MacAccountUsage {

namespace {

// In seconds, and equal to the 300,000 ms of Time::fresh; the two limits have to change together.
constexpr double fuelFreshSeconds = 300;
constexpr std::size_t fuelWindowLimit = 64;

// The fallback passes the guard too, because it may also come from the computer: the title falls
// back to the lane's id.
QString fuelShown(const QString& value, const QString& fallback)
{
    if (auto shown = safeDisplay(value))
        return *shown;
    return safeDisplay(fallback).value_or(QStringLiteral("Unknown"));
}

// A share above zero and at most 1,000,000: some sources count past 100.
bool fuelPercentCounts(double pct)
{
    // Zero fails, so a source that reports 0 keeps "Usage unknown" instead of "0% used", while 250
    // passes and shows as "250% used".
    return std::isfinite(pct) && pct > 0 && pct <= 1'000'000;
}

// Three to eight capital letters A to Z and nothing else (no trailing line break either).
bool fuelCurrencyCode(const QString& currency)
{
    if (currency.size() < 3 || currency.size() > 8)
        return false;
    // The code is appended to the balance text without passing safeDisplay, so this test is what
    // keeps other text out. "USD" passes; "usd" and "US1" do not.
    return std::all_of(currency.begin(), currency.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

QString fuelStatusWord(FuelLaneStatus status)
{
    switch (status) {
    case FuelLaneStatus::ok:
        return QStringLiteral("Observed");
    case FuelLaneStatus::stale:
        return QStringLiteral("Stale");
    case FuelLaneStatus::needsKey:
        return QStringLiteral("Needs an API key");
    case FuelLaneStatus::noApi:
        return QStringLiteral("No usage reading available");
    case FuelLaneStatus::error:
        return QStringLiteral("Could not be read");
    case FuelLaneStatus::unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

// A local lane is worded like a subscription one.
QString fuelFunding(FuelLaneKind kind)
{
    switch (kind) {
    case FuelLaneKind::subscription:
    case FuelLaneKind::local:
        return QStringLiteral("Subscription usage");
    case FuelLaneKind::metered:
        return QStringLiteral("API or metered");
    case FuelLaneKind::manual:
        return QStringLiteral("Manual");
    case FuelLaneKind::unknown:
        break;
    }
    return QStringLiteral("Funding unknown");
}

// A stale connection outranks the lane's own status: a lane in error then gets the refresh
// sentence, not the one about a failed read.
std::optional<QString> fuelAttention(FuelLaneStatus status, bool connectionStale, bool observationStale)
{
    if (connectionStale)
        return QStringLiteral(
            "The computer could not be refreshed. These figures are the last reading, not a current one.");
    switch (status) {
    case FuelLaneStatus::ok:
        if (!observationStale)
            return std::nullopt;
        // An ok reading that has grown old gets the same sentence as one reported stale.
        [[fallthrough]];
    case FuelLaneStatus::stale:
        return QStringLiteral("This usage reading is stale. Refresh before treating it as current.");
    case FuelLaneStatus::needsKey:
        return QStringLiteral("No API key is configured for this source. Remaining is unknown.");
    case FuelLaneStatus::noApi:
        return QStringLiteral("This source has no API reading. Remaining is unknown.");
    case FuelLaneStatus::error:
        return QStringLiteral("This source could not be read. Remaining is unknown.");
    case FuelLaneStatus::unknown:
        break;
    }
    return QStringLiteral("This source's status is unknown. It is not selected and its numbers are not used.");
}

// A lane without a key is left out, and one without an API is kept only when it is manual. Lanes
// in error or of unknown status pass, so a failed source stays visible.
bool laneGivesLine(const FuelLane& lane)
{
    if (lane.status == FuelLaneStatus::needsKey)
        return false;
    if (lane.status == FuelLaneStatus::noApi)
        return lane.kind == FuelLaneKind::manual;
    return true;
}

std::vector<WindowLine> fuelWindows(const FuelLane& lane, const QDateTime& now)
{
    std::vector<WindowLine> lines;
    if (!lane.windows)
        return lines;
    const auto& windows = *lane.windows;
    // The limit counts positions, not lines: a 65th window is not looked at even when earlier ones
    // were skipped.
    const std::size_t count = std::min(windows.size(), fuelWindowLimit);
    for (std::size_t i = 0; i < count; ++i) {
        const FuelWindow& window = windows[i];
        // A window needs a countable share or a usable reset time. One at 0% with a reset two
        // hours ahead gives a line with the reset phrase alone.
        const bool pctCounts = fuelPercentCounts(window.pct);
        // A past reset still says something; one beyond the horizon does not.
        if (!pctCounts && !(Time::plausible(window.resetsAt) && Time::withinHorizon(window.resetsAt, now)))
            continue;
        QStringList parts;
        if (pctCounts)
            parts.append(quantity(window.pct) + QStringLiteral("% used"));
        parts.append(resetPhrase(window.resetsAt, now));
        // Skipped windows keep their place in the count, so a line's id does not move when an
        // earlier window becomes usable.
        lines.push_back({lane.id + u'|' + QString::number(i) + u'|' + window.name,
                         fuelShown(window.name, QStringLiteral("Window")), parts.join(QStringLiteral(" \u00B7 "))});
    }
    return lines;
}

FuelLine fuelLine(const FuelLane& lane, const QString& hostID, bool connectionStale, const QDateTime& now)
{
    const std::optional<double> fetchedAt = lane.fetchedAt;
    // An ok status is not enough: without a plausible read time that is not in the future, no
    // figure is shown.
    const bool figuresUsable = (lane.status == FuelLaneStatus::ok || lane.status == FuelLaneStatus::stale) &&
                               Time::notInFuture(fetchedAt, now);
    // A missing or future read time fails Time::fresh as well, so it counts as stale here.
    const bool observationStale =
        connectionStale || lane.status == FuelLaneStatus::stale || !Time::fresh(fetchedAt, now);

    FuelLine line;
    line.id = hostID + QStringLiteral("|fuel|") + lane.id;
    line.title = fuelShown(lane.label, fuelShown(lane.id, QStringLiteral("Usage")));
    line.funding = fuelFunding(lane.kind);
    line.meter = QStringLiteral("Usage unknown");
    line.balance = QStringLiteral("Balance unknown");

    if (figuresUsable) {
        if (lane.utilizationPct && fuelPercentCounts(*lane.utilizationPct))
            line.meter = QStringLiteral("Shared usage ") + quantity(*lane.utilizationPct) +
                         QStringLiteral("% used. This is not a remaining balance.");
        // A balance of zero is a real figure and is shown, while a negative or non-finite amount
        // leaves "Balance unknown".
        if (lane.balance && std::isfinite(lane.balance->amount) && lane.balance->amount >= 0 &&
            fuelCurrencyCode(lane.balance->currency)) {
            // Adding 0.0 turns a negative zero into 0.00 rather than -0.00.
            const double amount = lane.balance->amount + 0.0;
            line.balance = QStringLiteral("Balance reported: ") + QString::number(amount, 'f', 2) + u' ' +
                           lane.balance->currency;
        }
        line.windows = fuelWindows(lane, now);
    }

    // Compares with the defaults set above, so both places must keep the same wording. Only ok
    // lanes qualify; a stale lane without figures keeps its "Stale" status below.
    const bool noReadingYet = lane.status == FuelLaneStatus::ok && line.meter == u"Usage unknown" &&
                              line.balance == u"Balance unknown" && line.windows.empty();
    if (noReadingYet) {
        line.status = QStringLiteral("No reading yet");
        line.age = QStringLiteral("Unknown");
        line.attention = QStringLiteral("No usable reading was reported. Remaining is unknown.");
        return line;
    }

    line.status = lane.status == FuelLaneStatus::ok && observationStale ? QStringLiteral("Stale")
                                                                         : fuelStatusWord(lane.status);
    if (Time::notInFuture(fetchedAt, now)) {
        const double age = Time::nowMilliseconds(now) / 1000 - lane.fetchedAt / 1000;
        const QString elapsed = relative(age);
        // A reading 420 s old gets the "Stale" mark before its elapsed time. One 120 s old shows
        // the elapsed time alone, unless the connection or the lane itself is stale.
        line.age = observationStale || age > fuelFreshSeconds ? QStringLiteral("Stale \u00B7 ") + elapsed : elapsed;
    } else {
        line.age = QStringLiteral("Unknown");
    }
    line.attention = fuelAttention(lane.status, connectionStale, observationStale);
    return line;
}

} // namespace

std::vector<FuelLine> fuelLines(const std::optional<FuelSnapshot>& snapshot, const QString& hostID,
                                bool connectionStale, const QDateTime& now)
{
    std::vector<FuelLine> lines;
    if (!snapshot)
        return lines;
    for (const FuelLane& lane : snapshot->lanes) {
        if (laneGivesLine(lane))
            lines.push_back(fuelLine(lane, hostID, connectionStale, now));
    }
    return lines;
}

QString FuelLine::spokenLabel() const
{
    QStringList windowParts;
    for (const WindowLine& line : windows)
        windowParts.append(line.label + QStringLiteral(": ") + line.text);

    QStringList parts;
    for (const QString& part : {title, QStringLiteral("Status: ") + status, QStringLiteral("Checked: ") + age, meter,
                                balance, windowParts.join(QStringLiteral(". ")), attention.value_or(QString())}) {
        // Without windows or attention the part is empty; joining it would leave a stray separator
        // in the spoken text.
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(". "));
}

} // namespace pelorin::MacAccountUsage
