/*
 * Checks the sentences given when the computer refuses an operation or its outcome is unknown.
 * DriverRefusal::sentence looks up a single code; DriverRefusal::message takes a saved operation
 * and weighs its receipt state, reason, result and note before it settles on a text. Only a
 * rejected receipt leads to the reason being explained. Without a receipt the note is used if
 * there is one, and the other states tested here give the unconfirmed sentence.
 */
#include "client/models/DriverRefusal.h"

#include <gtest/gtest.h>

namespace pelorin::driver_refusal_test {
namespace {

using namespace Qt::StringLiterals;

// Expected texts are written out here in full rather than taken from DriverRefusal, so a change of
// wording there has to be made here too.
const QString unconfirmed = "The outcome is unconfirmed. Check the original operation before trying again.";
const QString refused = "The computer refused this action. Refresh to see the current state, then try again.";
const QString zorevuUnfinished = "The Zorevu login check didn't finish. Try again.";
const QString signIn =
    "Zorevu Code on this computer isn't signed in. Sign in on the computer, then check the account again.";
const QString cooling = "The provider asked this account to wait. Try again later.";

TEST(DriverRefusalTest, SentencesMatchWholeCodesExactly)
{
    const QString allowance =
        "The account's remaining allowance couldn't be checked. Refresh the account, then try again.";
    const QString changed = "This changed on the computer since it was loaded. Refresh, then try again.";
    // An empty optional means the code is unknown. The lookup neither trims nor ignores case, so a
    // leading space, a trailing space or a capital D finds nothing. Several codes may share one
    // sentence, as the three about allowance do.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"driver_paused", QString("Automation is paused. Set it to Manual or Auto, then try again.")},
        {"Driver_paused", std::nullopt},
        {" driver_paused", std::nullopt},
        {"driver_paused ", std::nullopt},
        {"", std::nullopt},
        {"zorevu_unknown_thing", std::nullopt},
        {"account_capacity_unverified", allowance},
        {"account_claims_unverified", allowance},
        {"subscription_capacity_unverified", allowance},
        {"stale_generation", changed},
        {"stale_turn", changed},
        {"unknown_session", changed},
        {"velka_owner_active",
         QString("This account is in use on this computer, so it wasn't checked. Try again when it's free.")},
        {"admission_closed", QString("The computer is restarting. Try again in a moment.")},
    };
    for (const auto& [code, sentence] : cases)
        EXPECT_EQ(DriverRefusal::sentence(code), sentence) << '"' << code << '"';

    // Not every sentence is spelled out above, so the longer list checks at least that a sentence
    // exists and ends with a full stop.
    const char* everyCode[] = {"driver_busy", "driver_paused", "driver_unavailable", "account_busy",
                               "account_capacity_unverified", "account_claims_unverified",
                               "subscription_capacity_unverified", "subscription_capacity_unavailable",
                               "metered_spend_reservation_unavailable", "native_capacity_reached",
                               "project_concurrency_limit", "account_unconfigured", "account_disconnected",
                               "role_unavailable", "subscription_auth_required", "api_auth_required",
                               "account_cooling", "model_unavailable", "effort_unavailable", "velka_owner_active",
                               "zorevu_sign_in_required", "zorevu_subscription_unverified", "expired",
                               "stale_generation", "stale_turn", "unknown_session", "admission_closed"};
    // Guards this list against losing a row by accident; it doesn't count the codes known to
    // DriverRefusal.
    EXPECT_EQ(std::size(everyCode), 27u);
    for (const char* code : everyCode) {
        const auto sentence = DriverRefusal::sentence(code);
        ASSERT_TRUE(sentence) << code;
        EXPECT_TRUE(sentence->endsWith(u'.')) << code;
    }
}

// Without a state there is no receipt, and reason and result are then dropped; the note is kept in
// either case.
SavedRuntimeOperation operation(std::optional<RuntimeOperationState> state, std::optional<QString> reason = {},
                                JSONValue result = {}, std::optional<QString> note = {})
{
    SavedRuntimeOperation op;
    // The receipt below repeats this id, target and action, so it answers this very request.
    op.request = {"op-1", {"h1", "driver-control", "driver", "boot-7"}, "account.refresh", std::nullopt, 1, {}};
    if (state)
        op.receipt = RuntimeReceipt{"op-1", op.request.target, op.request.action, *state, reason, result, 1, 2};
    op.message = note;
    return op;
}

// The shape in which a result carries the computer's own words: an object with a member message.
// Passing a value that isn't text tests the fallback.
JSONValue saying(JSONValue message)
{
    return JSONValue::objectOf({{"message", std::move(message)}});
}

TEST(DriverRefusalTest, MessageOfAnOperationNotAcknowledged)
{
    using S = RuntimeOperationState;
    const QString words = "Open Zorevu Code on the computer and sign in again.";
    // 79 times five characters is 395, and the last word with its full stop adds five: 400, the
    // longest text accepted.
    const QString words400 = QString("word ").repeated(79) + "last.";
    // 400 user-perceived characters, each written as e and a combining accent: 800 code units.
    const QString accented = QString(u"e\u0301"_s).repeated(199) + u' ' + QString(u"e\u0301"_s).repeated(200);
    struct Case {
        const char* name;
        SavedRuntimeOperation op;
        QString message;
    };
    // For account_cooling and the zorevu_ codes tested, the computer's words win if they are text,
    // hold more than one word and have at most 400 characters after trimming. Otherwise the table
    // sentence applies, then the general zorevu_ sentence, then the refused one. So
    // zorevu_keychain_locked without words gives the login check sentence, while driver_busy
    // ignores the words altogether. The accented text is 199 letters, a space and 200 letters: 400
    // characters in nearly twice as many code units, and the space keeps it from being a single
    // word.
    const Case cases[] = {
        {"no receipt, no note", operation(std::nullopt), unconfirmed},
        {"no receipt, a note", operation(std::nullopt, {}, {}, QString("Status is still unconfirmed. The original "
                                                                       "operation ID is preserved. Timed out.")),
         "Status is still unconfirmed. The original operation ID is preserved. Timed out."},
        {"accepted", operation(S::accepted, QString("driver_paused")), unconfirmed},
        {"uncertain", operation(S::uncertain, QString("zorevu_sign_in_required"), saying(words)), unconfirmed},
        {"applied", operation(S::applied), unconfirmed},
        {"rejected, a table code", operation(S::rejected, QString("driver_paused")),
         "Automation is paused. Set it to Manual or Auto, then try again."},
        {"rejected, the computer's words",
         operation(S::rejected, QString("zorevu_sign_in_required"), saying("  \n" + words + "\t ")), words},
        {"rejected, one word", operation(S::rejected, QString("zorevu_sign_in_required"), saying("Unauthorized")),
         signIn},
        {"rejected, blank words", operation(S::rejected, QString("zorevu_sign_in_required"), saying(" \n ")), signIn},
        {"rejected, words of 400 characters",
         operation(S::rejected, QString("zorevu_sign_in_required"), saying(" " + words400 + "\n")), words400},
        {"rejected, words of 401 characters",
         operation(S::rejected, QString("zorevu_sign_in_required"), saying(words400 + "!")), signIn},
        {"rejected, 400 accented characters",
         operation(S::rejected, QString("zorevu_sign_in_required"), saying(accented)), accented},
        {"rejected, 401 accented characters",
         operation(S::rejected, QString("zorevu_sign_in_required"), saying(accented + u"e\u0301"_s)), signIn},
        {"rejected, words not text", operation(S::rejected, QString("zorevu_sign_in_required"), saying(42)), signIn},
        {"rejected, result not an object", operation(S::rejected, QString("zorevu_sign_in_required"), JSONValue(words)),
         signIn},
        {"rejected, an unknown zorevu code", operation(S::rejected, QString("zorevu_keychain_locked")),
         zorevuUnfinished},
        {"rejected, an unknown zorevu code with words",
         operation(S::rejected, QString("zorevu_keychain_locked"), saying(words)), words},
        {"rejected, cooling with words", operation(S::rejected, QString("account_cooling"), saying("Wait 5 minutes.")),
         "Wait 5 minutes."},
        {"rejected, cooling without words", operation(S::rejected, QString("account_cooling")), cooling},
        {"rejected, busy: only the table speaks", operation(S::rejected, QString("driver_busy"), saying(words)),
         "Automation is running work right now. Wait for it to finish, then try again."},
        {"rejected without a reason", operation(S::rejected), refused},
        {"rejected, an unknown code", operation(S::rejected, QString("quota_exceeded"), saying(words)), refused},
        {"rejected, a code only its case away from zorevu_", operation(S::rejected, QString("Zorevu_x")), refused},
    };
    // The limit cases prove something only if this text has exactly 400 characters; a longer one
    // would make them fail for the wrong reason.
    ASSERT_EQ(words400.size(), 400);
    for (const Case& c : cases)
        EXPECT_EQ(DriverRefusal::message(c.op), c.message) << c.name;
}

} // namespace
} // namespace pelorin::driver_refusal_test
