/*
 * Checks the wording and the filters behind account usage texts: free text, numbers, ages, expiry
 * and reset times, usage window lines, provider quotas, login freshness, and the memory of past
 * readings. Functions that judge a time get one fixed instant as an argument, so expected texts
 * are exact strings that do not depend on the wall clock. Most tests are tables of named rows run
 * through one function, while the later ones build whole accounts with small helpers and follow a
 * reading from live usage into memory. Row values sit on both sides of a limit, so changing a
 * limit in the code under test should break a neighbouring pair here.
 */
#include "desktop/accounts/MacAccountUsage.h"
#include "tests/platform/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

// The helpers live in a namespace of their own: the suite's sources are compiled in unity batches.
namespace pelorin::usage_text_test {
namespace {

namespace U = MacAccountUsage;
using Window = AccountSetupUsageWindow;

// The same instant as nowMs, once as a QDateTime and once as a plain number, so the two must
// change together. Several rows also spell it out in seconds (1'799'999'999) or depend on its
// distance from 1e12 ("9259d ago"), and those would need new values as well.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
// A double holds whole milliseconds of this size exactly, so in(-300) is precisely 300 seconds
// back and rows that test "exactly" a limit really land on it.
constexpr double nowMs = 1'800'000'000'000;
// NaN is not equal even to itself, so it serves as input only. Results are compared as text or as
// a missing value, or tested with std::isnan.
constexpr double nanValue = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// Middle dot with a space on either side, the separator between the parts of a status text.
const QString dot = QString::fromUtf16(u" \u00B7 ");

// Parts of a status text as the wording joins them.
QString dotted(std::initializer_list<const char*> parts)
{
    // The separator goes only between parts: {"Stale", "5m ago"} gives "Stale · 5m ago", and a
    // single part would come back unchanged.
    QStringList list;
    for (const char* part : parts)
        list << QString::fromUtf8(part);
    return list.join(dot);
}

// A time `seconds` from now, in the records' milliseconds.
double in(double seconds)
{
    // Negative arguments lie in the past and fractions are kept: in(-300) is 300,000 ms before
    // now, and in(0.4) is 400 ms after it, which the rounding rows rely on.
    return nowMs + seconds * 1000;
}

// For literals with characters outside ASCII. The text is read up to its terminating null, and a
// character beyond the basic plane arrives as a surrogate pair.
QString text(const char16_t* utf16)
{
    return QString::fromUtf16(utf16);
}

// Arguments are ordered for the tests, with the figures first and the seldom used unit and label
// last, so the order differs from that of the Window fields.
Window window(const QString& id, std::optional<double> usedPercent, std::optional<double> remaining,
              std::optional<double> resetsAt, const QString& unit = {}, const QString& label = QStringLiteral("Weekly"))
{
    // Filled by position. The last three members are all optional doubles, so swapping two of them
    // in the struct would still compile and quietly test the wrong figure.
    return Window{id, label, unit, usedPercent, remaining, resetsAt};
}

// Builds an account whose reading passes the status checks: usage and models are "known" and login
// is "ready". Tests then spoil one property at a time, so a changed result can be traced to that
// property.
ManagedProviderAccount managed(const QString& hostId, const QString& accountId, std::optional<double> checkedAt,
                               std::vector<Window> windows)
{
    ManagedProviderAccount account;
    account.accountId = accountId;
    account.hostId = hostId;
    account.provider = QStringLiteral("codex");
    account.label = QStringLiteral("Work");
    account.state = QStringLiteral("verified");
    account.usage.status = QStringLiteral("known");
    account.usage.windows = std::move(windows);
    account.usage.evidence.checkedAt = checkedAt;
    account.models.status = QStringLiteral("known");
    account.models.ids = {QStringLiteral("gpt-a"), QStringLiteral("gpt-b")};
    account.login.status = QStringLiteral("ready");
    // One day ahead. The memory test expects this same value back as the last member of the stored
    // reading.
    account.login.evidence.expiresAt = in(86'400);
    return account;
}

// A missing `shown` means the text is refused as a whole, not cleaned up. Otherwise it is the
// input with white space removed from both ends.
struct DisplayCase {
    const char* name;
    QString input;
    std::optional<QString> shown;
};

// Trimming comes before the other checks, so "  /etc" counts as starting with a slash while "a/b"
// passes. Key words match in either letter case and only where no letter or digit stands directly
// before them: "my_sk-abc" is refused, "task-abc" is shown. They also need something after them,
// so "sk-" and "Bearer" alone stay visible.
TEST(MacAccountUsageTextTest, SafeDisplayShowsOnlyTextThatCannotCarryASecretAPathOrASecondLine)
{
    // Two UTF-16 units that read as one character. 240 of them are 480 units and still pass, so
    // the limit has to count characters as a reader sees them, not QString::size().
    const QString combined = text(u"e\u0301");  // one character written as two
    // Line breaks are harmless at the ends, where trimming removes them, but refuse the text when
    // they stand inside it. A tab inside is kept. The separators differ by word: "token" is caught
    // only before an equals sign, "api_key" before a colon as well.
    const std::vector<DisplayCase> cases{
        {"trimmed", QStringLiteral("  Weekly limit  "), QStringLiteral("Weekly limit")},
        {"line breaks and other white space at the ends", text(u"\n\t\u00A0Weekly\u2029\r\n\u0085"),
         QStringLiteral("Weekly")},
        {"white space inside stays", QStringLiteral("a\tb  c"), QStringLiteral("a\tb  c")},
        {"empty", QString(), std::nullopt},
        {"blank", text(u" \t\u2028\u00A0\u3000 "), std::nullopt},
        {"240 characters", QString(240, u'a'), QString(240, u'a')},
        {"241 characters", QString(241, u'a'), std::nullopt},
        {"240 characters with combining marks", combined.repeated(240), combined.repeated(240)},
        {"241 characters with combining marks", combined.repeated(241), std::nullopt},
        {"240 characters once trimmed", QStringLiteral("  %1  ").arg(QString(240, u'a')), QString(240, u'a')},
        {"a key at the start", QStringLiteral("sk-abc123"), std::nullopt},
        {"a key in capitals", QStringLiteral("SK-ABC"), std::nullopt},
        {"a key after a space", QStringLiteral("use sk-abc"), std::nullopt},
        {"a key after punctuation", QStringLiteral("(sk-proj_x-1)"), std::nullopt},
        {"a key after an underscore", QStringLiteral("my_sk-abc"), std::nullopt},
        {"the letters inside a word", QStringLiteral("task-abc"), QStringLiteral("task-abc")},
        {"the letters after a digit", QStringLiteral("1sk-abc"), QStringLiteral("1sk-abc")},
        {"the prefix alone", QStringLiteral("sk-"), QStringLiteral("sk-")},
        {"token and equals", QStringLiteral("token=abc"), std::nullopt},
        {"token, spaces and equals", QStringLiteral("TOKEN = abc"), std::nullopt},
        {"token inside a longer name", QStringLiteral("refresh_token=1"), std::nullopt},
        {"token after letters", QStringLiteral("mytoken=1"), QStringLiteral("mytoken=1")},
        {"token with a colon", QStringLiteral("token: 5"), QStringLiteral("token: 5")},
        {"api_key and a colon", QStringLiteral("api_key: x"), std::nullopt},
        {"API-KEY and equals", QStringLiteral("API-KEY = x"), std::nullopt},
        {"apikey and a colon", QStringLiteral("apikey:x"), std::nullopt},
        {"api key with a space", QStringLiteral("api key: x"), QStringLiteral("api key: x")},
        {"api_key alone", QStringLiteral("api_key"), QStringLiteral("api_key")},
        {"Bearer alone", QStringLiteral("Bearer"), QStringLiteral("Bearer")},
        {"Bearer and a credential", QStringLiteral("Bearer abc"), std::nullopt},
        {"bearer after punctuation", QStringLiteral("auth:bearer\tabc"), std::nullopt},
        {"an address", QStringLiteral("see https://example.com"), std::nullopt},
        {"a bare scheme separator", QStringLiteral("a://b"), std::nullopt},
        {"a path", QStringLiteral("/home/owner/.codex"), std::nullopt},
        {"a path once trimmed", QStringLiteral("  /etc"), std::nullopt},
        {"a slash inside", QStringLiteral("a/b"), QStringLiteral("a/b")},
        {"a backslash", QStringLiteral("C:\\Users"), std::nullopt},
        {"LF inside", QStringLiteral("a\nb"), std::nullopt},
        {"CR inside", QStringLiteral("a\rb"), std::nullopt},
        {"VT inside", QStringLiteral("a\vb"), std::nullopt},
        {"FF inside", QStringLiteral("a\fb"), std::nullopt},
        {"NEL inside", text(u"a\u0085b"), std::nullopt},
        {"line separator inside", text(u"a\u2028b"), std::nullopt},
        {"paragraph separator inside", text(u"a\u2029b"), std::nullopt},
        {"other scripts", text(u"Wöchentlich · 週"), text(u"Wöchentlich · 週")},
        {"a character outside the basic plane", text(u"Pro \U0001F680"), text(u"Pro \U0001F680")},
        {"a lone surrogate cannot hide a key", QStringLiteral("sk-abc") + QString(QChar(0xD800)), std::nullopt},
        {"a lone surrogate", QStringLiteral("plan") + QString(QChar(0xDC00)), std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message. The EXPECT below does not stop the loop, so one run
        // can report several bad rows.
        SCOPED_TRACE(c.name);
        // Compares optionals, so an empty string is not the same as no value: blank input has to
        // give std::nullopt.
        EXPECT_EQ(U::safeDisplay(c.input), c.shown);
    }
}

// A number prints without decimals only if it is very close to a whole number and that whole
// number is below 1e9 in size. 42.0004 is 0.0004 away and gives "42"; 41.998 is 0.002 away, so it
// is printed with one decimal and becomes "42.0".
TEST(MacAccountUsageTextTest, QuantityIsWholeNearAWholeNumberAndOtherwiseHasOneDecimal)
{
    // The size limit applies to the rounded value: 999'999'999.9999 is itself below 1e9 but rounds
    // to it, and so keeps its decimal. NaN and the infinities must still produce a text.
    const std::vector<std::pair<double, const char*>> cases{
        {42.0004, "42"},
        {42, "42"},
        {41.6, "41.6"},
        {41.998, "42.0"},  // 0.002 away is no longer whole
        {0.0004, "0"},
        {-3, "-3"},
        {-0.4, "-0.4"},
        {999'999'999, "999999999"},
        {1e9, "1000000000.0"},
        {999'999'999.9999, "1000000000.0"},
        {2e9, "2000000000.0"},
        {-1e9, "-1000000000.0"},
        {nanValue, "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(U::quantity(value), QString::fromLatin1(expected));
    }
}

// Both functions share the same steps of minute, hour and day and differ only in wording, so one
// table drives them. Only the largest unit is shown: 7199 s is 1.9997 hours and reads "1h".
TEST(MacAccountUsageTextTest, RelativeAndAheadCountWholeUnitsRoundedDown)
{
    struct Case {
        double seconds;
        const char* relative;
        const char* ahead;
    };
    // The largest count is the top 64-bit value in days: 9,223,372,036,854,775,807 / 86,400 rounds
    // down to 106,751,991,167,300. Negative values and NaN fall into the shortest wording.
    const std::vector<Case> cases{
        {59.9, "Just now", "under a minute"},
        {0, "Just now", "under a minute"},
        {-5, "Just now", "under a minute"},
        {60, "1m ago", "1m"},
        {3599.9, "59m ago", "59m"},
        {3600, "1h ago", "1h"},
        {7199, "1h ago", "1h"},
        {86'399, "23h ago", "23h"},
        {86'400, "1d ago", "1d"},
        {9.2e18, "106481481481481d ago", "106481481481481d"},
        // Past the 64-bit range the figure stops at the largest count instead of overflowing.
        {9.3e18, "106751991167300d ago", "106751991167300d"},
        {1e300, "106751991167300d ago", "106751991167300d"},
        {inf, "106751991167300d ago", "106751991167300d"},
        {-1e300, "Just now", "under a minute"},
        {-inf, "Just now", "under a minute"},
        {nanValue, "Just now", "under a minute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(U::relative(c.seconds), QString::fromLatin1(c.relative));
        EXPECT_EQ(U::ahead(c.seconds), QString::fromLatin1(c.ahead));
    }
}

// Shared by the age, expiry and reset tests. The time may be missing but the phrase may not,
// because those functions answer an unusable time with a text of their own.
struct PhraseCase {
    const char* name;
    std::optional<double> time;
    QString phrase;
};

// A time has to be finite, at least 1e12 and not after now before its age is stated; otherwise the
// phrase is "Unknown". The stale mark starts strictly after 300 seconds, so exactly 300 still
// reads "5m ago".
TEST(MacAccountUsageTextTest, AgePhraseMarksReadingsOlderThanFiveMinutesStale)
{
    // The floor of 1e12 catches times given in seconds: 1'799'999'999 is one second before now in
    // seconds, but read as milliseconds it would fall in January 1970. At 1e12 itself the age is
    // 800,000,000 s, or 9259 whole days.
    const std::vector<PhraseCase> cases{
        {"299 seconds", in(-299), QStringLiteral("4m ago")},
        {"exactly 300 seconds", in(-300), QStringLiteral("5m ago")},
        {"301 seconds", in(-301), dotted({"Stale", "5m ago"})},
        {"just now", nowMs, QStringLiteral("Just now")},
        {"one second ahead", in(1), QStringLiteral("Unknown")},
        {"missing", std::nullopt, QStringLiteral("Unknown")},
        {"in seconds, not milliseconds", 1'799'999'999, QStringLiteral("Unknown")},
        {"just below 1e12", 999'999'999'999, QStringLiteral("Unknown")},
        {"1e12", 1e12, dotted({"Stale", "9259d ago"})},
        {"not a number", nanValue, QStringLiteral("Unknown")},
        {"infinite", -inf, QStringLiteral("Unknown")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(U::agePhrase(c.time, now, false), c.phrase);
    }
    // The last argument marks a reading stale whatever its age, here even one taken just now. It
    // does not add the mark to a time that is unknown.
    EXPECT_EQ(U::agePhrase(nowMs, now, true), dotted({"Stale", "Just now"}));
    EXPECT_EQ(U::agePhrase(in(-7200), now, true), dotted({"Stale", "2h ago"}));
    EXPECT_EQ(U::agePhrase(in(1), now, true), QStringLiteral("Unknown"));
}

// The moment of expiry already counts as expired. Only the largest unit is given, so 90'000 s
// reads "1d left" where the reset wording would say "1d 1h". Unlike a reset, an expiry has no
// upper horizon.
TEST(MacAccountUsageTextTest, ExpirySentenceSaysHowLongIsLeft)
{
    const std::vector<PhraseCase> cases{
        {"10 seconds ahead", in(10), QStringLiteral("under a minute left")},
        {"two hours ahead", in(7200), QStringLiteral("2h left")},
        {"25 hours ahead", in(90'000), QStringLiteral("1d left")},
        {"one second past", in(-1), QStringLiteral("Expired")},
        {"exactly now", nowMs, QStringLiteral("Expired")},
        {"missing", std::nullopt, QStringLiteral("Unknown")},
        {"in seconds", 1'800'000'100, QStringLiteral("Unknown")},
        {"not a number", nanValue, QStringLiteral("Unknown")},
        {"infinite", inf, QStringLiteral("Unknown")},
        // Far beyond any calendar, yet still a text.
        {"the largest double", std::numeric_limits<double>::max(), QStringLiteral("106751991167300d left")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(U::expirySentence(c.time, now), c.phrase);
    }
}

// Seconds are rounded to the nearest whole one before the wording is chosen: 59.6 becomes 60 and
// reads "1m", 0.4 becomes 0 and counts as passed. Up to two units are shown and a zero second unit
// is left out, so 5400 s is "1h 30m" but 7200 s is "2h".
TEST(MacAccountUsageTextTest, ResetPhraseRoundsToWholeSecondsWithinTheHorizon)
{
    // The horizon is 366 days, or 31'622'400 s, and is itself excluded. One second less is 365
    // days and 86,399 s, hence "365d 23h". There is no matching limit for the past, where any time
    // from 1e12 on reads as passed.
    const std::vector<PhraseCase> cases{
        {"30 s", in(30), QStringLiteral("Resets in under a minute")},
        {"0.4 s rounds to now", in(0.4), QStringLiteral("Reset time has passed")},
        {"0.6 s rounds to a second", in(0.6), QStringLiteral("Resets in under a minute")},
        {"an hour past", in(-3600), QStringLiteral("Reset time has passed")},
        {"1e12, long past", 1e12, QStringLiteral("Reset time has passed")},
        {"59.6 s rounds to a minute", in(59.6), QStringLiteral("Resets in 1m")},
        {"3,599 s", in(3599), QStringLiteral("Resets in 59m")},
        {"5,400 s", in(5400), QStringLiteral("Resets in 1h 30m")},
        {"7,200 s", in(7200), QStringLiteral("Resets in 2h")},
        {"86,399 s", in(86'399), QStringLiteral("Resets in 23h 59m")},
        {"90,000 s", in(90'000), QStringLiteral("Resets in 1d 1h")},
        {"172,800 s", in(172'800), QStringLiteral("Resets in 2d")},
        {"just inside the horizon", in(31'622'399), QStringLiteral("Resets in 365d 23h")},
        {"exactly the horizon", in(31'622'400), QStringLiteral("Reset time unknown")},
        {"400 days", in(400.0 * 86'400), QStringLiteral("Reset time unknown")},
        {"in seconds, below 1e12", 1'800'007'200, QStringLiteral("Reset time unknown")},
        {"missing", std::nullopt, QStringLiteral("Reset time unknown")},
        {"not a number", nanValue, QStringLiteral("Reset time unknown")},
        {"the largest double", std::numeric_limits<double>::max(), QStringLiteral("Reset time unknown")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(U::resetPhrase(c.time, now), c.phrase);
    }
}

// The used share, the remaining figure and the reset are judged separately, and an unusable one is
// left out without hiding the others. "Reset time unknown" appears only beside a figure when no
// reset was given; if nothing at all can be said, the line reads "Not reported".
TEST(MacAccountUsageTextTest, WindowLinesSayOnlyWhatIsKnownNow)
{
    struct Case {
        const char* name;
        Window window;
        QString label;
        QString text;
    };
    // In the first row 42.0004 becomes "42% used", 10 with its unit becomes "10 messages remaining
    // reported", and 5400 s becomes "Resets in 1h 30m". A used share counts from 0 to 1'000'000
    // inclusive. Units and labels are filtered like other display text: a refused unit is dropped,
    // a refused label becomes "Window".
    const std::vector<Case> cases{
        {"everything", window("w", 42.0004, 10, in(5400), QStringLiteral("messages")), QStringLiteral("Weekly"),
         dotted({"42% used", "10 messages remaining reported", "Resets in 1h 30m"})},
        {"a remaining figure after its reset passed", window("w", std::nullopt, 5, in(-3600)),
         QStringLiteral("Weekly"), QStringLiteral("Reset time has passed")},
        {"nothing usable", window("w", std::nullopt, std::nullopt, std::nullopt), QStringLiteral("Weekly"),
         QStringLiteral("Not reported")},
        {"a remaining figure without a reset", window("w", std::nullopt, 10, std::nullopt), QStringLiteral("Weekly"),
         dotted({"10 remaining reported", "Reset time unknown"})},
        {"a reset that cannot be placed hides the figure", window("w", std::nullopt, 10, 5),
         QStringLiteral("Weekly"), QStringLiteral("Not reported")},
        {"a reset beyond the horizon hides the figure", window("w", std::nullopt, 10, in(400.0 * 86'400)),
         QStringLiteral("Weekly"), QStringLiteral("Not reported")},
        {"a negative remaining figure", window("w", std::nullopt, -1, in(60)), QStringLiteral("Weekly"),
         QStringLiteral("Resets in 1m")},
        {"used share at the bound", window("w", 1'000'000, std::nullopt, std::nullopt), QStringLiteral("Weekly"),
         dotted({"1000000% used", "Reset time unknown"})},
        {"used share past the bound", window("w", 1'000'001, std::nullopt, std::nullopt), QStringLiteral("Weekly"),
         QStringLiteral("Not reported")},
        {"a negative used share", window("w", -0.5, std::nullopt, std::nullopt), QStringLiteral("Weekly"),
         QStringLiteral("Not reported")},
        {"a used share that is not a number", window("w", nanValue, std::nullopt, in(60)), QStringLiteral("Weekly"),
         QStringLiteral("Resets in 1m")},
        {"a unit that looks like a key", window("w", std::nullopt, 3, std::nullopt, QStringLiteral("sk-live")),
         QStringLiteral("Weekly"), dotted({"3 remaining reported", "Reset time unknown"})},
        {"a unit with spaces around", window("w", std::nullopt, 3.5, std::nullopt, QStringLiteral("  credits ")),
         QStringLiteral("Weekly"), dotted({"3.5 credits remaining reported", "Reset time unknown"})},
        {"a blank unit", window("w", std::nullopt, 3, std::nullopt, QStringLiteral("   ")), QStringLiteral("Weekly"),
         dotted({"3 remaining reported", "Reset time unknown"})},
        {"a label trimmed", window("w", 1, std::nullopt, std::nullopt, {}, QStringLiteral("  5-hour ")),
         QStringLiteral("5-hour"), dotted({"1% used", "Reset time unknown"})},
        {"a label with a credential", window("w", 1, std::nullopt, std::nullopt, {}, QStringLiteral("Bearer xyz")),
         QStringLiteral("Window"), dotted({"1% used", "Reset time unknown"})},
        {"an empty label", window("w", 1, std::nullopt, std::nullopt, {}, {}), QStringLiteral("Window"),
         dotted({"1% used", "Reset time unknown"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = U::windowLines({c.window}, QStringLiteral("h|managed|a"), now);
        // ASSERT rather than EXPECT, because the next line reads element 0 and must not run on an
        // empty result.
        ASSERT_EQ(lines.size(), 1u);
        // The id is the given prefix, the position in the list and the window's own id; with one
        // window the position is 0. The extra parentheses keep the macro from splitting the braces
        // at their commas.
        EXPECT_EQ(lines[0], (U::WindowLine{QStringLiteral("h|managed|a|0|w"), c.label, c.text}));
    }
}

// One window more than the limit is supplied, and the used share equals the index, so a line's
// text shows which window it came from.
TEST(MacAccountUsageTextTest, WindowLinesKeepTheFirst64InOrderKnownByTheirPosition)
{
    std::vector<Window> windows;
    for (int i = 0; i < 65; ++i)
        windows.push_back(window(QStringLiteral("w%1").arg(i), i, std::nullopt, std::nullopt));
    // With the same window id, only the position keeps the line ids apart: "p|0|w0" and "p|1|w0".
    windows[1].id = windows[0].id;  // the same window id twice stays two lines

    const auto lines = U::windowLines(windows, QStringLiteral("p"), now);
    ASSERT_EQ(lines.size(), 64u);
    EXPECT_EQ(lines[0].id, QStringLiteral("p|0|w0"));
    EXPECT_EQ(lines[1].id, QStringLiteral("p|1|w0"));
    EXPECT_EQ(lines[63].id, QStringLiteral("p|63|w63"));
    EXPECT_EQ(lines[63].text, dotted({"63% used", "Reset time unknown"}));
    // The window that is cut must be the last one, not one from the front or middle.
    for (const auto& line : lines)
        EXPECT_NE(line.id, QStringLiteral("p|64|w64"));

    // No windows give no lines, not a single "Not reported" line.
    EXPECT_TRUE(U::windowLines({}, QStringLiteral("p"), now).empty());
}

// A missing reset leaves the figure valid, but a reset that is given and unusable withdraws it, as
// does one that is due exactly now. Zero is a real figure and has to survive; negative and
// non-finite ones do not.
TEST(MacAccountUsageTextTest, CurrentRemainingHoldsOnlyUntilItsReset)
{
    struct Case {
        const char* name;
        std::optional<double> remaining;
        std::optional<double> resetsAt;
        std::optional<double> current;
    };
    const std::vector<Case> cases{
        {"no reset", 7, std::nullopt, 7},
        {"reset ahead", 7, in(60), 7},
        {"zero left", 0, in(60), 0},
        {"reset exactly now", 7, nowMs, std::nullopt},
        {"reset passed", 7, in(-1), std::nullopt},
        {"reset at the horizon", 7, in(31'622'400), std::nullopt},
        {"reset in seconds", 7, 1'800'000'100, std::nullopt},
        {"reset not a number", 7, nanValue, std::nullopt},
        {"missing", std::nullopt, in(60), std::nullopt},
        {"negative", -1, in(60), std::nullopt},
        {"not a number", nanValue, std::nullopt, std::nullopt},
        {"infinite", inf, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(U::currentRemaining(c.remaining, c.resetsAt, now), c.current);
    }
}

// A window appears only if the status is exactly "known", the check time is plausible and not in
// the future, and there is something to say. Age alone does not remove it: after 301 seconds the
// same line is kept and only `stale` changes.
TEST(MacAccountUsageTextTest, ProviderQuotaIsOneAllowanceLineOfACurrentReading)
{
    struct Case {
        const char* name;
        ProviderAccount::Quota quota;
        std::optional<QString> text;  // none: no window
        bool stale;
    };
    const auto known = QStringLiteral("known");
    const auto unit = std::optional<QString>(QStringLiteral("requests"));
    // The quota members are given as status, remaining, reset time, check time and unit. The two
    // times stand side by side with the same type, so mixing them up would still compile.
    const std::vector<Case> cases{
        {"a full reading", {known, 12, in(7200), in(-60), unit},
         dotted({"12 requests remaining reported", "Resets in 2h"}), false},
        {"status not known", {QStringLiteral("unknown"), 12, in(7200), in(-60), unit}, std::nullopt, false},
        {"status in other letters", {QStringLiteral("Known"), 12, in(7200), in(-60), unit}, std::nullopt, false},
        {"checked in the future", {known, 12, in(7200), in(1), unit}, std::nullopt, false},
        {"checked at an implausible time", {known, 12, in(7200), 1'799'999'940, unit}, std::nullopt, false},
        {"never checked", {known, 12, in(7200), std::nullopt, unit}, std::nullopt, false},
        {"a past reset is still a window", {known, 12, in(-60), in(-60), unit}, QStringLiteral("Reset time has passed"),
         false},
        {"a reset alone", {known, std::nullopt, in(90'000), in(-60), unit}, QStringLiteral("Resets in 1d 1h"), false},
        {"a figure without a reset", {known, 5, std::nullopt, in(-60), std::nullopt},
         dotted({"5 remaining reported", "Reset time unknown"}), false},
        {"a figure whose reset is beyond the horizon", {known, 5, in(400.0 * 86'400), in(-60), unit}, std::nullopt,
         false},
        {"nothing reported", {known, std::nullopt, std::nullopt, in(-60), unit}, std::nullopt, false},
        {"a unit that is a path", {known, 5, std::nullopt, in(-60), QStringLiteral("/tmp")},
         dotted({"5 remaining reported", "Reset time unknown"}), false},
        {"five minutes old", {known, 5, in(60), in(-300), unit},
         dotted({"5 requests remaining reported", "Resets in 1m"}), false},
        {"stale after five minutes", {known, 5, in(60), in(-301), unit},
         dotted({"5 requests remaining reported", "Resets in 1m"}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProviderAccount account;
        account.id = QStringLiteral("acct-1");
        account.quota = c.quota;
        const auto quota = U::providerQuota(account, now);
        // Holds for the refused rows too: the check time is handed on even when no window results
        // from it.
        EXPECT_EQ(quota.checkedAt, c.quota.checkedAt);
        EXPECT_EQ(quota.stale, c.stale);
        if (!c.text) {
            EXPECT_TRUE(quota.windows.empty());
            // Rows without a text end here, since the code below reads both *c.text and the first
            // window.
            continue;
        }
        ASSERT_EQ(quota.windows.size(), 1u);
        const U::WindowLine allowance{QStringLiteral("acct-1|quota"), QStringLiteral("Allowance"), *c.text};
        EXPECT_EQ(quota.windows[0], allowance);
    }
    // Even an unplaceable checked-at time is passed through as reported.
    ProviderAccount odd;
    odd.quota = {known, 1, std::nullopt, nanValue, unit};
    // Needs its own check because the table's equality test can never succeed for NaN. The
    // fallback of 0 makes a lost time fail as well.
    EXPECT_TRUE(std::isnan(U::providerQuota(odd, now).checkedAt.value_or(0)));
}

// Two conditions must hold. The check is at most 300 seconds old and not in the future, and the
// expiry, if there is one, is plausible and strictly after now. A missing expiry does not count
// against the login, a missing check does.
TEST(MacAccountUsageTextTest, LoginIsFreshWhenRecentlyCheckedAndNotExpired)
{
    struct Case {
        const char* name;
        std::optional<double> checkedAt;
        std::optional<double> expiresAt;
        bool fresh;
    };
    const std::vector<Case> cases{
        {"checked now, no expiry", nowMs, std::nullopt, true},
        {"checked five minutes ago", in(-300), in(3600), true},
        {"checked over five minutes ago", in(-301), in(3600), false},
        {"checked in the future", in(1), std::nullopt, false},
        {"never checked", std::nullopt, std::nullopt, false},
        {"checked at an implausible time", 1'800'000'000, std::nullopt, false},
        {"expiry in the past", nowMs, in(-1), false},
        {"expiry exactly now", nowMs, nowMs, false},
        {"implausible expiry", nowMs, 1'800'003'600, false},
        {"expiry not a number", nowMs, nanValue, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first evidence member stays empty in all rows; the result has to follow from the
        // check and expiry times alone.
        EXPECT_EQ(U::loginFresh(AccountSetupEvidence{std::nullopt, c.checkedAt, c.expiresAt}, now), c.fresh);
    }
}

// A reading qualifies through its status and a plausible past check time, with no limit on its
// age: the one used here is a day old. A window is kept if it has a usable figure or a finite
// reset.
TEST(MacAccountUsageTextTest, LiveUsageKeepsTheUsableWindowsOfAKnownPastReading)
{
    const Window used = window("used", 10, std::nullopt, std::nullopt);
    const Window left = window("left", std::nullopt, 0, std::nullopt);
    const Window reset = window("reset", std::nullopt, std::nullopt, 5);  // any finite reset counts
    const Window empty = window("empty", std::nullopt, std::nullopt, std::nullopt);
    const Window negative = window("negative", -1, -1, std::nullopt);
    // The infinite reset matters: unlike the finite 5 above, it must not rescue a window without
    // figures.
    const Window notANumber = window("nanValue", nanValue, nanValue, inf);

    // Usable and unusable windows alternate, so the expected result also proves that the remaining
    // ones keep their order.
    const auto account = managed("h", "a", in(-86'400), {empty, used, negative, left, notANumber, reset});
    EXPECT_EQ(U::liveUsage(account, now), (U::LiveUsage{{used, left, reset}, in(-86'400)}));

    // Each edit breaks one thing in an otherwise good account. The lambdas capture nothing, which
    // is what lets them convert to a plain function pointer.
    struct Case {
        const char* name;
        void (*edit)(ManagedProviderAccount&);
    };
    const std::vector<Case> none{
        {"status not known", [](ManagedProviderAccount& a) { a.usage.status = QStringLiteral("unknown"); }},
        {"checked in the future", [](ManagedProviderAccount& a) { a.usage.evidence.checkedAt = in(1); }},
        {"checked at an implausible time", [](ManagedProviderAccount& a) { a.usage.evidence.checkedAt = 1e9; }},
        {"never checked", [](ManagedProviderAccount& a) { a.usage.evidence.checkedAt.reset(); }},
        {"no usable window",
         [](ManagedProviderAccount& a) { a.usage.windows = {window("e", nanValue, -2, nanValue)}; }},
        {"no window", [](ManagedProviderAccount& a) { a.usage.windows.clear(); }},
    };
    for (const auto& c : none) {
        SCOPED_TRACE(c.name);
        // A fresh copy per row, so that one edit does not carry over into the next.
        auto edited = account;
        c.edit(edited);
        // The whole reading must be absent, not present with an empty window list.
        EXPECT_EQ(U::liveUsage(edited, now), std::nullopt);
    }
}

TEST(MacAccountUsageTextTest, MemoryKeepsTheLastUsableReadingOfTheComputerLastMerged)
{
    const Window weekly = window("weekly", 40, std::nullopt, in(3600));
    const Window later = window("weekly", 55, std::nullopt, in(3000));
    auto a1 = managed("A", "a1", in(-60), {weekly});
    // Its only window has no figure and no reset, so a2 never yields a reading to remember.
    auto a2 = managed("A", "a2", in(-60), {window("x", std::nullopt, std::nullopt, std::nullopt)});
    auto b1 = managed("B", "b1", in(-60), {weekly});
    // The ids stay in the account, so the empty list expected below shows that the status decides
    // whether they are copied.
    a1.models.status = QStringLiteral("unknown");

    // The third argument names the computer being merged; accounts listed for another host are
    // passed over.
    const auto first = U::Memory::merging(U::Memory::empty(), {a1, a2, b1}, QStringLiteral("A"), now);
    ASSERT_EQ(first.readings.size(), 1u);  // B's account is not A's; a2 had nothing usable
    const U::Memory::Reading expected{QStringLiteral("A"), QStringLiteral("a1"), {weekly}, in(-60), {}, in(86'400)};
    EXPECT_EQ(first.reading(QStringLiteral("A"), QStringLiteral("a1")), expected);
    EXPECT_EQ(first.readings.begin()->first, QStringLiteral("A|a1"));
    EXPECT_EQ(first.reading(QStringLiteral("A"), QStringLiteral("a2")), std::nullopt);
    EXPECT_EQ(first.reading(QStringLiteral("B"), QStringLiteral("b1")), std::nullopt);

    // Nothing listed, or nothing usable now: the last reading stays.
    EXPECT_EQ(U::Memory::merging(first, {}, QStringLiteral("A"), now), first);
    // Still listed but without live usage, which must not erase what was remembered.
    auto gone = a1;
    gone.usage.status = QStringLiteral("unavailable");
    EXPECT_EQ(U::Memory::merging(first, {gone}, QStringLiteral("A"), now), first);

    // A newer usable reading replaces it; model ids come only from a known list.
    auto newer = managed("A", "a1", in(-5), {later});
    // a2 is listed again and still unusable, so a count of one proves that a1 was replaced rather
    // than added beside the old reading.
    const auto second = U::Memory::merging(first, {newer, a2}, QStringLiteral("A"), now);
    ASSERT_EQ(second.readings.size(), 1u);
    const auto replaced = second.reading(QStringLiteral("A"), QStringLiteral("a1"));
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->windows, std::vector<Window>{later});
    EXPECT_EQ(replaced->checkedAt, in(-5));
    EXPECT_EQ(replaced->modelIDs, (std::vector<QString>{QStringLiteral("gpt-a"), QStringLiteral("gpt-b")}));

    // Merging computer B drops every reading of A, even with nothing of B's to keep.
    const auto onB = U::Memory::merging(second, {a1}, QStringLiteral("B"), now);
    // The account passed in belongs to A, so nothing qualifies for B and the result is fully
    // empty.
    EXPECT_EQ(onB, U::Memory::empty());
    // Starts from `second` again, not from the emptied memory, so A's reading has to be dropped
    // and B's stored in the same call.
    const auto withB = U::Memory::merging(second, {b1}, QStringLiteral("B"), now);
    ASSERT_EQ(withB.readings.size(), 1u);
    EXPECT_TRUE(withB.reading(QStringLiteral("B"), QStringLiteral("b1")));
}

// Host "h|x" with account "a" and host "h" with account "x|a" both make the key "h|x|a". A lookup
// by key alone would return the wrong account's reading, so the stored host and account ids have
// to be compared too.
TEST(MacAccountUsageTextTest, MemoryNeverAnswersForAnotherAccountWhoseKeyReadsTheSame)
{
    const auto account = managed("h|x", "a", in(-60), {window("w", 1, std::nullopt, std::nullopt)});
    const auto memory = U::Memory::merging(U::Memory::empty(), {account}, QStringLiteral("h|x"), now);
    // Shows that the reading really was stored; without this the next check would also pass on an
    // empty memory.
    EXPECT_TRUE(memory.reading(QStringLiteral("h|x"), QStringLiteral("a")));
    EXPECT_EQ(memory.reading(QStringLiteral("h"), QStringLiteral("x|a")), std::nullopt);
}

} // namespace
} // namespace pelorin::usage_text_test
