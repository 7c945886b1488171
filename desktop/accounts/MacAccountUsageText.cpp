#include "desktop/accounts/MacAccountUsage.h"

#include "client/models/CharacterText.h"

#include <QChar>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelorin {
namespace MacAccountUsage {

namespace {

constexpr double usageTextFreshMilliseconds = 300'000;
constexpr double usageTextHorizonSeconds = 31'622'400;  // 366 days
constexpr qsizetype usageTextMaxCharacters = 240;
constexpr auto usageTextSeparator = u" \u00B7 ";

double usageTextNowSeconds(const QDateTime& now)
{
    return Time::nowMilliseconds(now) / 1000;
}

// The whole part of a number of seconds as an integer, rounded down. 2^63 and beyond (and +∞)
// reads as the largest integer, so an absurd figure still gives a text; NaN and −∞ read as the
// smallest, the first row of every phrase ("Just now", "under a minute").
qint64 usageTextWholeSeconds(double seconds)
{
    const double whole = std::floor(seconds);
    if (std::isnan(whole) || whole < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    if (whole >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(whole);
}

bool usageTextIsLineBreak(char16_t c)
{
    switch (c) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return false;
    }
}

// A surrogate without its partner is no character: the pattern below cannot be matched against
// it, so a text holding one is refused outright rather than let through unchecked.
bool usageTextHasLoneSurrogate(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                ++i;
                continue;
            }
            return true;
        }
        if (QChar::isLowSurrogate(unit))
            return true;
    }
    return false;
}

const QRegularExpression& usageTextSecretPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:^|[^a-z0-9])(?:sk-[a-z0-9_-]+|bearer\s+\S+|api[_-]?key\s*[:=]|token\s*=))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QString usageTextOr(const QString& value, const QString& fallback)
{
    return safeDisplay(value).value_or(fallback);
}

bool usageTextUsableWindow(const AccountSetupUsageWindow& window)
{
    const auto nonNegative = [](std::optional<double> value) {
        return value && std::isfinite(*value) && *value >= 0;
    };
    return nonNegative(window.usedPercent) || nonNegative(window.remaining)
        || (window.resetsAt && std::isfinite(*window.resetsAt));
}

// The usable windows of a managed account's usage, when its reading may be shown at all.
std::optional<std::vector<AccountSetupUsageWindow>> usageTextUsableWindows(const ManagedProviderAccount& account,
                                                                           const QDateTime& now)
{
    if (account.usage.status != u"known" || !Time::notInFuture(account.usage.evidence.checkedAt, now))
        return std::nullopt;
    std::vector<AccountSetupUsageWindow> kept;
    for (const auto& window : account.usage.windows) {
        if (usageTextUsableWindow(window))
            kept.push_back(window);
    }
    if (kept.empty())
        return std::nullopt;
    return kept;
}

QString usageTextRemainingPart(double remaining, const std::optional<QString>& unit)
{
    QString part = quantity(remaining);
    if (unit) {
        if (const auto shown = safeDisplay(*unit); shown && !shown->isEmpty())
            part += u' ' + *shown;
    }
    return part + QStringLiteral(" remaining reported");
}

QString usageTextJoined(const QStringList& parts)
{
    static const QString unknownReset = QStringLiteral("Reset time unknown");
    if (parts.size() == 1 && parts.front() == unknownReset)
        return QStringLiteral("Not reported");
    return parts.join(QString::fromUtf16(usageTextSeparator));
}

std::optional<Memory::Reading> usageTextCaptured(const ManagedProviderAccount& account, const QDateTime& now)
{
    auto windows = usageTextUsableWindows(account, now);
    if (!windows)
        return std::nullopt;
    Memory::Reading reading;
    reading.hostId = account.hostId;
    reading.accountId = account.accountId;
    reading.windows = std::move(*windows);
    reading.checkedAt = account.usage.evidence.checkedAt;
    if (account.models.status == u"known")
        reading.modelIDs = account.models.ids;
    reading.loginExpiresAt = account.login.evidence.expiresAt;
    return reading;
}

QString usageTextMemoryKey(const QString& hostId, const QString& accountId)
{
    return hostId + u'|' + accountId;
}

} // namespace

// ---- Time ----

double Time::nowMilliseconds(const QDateTime& now)
{
    return static_cast<double>(now.toMSecsSinceEpoch());
}

bool Time::plausible(std::optional<double> time)
{
    return time && std::isfinite(*time) && *time >= 1e12;
}

bool Time::notInFuture(std::optional<double> time, const QDateTime& now)
{
    return plausible(time) && nowMilliseconds(now) - *time >= 0;
}

bool Time::fresh(std::optional<double> time, const QDateTime& now)
{
    if (!plausible(time))
        return false;
    const double age = nowMilliseconds(now) - *time;
    return age >= 0 && age <= usageTextFreshMilliseconds;
}

bool Time::withinHorizon(std::optional<double> time, const QDateTime& now)
{
    return plausible(time) && *time / 1000 - usageTextNowSeconds(now) < usageTextHorizonSeconds;
}

// ---- Texts ----

std::optional<QString> safeDisplay(const QString& text)
{
    // trimmed() takes every QChar::isSpace character, which covers each line break as well.
    const QString shown = text.trimmed();
    if (shown.isEmpty() || graphemeCount(shown) > usageTextMaxCharacters)
        return std::nullopt;
    if (usageTextHasLoneSurrogate(shown) || usageTextSecretPattern().match(shown).hasMatch())
        return std::nullopt;
    if (shown.contains(u'\\') || shown.contains(u"://") || shown.startsWith(u'/'))
        return std::nullopt;
    for (const QChar c : shown) {
        if (usageTextIsLineBreak(c.unicode()))
            return std::nullopt;
    }
    return shown;
}

QString quantity(double value)
{
    const double rounded = std::round(value);
    if (std::fabs(rounded - value) < 0.001 && std::fabs(rounded) < 1e9)
        return QString::number(static_cast<qint64>(rounded));
    return QString::number(value, 'f', 1);
}

QString relative(double seconds)
{
    const qint64 s = usageTextWholeSeconds(seconds);
    if (s < 60)
        return QStringLiteral("Just now");
    if (s < 3600)
        return QString::number(s / 60) + QStringLiteral("m ago");
    if (s < 86400)
        return QString::number(s / 3600) + QStringLiteral("h ago");
    return QString::number(s / 86400) + QStringLiteral("d ago");
}

QString ahead(double seconds)
{
    const qint64 s = usageTextWholeSeconds(seconds);
    if (s < 60)
        return QStringLiteral("under a minute");
    if (s < 3600)
        return QString::number(s / 60) + QLatin1Char('m');
    if (s < 86400)
        return QString::number(s / 3600) + QLatin1Char('h');
    return QString::number(s / 86400) + QLatin1Char('d');
}

QString agePhrase(std::optional<double> checkedAt, const QDateTime& now, bool forceStale)
{
    if (!Time::notInFuture(checkedAt, now))
        return QStringLiteral("Unknown");
    const double age = usageTextNowSeconds(now) - *checkedAt / 1000;
    const QString phrase = relative(age);
    if (forceStale || age > 300)
        return QString::fromUtf16(u"Stale \u00B7 ") + phrase;
    return phrase;
}

QString expirySentence(std::optional<double> expiresAt, const QDateTime& now)
{
    if (!Time::plausible(expiresAt))
        return QStringLiteral("Unknown");
    const double rest = *expiresAt / 1000 - usageTextNowSeconds(now);
    if (rest <= 0)
        return QStringLiteral("Expired");
    return ahead(rest) + QStringLiteral(" left");
}

QString resetPhrase(std::optional<double> resetsAt, const QDateTime& now)
{
    if (!Time::withinHorizon(resetsAt, now))
        return QStringLiteral("Reset time unknown");
    const double rounded = std::round(*resetsAt / 1000 - usageTextNowSeconds(now));
    // Within the horizon the figure is below 366 days; a long-past reset is only "passed".
    if (!(rounded > 0))
        return QStringLiteral("Reset time has passed");
    const qint64 s = static_cast<qint64>(rounded);
    if (s < 60)
        return QStringLiteral("Resets in under a minute");
    if (s < 3600)
        return QStringLiteral("Resets in ") + QString::number(s / 60) + QLatin1Char('m');
    if (s < 86400) {
        const qint64 hours = s / 3600;
        const qint64 minutes = (s / 60) % 60;
        if (minutes == 0)
            return QStringLiteral("Resets in ") + QString::number(hours) + QLatin1Char('h');
        return QStringLiteral("Resets in %1h %2m").arg(hours).arg(minutes);
    }
    const qint64 days = s / 86400;
    const qint64 hours = (s / 3600) % 24;
    if (hours == 0)
        return QStringLiteral("Resets in ") + QString::number(days) + QLatin1Char('d');
    return QStringLiteral("Resets in %1d %2h").arg(days).arg(hours);
}

// ---- Windows ----

std::vector<WindowLine> windowLines(const std::vector<AccountSetupUsageWindow>& windows, const QString& prefix,
                                    const QDateTime& now)
{
    constexpr size_t shownWindows = 64;
    std::vector<WindowLine> lines;
    const size_t count = std::min(windows.size(), shownWindows);
    lines.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const auto& window = windows[i];
        QStringList parts;
        if (window.usedPercent && std::isfinite(*window.usedPercent) && *window.usedPercent >= 0
            && *window.usedPercent <= 1'000'000)
            parts << quantity(*window.usedPercent) + QStringLiteral("% used");
        if (const auto remaining = currentRemaining(window.remaining, window.resetsAt, now))
            parts << usageTextRemainingPart(*remaining, window.unit);
        parts << resetPhrase(window.resetsAt, now);
        lines.push_back(WindowLine{prefix + u'|' + QString::number(i) + u'|' + window.id,
                                   usageTextOr(window.label, QStringLiteral("Window")), usageTextJoined(parts)});
    }
    return lines;
}

std::optional<double> currentRemaining(std::optional<double> remaining, std::optional<double> resetsAt,
                                       const QDateTime& now)
{
    if (!remaining || !std::isfinite(*remaining) || *remaining < 0)
        return std::nullopt;
    // A reset that has passed (or that cannot be placed) leaves the figure of an allowance gone by.
    if (resetsAt
        && !(Time::withinHorizon(resetsAt, now) && *resetsAt > Time::nowMilliseconds(now)))
        return std::nullopt;
    return remaining;
}

ProviderQuota providerQuota(const ProviderAccount& account, const QDateTime& now)
{
    const auto& quota = account.quota;
    ProviderQuota result;
    result.checkedAt = quota.checkedAt;
    if (quota.status != u"known" || !Time::notInFuture(quota.checkedAt, now))
        return result;
    const auto remaining = currentRemaining(quota.remaining, quota.resetAt, now);
    if (!remaining && !Time::withinHorizon(quota.resetAt, now))
        return result;
    QStringList parts;
    if (remaining)
        parts << usageTextRemainingPart(*remaining, quota.unit);
    parts << resetPhrase(quota.resetAt, now);
    result.windows.push_back(
        WindowLine{account.id + QStringLiteral("|quota"), QStringLiteral("Allowance"), usageTextJoined(parts)});
    result.stale = !Time::fresh(quota.checkedAt, now);
    return result;
}

bool loginFresh(const AccountSetupEvidence& evidence, const QDateTime& now)
{
    if (!Time::fresh(evidence.checkedAt, now))
        return false;
    return !evidence.expiresAt
        || (Time::plausible(evidence.expiresAt) && *evidence.expiresAt > Time::nowMilliseconds(now));
}

std::optional<LiveUsage> liveUsage(const ManagedProviderAccount& account, const QDateTime& now)
{
    auto windows = usageTextUsableWindows(account, now);
    if (!windows)
        return std::nullopt;
    return LiveUsage{std::move(*windows), account.usage.evidence.checkedAt};
}

// ---- Memory ----

std::optional<Memory::Reading> Memory::reading(const QString& hostId, const QString& accountId) const
{
    const auto found = readings.find(usageTextMemoryKey(hostId, accountId));
    if (found == readings.end())
        return std::nullopt;
    // "|" may sit inside either id: the key alone could name another computer's account.
    if (found->second.hostId != hostId || found->second.accountId != accountId)
        return std::nullopt;
    return found->second;
}

Memory Memory::merging(const Memory& memory, const std::vector<ManagedProviderAccount>& accounts,
                       const QString& hostId, const QDateTime& now)
{
    Memory merged;
    for (const auto& [key, reading] : memory.readings) {
        if (reading.hostId == hostId)
            merged.readings.emplace(key, reading);
    }
    for (const auto& account : accounts) {
        if (account.hostId != hostId)
            continue;
        if (auto reading = usageTextCaptured(account, now))
            merged.readings.insert_or_assign(usageTextMemoryKey(hostId, account.accountId), std::move(*reading));
    }
    return merged;
}

} // namespace MacAccountUsage
} // namespace pelorin
