/*
 * Pins the exact sentences a person sees when a Zorevu session can't start, when the accounts
 * notice is shown and after a login check. Reason or setup codes go in, with a fixed "now", locale
 * and time zone where a time may be shown, and the returned text is compared word for word. A
 * change of wording in the code under test therefore needs the same change here. Sentences
 * expected from more than one entry point are shared constants at the top. The later tests build
 * accounts, receipts and saved operations by hand instead of running a real login check.
 */
#include "desktop/sessions/ManagedLaunchWording.h"

#include "desktop/sessions/MacManagedLaunchStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorin {
namespace {

// Passed explicitly to the calls that may format a time, so the expected text does not depend on
// the language or zone of the machine running the tests.
const QLocale english(QLocale::English, QLocale::UnitedStates);
// Has to stay above wordingNow, which is built from it: these objects at namespace scope are
// initialised in the order they are defined.
const QTimeZone utc = QTimeZone::utc();
// Mon Jan 5 2026, 10:00 UTC.
const QDateTime wordingNow = QDateTime(QDate(2026, 1, 5), QTime(10, 0), utc);

// Gives a UTC moment as milliseconds in a double, the form the reset times take. Jan 5 2026, 10:00
// UTC is 1,767,607,200,000, far below 2^53, so the conversion loses nothing and comparisons with
// wordingNow are exact to the millisecond.
double msAt(const QDate& date, const QTime& time)
{
    return double(QDateTime(date, time, utc).toMSecsSinceEpoch());
}

const QString processSentence = QStringLiteral(
    "Zorevu's process couldn't start on this computer. Restart Pelorin Desk there, then try starting the session "
    "again.");
// Expected both when a start is refused for an unverified login and when the accounts notice gets
// verification_required, so the two paths must keep the same text.
const QString verifySentence = QStringLiteral(
    "Desk checks your Zorevu login before your first session and again once a week. Choose Verify now, then start "
    "your session.");
// Also the answer for a reason the wording does not recognise, including an empty one, so an
// unfamiliar code still yields a readable sentence.
const QString generalSentence =
    QStringLiteral("The computer refused this creation. Check the account, project and model, then start again.");
// Three paths must agree on this text: a refused start, a rejected check with the same reason, and
// a check that completes while the setup code is still verification_required.
const QString subscriptionSentence = QStringLiteral(
    "Desk couldn't confirm this Zorevu login is a Pro or Max subscription, so it can't start sessions with it. In a "
    "terminal, run zorevu, type /login and sign in with your Pro or Max plan, then choose Verify now again.");
// Used when there is no reset moment worth showing: none given, not finite, or not later than now.
const QString fallbackLimit = QStringLiteral("Your Zorevu plan hit its usage limit. Try again after it resets.");

TEST(ManagedLaunchWordingTest, InstallAdviceNamesTheConfiguredPage)
{
    // Only the scheme is checked here; the next expectation inserts whatever page is configured,
    // so the address can change without touching this test. The advice stops after the plan
    // because its callers append their own next step: " Then start again." for a refused start,
    // the terminal and Refresh advice in the accounts notice.
    EXPECT_TRUE(ManagedLaunchWording::installPage().startsWith(u"https://"));
    EXPECT_EQ(ManagedLaunchWording::installAdvice(),
              QStringLiteral("Zorevu Code on this computer isn't signed in. Install Zorevu Code from ") +
                  ManagedLaunchWording::installPage() +
                  QStringLiteral(", then run zorevu once in a terminal and sign in with a Zorevu Pro or Max plan."));
}

TEST(ManagedLaunchWordingTest, StartRefusalsByReason)
{
    const QString context =
        QStringLiteral("The project or account is no longer available on this computer. Refresh and choose again.");
    const QString outOfTime = QStringLiteral("This request ran out of time before Zorevu could start. Start again.");
    // The bare prefix native_zorevu_admission_ and the same prefix followed by queue_full both
    // expect the process sentence, so this family has to be recognised without a fixed ending.
    // Other reasons share a sentence where the person's next step is the same: expired,
    // stale_generation and stale_turn all end in starting again.
    const std::vector<std::pair<QString, QString>> cases{
        {QString(), generalSentence},
        {QStringLiteral("something_new"), generalSentence},
        {QStringLiteral("native_zorevu_admission_"), processSentence},
        {QStringLiteral("native_zorevu_admission_queue_full"), processSentence},
        {QStringLiteral("native_zorevu_process_unavailable"), processSentence},
        {QStringLiteral("zorevu_managed_admission_unavailable"), processSentence},
        {QStringLiteral("model_unavailable"),
         QStringLiteral("The selected model is no longer available for this account. Choose another model or the "
                        "account default.")},
        {QStringLiteral("project_or_account_unavailable"), context},
        {QStringLiteral("launch_context_changed"), context},
        {QStringLiteral("zorevu_account_config_mismatch"), context},
        {QStringLiteral("caller_access_revoked"),
         QStringLiteral("This computer is no longer allowed to use this connection. Open Settings › Computers & "
                        "connection and choose Verify this connection, then start again.")},
        {QStringLiteral("expired"), outOfTime},
        {QStringLiteral("stale_generation"), outOfTime},
        {QStringLiteral("stale_turn"), outOfTime},
        {QStringLiteral("zorevu_sign_in_required"), ManagedLaunchWording::installAdvice() + QStringLiteral(" Then start again.")},
        {QStringLiteral("zorevu_code_running_in_project"),
         QStringLiteral("Zorevu Code is already running in this project folder on this computer. Close it, or wait "
                        "for it to finish, then try again.")},
        {QStringLiteral("zorevu_account_live_session"),
         QStringLiteral("A Zorevu session is already using this account. Open it in Work to keep working, or choose "
                        "End session there, then start again.")},
        {QStringLiteral("zorevu_subscription_unverified"), subscriptionSentence},
        {QStringLiteral("account_cooling"), fallbackLimit},
    };
    // No reset moment is passed, which is why account_cooling gives the sentence without a time.
    // Streaming the reason names the failing row, as EXPECT_EQ carries on after a mismatch.
    for (const auto& [reason, sentence] : cases)
        EXPECT_EQ(ManagedLaunchWording::startRefusal(reason, std::nullopt, wordingNow, english, utc), sentence)
            << reason.toStdString();
    // The reasons come from the store's own list and not from a copy, so one added there must also
    // be worded as an unverified login.
    for (const QString& reason : MacManagedLaunchStore::unverifiedLoginReasons())
        EXPECT_EQ(ManagedLaunchWording::startRefusal(reason, std::nullopt, wordingNow, english, utc), verifySentence)
            << reason.toStdString();
    // Without a fixed size, an empty list would let the loop above pass without checking anything.
    // Adding or removing a reason in the store means updating this number.
    EXPECT_EQ(MacManagedLaunchStore::unverifiedLoginReasons().size(), 8u);
}

TEST(ManagedLaunchWordingTest, UsageLimitSaysWhenItResets)
{
    // Built with the locale's short format so that the rows test the sentence around it. The last
    // expectation pins the value itself, so a changed locale format shows up as its own failure.
    const QString time = english.toString(QTime(15, 45), QLocale::ShortFormat);
    const double later = msAt(QDate(2026, 1, 5), QTime(15, 45));
    const double tomorrow = msAt(QDate(2026, 1, 6), QTime(15, 45));
    // A reset is shown only if it is finite and strictly later than now. Infinity needs its own
    // row because it does compare as later than now. A moment equal to now, or 60,000 ms before
    // it, counts as passed. For 15:45 on the 5th only the time is given, since now is that same
    // day; 15:45 on the 6th adds the date.
    const std::vector<std::pair<std::optional<double>, QString>> cases{
        {std::nullopt, fallbackLimit},
        {std::numeric_limits<double>::quiet_NaN(), fallbackLimit},
        {std::numeric_limits<double>::infinity(), fallbackLimit},
        {double(wordingNow.toMSecsSinceEpoch()), fallbackLimit},
        {double(wordingNow.toMSecsSinceEpoch()) - 60'000, fallbackLimit},
        {later, QStringLiteral("Your Zorevu plan hit its usage limit. It resets at ") + time + u'.'},
        {tomorrow, QStringLiteral("Your Zorevu plan hit its usage limit. It resets Jan 6, 2026 at ") + time + u'.'},
    };
    for (const auto& [moment, sentence] : cases)
        EXPECT_EQ(ManagedLaunchAccountsNotice::usageLimit(moment, wordingNow, english, utc), sentence);
    EXPECT_EQ(time, QStringLiteral("3:45 PM"));
}

TEST(ManagedLaunchWordingTest, UsageLimitCountsTheDayInTheOwnersTimeZone)
{
    // 23:30 UTC on the 5th is already the 6th in Tokyo, while "now" is the 5th there too.
    const QTimeZone tokyo("Asia/Tokyo");
    // An id that the platform's zone data lacks gives an invalid zone, so the test stops here
    // instead of failing later with misleading text.
    ASSERT_TRUE(tokyo.isValid());
    // Tokyo is nine hours ahead of UTC, so this moment reads 8:30 on the 6th there, while
    // wordingNow reads 19:00 on the 5th. It falls today in one zone and tomorrow in the other, so
    // both the day comparison and the printed time have to use the zone passed in.
    const double lateEvening = msAt(QDate(2026, 1, 5), QTime(23, 30));
    EXPECT_EQ(ManagedLaunchAccountsNotice::usageLimit(lateEvening, wordingNow, english, utc),
              QStringLiteral("Your Zorevu plan hit its usage limit. It resets at 11:30 PM."));
    EXPECT_EQ(ManagedLaunchAccountsNotice::usageLimit(lateEvening, wordingNow, english, tokyo),
              QStringLiteral("Your Zorevu plan hit its usage limit. It resets Jan 6, 2026 at 8:30 AM."));
}

TEST(ManagedLaunchWordingTest, AccountsNoticeBySetupCode)
{
    const QString none = QStringLiteral("No Zorevu accounts can start a session on this computer right now. Choose "
                                        "Refresh. If this stays, choose Help → Contact Support.");
    // A missing code and an unknown one get the same general notice. These options set no reset
    // moment, so usage_limit gives the sentence without a time; the case after the loop sets one.
    const std::vector<std::pair<std::optional<QString>, QString>> cases{
        {std::nullopt, none},
        {QStringLiteral("something_else"), none},
        {QStringLiteral("sign_in_required"),
         ManagedLaunchWording::installAdvice() +
             QStringLiteral(" Run it in a terminal window: Desk's own Terminal section needs tmux. Then choose Refresh.")},
        {QStringLiteral("verification_required"), verifySentence},
        {QStringLiteral("seat_in_use"),
         QStringLiteral("Only one Zorevu session can run from Pelorin Desk at a time on this computer. Open it in Work "
                        "to keep working, or choose End session there to start another.")},
        {QStringLiteral("seat_held_after_restart"),
         QStringLiteral("A Zorevu session from before this computer's Pelorin Desk service restarted may still be "
                        "running, so a new one can't start yet. It frees up on its own once that session stops; "
                        "restarting this computer also frees it.")},
        {QStringLiteral("usage_limit"), fallbackLimit},
    };
    for (const auto& [setup, notice] : cases) {
        ManagedLaunchOptions options;
        options.zorevuSetup = setup;
        EXPECT_EQ(ManagedLaunchAccountsNotice::text(options, wordingNow, english, utc), notice);
    }
    ManagedLaunchOptions limited;
    limited.zorevuSetup = QStringLiteral("usage_limit");
    limited.zorevuResetsAt = msAt(QDate(2026, 1, 5), QTime(15, 45));
    EXPECT_EQ(ManagedLaunchAccountsNotice::text(limited, wordingNow, english, utc),
              QStringLiteral("Your Zorevu plan hit its usage limit. It resets at 3:45 PM."));
}

DriverAccountCapability driverAccount(const QString& provider, const QString& id)
{
    DriverAccountCapability account;
    account.label = provider + u' ' + id;
    account.provider = provider;
    account.accountId = id;
    return account;
}

TEST(ManagedLaunchWordingTest, OnlyAZorevuLoginOfThatNameCanBeRechecked)
{
    DriverRuntimeOptions driver;
    // The codex account comes first and has the same id as the last one, so a lookup that ignored
    // the provider would return the wrong login for "work".
    driver.accounts = {driverAccount(QStringLiteral("codex"), QStringLiteral("work")),
                       driverAccount(QStringLiteral("zorevu"), QStringLiteral("default")),
                       driverAccount(QStringLiteral("zorevu"), QStringLiteral("work"))};
    EXPECT_EQ(ManagedLaunchVerification::refreshable(QStringLiteral("work"), driver), driver.accounts[2]);
    EXPECT_EQ(ManagedLaunchVerification::refreshable(QStringLiteral("default"), driver), driver.accounts[1]);
    EXPECT_EQ(ManagedLaunchVerification::refreshable(QStringLiteral("home"), driver), std::nullopt);
    EXPECT_EQ(ManagedLaunchVerification::refreshable(std::nullopt, driver), std::nullopt);
    EXPECT_EQ(ManagedLaunchVerification::refreshable(QStringLiteral("work"), std::nullopt), std::nullopt);
    // Removes the zorevu account named "work" and leaves the codex one, which must not stand in
    // for it.
    driver.accounts.pop_back();
    EXPECT_EQ(ManagedLaunchVerification::refreshable(QStringLiteral("work"), driver), std::nullopt);
}

// The result stays a default JSONValue unless one is given, which covers a rejection that brings
// no sentence of its own. checkOperation also starts from this receipt and then overwrites the
// state.
RuntimeReceipt rejectedCheck(std::optional<QString> reason, JSONValue result = {})
{
    RuntimeReceipt receipt;
    receipt.id = QStringLiteral("check-1");
    receipt.action = QStringLiteral("account.refresh");
    receipt.state = RuntimeOperationState::rejected;
    receipt.reason = std::move(reason);
    receipt.result = std::move(result);
    return receipt;
}

JSONValue saying(const QString& message)
{
    return JSONValue::objectOf({{QStringLiteral("message"), message}});
}

TEST(ManagedLaunchWordingTest, ARejectedCheckUsesTheComputersSentenceOnlyWhenItReadsAsOne)
{
    const QString unfinished =
        QStringLiteral("Desk couldn't finish checking your Zorevu login. Choose Verify now to try again.");
    const QString signIn = QStringLiteral(
        "Zorevu Code on this computer isn't signed in. Open a terminal, run zorevu and sign in, then choose Verify "
        "now again.");
    // 400 user-perceived characters with a space; an accented letter written as two code points counts once.
    const QString four = QStringLiteral("Sign in again ") + QString(385, u'x') + QStringLiteral("e\u0301");
    // The pieces are 14 + 385 + 2 = 401 QChars, but the e and its combining accent are perceived
    // as one character. A limit counted in QChars would wrongly refuse this text.
    ASSERT_EQ(four.size(), 401);
    // One more x makes 401 perceived characters, just past what is accepted.
    const QString tooLong = four + u'x';
    struct Case {
        std::optional<QString> reason;
        JSONValue result;
        QString sentence;
    };
    // A message is trimmed first, then used only if it contains a space, stays within the length
    // limit and comes with one of Zorevu's reasons. "  expired " trims to a single word and is
    // refused. The replacement depends on the reason: sign-in and subscription have fixed
    // sentences, while the other rows get the unfinished one.
    const std::vector<Case> cases{
        {QStringLiteral("zorevu_metadata_stale"), saying(QStringLiteral("  Log in again on the computer.\n")),
         QStringLiteral("Log in again on the computer.")},
        {QStringLiteral("zorevu_metadata_stale"), saying(four), four},
        {QStringLiteral("zorevu_metadata_stale"), saying(tooLong), unfinished},
        {QStringLiteral("zorevu_metadata_stale"), saying(QStringLiteral("  expired ")), unfinished},
        {QStringLiteral("zorevu_metadata_stale"), saying(QStringLiteral(" \n ")), unfinished},
        {QStringLiteral("account_cooling"), saying(QStringLiteral("Wait for the reset.")),
         QStringLiteral("Wait for the reset.")},
        {QStringLiteral("account_cooling"), JSONValue(), unfinished},
        {QStringLiteral("zorevu_sign_in_required"), JSONValue(), signIn},
        {QStringLiteral("zorevu_sign_in_required"), saying(QStringLiteral("single")), signIn},
        {QStringLiteral("zorevu_subscription_unverified"), JSONValue(), subscriptionSentence},
        // Only Zorevu's own reasons may speak for themselves.
        {QStringLiteral("driver_busy"), saying(QStringLiteral("The driver is busy now.")), unfinished},
        {std::nullopt, saying(QStringLiteral("Something went wrong here.")), unfinished},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagedLaunchVerification::refusal(rejectedCheck(c.reason, c.result)), c.sentence)
            << c.reason.value_or(QStringLiteral("<none>")).toStdString();
}

// With no state the operation has no receipt at all. That differs from a receipt in the accepted
// state, though both lead to the same sentence in the test below.
SavedRuntimeOperation checkOperation(std::optional<RuntimeOperationState> state,
                                     std::optional<QString> reason = std::nullopt)
{
    SavedRuntimeOperation operation;
    operation.request.id = QStringLiteral("check-1");
    operation.request.action = QStringLiteral("account.refresh");
    if (state) {
        RuntimeReceipt receipt = rejectedCheck(std::move(reason));
        receipt.state = *state;
        operation.receipt = receipt;
    }
    return operation;
}

TEST(ManagedLaunchWordingTest, TheResultOfALoginCheck)
{
    ManagedLaunchOptions offered;
    offered.accounts = {{QStringLiteral("default"), std::nullopt}};
    ManagedLaunchOptions unverified;
    unverified.zorevuSetup = QStringLiteral("verification_required");
    ManagedLaunchOptions seat;
    seat.zorevuSetup = QStringLiteral("seat_in_use");
    const QString noWord = QStringLiteral("Desk didn't hear back from this computer about the check. You can choose "
                                          "Verify now again in two minutes.");
    struct Case {
        const char* name;
        std::optional<SavedRuntimeOperation> operation;
        std::optional<ManagedLaunchOptions> options;
        std::optional<QString> sentence;
    };
    // Offered accounts count as a verified login only once the check has completed: the earlier
    // rows pass them too and must not claim success. A completed check gives no sentence when the
    // options are absent or the setup code is seat_in_use.
    const std::vector<Case> cases{
        {"not sent", std::nullopt, offered,
         QStringLiteral("Desk couldn't check your Zorevu login just now. Wait a moment, then choose Verify now again.")},
        {"no receipt", checkOperation(std::nullopt), offered, noWord},
        {"accepted", checkOperation(RuntimeOperationState::accepted), offered, noWord},
        {"uncertain", checkOperation(RuntimeOperationState::uncertain), offered, noWord},
        {"rejected", checkOperation(RuntimeOperationState::rejected, QStringLiteral("zorevu_sign_in_required")),
         offered,
         QStringLiteral("Zorevu Code on this computer isn't signed in. Open a terminal, run zorevu and sign in, then "
                        "choose Verify now again.")},
        {"no options", checkOperation(RuntimeOperationState::completed), std::nullopt, std::nullopt},
        {"verified", checkOperation(RuntimeOperationState::completed), offered,
         QStringLiteral("Your Zorevu login is verified. Choose it as the Zorevu account to start.")},
        {"still unverified", checkOperation(RuntimeOperationState::completed), unverified, subscriptionSentence},
        {"seat in use", checkOperation(RuntimeOperationState::completed), seat, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ManagedLaunchVerification::result(c.operation, c.options), c.sentence) << c.name;
}

} // namespace
} // namespace pelorin
