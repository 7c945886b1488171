/*
 * Pins the exact texts that DashboardPresentation makes from raw readings: times, byte counts,
 * money, account facts, capacity codes and the sentences for an empty work list. Rows of input and
 * expected text are run either as parameterised tests, which report each row by name, or as loops
 * that add the input to the failure message. Times are measured from one fixed instant that is
 * passed in as an argument, so results do not depend on the clock. Locale and time zone are passed
 * in the same way where the text depends on them.
 */
#include "desktop/today/DashboardPresentation.h"

#include "tests/platform/support/QtPrinters.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
namespace P = DashboardPresentation;

// NaN compares false with every number, so a range check that only rejects values outside its
// bounds would let it through. It therefore gets its own row beside the infinities in the numeric
// tables.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// 2026-07-01T10:00:00Z: noon in Berlin, in summer time.
constexpr double nowMs = 1'782'900'000'000.0;
// The same instant as nowMs in the type the functions take. The cast loses nothing, because nowMs
// is a whole number well below 2^53.
const P::time_point now{std::chrono::milliseconds(static_cast<qint64>(nowMs))};

// An observation `seconds` before now.
std::optional<double> ago(double seconds)
{
    // A negative argument gives a time in the future: ago(-0.5) is 500 ms after now. Fractions
    // survive, so ago(0.001) is one millisecond back.
    return nowMs - seconds * 1000.0;
}

struct ValidTimeCase {
    const char* name;
    std::optional<double> ms;
    bool valid;
};

class DashboardValidTime : public testing::TestWithParam<ValidTimeCase> {};

// reset serves as the probe for validity because it has a distinct text for a time it rejects,
// whether the time lies in the past or the future. age could not tell the two apart, since it says
// "Not observed" for a valid future time as well.
TEST_P(DashboardValidTime, BoundsAreExclusive)
{
    const ValidTimeCase& c = GetParam();
    const QLocale locale(u"en_GB"_s);
    const QTimeZone zone("Europe/Berlin");
    // A valid time far ahead is still not observed, but it has a reset time.
    EXPECT_EQ(P::reset(c.ms, now, locale, zone) != u"Reset time not reported"_s, c.valid);
    // Only the invalid rows are checked here. LastValid, for example, is a valid time, but it lies
    // far ahead of now and so has no age.
    if (!c.valid) {
        EXPECT_EQ(P::age(c.ms, now), u"Not observed"_s);
        EXPECT_TRUE(P::isStale(c.ms, now, 300));
    }
}

// The accepted range lies strictly between 946'684'800'000 and 8'640'000'000'000'000 ms.
// JustAfter2000 is half a millisecond above the lower bound, so the comparison has to be made on
// the double: cut to whole milliseconds first, the value would equal the bound and be rejected.
// LastValid is still exact as a double, being below 2^53.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardValidTime,
    testing::Values(ValidTimeCase{"Absent", std::nullopt, false},
                    ValidTimeCase{"Year2000Exactly", 946'684'800'000.0, false},
                    ValidTimeCase{"JustAfter2000", 946'684'800'000.5, true},
                    ValidTimeCase{"OneMsAfter2000", 946'684'800'001.0, true},
                    ValidTimeCase{"LastValid", 8'639'999'999'999'999.0, true},
                    ValidTimeCase{"UpperBoundExactly", 8'640'000'000'000'000.0, false},
                    ValidTimeCase{"Epoch", 0.0, false},
                    ValidTimeCase{"Negative", -1'000.0, false},
                    ValidTimeCase{"NaN", nan, false},
                    ValidTimeCase{"Infinity", inf, false},
                    ValidTimeCase{"NegativeInfinity", -inf, false}),
    [](const testing::TestParamInfo<ValidTimeCase>& param) { return std::string(param.param.name); });

struct AgeCase {
    const char* name;
    std::optional<double> ms;
    const char* text;
};

class DashboardAge : public testing::TestWithParam<AgeCase> {};

TEST_P(DashboardAge, Reads)
{
    EXPECT_EQ(P::age(GetParam().ms, now), QString::fromUtf8(GetParam().text));
}

// The unit changes at 60, 3'600 and 86'400 seconds, and the count is cut, never rounded: 119 s is
// 1.98 minutes and reads "1m ago", 172'799 s is just short of two days and reads "1d ago". There
// is no tolerance for times ahead of now; half a second is enough for "Not observed". The 9'000
// day row still lies after the start of 2000, which is about 9'678 days before now.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardAge,
    testing::Values(AgeCase{"HalfSecondAhead", ago(-0.5), "Not observed"},
                    AgeCase{"AtNow", ago(0), "Just now"},
                    AgeCase{"FiftyNineSeconds", ago(59), "Just now"},
                    AgeCase{"JustUnderAMinute", ago(59.999), "Just now"},
                    AgeCase{"OneMinute", ago(60), "1m ago"},
                    AgeCase{"NeverRoundsUpMinutes", ago(119), "1m ago"},
                    AgeCase{"LastMinute", ago(3'599), "59m ago"},
                    AgeCase{"OneHour", ago(3'600), "1h ago"},
                    AgeCase{"NeverRoundsUpHours", ago(7'199), "1h ago"},
                    AgeCase{"LastHour", ago(86'399), "23h ago"},
                    AgeCase{"OneDay", ago(86'400), "1d ago"},
                    AgeCase{"NeverRoundsUpDays", ago(172'799), "1d ago"},
                    AgeCase{"ThirtyDays", ago(2'592'000), "30d ago"},
                    // Thousands of days are written without grouping.
                    AgeCase{"NoGrouping", ago(86'400.0 * 9'000), "9000d ago"},
                    AgeCase{"Year2000IsNotObserved", 946'684'800'000.0, "Not observed"},
                    AgeCase{"Absent", std::nullopt, "Not observed"}),
    [](const testing::TestParamInfo<AgeCase>& param) { return std::string(param.param.name); });

struct StaleCase {
    const char* name;
    std::optional<double> ms;
    // The longest age in seconds that still counts as fresh, while the time above is in
    // milliseconds.
    double after;
    bool stale;
};

class DashboardIsStale : public testing::TestWithParam<StaleCase> {};

TEST_P(DashboardIsStale, Reads)
{
    EXPECT_EQ(P::isStale(GetParam().ms, now, GetParam().after), GetParam().stale);
}

// The limit itself is fresh: with a window of 300 s, an age of 300 s passes and 300.001 s is
// stale. A window of 0 accepts only an observation made exactly at now. A future time is stale
// although its age, being negative, is below any limit here.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardIsStale,
    testing::Values(StaleCase{"Absent", std::nullopt, 300, true},
                    StaleCase{"Invalid", 1'000.0, 300, true},
                    StaleCase{"NaN", nan, 300, true},
                    StaleCase{"InTheFuture", ago(-0.5), 300, true},
                    StaleCase{"Fresh", ago(0), 300, false},
                    StaleCase{"ExactlyAtTheLimit", ago(300), 300, false},
                    StaleCase{"OneMillisecondPast", ago(300.001), 300, true},
                    StaleCase{"ZeroWindowAtNow", ago(0), 0, false},
                    StaleCase{"ZeroWindowAfterAMillisecond", ago(0.001), 0, true}),
    [](const testing::TestParamInfo<StaleCase>& param) { return std::string(param.param.name); });

struct ResetCase {
    const char* name;
    const char* locale;
    const char* zone;
    std::optional<double> ms;
    const char* text;
};

class DashboardReset : public testing::TestWithParam<ResetCase> {};

// The zone names are looked up in the time zone data available to Qt, so the machine running the
// tests needs these zones and their abbreviations.
TEST_P(DashboardReset, Reads)
{
    const ResetCase& c = GetParam();
    EXPECT_EQ(P::reset(c.ms, now, QLocale(QString::fromUtf8(c.locale)), QTimeZone(c.zone)),
              QString::fromUtf8(c.text));
}

// Ahead of now by `seconds`.
std::optional<double> in(double seconds)
{
    return nowMs + seconds * 1000.0;
}

// A reset exactly at now has already passed; half a second later it is still ahead and reads "in
// 0h 0m". Remaining time is cut to whole minutes: 3'719.9 s is 61.99 minutes, so 61, written "1h
// 1m". Hours count elapsed time, not clock time: 200 days are 4'800 hours, although the clock
// reads 11:00 instead of 12:00 after the change to winter time.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardReset,
    testing::Values(
        ResetCase{"AtNowHasPassed", "en_GB", "Europe/Berlin", in(0), "Reset time passed · 1 Jul 2026 12:00 CEST"},
        ResetCase{"AnHourAgo", "en_GB", "Europe/Berlin", in(-3'600), "Reset time passed · 1 Jul 2026 11:00 CEST"},
        ResetCase{"HalfASecondAhead", "en_GB", "Europe/Berlin", in(0.5), "Resets 1 Jul 2026 12:00 CEST · in 0h 0m"},
        ResetCase{"FiftyNineSeconds", "en_GB", "Europe/Berlin", in(59), "Resets 1 Jul 2026 12:00 CEST · in 0h 0m"},
        ResetCase{"HourAndMinute", "en_GB", "Europe/Berlin", in(3'660), "Resets 1 Jul 2026 13:01 CEST · in 1h 1m"},
        ResetCase{"HoursAreNeverDays", "en_GB", "Europe/Berlin", in(30 * 3'600),
                  "Resets 2 Jul 2026 18:00 CEST · in 30h 0m"},
        ResetCase{"TruncatesMinutes", "en_GB", "Europe/Berlin", in(3'719.9),
                  "Resets 1 Jul 2026 13:01 CEST · in 1h 1m"},
        // The abbreviation is the one in force at the reset, not now.
        ResetCase{"WinterTime", "en_GB", "Europe/Berlin", in(200 * 86'400),
                  "Resets 17 Jan 2027 11:00 CET · in 4800h 0m"},
        ResetCase{"OtherZone", "en_GB", "Asia/Tokyo", in(0), "Reset time passed · 1 Jul 2026 19:00 JST"},
        ResetCase{"MonthFirst", "en_US", "America/New_York", in(0), "Reset time passed · Jul 1, 2026 6:00 AM EDT"},
        ResetCase{"OtherLocale", "de_DE", "Europe/Berlin", in(3'600), "Resets 1. Juli 2026 13:00 CEST · in 1h 0m"},
        ResetCase{"Absent", "en_GB", "Europe/Berlin", std::nullopt, "Reset time not reported"},
        ResetCase{"Year2000", "en_GB", "Europe/Berlin", 946'684'800'000.0, "Reset time not reported"},
        ResetCase{"Infinity", "en_GB", "Europe/Berlin", inf, "Reset time not reported"}),
    [](const testing::TestParamInfo<ResetCase>& param) { return std::string(param.param.name); });

// The order of the parts and the punctuation stay those of the locale, as in "d. MMM yyyy" for
// German, and Japanese keeps its numeric month. Since MMM is the locale's own short form, a German
// July can still read "Juli", as the OtherLocale reset row shows.
TEST(DashboardMediumDate, DropsTheWeekdayAndAbbreviatesTheMonth)
{
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "MMM d, yyyy"}, {"en_GB", "d MMM yyyy"}, {"de_DE", "d. MMM yyyy"},
        {"fr_FR", "d MMM yyyy"},  {"ja_JP", "yyyy年M月d日"}, {"ar_EG", "d MMM yyyy"},
        {"C", "d MMM yyyy"},
    };
    for (const auto& [locale, format] : cases) {
        EXPECT_EQ(P::mediumDateFormat(QLocale(QString::fromUtf8(locale))), QString::fromUtf8(format)) << locale;
    }
}

struct BytesCase {
    const char* name;
    const char* locale;
    std::optional<double> count;
    const char* text;
};

class DashboardBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(DashboardBytes, Reads)
{
    const BytesCase& c = GetParam();
    EXPECT_EQ(P::bytes(c.count, QLocale(QString::fromUtf8(c.locale))), QString::fromUtf8(c.text));
}

// 2^63 is the first value that does not fit a signed 64-bit integer, so it must be turned away
// before any conversion; the largest double below it is 1'024 less and reads "8.00 EB". The count
// is cut before the unit is chosen: 1'023.9 becomes 1,023 and stays in bytes. Units step by 1'024
// in spite of the kB spelling, so 1'536 is 1.50 kB. Negative zero is not below zero and passes as
// 0.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardBytes,
    testing::Values(BytesCase{"Absent", "en_US", std::nullopt, "Unknown"},
                    BytesCase{"Negative", "en_US", -1.0, "Unknown"},
                    BytesCase{"NaN", "en_US", nan, "Unknown"},
                    BytesCase{"Infinity", "en_US", inf, "Unknown"},
                    BytesCase{"TwoToTheSixtyThree", "en_US", 9'223'372'036'854'775'808.0, "Unknown"},
                    BytesCase{"Zero", "en_US", 0.0, "0 bytes"},
                    BytesCase{"NegativeZero", "en_US", -0.0, "0 bytes"},
                    BytesCase{"TruncatedNotRounded", "en_US", 1'023.9, "1,023 bytes"},
                    BytesCase{"OneKilobyteIs1024", "en_US", 1'024.0, "1.00 kB"},
                    BytesCase{"OneAndAHalf", "en_US", 1'536.0, "1.50 kB"},
                    BytesCase{"Mebibyte", "en_US", 1'048'576.0, "1.00 MB"},
                    BytesCase{"LargestBelowTheLimit", "en_US", 9'223'372'036'854'774'784.0, "8.00 EB"},
                    BytesCase{"LocaleDecimalComma", "de_DE", 1'536.0, "1,50 kB"}),
    [](const testing::TestParamInfo<BytesCase>& param) { return std::string(param.param.name); });

// One row feeds both money functions. In the table they differ only in the text for an unusable
// amount, so a change to the shared formatting has to keep both columns equal.
struct MoneyCase {
    const char* name;
    const char* locale;
    const char* currency;
    std::optional<double> amount;
    const char* billed;
    const char* dollars;
};

class DashboardMoney : public testing::TestWithParam<MoneyCase> {};

TEST_P(DashboardMoney, Reads)
{
    const MoneyCase& c = GetParam();
    const QLocale locale(QString::fromUtf8(c.locale));
    const QString currency = QString::fromUtf8(c.currency);
    EXPECT_EQ(P::billedSpend(c.amount, currency, locale), QString::fromUtf8(c.billed));
    EXPECT_EQ(P::dollars(c.amount, currency, locale), QString::fromUtf8(c.dollars));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DashboardMoney,
    testing::Values(MoneyCase{"Absent", "en_US", "USD", std::nullopt, "No bill reported", "Unavailable"},
                    MoneyCase{"NegativeCent", "en_US", "USD", -0.01, "No bill reported", "Unavailable"},
                    MoneyCase{"NaN", "en_US", "USD", nan, "No bill reported", "Unavailable"},
                    MoneyCase{"Infinity", "en_US", "USD", inf, "No bill reported", "Unavailable"},
                    MoneyCase{"Zero", "en_US", "USD", 0.0, "$0.00", "$0.00"},
                    MoneyCase{"NegativeZero", "en_US", "USD", -0.0, "$0.00", "$0.00"},
                    MoneyCase{"Grouped", "en_US", "USD", 1'234.5, "$1,234.50", "$1,234.50"},
                    MoneyCase{"RoundsToCents", "en_US", "USD", 0.125, "$0.13", "$0.13"},
                    // Another locale writes dollars its own way, with the code for a symbol.
                    MoneyCase{"DollarsInGermany", "de_DE", "USD", 1'234.5, "1.234,50\u00a0USD", "1.234,50\u00a0USD"},
                    MoneyCase{"EurosInGermany", "de_DE", "EUR", 1'234.5, "1.234,50\u00a0€", "1.234,50\u00a0€"},
                    // The currency decides the fraction digits, not the locale.
                    MoneyCase{"YenHasNoCents", "en_US", "JPY", 1'234.5, "JPY\u00a01,235", "JPY\u00a01,235"},
                    // A code stands apart from the digits, before or after them as the locale
                    // puts it; the C locale has no currency of its own and no grouping.
                    MoneyCase{"DollarsInJapan", "ja_JP", "USD", 12.5, "USD\u00a012.50", "USD\u00a012.50"},
                    MoneyCase{"DollarsInTheCLocale", "C", "USD", 41.37, "41.37\u00a0USD", "41.37\u00a0USD"},
                    MoneyCase{"EurosInTheCLocale", "C", "EUR", 1'234'567.5, "1234567.50\u00a0EUR",
                              "1234567.50\u00a0EUR"},
                    MoneyCase{"NoCodeInTheCLocale", "C", "", 41.37, "41.37", "41.37"},
                    MoneyCase{"ZeroDollarsInTheCLocale", "C", "USD", 0.0, "0.00\u00a0USD", "0.00\u00a0USD"}),
    [](const testing::TestParamInfo<MoneyCase>& param) { return std::string(param.param.name); });

// An unknown word gives no text at all instead of being shown raw, and case counts: "api_key" is
// known, "API_KEY" is not.
TEST(DashboardAuthMode, WordsAreMatchedExactly)
{
    const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
        {u"chatgpt"_s, u"ChatGPT sign in"_s},
        {u"subscription"_s, u"Subscription sign in"_s},
        {u"api_key"_s, u"API key"_s},
        {u"API_KEY"_s, std::nullopt},
        {u"oauth"_s, std::nullopt},
        {u""_s, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [word, text] : cases) {
        // toStdString gives a type that the failure message can stream, and "(absent)" marks the
        // row without a value.
        EXPECT_EQ(P::authMode(word), text) << word.value_or(u"(absent)"_s).toStdString();
    }
}

struct FactsCase {
    const char* name;
    std::optional<QString> funding;
    std::optional<QString> login;
    // Already the text for display, such as authMode returns ("API key"), not the raw word
    // "api_key".
    std::optional<QString> authMode;
    std::optional<QString> text;
};

class DashboardAccountFacts : public testing::TestWithParam<FactsCase> {};

TEST_P(DashboardAccountFacts, Reads)
{
    const FactsCase& c = GetParam();
    EXPECT_EQ(P::accountFacts(c.funding, c.login, c.authMode), c.text);
}

// The order is fixed as funding, login, sign-in mode, and only the login gets a label. A part that
// is left out takes its separator with it, so FundingAndMode has a single dot between its two
// parts. With no part left the result is absent.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardAccountFacts,
    testing::Values(FactsCase{"Nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                    FactsCase{"OnlyEmptyTexts", u""_s, u""_s, u""_s, std::nullopt},
                    FactsCase{"EmptyFundingNoLogin", u""_s, std::nullopt, std::nullopt, std::nullopt},
                    FactsCase{"OnlyLogin", std::nullopt, u"ops"_s, std::nullopt, u"Login: ops"_s},
                    FactsCase{"AllThree", u"Team plan"_s, u"ops"_s, u"API key"_s,
                              u"Team plan · Login: ops · API key"_s},
                    FactsCase{"FundingAndMode", u"Team plan"_s, u""_s, u"API key"_s, u"Team plan · API key"_s}),
    [](const testing::TestParamInfo<FactsCase>& param) { return std::string(param.param.name); });

// States are spelled with a hyphen, so "refresh-needed" is known while "refresh_needed" falls to
// "Unavailable", as does "Available" with its capital letter.
TEST(DashboardCapacityState, Table)
{
    const std::pair<const char*, const char*> cases[] = {
        {"available", "Available"},
        {"exhausted", "Allowance exhausted"},
        {"deferred", "Temporarily busy"},
        {"refresh-needed", "Refresh needed"},
        {"Available", "Unavailable"},
        {"refresh_needed", "Unavailable"},
        {"", "Unavailable"},
    };
    for (const auto& [state, text] : cases) {
        EXPECT_EQ(P::capacityState(QString::fromUtf8(state)), QString::fromUtf8(text)) << state;
    }
}

// Two pairs of codes share a sentence: a stale snapshot with a reset that is due, and a
// disconnected account with an unavailable provider. Codes are neither trimmed nor case-folded, so
// "account_busy " with a trailing space gets the fallback sentence, which does not show the code.
TEST(DashboardCapacityReason, Table)
{
    const std::pair<const char*, const char*> cases[] = {
        {"account_capacity_known", "Current allowance was reported."},
        {"account_usage_exhausted", "A required usage window has no remaining allowance."},
        {"account_busy", "All concurrent slots are occupied."},
        {"account_cooling", "The provider asked this account to wait."},
        {"account_snapshot_stale", "Allowance needs a fresh reading."},
        {"usage_reset_due", "Allowance needs a fresh reading."},
        {"account_disconnected", "Provider connection is unavailable."},
        {"provider_unavailable", "Provider connection is unavailable."},
        {"credential_refresh_needed", "Sign in needs a refresh."},
        {"account_disabled", "This account is disabled."},
        {"account_usage_unknown", "Remaining allowance was not reported."},
        {"Account_Busy", "Capacity could not be verified."},
        {"account_busy ", "Capacity could not be verified."},
        {"", "Capacity could not be verified."},
    };
    for (const auto& [code, sentence] : cases) {
        EXPECT_EQ(P::capacityReason(QString::fromUtf8(code)), QString::fromUtf8(sentence)) << code;
    }
}

// Unlike states and reasons, an unknown window name is shown as it came: "1h" stays "1h", and "7D"
// is not taken for "7d". The general "Usage window" is used only when the name is absent.
TEST(DashboardCapacityWindow, Table)
{
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, u"Usage window"_s},
        {u"5h"_s, u"Last 5 hours"_s},
        {u"7d"_s, u"This week"_s},
        {u"scoped"_s, u"Model-specific limit"_s},
        {u"1h"_s, u"1h"_s},
        {u"7D"_s, u"7D"_s},
        {u""_s, u""_s},
    };
    for (const auto& [window, text] : cases) {
        EXPECT_EQ(P::capacityWindow(window), text) << window.value_or(u"(absent)"_s).toStdString();
    }
}

struct AllowanceCase {
    const char* name;
    const char* locale;
    double remaining;
    const char* unit;
    const char* text;
};

class DashboardAllowance : public testing::TestWithParam<AllowanceCase> {};

TEST_P(DashboardAllowance, Reads)
{
    const AllowanceCase& c = GetParam();
    DashboardCapacityAccount::Window window;
    // The window name has no part in the expected texts; they depend on the amount, the unit and
    // the locale.
    window.window = u"5h"_s;
    window.remaining = c.remaining;
    window.unit = QString::fromUtf8(c.unit);
    EXPECT_EQ(P::allowance(window, QLocale(QString::fromUtf8(c.locale))), QString::fromUtf8(c.text));
}

// The unit picks the wording, and both a known unit and a finite amount of at least zero are
// needed; otherwise the text is "Remaining usage unknown". Numbers keep at most three decimals
// without padding, so 33.333333 reads 33.333 and 42 stays 42. Negative zero counts as zero and
// must lose its sign.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardAllowance,
    testing::Values(AllowanceCase{"Percent", "en_US", 42, "percent_remaining", "42% remaining"},
                    AllowanceCase{"PercentWithFraction", "en_US", 12.5, "percent_remaining", "12.5% remaining"},
                    AllowanceCase{"Credits", "en_US", 1'200, "credits_remaining", "1,200 credits remaining"},
                    AllowanceCase{"Requests", "en_US", 3, "requests_remaining", "3 requests remaining"},
                    AllowanceCase{"Zero", "en_US", 0, "requests_remaining", "0 requests remaining"},
                    AllowanceCase{"NegativeZero", "en_US", -0.0, "percent_remaining", "0% remaining"},
                    AllowanceCase{"ThreeFractionDigitsAtMost", "en_US", 33.333333, "percent_remaining",
                                  "33.333% remaining"},
                    AllowanceCase{"LocaleDecimalComma", "de_DE", 1'234.5, "credits_remaining",
                                  "1.234,5 credits remaining"},
                    AllowanceCase{"Negative", "en_US", -1, "percent_remaining", "Remaining usage unknown"},
                    AllowanceCase{"NaN", "en_US", nan, "percent_remaining", "Remaining usage unknown"},
                    AllowanceCase{"Infinity", "en_US", inf, "credits_remaining", "Remaining usage unknown"},
                    AllowanceCase{"UnknownUnit", "en_US", 50, "tokens_remaining", "Remaining usage unknown"},
                    AllowanceCase{"UnitInCapitals", "en_US", 50, "Percent_Remaining", "Remaining usage unknown"}),
    [](const testing::TestParamInfo<AllowanceCase>& param) { return std::string(param.param.name); });

struct EmptyWorkCase {
    const char* name;
    std::optional<QString> status;
    bool limited;
    const char* sentence;
};

class DashboardWorkEmpty : public testing::TestWithParam<EmptyWorkCase> {};

// The checks run in a fixed order: an absent or "unavailable" status first, then the limited flag,
// then "partial", then the general sentence. So "unavailable" with the flag set still says the
// work couldn't be read, and "partial" with the flag set speaks of the activity window rather than
// the sources.
TEST_P(DashboardWorkEmpty, FirstMatchWins)
{
    const EmptyWorkCase& c = GetParam();
    EXPECT_EQ(P::workEmptyMessage(c.status, c.limited), QString::fromUtf8(c.sentence));
}

constexpr const char* couldNotRead = "The computer\u2019s recent work couldn\u2019t be read.";

// Each status is tried with and without the flag, which is what fixes the order of the checks.
// OtherWord shows that the match is exact: "Unavailable" with a capital letter ends at the general
// sentence.
INSTANTIATE_TEST_SUITE_P(
    Table, DashboardWorkEmpty,
    testing::Values(EmptyWorkCase{"Absent", std::nullopt, false, couldNotRead},
                    EmptyWorkCase{"AbsentLimited", std::nullopt, true, couldNotRead},
                    EmptyWorkCase{"Unavailable", u"unavailable"_s, false, couldNotRead},
                    EmptyWorkCase{"UnavailableLimited", u"unavailable"_s, true, couldNotRead},
                    EmptyWorkCase{"PartialLimited", u"partial"_s, true,
                                  "No work was observed in this activity window."},
                    EmptyWorkCase{"AvailableLimited", u"available"_s, true,
                                  "No work was observed in this activity window."},
                    EmptyWorkCase{"Partial", u"partial"_s, false, "No work was reported by the available sources."},
                    EmptyWorkCase{"Available", u"available"_s, false, "No current work was reported."},
                    EmptyWorkCase{"OtherWord", u"Unavailable"_s, false, "No current work was reported."}),
    [](const testing::TestParamInfo<EmptyWorkCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace pelorin::test
