/*
 * Works out how far a computer's readings can be relied on at a given instant, and words the
 * result for the screen and for speech. The work-board reading is judged first, from the age of
 * the read and the age of the board it brought. For a tracked computer that verdict is then merged
 * with the ages and errors of its ledger reads, which can lower it but never raise it. A missing,
 * invalid or future time gives a result without an age instead of a guessed one. Nothing is stored
 * between calls, so the verdict depends on the inputs and `now` alone.
 */
#include "desktop/portfolio/DeskPortfolioFreshness.h"

#include "client/models/ElapsedTimeFormatter.h"
#include "client/models/UuidText.h"
#include "desktop/portfolio/DeskPortfolioRows.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <cmath>

namespace pelorin {

namespace {

// Null when the key is absent. Otherwise the pointer leads into the map itself, so it must not
// outlive the map or that entry.
template <class T>
const T* entry(const std::map<QUuid, T>& map, const QUuid& key)
{
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Seconds from `then` to `now`; NaN when either is not a valid instant.
double secondsBetween(const QDateTime& then, const QDateTime& now)
{
    if (!then.isValid() || !now.isValid())
        return std::nan("");
    return double(now.toMSecsSinceEpoch() - then.toMSecsSinceEpoch()) / 1000.0;
}

// Rejects the NaN of an invalid instant, and a negative age, which arises when a timestamp lies
// after `now`.
bool usableAge(double age)
{
    return std::isfinite(age) && age >= 0;
}

} // namespace

DeskPortfolioFreshness DeskPortfolioFreshness::make(const QUuid& hostID, const DeskPortfolioInputs& inputs,
                                                    const QDateTime& now)
{
    const QDateTime* workTime = entry(inputs.workUpdatedAt, hostID);

    // A registry board is rebuilt from the work read itself, so it is as old as that read.
    std::optional<double> boardAge;
    const auto board = std::find_if(inputs.boards.begin(), inputs.boards.end(),
                                    [&](const DeskHostBoard& b) { return b.host.id == hostID; });
    if (board != inputs.boards.end() && board->board) {
        const WorkBoard& work = *board->board;
        if (work.source && *work.source == QLatin1StringView("registry")) {
            if (workTime)
                boardAge = secondsBetween(*workTime, now);
        } else if (std::isfinite(work.generatedAt) && work.generatedAt > 0) {
            // `generatedAt` is in milliseconds since 1970: with `now` at 1,000,000 and a board
            // made at 940,000, the age is 60 seconds.
            boardAge = now.isValid() ? (double(now.toMSecsSinceEpoch()) - work.generatedAt) / 1000.0 : std::nan("");
        }
    }
    std::optional<double> workAge;
    if (workTime)
        workAge = secondsBetween(*workTime, now);

    const HostInventoryConnection* connection = entry(inputs.connectionStates, hostID);
    const bool unreachable = (connection && connection->kind() == HostInventoryConnection::Kind::offline) ||
                             inputs.workErrors.count(hostID) > 0;

    // Both ages are required, so a recent read cannot vouch for a board whose own age is unknown.
    if (!workAge || !boardAge || !usableAge(*workAge) || !usableAge(*boardAge))
        return unreachable ? offline() : stale();
    // The older of the two decides: a read 5 seconds old that brought a board 300 seconds old
    // gives stale at 300.
    const double age = std::max(*workAge, *boardAge);
    if (unreachable)
        return offline(age);
    return age <= freshLimitSeconds ? fresh() : stale(age);
}

DeskPortfolioFreshness DeskPortfolioFreshness::combined(const QUuid& hostID, const DeskPortfolioInputs& inputs,
                                                        const QDateTime& now)
{
    const DeskPortfolioFreshness base = make(hostID, inputs, now);
    if (!inputs.trackedHosts.count(hostID))
        return base;

    const bool summaryPresent = !inputs.summaryAbsent.count(hostID);
    const bool summaryFromHost = inputs.summaryHost && inputs.summaryHost->id == hostID;
    std::vector<std::optional<double>> ledgerAges;
    const QDateTime* decisionTime = entry(inputs.decisionUpdatedAt, hostID);
    // A missing decision time is kept as an empty entry, so that the check below fails instead of
    // passing over it.
    ledgerAges.push_back(decisionTime ? std::optional(secondsBetween(*decisionTime, now)) : std::nullopt);
    // The summary's age counts only for the computer it came from, or, when no source is known, if
    // reading it failed.
    if (summaryPresent && (summaryFromHost || (!inputs.summaryHost && inputs.summaryError))) {
        ledgerAges.push_back(inputs.summaryUpdatedAt ? std::optional(secondsBetween(*inputs.summaryUpdatedAt, now))
                                                     : std::nullopt);
    }

    const bool failed = inputs.decisionErrors.count(hostID) > 0 ||
                        (summaryPresent && (!inputs.summaryHost || summaryFromHost) && inputs.summaryError);
    const bool valid = std::all_of(ledgerAges.begin(), ledgerAges.end(),
                                   [](const std::optional<double>& age) { return age && usableAge(*age); });

    // A fresh base carries no age, so it enters the maximum as 0. The result is used only once
    // `valid` holds, since an unusable ledger age may have gone into it.
    std::optional<double> largest = base.kind_ == Kind::fresh ? std::optional(0.0) : base.age_;
    for (const std::optional<double>& age : ledgerAges) {
        if (age)
            largest = largest ? std::max(*largest, *age) : *age;
    }

    if (failed)
        return valid ? offline(largest) : offline();
    if (!valid)
        return base.kind_ == Kind::offline ? offline() : stale();
    switch (base.kind_) {
    case Kind::offline:
        return offline(largest);
    case Kind::stale:
        return stale(largest);
    case Kind::fresh:
        break;
    }
    // Only a fresh base gets here, so a ledger age can still make it stale: 150 seconds gives
    // stale at 150, while exactly 120 stays fresh.
    return largest && *largest > freshLimitSeconds ? stale(largest) : fresh();
}

QString DeskPortfolioFreshness::label() const
{
    switch (kind_) {
    case Kind::fresh:
        return QStringLiteral("Up to date");
    case Kind::stale:
        return age_ ? ElapsedTimeFormatter::age(*age_) + QStringLiteral(" old") : QStringLiteral("Not confirmed");
    case Kind::offline:
        return age_ ? QStringLiteral("Offline ") + ElapsedTimeFormatter::age(*age_) : QStringLiteral("Offline");
    }
    return {};
}

QString DeskPortfolioFreshness::spoken() const
{
    switch (kind_) {
    case Kind::fresh:
        return QStringLiteral("up to date");
    case Kind::stale:
        return age_ ? QStringLiteral("last answer ") + DeskPortfolioDuration::spoken(*age_) + QStringLiteral(" ago")
                    : QStringLiteral("not confirmed on this computer");
    case Kind::offline:
        return age_ ? QStringLiteral("offline ") + DeskPortfolioDuration::spoken(*age_) : QStringLiteral("offline");
    }
    return {};
}

} // namespace pelorin
