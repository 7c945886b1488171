/*
 * Checks how fuelLines turns a snapshot of usage lanes into display lines, and how a line is read
 * aloud by spokenLabel. Cases sit in tables: a lane is built with the shared sample helpers,
 * changed where the case needs it, and passed in with a host id, a connection-stale flag and a
 * fixed time. The expected lines are spelled out as literal text by the helpers at the top, so a
 * changed word, separator or rounding fails a test. Nothing reads the real clock; ages come out as
 * exact strings because the same time value builds the lanes and is handed to fuelLines.
 */
#include "desktop/accounts/MacAccountUsage.h"
#include "tests/desktop/accounts/AccountSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace pelorin {

namespace {

using namespace MacAccountUsage;
using accounts_test::fuelLane;
using accounts_test::sampleNow;
using accounts_test::secondsAfter;
using accounts_test::secondsBefore;
using Kind = FuelLaneKind;
using Status = FuelLaneStatus;

const QString usageUnknown = QStringLiteral("Usage unknown");
const QString balanceUnknown = QStringLiteral("Balance unknown");
const QString staleReading = QStringLiteral("This usage reading is stale. Refresh before treating it as current.");
// Takes the place of a lane's own attention text when the connection flag is set. A line with no
// reading yet keeps noReading even then.
const QString connectionStaleText =
    QStringLiteral("The computer could not be refreshed. These figures are the last reading, not a current one.");
const QString noReading = QStringLiteral("No usable reading was reported. Remaining is unknown.");

// The percentage comes in as text, not as a number, so the number formatting is under test too:
// 37.5 has to print as "37.5" and 150 as "150", with no padding or clamping.
QString meter(const char* pct)
{
    return QStringLiteral("Shared usage ") + QString::fromUtf8(pct) +
           QStringLiteral("% used. This is not a remaining balance.");
}

// The line of a sample lane (title "<id> plan") on "host-a".
FuelLine expectedLine(const char* laneId, const char* funding, const char* status, const char* age,
                      QString meterText = usageUnknown, QString balance = balanceUnknown,
                      std::vector<WindowLine> windows = {}, std::optional<QString> attention = std::nullopt)
{
    // The line id joins host, the word "fuel" and the lane id, so lane "sub" gives
    // "host-a|fuel|sub". The host is fixed here; a test that uses another host has to build its
    // own expected id.
    const QString id = QString::fromUtf8(laneId);
    return FuelLine{.id = QStringLiteral("host-a|fuel|") + id,
                    .title = id + QStringLiteral(" plan"),
                    .funding = QString::fromUtf8(funding),
                    .status = QString::fromUtf8(status),
                    .age = QString::fromUtf8(age),
                    .meter = std::move(meterText),
                    .balance = std::move(balance),
                    .windows = std::move(windows),
                    .attention = std::move(attention)};
}

// An ok lane that holds no usable figure comes out like this. Its age is "Unknown" even if the
// lane was fetched a minute ago, so a check time is not shown for figures that do not exist.
FuelLine noReadingLine(const char* laneId, const char* funding = "Subscription usage")
{
    return expectedLine(laneId, funding, "No reading yet", "Unknown", usageUnknown, balanceUnknown, {}, noReading);
}

// Takes the lane by value and returns the changed copy, so a call can be nested straight into a
// case table.
FuelLane withUtilization(FuelLane lane, double pct)
{
    lane.utilizationPct = pct;
    return lane;
}

// One row of the status table. An empty expected list means that the lanes give no line at all,
// which is different from a line that says no reading exists.
struct FuelCase {
    const char* name;
    std::vector<FuelLane> lanes;
    bool connectionStale;
    std::vector<FuelLine> expected;
};

TEST(MacAccountUsageFuelTest, EachLaneStatusGivesItsLine)
{
    const QDateTime now = sampleNow();
    // These times lie on either side of the freshness limit: an ok lane 240 seconds old is still
    // "Observed", one 360 seconds old is "Stale". The future time stands for a clock that
    // disagrees, and gives no usable age.
    const double fresh = secondsBefore(now, 60);
    const double fourMinutes = secondsBefore(now, 240);
    const double sixMinutes = secondsBefore(now, 360);
    const double future = secondsAfter(now, 60);

    // Carries all three kinds of figure: a utilization, a balance and a window. The expected line
    // shows none of them, so an error status has to drop each one and not just the percentage.
    FuelLane erroring = withUtilization(fuelLane(QStringLiteral("err"), Kind::metered, Status::error, fresh), 50);
    erroring.balance = FuelBalance{12.5, QStringLiteral("USD")};
    erroring.windows = std::vector<FuelWindow>{{QStringLiteral("Daily"), 20, secondsAfter(now, 3600)}};

    // Some results depend on two things at once. A noApi lane gives a line when it is manual and
    // none when it is metered. A utilization of 0 is no reading, 150 is shown as it is, and
    // 1,000,001 or infinity is refused. A lane marked stale keeps its 12% when its time is valid,
    // but loses its figures when the time lies in the future. The value 1.8e9 is a time in
    // seconds; read as milliseconds it falls about 21 days after the epoch, so the age is
    // "Unknown".
    const std::vector<FuelCase> cases{
        {"only lanes that need a key", {fuelLane(QStringLiteral("k"), Kind::metered, Status::needsKey, fresh)}, false,
         {}},
        {"no API on a manual lane",
         {fuelLane(QStringLiteral("man"), Kind::manual, Status::noApi, fresh),
          fuelLane(QStringLiteral("met"), Kind::metered, Status::noApi, fresh)},
         false,
         {expectedLine("man", "Manual", "No usage reading available", "1m ago", usageUnknown, balanceUnknown, {},
                       QStringLiteral("This source has no API reading. Remaining is unknown."))}},
        {"ok, four minutes old",
         {withUtilization(fuelLane(QStringLiteral("sub"), Kind::subscription, Status::ok, fourMinutes), 37.5)},
         false,
         {expectedLine("sub", "Subscription usage", "Observed", "4m ago", meter("37.5"))}},
        {"ok, six minutes old",
         {withUtilization(fuelLane(QStringLiteral("sub"), Kind::subscription, Status::ok, sixMinutes), 37.5)},
         false,
         {expectedLine("sub", "Subscription usage", "Stale", "Stale \u00B7 6m ago", meter("37.5"), balanceUnknown, {},
                       staleReading)}},
        {"ok without any figure", {fuelLane(QStringLiteral("sub"), Kind::subscription, Status::ok, fresh)}, false,
         {noReadingLine("sub")}},
        {"ok with a utilization of 0",
         {withUtilization(fuelLane(QStringLiteral("sub"), Kind::subscription, Status::ok, fresh), 0)}, false,
         {noReadingLine("sub")}},
        {"ok with utilization past 100 and past the bound",
         {withUtilization(fuelLane(QStringLiteral("a"), Kind::local, Status::ok, fresh), 150),
          withUtilization(fuelLane(QStringLiteral("b"), Kind::local, Status::ok, fresh), 1'000'001),
          withUtilization(fuelLane(QStringLiteral("c"), Kind::local, Status::ok, fresh),
                          std::numeric_limits<double>::infinity())},
         false,
         {expectedLine("a", "Subscription usage", "Observed", "1m ago", meter("150")), noReadingLine("b"),
          noReadingLine("c")}},
        {"an error never shows figures", {erroring}, false,
         {expectedLine("err", "API or metered", "Could not be read", "1m ago", usageUnknown, balanceUnknown, {},
                       QStringLiteral("This source could not be read. Remaining is unknown."))}},
        {"a stale lane still shows its figures",
         {withUtilization(fuelLane(QStringLiteral("s"), Kind::metered, Status::stale, fresh), 12)}, false,
         {expectedLine("s", "API or metered", "Stale", "Stale \u00B7 1m ago", meter("12"), balanceUnknown, {},
                       staleReading)}},
        {"an unknown status", {fuelLane(QStringLiteral("u"), Kind::unknown, Status::unknown, fresh)}, false,
         {expectedLine("u", "Funding unknown", "Unknown", "1m ago", usageUnknown, balanceUnknown, {},
                       QStringLiteral("This source's status is unknown. It is not selected and its numbers are "
                                      "not used."))}},
        {"a connection that could not be refreshed",
         {withUtilization(fuelLane(QStringLiteral("sub"), Kind::subscription, Status::ok, fresh), 37.5),
          fuelLane(QStringLiteral("none"), Kind::subscription, Status::ok, fresh),
          fuelLane(QStringLiteral("man"), Kind::manual, Status::noApi, fresh),
          fuelLane(QStringLiteral("err"), Kind::metered, Status::error, future)},
         true,
         {expectedLine("sub", "Subscription usage", "Stale", "Stale \u00B7 1m ago", meter("37.5"), balanceUnknown, {},
                       connectionStaleText),
          noReadingLine("none"),
          expectedLine("man", "Manual", "No usage reading available", "Stale \u00B7 1m ago", usageUnknown,
                       balanceUnknown, {}, connectionStaleText),
          expectedLine("err", "API or metered", "Could not be read", "Unknown", usageUnknown, balanceUnknown, {},
                       connectionStaleText)}},
        {"fetched a minute in the future",
         {withUtilization(fuelLane(QStringLiteral("ok"), Kind::subscription, Status::ok, future), 37.5),
          withUtilization(fuelLane(QStringLiteral("st"), Kind::subscription, Status::stale, future), 37.5)},
         false,
         {noReadingLine("ok"),
          expectedLine("st", "Subscription usage", "Stale", "Unknown", usageUnknown, balanceUnknown, {},
                       staleReading)}},
        {"fetched in seconds, not milliseconds",
         {withUtilization(fuelLane(QStringLiteral("ok"), Kind::subscription, Status::ok, 1.8e9), 37.5),
          fuelLane(QStringLiteral("man"), Kind::manual, Status::noApi, 1.8e9)},
         false,
         {noReadingLine("ok"),
          expectedLine("man", "Manual", "No usage reading available", "Unknown", usageUnknown, balanceUnknown, {},
                       QStringLiteral("This source has no API reading. Remaining is unknown."))}},
        {"an ok reading two days old",
         {withUtilization(fuelLane(QStringLiteral("old"), Kind::metered, Status::ok, secondsBefore(now, 172'800)),
                          5)},
         false,
         {expectedLine("old", "API or metered", "Stale", "Stale \u00B7 2d ago", meter("5"), balanceUnknown, {},
                       staleReading)}},
    };
    for (const FuelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists are compared whole, so the number and order of lines count as well as their
        // text. The second snapshot value does not set the age: other tests pass 0 there and still
        // get "1m ago" from the lane's own time.
        EXPECT_EQ(fuelLines(FuelSnapshot{c.lanes, fresh}, QStringLiteral("host-a"), c.connectionStale, now),
                  c.expected);
    }
    // A missing snapshot gives an empty list, not a placeholder line.
    EXPECT_TRUE(fuelLines(std::nullopt, QStringLiteral("host-a"), false, now).empty());
}

TEST(MacAccountUsageFuelTest, BalanceNeedsAFiniteAmountAndACurrencyCode)
{
    const QDateTime now = sampleNow();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::tuple<double, const char*, const char*>> cases{
        {12.5, "USD", "Balance reported: 12.50 USD"},
        {0, "EUR", "Balance reported: 0.00 EUR"},
        {-0.0, "EUR", "Balance reported: 0.00 EUR"},
        {1234.567, "USDT", "Balance reported: 1234.57 USDT"},
        {3, "ABCDEFGH", "Balance reported: 3.00 ABCDEFGH"},
        {12.5, "usd", "Balance unknown"},
        {12.5, "Usd", "Balance unknown"},
        {12.5, "US", "Balance unknown"},
        {12.5, "ABCDEFGHI", "Balance unknown"},
        {12.5, "USD\n", "Balance unknown"},
        {12.5, " USD", "Balance unknown"},
        {12.5, "\u00C9UR", "Balance unknown"},
        {-0.01, "USD", "Balance unknown"},
        {nan, "USD", "Balance unknown"},
        {std::numeric_limits<double>::infinity(), "USD", "Balance unknown"},
    };
    for (const auto& [amount, currency, text] : cases) {
        // The utilization of 10 makes the lane a reading whatever its balance is, so a refused
        // balance changes the balance text and not whether the lane has figures.
        FuelLane lane =
            withUtilization(fuelLane(QStringLiteral("m"), Kind::metered, Status::ok, secondsBefore(now, 60)), 10);
        lane.balance = FuelBalance{amount, QString::fromUtf8(currency)};
        const auto lines = fuelLines(FuelSnapshot{{lane}, 0}, QStringLiteral("host-a"), false, now);
        // Stops the test here when the count is wrong, because the next line indexes the list.
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_EQ(lines[0].balance, QString::fromUtf8(text)) << amount << ' ' << currency;
    }

    // A balance alone is a reading.
    FuelLane lane = fuelLane(QStringLiteral("m"), Kind::metered, Status::ok, secondsBefore(now, 60));
    lane.balance = FuelBalance{12.5, QStringLiteral("USD")};
    EXPECT_EQ(fuelLines(FuelSnapshot{{lane}, 0}, QStringLiteral("host-a"), false, now),
              std::vector<FuelLine>{expectedLine("m", "API or metered", "Observed", "1m ago", usageUnknown,
                                                 QStringLiteral("Balance reported: 12.50 USD"))});
}

TEST(MacAccountUsageFuelTest, WindowsKeepTheirPositionWhenEarlierOnesAreSkipped)
{
    const QDateTime now = sampleNow();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FuelLane lane = fuelLane(QStringLiteral("sub"), Kind::subscription, Status::ok, secondsBefore(now, 60));
    // A window counts if it has a usable percentage above 0 or a usable reset time. "Weekly" has
    // 0% but a reset an hour ago, so it stays. "Far" has neither: its percentage is not a number
    // and its reset is 400 days ahead. One million percent is still accepted, and half a percent
    // more is not.
    lane.windows = std::vector<FuelWindow>{
        {QStringLiteral("Zero"), 0, std::nullopt},  // skipped
        {QStringLiteral("5-hour"), 20, secondsAfter(now, 7200)},
        {QStringLiteral("Weekly"), 0, secondsBefore(now, 3600)},  // a past reset counts
        {QStringLiteral("Far"), nan, secondsAfter(now, 400 * 86'400.0)},  // skipped
        {QStringLiteral("Over"), 150, std::nullopt},
        {QStringLiteral("Seconds"), 0, 1.8e9},  // skipped
        {QStringLiteral("https://x.test"), 1'000'000, secondsAfter(now, 30)},
        {QStringLiteral("Huge"), 1'000'000.5, std::nullopt}};  // skipped

    // The number in each id is the window's place in the input, not in the output: "Weekly" is the
    // second line shown but keeps 2. Renumbering would change ids whenever an earlier window
    // starts or stops counting. The label with a link is shown as "Window", yet the id still holds
    // the raw label.
    const std::vector<WindowLine> windows{
        {QStringLiteral("sub|1|5-hour"), QStringLiteral("5-hour"), QStringLiteral("20% used \u00B7 Resets in 2h")},
        {QStringLiteral("sub|2|Weekly"), QStringLiteral("Weekly"), QStringLiteral("Reset time has passed")},
        {QStringLiteral("sub|4|Over"), QStringLiteral("Over"), QStringLiteral("150% used \u00B7 Reset time unknown")},
        {QStringLiteral("sub|6|https://x.test"), QStringLiteral("Window"),
         QStringLiteral("1000000% used \u00B7 Resets in under a minute")}};
    EXPECT_EQ(fuelLines(FuelSnapshot{{lane}, 0}, QStringLiteral("host-a"), false, now),
              std::vector<FuelLine>{expectedLine("sub", "Subscription usage", "Observed", "1m ago", usageUnknown,
                                                 balanceUnknown, windows)});

    // Only the first 64 windows are looked at, counted or not.
    std::vector<FuelWindow> many(64, FuelWindow{QStringLiteral("Skipped"), 0, std::nullopt});
    // This entry lands at index 64, just past the limit. The 64 before it are all skipped, so the
    // lane ends up with no figure and reads as having no reading.
    many.push_back({QStringLiteral("65th"), 10, std::nullopt});
    lane.windows = many;
    EXPECT_EQ(fuelLines(FuelSnapshot{{lane}, 0}, QStringLiteral("host-a"), false, now),
              std::vector<FuelLine>{noReadingLine("sub")});
    // Index 63 is the last place looked at, so the same kind of window now appears, with 63 in its
    // id.
    many[63] = {QStringLiteral("64th"), 10, std::nullopt};
    lane.windows = many;
    const auto lines = fuelLines(FuelSnapshot{{lane}, 0}, QStringLiteral("host-a"), false, now);
    ASSERT_EQ(lines.size(), 1U);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the commas inside the braces.
    EXPECT_EQ(lines[0].windows, (std::vector<WindowLine>{{QStringLiteral("sub|63|64th"), QStringLiteral("64th"),
                                                           QStringLiteral("10% used \u00B7 Reset time unknown")}}));
}

TEST(MacAccountUsageFuelTest, TitleAndFundingFollowTheLane)
{
    const QDateTime now = sampleNow();
    // A label is trimmed first. If it is blank, or looks like a key or a path, the lane id becomes
    // the title, and if the id is not showable either, the title is "Usage". Local lanes share the
    // subscription wording.
    const std::vector<std::tuple<const char*, const char*, Kind, const char*, const char*>> cases{
        {"zorevu", " Zorevu Max ", Kind::subscription, "Zorevu Max", "Subscription usage"},
        {"ollama", "Local models", Kind::local, "Local models", "Subscription usage"},
        {"openrouter", "sk-or-v1-abc", Kind::metered, "openrouter", "API or metered"},
        {"/var/lib/lane", "", Kind::manual, "Usage", "Manual"},
        {"other", "C:\\lane", Kind::unknown, "other", "Funding unknown"}};
    for (const auto& [id, label, kind, title, funding] : cases) {
        // A stale lane gives a line even without figures, so the table needs no utilization.
        FuelLane lane = fuelLane(QString::fromUtf8(id), kind, Status::stale, secondsBefore(now, 60));
        lane.label = QString::fromUtf8(label);
        const auto lines = fuelLines(FuelSnapshot{{lane}, 0}, QStringLiteral("host-b"), false, now);
        ASSERT_EQ(lines.size(), 1U) << id;
        // The id keeps the raw lane id, even the path that the title refuses to show.
        EXPECT_EQ(lines[0].id, QStringLiteral("host-b|fuel|") + QString::fromUtf8(id));
        EXPECT_EQ(lines[0].title, QString::fromUtf8(title)) << id;
        EXPECT_EQ(lines[0].funding, QString::fromUtf8(funding)) << id;
    }
}

TEST(MacAccountUsageFuelTest, SpokenLabelDropsEmptyParts)
{
    // Parts are joined with a full stop and a space. The meter text already ends in a full stop,
    // which is why the expected speech has two in a row after "balance". The funding is not
    // spoken.
    FuelLine line = expectedLine("sub", "Subscription usage", "Observed", "1m ago", meter("37.5"),
                                 QStringLiteral("Balance reported: 12.50 USD"));
    const std::vector<std::tuple<const char*, std::function<void(FuelLine&)>, const char*>> cases{
        {"figures without windows or attention", [](FuelLine&) {},
         "sub plan. Status: Observed. Checked: 1m ago. Shared usage 37.5% used. This is not a remaining balance.. "
         "Balance reported: 12.50 USD"},
        {"windows and attention",
         [](FuelLine& l) {
             l.windows = {{QStringLiteral("sub|0|a"), QStringLiteral("5-hour"), QStringLiteral("20% used")},
                          {QStringLiteral("sub|1|b"), QStringLiteral("Weekly"), QStringLiteral("Resets in 2d")}};
             l.attention = staleReading;
         },
         "sub plan. Status: Observed. Checked: 1m ago. Shared usage 37.5% used. This is not a remaining balance.. "
         "Balance reported: 12.50 USD. 5-hour: 20% used. Weekly: Resets in 2d. This usage reading is stale. "
         "Refresh before treating it as current."},
        {"empty parts are dropped",
         [](FuelLine& l) {
             l.title.clear();
             l.meter.clear();
             l.balance.clear();
             // The optional holds a value here, but an empty one. It has to be dropped like a
             // missing attention, or the label would end in a stray separator.
             l.attention = QString();
         },
         "Status: Observed. Checked: 1m ago"}};
    for (const auto& [name, edit, label] : cases) {
        SCOPED_TRACE(name);
        // Each case edits its own copy, so the cleared fields of one case cannot reach another.
        FuelLine edited = line;
        edit(edited);
        EXPECT_EQ(edited.spokenLabel(), QString::fromUtf8(label));
    }
}

} // namespace

} // namespace pelorin
