/*
 * Pins the sentences given for automation reason codes and the short form of elapsed times.
 * Account, watchdog and run lookups share a set of sentences, but each can treat a code
 * differently, so one table lists all three answers side by side. A code that is present but
 * unknown gets a general fallback, while no code gives no sentence. The tests compare exact text,
 * so a change of wording has to be made here as well.
 */
#include "client/models/AutomationCopy.h"
#include "client/models/ElapsedTimeFormatter.h"

#include <gtest/gtest.h>

#include <limits>

namespace pelorin {
namespace {

// Also serves as the sign of a missing table row: a lookup that returns this sentence did not
// recognise the code.
const QString fallback = "Not available right now. Check the computer, then try again.";
// Expected from the run lookup alone, for codes that start with remote_, even when nothing follows
// the prefix.
const QString remote = "This run ran on another computer; its outcome there still needs checking.";

TEST(AutomationCopyTest, ReasonSentences)
{
    struct Case {
        std::optional<QString> code;
        std::optional<QString> account;
        std::optional<QString> watchdog;
        std::optional<QString> run;
    };
    // Codes match exactly, with no trimming or case folding: mode_paused has its own sentence, but
    // the same code with a trailing space or a capital M falls back. A lone space counts as an
    // unknown code, not as a missing one.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"excluded", "Pelorin Desk isn't using this account right now.",
         "Pelorin Desk isn't using this account right now.", "Pelorin Desk isn't using this account right now."},
        // The driver's refusal sentences speak for accounts only.
        {"driver_paused", "Automation is paused. Set it to Manual or Auto, then try again.", fallback, fallback},
        {"account_cooling", "The provider asked this account to wait. Try again later.", fallback, fallback},
        {"seat_revoked", fallback, fallback, fallback},
        {"mode_paused", "Automation is paused.", "Automation is paused.", "Automation is paused."},
        {"account capacity deferred", "The computer is waiting before it checks this account again.",
         "The computer is waiting before it checks this account again.",
         "The computer is waiting before it checks this account again."},
        {"remote_lost", fallback, fallback, remote},
        {"remote_", fallback, fallback, remote},
        {"gateway_restarted", "The computer's background service restarted while this run was in progress.",
         "The computer's background service restarted while this run was in progress.",
         "The computer's background service restarted while this run was in progress."},
        {"mode_paused ", fallback, fallback, fallback},
        {"Mode_paused", fallback, fallback, fallback},
        {" ", fallback, fallback, fallback},
        {"something_new", fallback, fallback, fallback},
    };
    for (const Case& c : cases) {
        // The placeholder keeps the trace readable for the case that has no code.
        SCOPED_TRACE(c.code.value_or("<none>").toStdString());
        EXPECT_EQ(AutomationCopy::accountReason(c.code), c.account);
        EXPECT_EQ(AutomationCopy::watchdogReason(c.code), c.watchdog);
        EXPECT_EQ(AutomationCopy::runReason(c.code), c.run);
    }
    // A caller's own lookup stands in for the driver's table; without one our table answers alone.
    const auto revoked = [](const QString& code) {
        return code == "seat_revoked" ? std::optional<QString>("The driver says this seat was revoked.") : std::nullopt;
    };
    // The supplied lookup replaces the driver's table rather than adding to it. It returns nothing
    // for driver_paused, so that code falls back here, although the table above gives it a
    // sentence when no lookup is passed.
    EXPECT_EQ(AutomationCopy::accountReason(QString("seat_revoked"), revoked), "The driver says this seat was revoked.");
    EXPECT_EQ(AutomationCopy::accountReason(QString("driver_paused"), revoked), fallback);
    EXPECT_EQ(AutomationCopy::accountReason(QString("excluded"), nullptr),
              "Pelorin Desk isn't using this account right now.");
}

// Uses the watchdog lookup because the driver's account sentences do not reach it, so an answer
// other than the fallback has to come from the shared table.
TEST(AutomationCopyTest, EveryTableRowIsReachable)
{
    const char* codes[] = {"account_identity_unverified",
                           "account_mismatch",
                           "catalog_observation_unavailable",
                           "zorevu_account_busy",
                           "zorevu_read_boundary_config_invalid",
                           "zorevu_read_boundary_unconfigured",
                           "zorevu_settlement_uncertain",
                           "provider_unavailable",
                           "api_adapter_closed",
                           "not set up on this computer",
                           "turned off on this computer",
                           "account capacity mapping unavailable",
                           "account capacity refresh needed",
                           "account capacity deferred",
                           "account capacity unavailable or exhausted",
                           "subscription capacity refresh needed",
                           "metered profile admission required",
                           "metered spend unavailable",
                           "every Zorevu Max seat is cooling or excluded",
                           "every ChatGPT seat is cooling or unauthed",
                           "excluded",
                           "mode_manual",
                           "mode_paused",
                           "tick_in_progress",
                           "tick_unwinding",
                           "tick_failed",
                           "tick_abandoned",
                           "uncertain_tick_requires_reconciliation",
                           "deadline_exceeded",
                           "step_deadline_exceeded",
                           "cancelled",
                           "zorevu_run_failed",
                           "gateway_restarted",
                           "model_selection_unavailable",
                           "output_limit",
                           "provider_failed",
                           "verification_failed"};
    // Counts this list only. A row added to the table needs its code added here and the number
    // raised.
    EXPECT_EQ(std::size(codes), 37u);
    for (const char* code : codes) {
        const auto sentence = AutomationCopy::watchdogReason(QString::fromLatin1(code));
        // Needed before the dereference below, since the lookup returns an optional.
        ASSERT_TRUE(sentence);
        EXPECT_NE(*sentence, fallback) << code;
    }
    // Two different codes are meant to share one sentence; rewording one alone breaks this.
    EXPECT_EQ(AutomationCopy::watchdogReason(QString("subscription capacity refresh needed")),
              AutomationCopy::watchdogReason(QString("account capacity refresh needed")));
}

// Seconds are used below 90, minutes below 5400, and hours from there on, with no step up to days,
// so 86400 gives 24h. Fractions are cut toward zero, not rounded: 119 / 60 is 1.98 and gives 1m,
// and -0.5 gives 0s. Negative values lie below the first limit and therefore stay in seconds,
// however large.
TEST(AutomationCopyTest, AgesAtTheirBoundaries)
{
    struct Case {
        double seconds;
        const char* age;
    };
    const Case cases[] = {
        {0, "0s"},         {45.9, "45s"},    {89.99, "89s"},   {90, "1m"},      {119, "1m"},     {120, "2m"},
        {5399, "89m"},     {5399.99, "89m"}, {5400, "1h"},     {86400, "24h"},  {-30.5, "-30s"}, {-0.5, "0s"},
        {-5000, "-5000s"}, {1e7, "2777h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ElapsedTimeFormatter::age(c.seconds), c.age);
    }
    // Converting NaN or an infinity straight to an integer is undefined in C++, so these have
    // fixed answers: NaN counts as zero and infinities stop at the 64-bit limits. Positive
    // infinity ends in h because it passes both limits, and negative infinity ends in s because it
    // passes neither.
    EXPECT_EQ(ElapsedTimeFormatter::age(std::numeric_limits<double>::quiet_NaN()), "0s");
    EXPECT_EQ(ElapsedTimeFormatter::age(std::numeric_limits<double>::infinity()), "9223372036854775807h");
    EXPECT_EQ(ElapsedTimeFormatter::age(-std::numeric_limits<double>::infinity()), "-9223372036854775808s");
}

} // namespace
} // namespace pelorin
