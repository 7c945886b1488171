/*
 * Turns account records, fuel snapshots and remembered readings into the texts and rows of the
 * accounts screen, with the current time handed in by the caller. Times arrive as optional
 * milliseconds since the epoch and pass the checks in `Time` before any arithmetic; names and
 * reasons from outside pass `safeDisplay`, or give way to a fixed text. Window helpers build lines
 * from those parts, and the row builders add a `Selection` that explains why an account can or
 * can't be chosen. `Memory` carries the last usable reading of an account forward, so `managedRow`
 * can still show figures, marked stale, after they stop being reported. The functions keep no
 * state between calls beyond constant texts and one compiled pattern, so a merged `Memory` must be
 * kept by the caller.
 */
#include "desktop/accounts/MacAccountUsage.h"

#include "client/models/CharacterText.h"

#include <QChar>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelorin::MacAccountUsage {

namespace {

// Five minutes. `Time::fresh` includes the limit itself: an age of exactly 300,000 ms is still
// fresh, 300,001 is not.
constexpr double usageTextFreshMilliseconds = 300'000;
// The limit is exclusive. It also keeps the seconds in `resetPhrase` small enough to be cast to an
// integer without a check of their own.
constexpr double usageTextHorizonSeconds = 31'622'400;  // 366 days
// Counted in graphemes through `graphemeCount`, not in UTF-16 units, so an emoji made of several
// code points uses up one place.
constexpr qsizetype usageTextMaxCharacters = 240;
constexpr auto usageTextSeparator = u" \u00B7 ";

// Keeps the fraction: 1,700,000,000,500 ms gives 1,700,000,000.5 s. Rounding is left to each
// phrase, because some round down and `resetPhrase` rounds to the nearest second.
double usageTextNowSeconds(const QDateTime& now)
{
    return Time::nowMilliseconds(now) / 1000;
}

// The whole part of a number of seconds as an integer, rounded down. 2^63 and beyond (and +∞)
// reads as the largest integer, so an absurd figure still gives a text; NaN and −∞ read as the
// smallest, the first row of every phrase ("Just now", "under a minute").
qint64 usageTextWholeSeconds(double seconds)
{
    // Floor, not truncation: -0.5 becomes -1. An infinity or NaN passes through `floor` unchanged
    // and is caught by the two tests below.
    const double whole = std::floor(seconds);
    // Casting a double outside the range of `qint64` is undefined behaviour, so NaN and both ends
    // must be sorted out before the cast. -2^63 itself fits and goes on.
    if (std::isnan(whole) || whole < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    // The test is `>=` because 2^63 is one more than the largest `qint64`, and that largest value
    // has no exact double to compare with.
    if (whole >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(whole);
}

// `safeDisplay` asks this after trimming, so what it finds there is a break inside the text that
// would spread one label over several lines.
bool usageTextIsLineBreak(char16_t c)
{
    // Each of these characters is a single UTF-16 unit, so testing unit by unit can't miss one or
    // mistake half of a surrogate pair for one.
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
                // Steps over the low half of a complete pair. Without this the next turn of the
                // loop would meet that half alone and report a valid character as broken.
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
    // The leading group wants the start of the text or a character that is neither letter nor
    // digit, so "task-list" passes although it contains "sk-", while "key sk-abc" is caught.
    // "tokens = 5" passes too, since "token" must be followed directly by optional spaces and "=".
    // Matching ignores case, and the Unicode option lets `\s` take spaces beyond ASCII. The
    // pattern is compiled on first use and then kept.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:^|[^a-z0-9])(?:sk-[a-z0-9_-]+|bearer\s+\S+|api[_-]?key\s*[:=]|token\s*=))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The fallback is returned as it stands, without passing the guard, so callers should hand in a
// fixed text here. `rowShown` and `fuelShown` check their fallback as well.
QString usageTextOr(const QString& value, const QString& fallback)
{
    return safeDisplay(value).value_or(fallback);
}

// One figure is enough to keep a window. Zero counts as a figure; a negative, infinite or NaN
// value does not. The reset time need only be finite here, so a window whose reset is 5 is kept,
// and `resetPhrase` later calls that time unknown.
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
    // A reading without a believable check time, or one dated after `now`, is refused as a whole,
    // however good its windows look.
    if (account.usage.status != u"known" || !Time::notInFuture(account.usage.evidence.checkedAt, now))
        return std::nullopt;
    std::vector<AccountSetupUsageWindow> kept;
    for (const auto& window : account.usage.windows) {
        if (usageTextUsableWindow(window))
            kept.push_back(window);
    }
    // Nothing usable is reported as no value rather than an empty list. `managedRow` relies on
    // this to turn to the remembered reading, and `merging` relies on it to keep the older one.
    if (kept.empty())
        return std::nullopt;
    return kept;
}

// 12 with the unit "credits" gives "12 credits remaining reported". A unit that fails the display
// guard is left out while the figure stays.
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
    // Must be spelled exactly as `resetPhrase` spells it, because the comparison below is on the
    // text. If the two drift apart, a window with no figures shows "Reset time unknown" instead of
    // "Not reported".
    static const QString unknownReset = QStringLiteral("Reset time unknown");
    // Applies when the unknown reset is the sole part. Beside a figure it stays: "40% used · Reset
    // time unknown".
    if (parts.size() == 1 && parts.front() == unknownReset)
        return QStringLiteral("Not reported");
    return parts.join(QString::fromUtf16(usageTextSeparator));
}

// Takes the windows, their check time, the models and the login expiry together as one reading. An
// account with no usable windows gives none, even if its models or expiry are known.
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
    // Copied for a known model list alone; otherwise `modelIDs` stays as a fresh `Reading` has it.
    if (account.models.status == u"known")
        reading.modelIDs = account.models.ids;
    reading.loginExpiresAt = account.login.evidence.expiresAt;
    return reading;
}

// Storing and looking up must both build the key here. Keys can collide: "a|b" with "c" and "a"
// with "b|c" both give "a|b|c", which is why `Memory::reading` compares the ids again.
QString usageTextMemoryKey(const QString& hostId, const QString& accountId)
{
    return hostId + u'|' + accountId;
}

} // namespace

// ---- Time ----

double Time::nowMilliseconds(const QDateTime& now)
{
    // Milliseconds since the epoch don't depend on the time zone `now` carries. Present-day values
    // are far below 2^53, so the double holds them exactly.
    return static_cast<double>(now.toMSecsSinceEpoch());
}

// The lower bound rejects zero and times sent in seconds: 1,700,000,000 is refused,
// 1,700,000,000,000 is accepted. There is no upper bound here; `notInFuture` and `withinHorizon`
// add theirs.
bool Time::plausible(std::optional<double> time)
{
    return time && std::isfinite(*time) && *time >= 1e12;
}

// There is no allowance for clocks that differ: a time equal to `now` passes, one a single
// millisecond ahead does not. A missing time fails, so callers may dereference after a true
// answer.
bool Time::notInFuture(std::optional<double> time, const QDateTime& now)
{
    return plausible(time) && nowMilliseconds(now) - *time >= 0;
}

bool Time::fresh(std::optional<double> time, const QDateTime& now)
{
    if (!plausible(time))
        return false;
    // A time in the future has a negative age and is not fresh, so a computer whose clock runs
    // ahead can't make its evidence look new.
    const double age = nowMilliseconds(now) - *time;
    return age >= 0 && age <= usageTextFreshMilliseconds;
}

// Bounds the future side only. A plausible time that is long past passes, and callers needing a
// reset still to come must compare it with `now` themselves, as `currentRemaining` does.
bool Time::withinHorizon(std::optional<double> time, const QDateTime& now)
{
    return plausible(time) && *time / 1000 - usageTextNowSeconds(now) < usageTextHorizonSeconds;
}

// ---- Texts ----

std::optional<QString> safeDisplay(const QString& text)
{
    // trimmed() takes every QChar::isSpace character, which covers each line break as well.
    const QString shown = text.trimmed();
    // The length is measured after trimming, so surrounding spaces don't count. Blank text gives
    // no value, which means a returned text is never empty.
    if (shown.isEmpty() || graphemeCount(shown) > usageTextMaxCharacters)
        return std::nullopt;
    // A text with a suspicious part is refused whole, not masked. The caller then shows its
    // fallback or drops the part.
    if (usageTextHasLoneSurrogate(shown) || usageTextSecretPattern().match(shown).hasMatch())
        return std::nullopt;
    // Keeps paths and addresses off the screen. A backslash or "://" is refused anywhere, a plain
    // slash only at the front: "input/output" passes, "/tmp/x" does not.
    if (shown.contains(u'\\') || shown.contains(u"://") || shown.startsWith(u'/'))
        return std::nullopt;
    for (const QChar c : shown) {
        if (usageTextIsLineBreak(c.unicode()))
            return std::nullopt;
    }
    return shown;
}

// Callers filter out infinite and NaN values first. 12.0004 gives "12", 12.34 gives "12.3" and
// 12.96 gives "13.0".
QString quantity(double value)
{
    const double rounded = std::round(value);
    // The tolerance hides small floating-point residue in whole numbers. The bound of 1e9 keeps
    // the cast within range; a larger whole value is printed with a decimal, as in "1000000000.0".
    if (std::fabs(rounded - value) < 0.001 && std::fabs(rounded) < 1e9)
        return QString::number(static_cast<qint64>(rounded));
    return QString::number(value, 'f', 1);
}

// Units are rounded down and only the largest is shown: 59.9 s is "Just now", 3,599 s is "59m
// ago", 90,000 s is "1d ago". Negative ages also read "Just now".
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

// Uses the same steps as `relative`, for time still to come: 7,199 s is "1h", so the text never
// promises more time than is left. Callers handle zero and negative rests before asking, since
// those would read "under a minute".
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
    // Missing, implausible and future times all end here, which is what makes the dereference
    // below valid.
    if (!Time::notInFuture(checkedAt, now))
        return QStringLiteral("Unknown");
    const double age = usageTextNowSeconds(now) - *checkedAt / 1000;
    const QString phrase = relative(age);
    // 300 seconds is the same five minutes that `Time::fresh` uses, with the limit itself still
    // fresh. An age of 420 s reads "Stale · 7m ago"; `forceStale` adds the mark to younger
    // readings too, even to "Just now".
    if (forceStale || age > 300)
        return QString::fromUtf16(u"Stale \u00B7 ") + phrase;
    return phrase;
}

// Unlike a reset, an expiry has no horizon: one 400 days away reads "400d left".
QString expirySentence(std::optional<double> expiresAt, const QDateTime& now)
{
    if (!Time::plausible(expiresAt))
        return QStringLiteral("Unknown");
    const double rest = *expiresAt / 1000 - usageTextNowSeconds(now);
    // Zero counts as expired, in step with `loginFresh`, which wants the expiry strictly after
    // `now`.
    if (rest <= 0)
        return QStringLiteral("Expired");
    return ahead(rest) + QStringLiteral(" left");
}

QString resetPhrase(std::optional<double> resetsAt, const QDateTime& now)
{
    // Covers a missing or implausible time and one 366 days or more ahead. `usageTextJoined`
    // compares against this wording.
    if (!Time::withinHorizon(resetsAt, now))
        return QStringLiteral("Reset time unknown");
    // Rounds to the nearest second, unlike the age phrases: 59.6 s left becomes 60 and reads
    // "Resets in 1m", while 0.4 s left becomes 0 and counts as passed.
    const double rounded = std::round(*resetsAt / 1000 - usageTextNowSeconds(now));
    // Within the horizon the figure is below 366 days; a long-past reset is only "passed".
    if (!(rounded > 0))
        return QStringLiteral("Reset time has passed");
    const qint64 s = static_cast<qint64>(rounded);
    if (s < 60)
        return QStringLiteral("Resets in under a minute");
    if (s < 3600)
        return QStringLiteral("Resets in ") + QString::number(s / 60) + QLatin1Char('m');
    // 7,500 s gives 2 hours, and 125 minutes modulo 60 leaves 5: "Resets in 2h 5m". At 7,230 s the
    // minutes come to 0 and are left out, giving "Resets in 2h".
    if (s < 86400) {
        const qint64 hours = s / 3600;
        const qint64 minutes = (s / 60) % 60;
        if (minutes == 0)
            return QStringLiteral("Resets in ") + QString::number(hours) + QLatin1Char('h');
        return QStringLiteral("Resets in %1h %2m").arg(hours).arg(minutes);
    }
    // From a day on, minutes are dropped: 183,600 s is 2 days, and 51 hours modulo 24 leaves 3, so
    // "Resets in 2d 3h".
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
    // Bounds the work and the number of rows whatever the computer sends; windows after the first
    // 64 are not shown.
    constexpr size_t shownWindows = 64;
    std::vector<WindowLine> lines;
    const size_t count = std::min(windows.size(), shownWindows);
    lines.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const auto& window = windows[i];
        QStringList parts;
        // Zero is shown as "0% used" here, whereas the fuel lines treat zero as no figure. Values
        // above 100 are allowed up to the limit.
        if (window.usedPercent && std::isfinite(*window.usedPercent) && *window.usedPercent >= 0
            && *window.usedPercent <= 1'000'000)
            parts << quantity(*window.usedPercent) + QStringLiteral("% used");
        if (const auto remaining = currentRemaining(window.remaining, window.resetsAt, now))
            parts << usageTextRemainingPart(*remaining, window.unit);
        // Added for each window, so `parts` is never empty. When it is the only part and unknown,
        // `usageTextJoined` turns it into "Not reported".
        parts << resetPhrase(window.resetsAt, now);
        // The index keeps ids distinct when two windows carry the same id. It also ties an id to
        // the window's place in the list, so a reordered list gives new ids.
        lines.push_back(WindowLine{prefix + u'|' + QString::number(i) + u'|' + window.id,
                                   usageTextOr(window.label, QStringLiteral("Window")), usageTextJoined(parts)});
    }
    return lines;
}

std::optional<double> currentRemaining(std::optional<double> remaining, std::optional<double> resetsAt,
                                       const QDateTime& now)
{
    // Zero is a valid remainder and stays; it says that the allowance is used up.
    if (!remaining || !std::isfinite(*remaining) || *remaining < 0)
        return std::nullopt;
    // A reset that has passed (or that cannot be placed) leaves the figure of an allowance gone by.
    if (resetsAt
        && !(Time::withinHorizon(resetsAt, now) && *resetsAt > Time::nowMilliseconds(now)))
        return std::nullopt;
    // Reached with a reset strictly after `now`, or with none given. 40 remaining and a reset one
    // minute ago gives no value; 40 with no reset at all gives 40.
    return remaining;
}

ProviderQuota providerQuota(const ProviderAccount& account, const QDateTime& now)
{
    const auto& quota = account.quota;
    ProviderQuota result;
    // Set before the early returns, so the caller can still tell when the quota was checked even
    // if no window can be shown.
    result.checkedAt = quota.checkedAt;
    if (quota.status != u"known" || !Time::notInFuture(quota.checkedAt, now))
        return result;
    const auto remaining = currentRemaining(quota.remaining, quota.resetAt, now);
    // One of the two must be known. A past reset is enough for a line, which then reads "Reset
    // time has passed", because `currentRemaining` has already dropped the outdated figure.
    if (!remaining && !Time::withinHorizon(quota.resetAt, now))
        return result;
    QStringList parts;
    if (remaining)
        parts << usageTextRemainingPart(*remaining, quota.unit);
    parts << resetPhrase(quota.resetAt, now);
    result.windows.push_back(
        WindowLine{account.id + QStringLiteral("|quota"), QStringLiteral("Allowance"), usageTextJoined(parts)});
    // Worked out only once there is a line to mark. The early returns leave the flag at its
    // default.
    result.stale = !Time::fresh(quota.checkedAt, now);
    return result;
}

bool loginFresh(const AccountSetupEvidence& evidence, const QDateTime& now)
{
    if (!Time::fresh(evidence.checkedAt, now))
        return false;
    // No expiry given is accepted. An expiry that is given must be plausible and still ahead, so a
    // garbled one makes the login not fresh.
    return !evidence.expiresAt
        || (Time::plausible(evidence.expiresAt) && *evidence.expiresAt > Time::nowMilliseconds(now));
}

// Live means usable and not dated in the future, not recent: a reading several hours old is still
// returned, and the caller marks its age from `checkedAt`.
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

// Builds a new memory and leaves the old one untouched. An account that now reports usable windows
// replaces its reading; one that reports nothing usable, or is missing from the list, keeps the
// reading it had.
Memory Memory::merging(const Memory& memory, const std::vector<ManagedProviderAccount>& accounts,
                       const QString& hostId, const QDateTime& now)
{
    Memory merged;
    for (const auto& [key, reading] : memory.readings) {
        // Readings of other computers are dropped, so a memory that has been merged describes one
        // computer.
        if (reading.hostId == hostId)
            merged.readings.emplace(key, reading);
    }
    for (const auto& account : accounts) {
        if (account.hostId != hostId)
            continue;
        // Replaces the earlier reading whole, including its models and expiry, so figures from two
        // different moments are never mixed in one reading.
        if (auto reading = usageTextCaptured(account, now))
            merged.readings.insert_or_assign(usageTextMemoryKey(hostId, account.accountId), std::move(*reading));
    }
    return merged;
}

// ---- Fuel lines ----

namespace {

constexpr double fuelFreshSeconds = 300;
constexpr std::size_t fuelWindowLimit = 64;

// The fallback is checked too, with "Unknown" as the last resort, so text supplied by the source
// can be passed as the fallback.
QString fuelShown(const QString& value, const QString& fallback)
{
    if (auto shown = safeDisplay(value))
        return *shown;
    return safeDisplay(fallback).value_or(QStringLiteral("Unknown"));
}

// A share above zero and at most 1,000,000: some sources count past 100.
bool fuelPercentCounts(double pct)
{
    // Zero is taken as no figure, so a lane reporting 0 keeps "Usage unknown" instead of claiming
    // nothing was used.
    return std::isfinite(pct) && pct > 0 && pct <= 1'000'000;
}

// Three to eight capital letters A to Z and nothing else (no trailing line break either).
bool fuelCurrencyCode(const QString& currency)
{
    if (currency.size() < 3 || currency.size() > 8)
        return false;
    // The code goes into the balance text without passing `safeDisplay`, so this test is its only
    // filter. It is plain ASCII: lower-case or accented letters fail.
    return std::all_of(currency.begin(), currency.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

QString fuelStatusWord(FuelLaneStatus status)
{
    // There is no `default`, so a compiler can warn when a new status is left out. Until it is
    // handled, a new value falls out of the switch and reads "Unknown".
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

QString fuelFunding(FuelLaneKind kind)
{
    // Local lanes deliberately share the subscription wording; anything not recognised falls
    // through to "Funding unknown".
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

std::optional<QString> fuelAttention(FuelLaneStatus status, bool connectionStale, bool observationStale)
{
    // Comes first because an unreachable computer outweighs whatever the lane last said about
    // itself.
    if (connectionStale)
        return QStringLiteral(
            "The computer could not be refreshed. These figures are the last reading, not a current one.");
    switch (status) {
    case FuelLaneStatus::ok:
        // The one way to no warning at all: status ok, a recent observation and a connection that
        // is not stale. An ok lane with an old observation falls through to the stale sentence.
        if (!observationStale)
            return std::nullopt;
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

// Drops sources with nothing to tell: those that need a key, and those without an API unless they
// are kept by hand. Lanes in error or of unknown status stay, so the problem is visible.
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
    const std::size_t count = std::min(windows.size(), fuelWindowLimit);
    for (std::size_t i = 0; i < count; ++i) {
        const FuelWindow& window = windows[i];
        // Decides both whether the window is kept and whether a percentage is printed. A window
        // without a usable percentage needs a reset time that can be placed.
        const bool pctCounts = fuelPercentCounts(window.pct);
        // A past reset still says something; one beyond the horizon does not.
        if (!pctCounts && !(Time::plausible(window.resetsAt) && Time::withinHorizon(window.resetsAt, now)))
            continue;
        QStringList parts;
        if (pctCounts)
            parts.append(quantity(window.pct) + QStringLiteral("% used"));
        // Can read "Reset time unknown" only beside a percentage, because the test above skips a
        // window that has neither. That is why the parts are joined here without the "Not
        // reported" rule.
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
    // Wrapped as an optional for the `Time` checks. A lane with 0 here fails the plausibility
    // test, so its figures are withheld and its age is unknown.
    const std::optional<double> fetchedAt = lane.fetchedAt;
    // A stale lane still shows its figures, marked as old. In the other states, numbers that
    // happen to be present are ignored.
    const bool figuresUsable = (lane.status == FuelLaneStatus::ok || lane.status == FuelLaneStatus::stale) &&
                               Time::notInFuture(fetchedAt, now);
    const bool observationStale =
        connectionStale || lane.status == FuelLaneStatus::stale || !Time::fresh(fetchedAt, now);

    FuelLine line;
    line.id = hostID + QStringLiteral("|fuel|") + lane.id;
    line.title = fuelShown(lane.label, fuelShown(lane.id, QStringLiteral("Usage")));
    line.funding = fuelFunding(lane.kind);
    // These two defaults are compared word for word further down to detect a lane without figures,
    // so a change of wording must be made in both places.
    line.meter = QStringLiteral("Usage unknown");
    line.balance = QStringLiteral("Balance unknown");

    if (figuresUsable) {
        // The percentage is spelled out as usage, so that "80% used" is not taken for 80% left.
        if (lane.utilizationPct && fuelPercentCounts(*lane.utilizationPct))
            line.meter = QStringLiteral("Shared usage ") + quantity(*lane.utilizationPct) +
                         QStringLiteral("% used. This is not a remaining balance.");
        // A negative, infinite or NaN amount, or an odd currency code, leaves the default text.
        // 12.5 with USD becomes "Balance reported: 12.50 USD".
        if (lane.balance && std::isfinite(lane.balance->amount) && lane.balance->amount >= 0 &&
            fuelCurrencyCode(lane.balance->currency)) {
            // Adding 0.0 turns a negative zero into 0.00 rather than -0.00.
            const double amount = lane.balance->amount + 0.0;
            line.balance = QStringLiteral("Balance reported: ") + QString::number(amount, 'f', 2) + u' ' +
                           lane.balance->currency;
        }
        line.windows = fuelWindows(lane, now);
    }

    // The lane says all is well but gave neither meter, balance nor window. This also catches an
    // ok lane whose fetch time is in the future, since its figures were withheld above.
    const bool noReadingYet = lane.status == FuelLaneStatus::ok && line.meter == u"Usage unknown" &&
                              line.balance == u"Balance unknown" && line.windows.empty();
    if (noReadingYet) {
        line.status = QStringLiteral("No reading yet");
        line.age = QStringLiteral("Unknown");
        line.attention = QStringLiteral("No usable reading was reported. Remaining is unknown.");
        return line;
    }

    // Age overrides only the word for ok. A lane that needs a key or failed keeps its own word,
    // which says more than "Stale".
    line.status = lane.status == FuelLaneStatus::ok && observationStale ? QStringLiteral("Stale")
                                                                         : fuelStatusWord(lane.status);
    if (Time::notInFuture(fetchedAt, now)) {
        const double age = Time::nowMilliseconds(now) / 1000 - lane.fetchedAt / 1000;
        const QString elapsed = relative(age);
        // A reading fetched 420 s ago reads "Stale · 7m ago". With a stale connection even one
        // from 60 s ago is marked: "Stale · 1m ago".
        line.age = observationStale || age > fuelFreshSeconds ? QStringLiteral("Stale \u00B7 ") + elapsed : elapsed;
    } else {
        line.age = QStringLiteral("Unknown");
    }
    line.attention = fuelAttention(lane.status, connectionStale, observationStale);
    return line;
}

} // namespace

// Lines keep the order of the lanes in the snapshot. No snapshot and a snapshot without showable
// lanes both give an empty list.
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
        // Without this, a line with no windows or no warning would be read out with empty
        // sentences between the full stops.
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(". "));
}

// ---- Account rows ----

namespace {

// A text from the computer when it may be shown, else the fixed text. Every fixed text here passes
// the guard itself, so the last resort never shows.
QString rowShown(const QString& value, const QString& fallback)
{
    if (auto shown = safeDisplay(value))
        return *shown;
    return safeDisplay(fallback).value_or(QStringLiteral("Unknown"));
}

// Callers pass the joined list through the guard as one text, so its length limit applies to the
// whole list and not to each name.
QString rowJoined(const std::vector<QString>& texts, const QString& separator)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const QString& text : texts)
        list.append(text);
    return list.join(separator);
}

const QString& rowNotSelected()
{
    static const QString text = QStringLiteral("This account is not selected.");
    return text;
}

const QString& rowSharedUsageNote()
{
    static const QString text =
        QStringLiteral("Usage, when it is listed, is a shared figure. It is not this account's remaining.");
    return text;
}

// Shared by `managedSelection` and `providerSelection`, so both kinds of account give the same
// reason for API billing.
const QString& rowApiBillingReason()
{
    static const QString text = QStringLiteral("API billing is reported. It is not selected. Subscription accounts "
                                               "are used first, and this screen does not start an API route.");
    return text;
}

} // namespace

QString availabilityWord(Availability availability)
{
    switch (availability) {
    case Availability::busy:
        return QStringLiteral("Busy");
    case Availability::available:
        return QStringLiteral("Available");
    case Availability::unavailable:
        return QStringLiteral("Unavailable");
    case Availability::notProbed:
        break;
    }
    // `notProbed` reads "Not selected" on screen, while `availabilityRaw` answers "notProbed". A
    // value outside the listed ones ends here too.
    return QStringLiteral("Not selected");
}

QString availabilityRaw(Availability availability)
{
    switch (availability) {
    case Availability::busy:
        return QStringLiteral("busy");
    case Availability::available:
        return QStringLiteral("available");
    case Availability::unavailable:
        return QStringLiteral("unavailable");
    case Availability::notProbed:
        break;
    }
    return QStringLiteral("notProbed");
}

// The rules are tried from top to bottom and the first match wins, so their order is part of the
// result. Facts that rule an account out come first, then the one rule that makes it available,
// then the explanations for what is left.
Selection managedSelection(const ManagedProviderAccount& account, bool busy, bool connectionStale,
                           const QDateTime& now)
{
    // Placed first because the other fields may be about to change: a disconnected account with an
    // action running reads as busy, not as signed out.
    if (busy || account.state == u"retiring")
        return {Availability::busy,
                QStringLiteral("A change is in progress on this account. Its result is not assumed."),
                QStringLiteral("Wait for this change to finish. Refresh does not start another one.")};
    if (account.state == u"disconnected")
        return {Availability::unavailable,
                rowShown(account.signOut.reason,
                         QStringLiteral("Signed out on this computer. Last known allowance is not a current reading.")),
                rowNotSelected()};
    // Stands before the login checks, so a billed account with a ready login still can't become
    // available.
    if (account.funding == u"openai-api" || account.funding == u"api-key")
        return {Availability::unavailable, rowApiBillingReason(),
                QStringLiteral("API billing stays unselected until you choose it elsewhere. Nothing here starts it.")};
    if (account.login.status == u"required")
        return {Availability::unavailable, QStringLiteral("Sign-in is required on this computer."), rowNotSelected()};
    if (account.login.status == u"error")
        return {Availability::unavailable, QStringLiteral("Sign-in could not be checked."), rowNotSelected()};

    // "required" and "error" have already returned, so a login that is not ready here is one in
    // some other, unchecked state.
    const bool ready = account.login.status == u"ready";
    const bool evidenceFresh = loginFresh(account.login.evidence, now);
    // The only way to `available`, and all six conditions must hold. An eligible, verified
    // subscription with a ready login checked six minutes ago fails on freshness and is caught by
    // the next rule.
    if (account.funding == u"chatgpt-subscription" && account.state == u"verified" &&
        account.execution.status == u"eligible" && ready && evidenceFresh && !connectionStale)
        return {Availability::available,
                QStringLiteral("Subscription account. It can be chosen for work. This screen does not start it."),
                std::nullopt};
    // Any ready account whose evidence is old, whatever its funding; a fresh one that missed the
    // rule above goes on.
    if (ready && (!evidenceFresh || connectionStale))
        return {Availability::unavailable,
                QStringLiteral(
                    "Sign-in was reported earlier. That evidence is stale, so this account is not selected."),
                QStringLiteral("Check status before treating the allowance as current.")};
    if (account.execution.status == u"ineligible")
        return {Availability::unavailable,
                rowShown(account.execution.reason, QStringLiteral("This account is not used for work.")),
                rowNotSelected()};
    // Left for subscriptions that were not ruled out but also not proven, for example one whose
    // login status is neither ready, required nor error.
    if (account.funding == u"chatgpt-subscription")
        return {Availability::notProbed,
                QStringLiteral("Sign-in or allowance has not been checked, so this account is not selected."),
                std::nullopt};
    return {Availability::notProbed, QStringLiteral("Funding has not been checked, so this account is not selected."),
            std::nullopt};
}

// Matches the exact strings, case included; any other value reads as not checked. The two API
// values are the same pair that `managedSelection` refuses.
QString fundingSentence(const QString& funding)
{
    if (funding == u"chatgpt-subscription")
        return QStringLiteral("ChatGPT subscription");
    if (funding == u"openai-api" || funding == u"api-key")
        return QStringLiteral("API billing. Not selected automatically.");
    if (funding == u"native-login")
        return QStringLiteral("Provider login. Subscription eligibility is not verified.");
    return QStringLiteral("Funding not checked");
}

QString codexCapabilities(const std::optional<CodexAccount::Capabilities>& capabilities)
{
    // No report and a report with everything off are kept apart: the first says "not checked", the
    // second "No extra capabilities reported."
    if (!capabilities)
        return QStringLiteral("Capabilities not checked.");
    QStringList names;
    if (capabilities->namespaceTools)
        names.append(QStringLiteral("namespace tools"));
    if (capabilities->imageGeneration)
        names.append(QStringLiteral("image generation"));
    if (capabilities->webSearch)
        names.append(QStringLiteral("web search"));
    if (names.isEmpty())
        return QStringLiteral("No extra capabilities reported.");
    return QStringLiteral("Reported capabilities: ") + names.join(QStringLiteral(", ")) + u'.';
}

Row managedRow(const ManagedProviderAccount& account, const Memory& memory, bool busy, bool connectionStale,
               const QDateTime& now)
{
    const std::optional<Memory::Reading> remembered = memory.reading(account.hostId, account.accountId);
    const std::optional<LiveUsage> live = liveUsage(account, now);

    // Live usage wins; the remembered reading stands in only when nothing usable is reported now.
    const bool usesMemory = !live && remembered;
    std::vector<AccountSetupUsageWindow> windows;
    std::optional<double> checkedAt;
    // Windows and check time come from the same source, so the age shown belongs to the figures
    // shown.
    if (live) {
        windows = live->windows;
        checkedAt = live->checkedAt;
    } else if (remembered) {
        windows = remembered->windows;
        checkedAt = remembered->checkedAt;
    }

    std::optional<std::vector<QString>> ids;
    // A current model list wins even when it is empty, and then "No model reported yet" stays.
    // Remembered models are used only together with remembered windows.
    if (account.models.status == u"known" && Time::notInFuture(account.models.evidence.checkedAt, now))
        ids = account.models.ids;
    else if (usesMemory)
        ids = remembered->modelIDs;

    const QString noModel = QStringLiteral("No model reported yet");
    QString observed = noModel;
    if (ids && !ids->empty())
        observed = rowShown(rowJoined(*ids, QStringLiteral(", ")), noModel) +
                   QStringLiteral(". Advertised by this account. Not confirmed in use.");

    const Selection selection = managedSelection(account, busy, connectionStale, now);

    std::optional<double> expiry = account.login.evidence.expiresAt;
    // The expiry the account reports now has priority. While live usage exists, a missing expiry
    // stays unknown instead of being filled from an older reading.
    if (!expiry && usesMemory)
        expiry = remembered->loginExpiresAt;

    std::optional<QString> memoryNote;
    if (usesMemory)
        memoryNote = QStringLiteral("Allowance is the last reading, kept after it stopped being reported.");

    // Needs a check time, since without one `agePhrase` answers "Unknown" anyway. Remembered
    // figures are marked even when young: two minutes old reads "Stale · 2m ago".
    const bool forceStale = checkedAt && (usesMemory || connectionStale || account.state == u"disconnected" ||
                                          !Time::fresh(checkedAt, now));

    Row row;
    // The word in the middle keeps row kinds apart, so a managed account and a coding client
    // account with the same id on one computer get different row ids.
    row.id = account.hostId + QStringLiteral("|managed|") + account.accountId;
    row.title = rowShown(account.label, QStringLiteral("Account"));
    row.funding = fundingSentence(account.funding);
    row.requested = QStringLiteral("Not reported");
    row.observed = observed;
    row.windows = windowLines(windows, account.accountId, now);
    row.allowanceSummary =
        row.windows.empty() ? QStringLiteral("Not reported") : QStringLiteral("Reported in the windows below.");
    row.age = agePhrase(checkedAt, now, forceStale);
    row.loginExpiry = expirySentence(expiry, now);
    row.availability = selection.availability;
    row.reason = selection.reason;
    // The note about old figures goes before the advice from the selection, so the reader learns
    // what is shown before what to do.
    if (memoryNote && selection.attention)
        row.attention = *memoryNote + u' ' + *selection.attention;
    else if (memoryNote)
        row.attention = memoryNote;
    else
        row.attention = selection.attention;
    return row;
}

QString signInLabel(const ManagedProviderAccount& account, bool evidenceFresh, bool connectionStale)
{
    // A stale connection hides every login state, including "required" and "error", because none
    // of them can be confirmed now.
    if (connectionStale)
        return QStringLiteral("Not verified \u2014 check status");
    const QString& status = account.login.status;
    // `evidenceFresh` matters for this state alone. The caller works it out, and "Signed in"
    // without a qualifier needs it to be true.
    if (status == u"ready")
        return evidenceFresh ? QStringLiteral("Signed in") : QStringLiteral("Signed in earlier \u2014 check status");
    if (status == u"required")
        return QStringLiteral("Signed out on this computer");
    if (status == u"error")
        return QStringLiteral("Could not be checked");
    return QStringLiteral("Not checked");
}

Row codexRow(const CodexAccount& account, const QString& hostID, bool managedElsewhere)
{
    // The coding client only names the account: nothing here counts as a sign-in or an allowance.
    const QString capabilities = codexCapabilities(account.capabilities);
    Row row;
    if (account.models.empty()) {
        row.observed = QStringLiteral("No model reported yet. ") + capabilities;
    } else {
        const auto isDefault = std::find_if(account.models.begin(), account.models.end(),
                                            [](const CodexModel& model) { return model.isDefault; });
        // Takes the model marked as default, else the first in the list. The list is known not to
        // be empty here, so `front()` is valid.
        const CodexModel& model = isDefault != account.models.end() ? *isDefault : account.models.front();
        // Tries the display name, then the model's own id, then "Unknown", passing each through
        // the guard.
        QString name = rowShown(model.displayName, rowShown(model.model, QStringLiteral("Unknown")));
        row.observed = QStringLiteral("Advertised default ") + name + QStringLiteral(". Advertised effort ") +
                       rowShown(model.defaultReasoningEffort, QStringLiteral("not checked")) +
                       QStringLiteral(". Not confirmed in use. ") + capabilities;
    }

    // An error makes the account unavailable; its absence proves nothing, so the account stays
    // `notProbed` and does not become available.
    if (account.errorCode) {
        row.availability = Availability::unavailable;
        row.reason = QStringLiteral("The coding client reported ") +
                     rowShown(*account.errorCode, QStringLiteral("an error")) +
                     QStringLiteral(". This account is not selected.");
    } else {
        row.availability = Availability::notProbed;
        row.reason = QStringLiteral("Connected only names the coding client. Sign-in, model and allowance for this "
                                    "account have not been checked, so it is not selected.");
    }

    row.id = hostID + QStringLiteral("|codex|") + account.accountId;
    row.title = rowShown(account.label, QStringLiteral("Codex"));
    row.funding = QStringLiteral("Not reported for this connection");
    row.requested = QStringLiteral("Not reported");
    // Points to the setup card when the same account is managed there, so the missing allowance
    // here is not read as missing altogether.
    row.allowanceSummary =
        managedElsewhere
            ? QStringLiteral("Allowance for this account is on its setup card. This connection does not include it.")
            : QStringLiteral("Not reported. This connection does not include allowance.");
    row.age = QStringLiteral("Unknown");
    row.loginExpiry = QStringLiteral("Unknown");
    row.attention = rowSharedUsageNote();
    return row;
}

Row zorevuRow(const ManagedLaunchOptions::Account& account, const QString& hostID)
{
    // A configured account is only a name.
    Row row;
    // Three cases are told apart: no list was sent, an empty list was sent, and models were named.
    // None of them counts as a model seen in use.
    if (!account.models)
        row.observed = QStringLiteral("No model reported yet. This computer did not send a model list.");
    else if (account.models->empty())
        row.observed = QStringLiteral("This account advertises no selectable model. Nothing was observed in use.");
    else
        row.observed = QStringLiteral("Advertised models: ") +
                       rowShown(rowJoined(*account.models, QStringLiteral(", ")), QStringLiteral("not checked")) +
                       QStringLiteral(". Not confirmed in use.");

    row.id = hostID + QStringLiteral("|zorevu|") + account.name;
    row.title = rowShown(account.name, QStringLiteral("Zorevu"));
    row.funding = QStringLiteral("Not reported for this configuration");
    row.requested = QStringLiteral("Not reported");
    row.allowanceSummary = QStringLiteral("Not reported");
    row.age = QStringLiteral("Unknown");
    row.loginExpiry = QStringLiteral("Unknown");
    row.availability = Availability::notProbed;
    row.reason = QStringLiteral(
        "A configured name is not a sign-in, a model observation, or an allowance. This account is not selected.");
    row.attention = rowSharedUsageNote();
    return row;
}

Selection providerSelection(const ProviderAccount& account, bool connectionStale, const QDateTime& now)
{
    // Never `available`: a catalogue account reports a session, not an allowance.
    if (connectionStale)
        return {Availability::notProbed,
                QStringLiteral("This computer could not be refreshed. Sign-in and selection are not verified."),
                QStringLiteral("These are the last account readings, not a current status.")};
    // Checked after the connection, so with a stale connection even an API account reads as not
    // verified instead of unavailable.
    if (account.funding == u"api-key")
        return {Availability::unavailable, rowApiBillingReason(),
                QStringLiteral("API billing stays unselected. Nothing here starts it.")};
    // "required" counts only when it was checked within the last five minutes. An older answer is
    // passed over, since the owner may have signed in since then, and the rules below decide.
    if (account.login.status == u"required" && Time::fresh(account.login.checkedAt, now))
        return {Availability::unavailable, QStringLiteral("Sign-in is required on this computer."), rowNotSelected()};
    if (account.execution.status == u"unavailable")
        return {Availability::unavailable,
                rowShown(account.execution.reason, QStringLiteral("This account is not available for work.")),
                rowNotSelected()};
    return {Availability::notProbed,
            QStringLiteral("Subscription eligibility has not been verified, so this account is not selected."),
            QStringLiteral("A reported session is not an allowance and is not a selection.")};
}

QString providerCapabilities(const ProviderAccount& account)
{
    if (account.capabilities.empty())
        return QStringLiteral("Capabilities not checked.");

    // Ordered by character, composed forms compared, so the order does not depend on how a name
    // happens to be encoded; the map's own order breaks ties.
    struct Named {
        // Compares by code point. `QString` compares UTF-16 units, which would place characters
        // beyond U+FFFF before some that come earlier in Unicode.
        QList<uint> order;
        // Points into the account's own map, which outlives this local list and is not changed
        // while it is in use.
        const QString* name;
        const ProviderAccount::Capability* capability;
    };
    std::vector<Named> named;
    named.reserve(account.capabilities.size());
    for (const auto& [name, capability] : account.capabilities)
        named.push_back({canonicalText(name).toUcs4(), &name, &capability});
    // Must be the stable sort: names whose canonical forms are equal then keep the order of the
    // map, so the text is the same on each call.
    std::stable_sort(named.begin(), named.end(),
                     [](const Named& a, const Named& b) { return a.order < b.order; });

    QStringList items;
    for (const Named& entry : named) {
        // Gives sentences such as "search offered. vision not checked." A status other than the
        // two known words counts as not checked, never as offered.
        QString item = rowShown(*entry.name, QStringLiteral("capability"));
        if (entry.capability->status == u"available")
            item += QStringLiteral(" offered");
        else if (entry.capability->status == u"unavailable")
            item += QStringLiteral(" not offered");
        else
            item += QStringLiteral(" not checked");
        items.append(item);
    }
    return items.join(QStringLiteral(". ")) + u'.';
}

QString Row::spokenLabel() const
{
    QStringList parts{title,
                      availabilityWord(availability),
                      reason,
                      QStringLiteral("Checked: ") + age,
                      QStringLiteral("Sign-in expires: ") + loginExpiry};
    // The windows take the place of the summary, which would only point to "the windows below" and
    // mean little when read aloud.
    if (windows.empty()) {
        parts.append(QStringLiteral("Allowance: ") + allowanceSummary);
    } else {
        QStringList lines;
        for (const WindowLine& line : windows)
            lines.append(line.label + QStringLiteral(": ") + line.text);
        parts.append(lines.join(QStringLiteral(". ")));
    }
    if (attention)
        parts.append(*attention);
    return parts.join(QStringLiteral(". "));
}

// Answers a copy of the first row with this id. An id no longer on the board gives no value, so a
// selection held from an earlier board must be ready for that.
std::optional<Row> Board::row(const QString& id) const
{
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.id == id; });
    if (found == rows.end())
        return std::nullopt;
    return *found;
}

} // namespace pelorin::MacAccountUsage
