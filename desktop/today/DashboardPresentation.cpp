/*
 * Turns single readings of a computer into short display texts. The functions keep no changing
 * state and depend on their arguments alone, with the clock, locale and zone handed in. Ages and
 * staleness share elapsedMs, and both kinds of amount share money; these helpers return nothing
 * for a value that cannot be used, and each public function then picks its own fallback phrase.
 * Words and codes from the records are compared exactly, including case.
 */
#include "desktop/today/DashboardPresentation.h"

#include "client/models/DashboardOverview.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace pelorin::DashboardPresentation {
namespace {

// 2^63: the first count a signed 64-bit integer cannot hold.
constexpr double firstUnrepresentableByteCount = 9'223'372'036'854'775'808.0;

// Fractions of a millisecond are kept, since the records' times it is compared with are doubles
// too.
double epochMs(time_point now)
{
    return std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
}

// Milliseconds from the observation to `now`; nothing when the time is invalid or in the future.
std::optional<double> elapsedMs(std::optional<double> ms, time_point now)
{
    // The dereference below relies on this check refusing an absent time.
    if (!dashboardTimeIsValid(ms)) {
        return std::nullopt;
    }
    double elapsed = epochMs(now) - *ms;
    // A time equal to now passes with 0. One even slightly ahead, as when two clocks disagree,
    // counts as no observation, so age says "Not observed" and isStale is true.
    if (elapsed < 0) {
        return std::nullopt;
    }
    return elapsed;
}

// The caller must have checked the time, because the cast to 64 bits needs a value in range. The
// abbreviation is asked for at that instant, so summer and winter times of one zone can differ.
QString stamp(double ms, const QLocale& locale, const QTimeZone& zone)
{
    // floor goes to the earlier millisecond for negative times too, where the cast alone would go
    // toward zero: -0.5 becomes -1.
    QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(ms)), zone);
    QString format = mediumDateFormat(locale) + QLatin1Char(' ') + locale.timeFormat(QLocale::ShortFormat);
    QString abbreviation = zone.abbreviation(at);
    // A zone without an abbreviation is named by its id instead.
    if (abbreviation.isEmpty()) {
        abbreviation = QString::fromUtf8(zone.id());
    }
    return locale.toString(at, format) + QLatin1Char(' ') + abbreviation;
}

// ISO 4217 minor units; every code not listed has two.
int fractionDigits(const QString& code)
{
    static const QStringList none{"BIF", "CLP", "DJF", "GNF", "ISK", "JPY", "KMF", "KRW", "PYG",
                                  "RWF", "UGX", "UYI", "VND", "VUV", "XAF", "XOF", "XPF"};
    static const QStringList three{"BHD", "IQD", "JOD", "KWD", "LYD", "OMR", "TND"};
    static const QStringList four{"CLF", "UYW"};
    if (none.contains(code)) {
        return 0;
    }
    if (three.contains(code)) {
        return 3;
    }
    if (four.contains(code)) {
        return 4;
    }
    return 2;
}

std::optional<QString> money(std::optional<double> amount, const QString& currency, const QLocale& locale)
{
    // Absent, infinite, NaN and negative amounts all end here, which leaves the wording to
    // billedSpend and dollars. Zero is a real amount and is formatted.
    if (!amount || !std::isfinite(*amount) || *amount < 0) {
        return std::nullopt;
    }
    // QLocale knows the symbol of its own currency only; another currency shows its code.
    const bool ownCurrency =
        !currency.isEmpty() && locale.currencySymbol(QLocale::CurrencyIsoCode) == currency;
    const QString symbol = ownCurrency ? locale.currencySymbol(QLocale::CurrencySymbol) : currency;
    // -0 would read as a negative amount.
    double value = *amount == 0 ? 0.0 : *amount;
    QString text = locale.toCurrencyString(value, symbol, fractionDigits(currency));
    if (ownCurrency || symbol.isEmpty()) {
        return text;
    }
    // Several locales (the C locale among them) write a code against the digits, "41.37USD";
    // a code always stands apart from the number, on whichever side the locale puts it.
    const QChar apart(0x00A0);
    // The size comparison keeps the index inside the text. "USD41.37" has a digit at index 3, so
    // the no-break space goes in there; a text that already has a space after the code stays as it
    // is.
    if (text.startsWith(symbol) && text.size() > symbol.size() && !text.at(symbol.size()).isSpace()) {
        text.insert(symbol.size(), apart);
    } else if (text.endsWith(symbol) && text.size() > symbol.size() &&
               !text.at(text.size() - symbol.size() - 1).isSpace()) {
        // For "41.37USD", 8 characters with a 3-character code, index 4 is checked and the space
        // goes in at 5.
        text.insert(text.size() - symbol.size(), apart);
    }
    return text;
}

// The decimal style: grouped, at most three fraction digits, no trailing zeros.
QString decimal(double value, const QLocale& locale)
{
    QString text = locale.toString(value, 'f', 3);
    const QString point = locale.decimalPoint();
    // The zero digit is a string because in some locales it takes two UTF-16 units, so the loop
    // below chops by its size and not by one.
    const QString zero = locale.zeroDigit();
    // Zeros may go only behind a decimal point, or a whole number would lose its own. In an
    // English locale 1200 starts as "1,200.000", shrinks to "1,200." and ends as "1,200".
    if (text.contains(point)) {
        while (text.endsWith(zero)) {
            text.chop(zero.size());
        }
        if (text.endsWith(point)) {
            text.chop(point.size());
        }
    }
    return text;
}

} // namespace

QString age(std::optional<double> ms, time_point now)
{
    std::optional<double> elapsed = elapsedMs(ms, now);
    if (!elapsed) {
        return QStringLiteral("Not observed");
    }
    double seconds = *elapsed / 1000.0;
    // The limits rise, so each test can assume the earlier ones failed. The casts round down:
    // 3,599 seconds read "59m ago", 3,600 read "1h ago" and 90,000 read "1d ago".
    if (seconds < 60) {
        return QStringLiteral("Just now");
    }
    if (seconds < 3'600) {
        return QStringLiteral("%1m ago").arg(static_cast<qint64>(seconds / 60));
    }
    if (seconds < 86'400) {
        return QStringLiteral("%1h ago").arg(static_cast<qint64>(seconds / 3'600));
    }
    return QStringLiteral("%1d ago").arg(static_cast<qint64>(seconds / 86'400));
}

bool isStale(std::optional<double> ms, time_point now, double afterSeconds)
{
    std::optional<double> elapsed = elapsedMs(ms, now);
    // An age of exactly afterSeconds is still fresh. The empty case must be tested first, as the
    // right side dereferences the value.
    return !elapsed || *elapsed / 1000.0 > afterSeconds;
}

QString reset(std::optional<double> ms, time_point now, const QLocale& locale, const QTimeZone& zone)
{
    if (!dashboardTimeIsValid(ms)) {
        return QStringLiteral("Reset time not reported");
    }
    QString at = stamp(*ms, locale, zone);
    // elapsedMs is of no use here, since it refuses the future times that are normal for a reset.
    // A reset due exactly now counts as passed.
    double ahead = (*ms - epochMs(now)) / 1000.0;
    if (ahead <= 0) {
        return QStringLiteral("Reset time passed · ") + at;
    }
    // Hours are not carried into days: 9,000 seconds give 2h 30m and 200,000 give 55h 33m. Less
    // than a minute ahead shows 0h 0m.
    auto hours = static_cast<qint64>(ahead / 3'600);
    auto minutes = static_cast<qint64>(std::fmod(ahead, 3'600) / 60);
    // One arg call fills all three places in a single pass, so a percent sign inside the stamp
    // could not be taken for a placeholder.
    return QStringLiteral("Resets %1 · in %2h %3m").arg(at, QString::number(hours), QString::number(minutes));
}

QString bytes(std::optional<double> count, const QLocale& locale)
{
    // The upper bound protects the cast below, which is undefined for a double that does not fit.
    // It has to be >=, because 2^63 itself is already too large; the next smaller double is 2^63 -
    // 1,024.
    if (!count || !std::isfinite(*count) || *count < 0 || *count >= firstUnrepresentableByteCount) {
        return QStringLiteral("Unknown");
    }
    return locale.formattedDataSize(static_cast<qint64>(*count), 2, QLocale::DataSizeTraditionalFormat);
}

QString billedSpend(std::optional<double> amount, const QString& currency, const QLocale& locale)
{
    return money(amount, currency, locale).value_or(QStringLiteral("No bill reported"));
}

QString dollars(std::optional<double> amount, const QString& currency, const QLocale& locale)
{
    return money(amount, currency, locale).value_or(QStringLiteral("Unavailable"));
}

std::optional<QString> authMode(const std::optional<QString>& word)
{
    // An absent word equals none of these and falls through to nothing, just like an unknown one.
    if (word == QLatin1String("chatgpt")) {
        return QStringLiteral("ChatGPT sign in");
    }
    if (word == QLatin1String("subscription")) {
        return QStringLiteral("Subscription sign in");
    }
    if (word == QLatin1String("api_key")) {
        return QStringLiteral("API key");
    }
    return std::nullopt;
}

std::optional<QString> accountFacts(const std::optional<QString>& funding, const std::optional<QString>& login,
                                    const std::optional<QString>& authModeText)
{
    QStringList parts;
    // Absent and empty parts are both skipped, so no separator is left dangling: a login "dev1"
    // with the mode text "API key" and no funding gives "Login: dev1 · API key".
    if (funding && !funding->isEmpty()) {
        parts.append(*funding);
    }
    if (login && !login->isEmpty()) {
        parts.append(QStringLiteral("Login: ") + *login);
    }
    if (authModeText && !authModeText->isEmpty()) {
        parts.append(*authModeText);
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QStringLiteral(" · "));
}

QString capacityState(const QString& state)
{
    if (state == QLatin1String("available")) {
        return QStringLiteral("Available");
    }
    if (state == QLatin1String("exhausted")) {
        return QStringLiteral("Allowance exhausted");
    }
    if (state == QLatin1String("deferred")) {
        return QStringLiteral("Temporarily busy");
    }
    if (state == QLatin1String("refresh-needed")) {
        return QStringLiteral("Refresh needed");
    }
    // A state not listed above reads as unavailable, so an unfamiliar word is never shown as
    // usable capacity.
    return QStringLiteral("Unavailable");
}

QString capacityReason(const QString& code)
{
    // The table views string literals, which live as long as the program; a QString is made only
    // for the sentence returned. Two codes may share a sentence.
    static const std::pair<QLatin1String, QLatin1String> sentences[] = {
        {QLatin1String("account_capacity_known"), QLatin1String("Current allowance was reported.")},
        {QLatin1String("account_usage_exhausted"),
         QLatin1String("A required usage window has no remaining allowance.")},
        {QLatin1String("account_busy"), QLatin1String("All concurrent slots are occupied.")},
        {QLatin1String("account_cooling"), QLatin1String("The provider asked this account to wait.")},
        {QLatin1String("account_snapshot_stale"), QLatin1String("Allowance needs a fresh reading.")},
        {QLatin1String("usage_reset_due"), QLatin1String("Allowance needs a fresh reading.")},
        {QLatin1String("account_disconnected"), QLatin1String("Provider connection is unavailable.")},
        {QLatin1String("provider_unavailable"), QLatin1String("Provider connection is unavailable.")},
        {QLatin1String("credential_refresh_needed"), QLatin1String("Sign in needs a refresh.")},
        {QLatin1String("account_disabled"), QLatin1String("This account is disabled.")},
        {QLatin1String("account_usage_unknown"), QLatin1String("Remaining allowance was not reported.")},
    };
    for (const auto& [known, sentence] : sentences) {
        if (code == known) {
            return sentence;
        }
    }
    // An unlisted code gets a sentence that names no cause, and the code itself is not shown.
    return QStringLiteral("Capacity could not be verified.");
}

QString capacityWindow(const std::optional<QString>& window)
{
    if (!window) {
        return QStringLiteral("Usage window");
    }
    if (*window == QLatin1String("5h")) {
        return QStringLiteral("Last 5 hours");
    }
    if (*window == QLatin1String("7d")) {
        return QStringLiteral("This week");
    }
    if (*window == QLatin1String("scoped")) {
        return QStringLiteral("Model-specific limit");
    }
    // Unlike an unknown state or reason, an unknown window is shown in its own word.
    return *window;
}

QString allowance(const DashboardCapacityAccount::Window& window, const QLocale& locale)
{
    // Zero passes and reads as nothing remaining, while a negative or non-finite number counts as
    // not known.
    if (!std::isfinite(window.remaining) || window.remaining < 0) {
        return QStringLiteral("Remaining usage unknown");
    }
    const QString n = decimal(window.remaining, locale);
    if (window.unit == QLatin1String("percent_remaining")) {
        return n + QStringLiteral("% remaining");
    }
    if (window.unit == QLatin1String("credits_remaining")) {
        return n + QStringLiteral(" credits remaining");
    }
    if (window.unit == QLatin1String("requests_remaining")) {
        return n + QStringLiteral(" requests remaining");
    }
    // Without a known unit the number would have no meaning, so it is dropped.
    return QStringLiteral("Remaining usage unknown");
}

QString workEmptyMessage(const std::optional<QString>& status, bool limited)
{
    // The order decides the text. A failed reading comes first, so it is not mistaken for an empty
    // result; a limited window then wins over a partial status.
    if (!status || *status == QLatin1String("unavailable")) {
        return QStringLiteral("The computer’s recent work couldn’t be read.");
    }
    if (limited) {
        return QStringLiteral("No work was observed in this activity window.");
    }
    if (*status == QLatin1String("partial")) {
        return QStringLiteral("No work was reported by the available sources.");
    }
    return QStringLiteral("No current work was reported.");
}

QString mediumDateFormat(const QLocale& locale)
{
    // An English long format such as "dddd, MMMM d, yyyy" becomes "MMM d, yyyy".
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The weekday with the separator that joins it to the rest of the date, on either side.
    static const QRegularExpression weekday(QStringLiteral("dddd[\\s,،.]*|[\\s,،]*dddd"));
    // The pattern's first half takes a leading weekday with the separators after it, the second a
    // trailing one with those before it: "d MMMM yyyy, dddd" keeps no comma at its end.
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return format.trimmed();
}

} // namespace pelorin::DashboardPresentation
