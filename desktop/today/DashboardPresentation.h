#pragma once

#include "client/models/DashboardCapacityResponse.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <optional>

namespace pelorin {

// The short texts the dashboard's sections show for single fields of a computer's readings.
// Times are epoch milliseconds as the records carry them; one that `dashboardTimeIsValid`
// refuses counts as not reported. Whatever is formatted is
// formatted with the locale and zone passed in, the system's unless a caller pins them.
namespace DashboardPresentation {

using time_point = std::chrono::system_clock::time_point;

// "Just now", "5m ago", "3h ago", "2d ago"; "Not observed" for an invalid or future time.
QString age(std::optional<double> ms, time_point now);
// An observation older than `afterSeconds`; one without a valid past time is always stale.
bool isStale(std::optional<double> ms, time_point now, double afterSeconds);
// "Resets <stamp> · in <H>h <M>m" or "Reset time passed · <stamp>"; the stamp is a medium date,
// a short time and the zone's abbreviation at that instant.
QString reset(std::optional<double> ms, time_point now, const QLocale& locale = QLocale::system(),
              const QTimeZone& zone = QTimeZone::systemTimeZone());
// A size in powers of 1,024, or "Unknown".
QString bytes(std::optional<double> count, const QLocale& locale = QLocale::system());
// What the provider billed, or "No bill reported".
QString billedSpend(std::optional<double> amount, const QString& currency,
                    const QLocale& locale = QLocale::system());
// An estimated or per-account amount, or "Unavailable".
QString dollars(std::optional<double> amount, const QString& currency,
                const QLocale& locale = QLocale::system());
std::optional<QString> authMode(const std::optional<QString>& word);
// Funding, "Login: <login>" and the sign-in kind joined with " · "; nothing when all are empty.
std::optional<QString> accountFacts(const std::optional<QString>& funding, const std::optional<QString>& login,
                                    const std::optional<QString>& authModeText);
QString capacityState(const QString& state);
QString capacityReason(const QString& code);
QString capacityWindow(const std::optional<QString>& window);
// "42% remaining", "1,200 credits remaining", "3 requests remaining", or "Remaining usage unknown".
QString allowance(const DashboardCapacityAccount::Window& window, const QLocale& locale = QLocale::system());
QString workEmptyMessage(const std::optional<QString>& status, bool limited);
// The medium date style, which QLocale lacks: its long date without the weekday, with the
// month's name abbreviated.
QString mediumDateFormat(const QLocale& locale);

} // namespace DashboardPresentation
} // namespace pelorin
