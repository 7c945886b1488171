/*
 * Turns refusal codes into sentences for the owner. seat and api compare the code with one known
 * value after another and end in a general sentence for absent and unknown codes. For a seat that
 * is cooling down, seat hands the time to usageLimit, which can also be called directly.
 */
#include "desktop/conversation/MainRefusal.h"

#include <QLatin1StringView>

#include <cmath>

namespace pelorin::MainRefusal {

namespace {

// An absent code matches nothing, so callers fall through to their last sentence.
bool is(const std::optional<QString>& code, const char* known)
{
    return code && *code == QLatin1StringView(known);
}

} // namespace

QString usageLimit(std::optional<double> resetsAt, const QDateTime& now, const QLocale& locale)
{
    const QString prefix = QStringLiteral("This account hit its usage limit. ");
    // Beyond what a date can hold the moment is as good as unknown.
    if (!resetsAt || !std::isfinite(*resetsAt) || std::abs(*resetsAt) > 1e13)
        return prefix + QStringLiteral("Try again after it resets.");
    // Seconds become whole milliseconds, rounded down: 1.2345 gives 1234. The limit above keeps
    // the product within 1e16, which fits in qint64, so the conversion is defined.
    const QDateTime resets = QDateTime::fromMSecsSinceEpoch(qint64(std::floor(*resetsAt * 1000)), Qt::LocalTime);
    // A reset at or before now gets the general sentence, so a time already past is never
    // announced.
    if (!resets.isValid() || resets <= now)
        return prefix + QStringLiteral("Try again after it resets.");
    // Both dates are taken in local time, since the same moment can fall on another day in UTC. At
    // 23:00, a reset at 01:00 has a different date and is told with it.
    if (resets.date() == now.toLocalTime().date())
        return prefix + QStringLiteral("It resets at ") + locale.toString(resets.time(), QLocale::ShortFormat) +
               QLatin1Char('.');
    return prefix + QStringLiteral("It resets ") + locale.toString(resets, QLocale::ShortFormat) + QLatin1Char('.');
}

QString seat(const std::optional<QString>& code, std::optional<double> cooldownUntil, const QDateTime& now,
             const QLocale& locale)
{
    if (is(code, "lead_seat_ineligible"))
        return QStringLiteral("That account can't run the assistant with this model and effort. Choose a different "
                              "model or account. If Codex is signed in with an API key, run codex login in a terminal "
                              "and sign in with your ChatGPT plan instead.");
    if (is(code, "lead_seat_auth_unverified"))
        return QStringLiteral("Codex isn't signed in with a ChatGPT plan. In a terminal, run codex login.");
    // cooldownUntil is used for this code alone, and usageLimit still gives a full sentence when
    // it is absent.
    if (is(code, "lead_seat_cooling_down"))
        return usageLimit(cooldownUntil, now, locale);
    if (is(code, "lead_seat_registry_unavailable"))
        return QStringLiteral("The list of signed-in accounts couldn't be read on this computer.");
    if (is(code, "lead_seat_record_invalid"))
        return QStringLiteral("That account's saved sign-in couldn't be read. In a terminal, run codex login to sign "
                              "in again.");
    if (is(code, "lead_no_eligible_seat"))
        return QStringLiteral("No signed-in ChatGPT account can run the assistant right now.");
    return QStringLiteral("That account can't run the assistant right now.");
}

QString api(const std::optional<QString>& code)
{
    if (is(code, "api_evidence_stale"))
        return QStringLiteral("The API billing check is out of date.");
    if (is(code, "api_model_unverified"))
        return QStringLiteral("The model has not been verified on API billing.");
    if (is(code, "api_no_credits"))
        return QStringLiteral("API billing has no credits.");
    if (is(code, "api_spend_unknown"))
        return QStringLiteral("Today's API spend could not be read, so API billing stays unavailable.");
    if (is(code, "api_budget_exhausted"))
        return QStringLiteral("The daily API billing cap is reached.");
    return QStringLiteral("API billing is unavailable.");
}

} // namespace pelorin::MainRefusal
