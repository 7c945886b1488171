#pragma once

#include "client/models/DriverRuntimeRecords.h"
#include "client/models/ManagedLaunchOptions.h"
#include "client/models/RuntimeOperation.h"
#include "client/models/SavedRuntimeOperation.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace pelorin {

// The launch sheet's sentences: why no Zorevu account can start a session, why a start was
// refused (MacManagedLaunchStore::refusal), and what a re-check of a Zorevu login came to. Plain
// functions of what they are given; "now", the locale and the time zone are passed in.

namespace ManagedLaunchWording {

// "Zorevu Code on this computer isn't signed in. Install Zorevu Code from <page>, then run zorevu
// once in a terminal and sign in with a Zorevu Pro or Max plan."
QString installAdvice();
// The address in the install advice, a setting of the build.
QString installPage();

// Sentences more than one table shares.
inline constexpr QLatin1StringView verifyFirst{
    "Desk checks your Zorevu login before your first session and again once a week. Choose Verify now, then "
    "start your session."};
inline constexpr QLatin1StringView subscriptionUnverified{
    "Desk couldn't confirm this Zorevu login is a Pro or Max subscription, so it can't start sessions with it. "
    "In a terminal, run zorevu, type /login and sign in with your Pro or Max plan, then choose Verify now again."};
inline constexpr QLatin1StringView processUnavailable{
    "Zorevu's process couldn't start on this computer. Restart Pelorin Desk there, then try starting the session "
    "again."};

// The sentence for a start the computer rejected with `reason` (empty when it gave none).
// "account_cooling" uses `resetsAt` for its usage-limit sentence.
QString startRefusal(const QString& reason, std::optional<double> resetsAt, const QDateTime& now,
                     const QLocale& locale = QLocale(), const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace ManagedLaunchWording

namespace ManagedLaunchAccountsNotice {

// Why the options list no account, by their `zorevuSetup`.
QString text(const ManagedLaunchOptions& options, const QDateTime& now, const QLocale& locale = QLocale(),
             const QTimeZone& zone = QTimeZone::systemTimeZone());
// "Your Zorevu plan hit its usage limit." with when it resets, in the locale and time zone given,
// when that moment (epoch milliseconds) is later than `now`.
QString usageLimit(std::optional<double> resetsAt, const QDateTime& now, const QLocale& locale = QLocale(),
                   const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace ManagedLaunchAccountsNotice

namespace ManagedLaunchVerification {

// The driver's Zorevu login whose account id is `account`; codex records never count.
std::optional<DriverAccountCapability> refreshable(const std::optional<QString>& account,
                                                   const std::optional<DriverRuntimeOptions>& driver);
// The sentence of a rejected login check.
QString refusal(const RuntimeReceipt& receipt);
// The sentence of a finished login check, from its operation (none when nothing was sent) and the
// options loaded after it.
std::optional<QString> result(const std::optional<SavedRuntimeOperation>& operation,
                              const std::optional<ManagedLaunchOptions>& options);

} // namespace ManagedLaunchVerification

} // namespace pelorin
