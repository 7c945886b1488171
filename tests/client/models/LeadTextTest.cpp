/*
 * Checks the text shown for messages to the assistant and the account given of their delivery.
 * Incoming text is cleaned and cut for display, and outgoing text is tested against a byte limit.
 * A delivery is built from a saved operation: its payload gives the text and the short name, and
 * its receipt, if there is one, gives the state and a fallback name. The state in turn gives a
 * sentence, which for a refusal or an unknown outcome includes the explanation of the reason code.
 */
#include "client/models/LeadDelivery.h"
#include "client/models/LeadText.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

struct DisplayCase {
    const char* name;
    QString text;
    QString shown;
};

class LeadTextDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

// A carriage return becomes a newline, and a line feed directly after it is swallowed. In
// "a\r\r\nb" the first return gives one newline and the second, with its line feed, another, so
// two remain. A line feed before a return is not a pair and also gives two.
TEST_P(LeadTextDisplayTest, CleansTheText)
{
    EXPECT_EQ(LeadText::display(GetParam().text), GetParam().shown);
}

// Of the control characters only tab and newline survive. Direction overrides and isolates are
// dropped, while the zero-width space stays. The "controls" text passes its length, 13 code units,
// because it contains a null character at which a null-terminated read would stop.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeadTextDisplayTest,
    ::testing::Values(
        DisplayCase{"empty", QString(), QString()},
        DisplayCase{"crlf", QStringLiteral("a\r\nb"), QStringLiteral("a\nb")},
        DisplayCase{"lone_cr", QStringLiteral("a\rb"), QStringLiteral("a\nb")},
        DisplayCase{"cr_cr_lf", QStringLiteral("a\r\r\nb"), QStringLiteral("a\n\nb")},
        DisplayCase{"lf_cr", QStringLiteral("a\n\rb"), QStringLiteral("a\n\nb")},
        // The dropped override still clears the carriage-return mark.
        DisplayCase{"cr_override_lf", QStringLiteral("\r\u202E\n"), QStringLiteral("\n\n")},
        DisplayCase{"controls", QString::fromUtf16(u"a\u0000b\u0007c\u001Bd\u007Fe\tf\ng", 13),
                    QStringLiteral("abcde\tf\ng")},
        DisplayCase{"format_kept_overrides_dropped", QStringLiteral("x\u200By\u202Ez\u2066w"),
                    QStringLiteral("x\u200Byzw")},
        DisplayCase{"astral", QStringLiteral("🙂\r"), QStringLiteral("🙂\n")},
        DisplayCase{"limit", QString(25000, QLatin1Char('a')), QString(20000, QLatin1Char('a'))},
        // Dropped scalars do not count toward the limit.
        DisplayCase{"dropped_do_not_count", QString(25000, QChar(0x0007)) + QLatin1Char('z'), QStringLiteral("z")}),
    [](const auto& c) { return std::string(c.param.name); });

// Unlike the display limit, which counts characters, this one counts UTF-8 bytes. 10922 euro signs
// take 32766 bytes and "ab" brings them to exactly 32768, which still passes.
TEST(LeadTextTest, SendableIsNotBlankAndAtMost32768Bytes)
{
    EXPECT_FALSE(LeadText::isSendable(QString()));
    // Blank includes Unicode separators such as U+2028, not just ASCII spaces.
    EXPECT_FALSE(LeadText::isSendable(QStringLiteral(" \t\r\n \u2028")));
    EXPECT_TRUE(LeadText::isSendable(QStringLiteral("  a  ")));
    EXPECT_TRUE(LeadText::isSendable(QString(32768, QLatin1Char('a'))));
    EXPECT_FALSE(LeadText::isSendable(QString(32769, QLatin1Char('a'))));
    // Bytes, not characters: 10923 three-byte characters are 32769 bytes.
    EXPECT_TRUE(LeadText::isSendable(QString(10922, QChar(0x20AC)) + QStringLiteral("ab")));
    EXPECT_FALSE(LeadText::isSendable(QString(10923, QChar(0x20AC))));
    // The limit counts the untrimmed text.
    EXPECT_FALSE(LeadText::isSendable(QStringLiteral("a") + QString(32768, QLatin1Char(' '))));
}

// An operation without a receipt stands for a message whose outcome has not been reported.
SavedRuntimeOperation leadOperation(JSONValue payload, std::optional<RuntimeReceipt> receipt = std::nullopt)
{
    SavedRuntimeOperation operation;
    operation.request.id = QStringLiteral("a1");
    operation.request.action = QStringLiteral("lead.send");
    operation.request.payload = std::move(payload);
    operation.receipt = std::move(receipt);
    return operation;
}

JSONValue textPayload(const QString& text)
{
    return JSONValue::objectOf({{QStringLiteral("text"), text}});
}

// The time is in milliseconds since the epoch, and the default 0 counts as no time. The reason is
// filled in for every state, so the tests also show which states ignore it.
RuntimeReceipt receiptIn(RuntimeOperationState state, double updatedAt = 0)
{
    RuntimeReceipt receipt;
    receipt.id = QStringLiteral("a1");
    receipt.action = QStringLiteral("lead.send");
    receipt.state = state;
    receipt.reason = QStringLiteral("why");
    receipt.updatedAt = updatedAt;
    return receipt;
}

// The name quotes at most 72 characters, and the ellipsis appears only when something was cut: 100
// letters get it, exactly 72 do not. Outer whitespace is trimmed and an inner line break becomes a
// single space, so the name stays on one line.
TEST(LeadDeliveryTest, ShortNameQuotesTheCleanedStartOfTheText)
{
    const QString hundred = QString(100, QLatin1Char('x'));
    EXPECT_EQ(LeadDelivery(leadOperation(textPayload(hundred))).shortName(),
              QStringLiteral("that starts “") + QString(72, QLatin1Char('x')) + QStringLiteral("…”"));
    EXPECT_EQ(LeadDelivery(leadOperation(textPayload(QString(72, QLatin1Char('x'))))).shortName(),
              QStringLiteral("that starts “") + QString(72, QLatin1Char('x')) + QStringLiteral("”"));
    EXPECT_EQ(LeadDelivery(leadOperation(textPayload(QStringLiteral("  first\r\nsecond\n")))).shortName(),
              QStringLiteral("that starts “first second”"));
    // Characters as the owner sees them: a family emoji is one, however many code units it takes.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // One more than the limit, so that the last emoji must be cut off whole.
    QString families;
    for (int i = 0; i < 73; ++i)
        families += family;
    // Each family is several code units long, so the expected cut is 72 times that length.
    // Counting code units or code points instead would stop much earlier and could split an emoji.
    EXPECT_EQ(LeadDelivery(leadOperation(textPayload(families))).shortName(),
              QStringLiteral("that starts “") + families.left(family.size() * 72) + QStringLiteral("…”"));
}

// The order is text first, then the receipt's time, then a plain statement that there was no text.
// A missing receipt and a receipt with time 0 both lead to the last.
TEST(LeadDeliveryTest, WithoutTextTheNameFallsBackToTheReceiptTime)
{
    // The override is dropped by cleaning and the spaces by trimming, so nothing is left to quote
    // even though the raw text is not empty.
    const auto blank = textPayload(QStringLiteral(" \u202E "));
    // Only the start is compared, because the rest depends on the locale and time zone of the
    // machine running the test.
    EXPECT_TRUE(LeadDelivery(leadOperation(blank, receiptIn(RuntimeOperationState::applied, 1775000000000)))
                    .shortName()
                    .startsWith(QStringLiteral("sent at ")));
    EXPECT_EQ(LeadDelivery(leadOperation(blank)).shortName(), QStringLiteral("that carried no text"));
    EXPECT_EQ(LeadDelivery(leadOperation(blank, receiptIn(RuntimeOperationState::applied, 0))).shortName(),
              QStringLiteral("that carried no text"));
    // A text that is not a string is no text.
    EXPECT_EQ(LeadDelivery(leadOperation(JSONValue::objectOf({{QStringLiteral("text"), 4.0}}))).text, QString());
}

TEST(LeadDeliveryTest, TheStateFollowsTheReceipt)
{
    using S = LeadDeliveryState;
    // Applied maps to queued, and only completed counts as acknowledged by the assistant. Only
    // rejected and uncertain carry the receipt's reason along.
    const std::vector<std::pair<std::optional<RuntimeOperationState>, LeadDeliveryState>> cases{
        {std::nullopt, {S::Unconfirmed{}}},
        {RuntimeOperationState::accepted, {S::Accepted{}}},
        {RuntimeOperationState::applied, {S::Queued{}}},
        {RuntimeOperationState::completed, {S::Acknowledged{}}},
        {RuntimeOperationState::rejected, {S::Rejected{QStringLiteral("why")}}},
        {RuntimeOperationState::uncertain, {S::Uncertain{QStringLiteral("why")}}},
    };
    for (const auto& [state, expected] : cases) {
        const auto receipt = state ? std::optional(receiptIn(*state)) : std::nullopt;
        EXPECT_EQ(LeadDelivery(leadOperation(textPayload(QStringLiteral("t")), receipt)).state, expected);
    }
}

TEST(LeadDeliveryTest, ShortNameGivesTheReceiptTimeInTheLocaleShortStyle)
{
    // A fixed locale keeps the result the same on machines with other regional settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Built in local time, so the name shows 3:04 in whichever zone the test runs.
    const QDateTime sent(QDate(2026, 3, 10), QTime(15, 4));
    const auto blank = textPayload(QString());
    const LeadDelivery delivery(leadOperation(blank, receiptIn(RuntimeOperationState::applied,
                                                               double(sent.toMSecsSinceEpoch()))));
    // The expected time comes from QLocale rather than a literal, which leaves the spacing and the
    // AM or PM mark to Qt's locale data. The next check makes sure that it is the right time at
    // all.
    EXPECT_EQ(delivery.shortName(english), QStringLiteral("sent at ") + english.toString(QTime(15, 4), QLocale::ShortFormat));
    EXPECT_TRUE(delivery.shortName(english).contains(QStringLiteral("3:04")));
}

struct DetailCase {
    const char* name;
    LeadDeliveryState state;
    QString detail;
};

class LeadDeliveryDetailTest : public ::testing::TestWithParam<DetailCase> {};

// The wording is compared in full, since it must not promise more than the state proves: queued is
// not delivered, and an unknown outcome is not called a failure.
TEST_P(LeadDeliveryDetailTest, SaysExactlyWhatIsKnown)
{
    EXPECT_EQ(GetParam().state.detail(), GetParam().detail);
}

using S = LeadDeliveryState;

// Rejected and uncertain join a fixed opening with the explanation of their reason. The code
// "expired" gives "Nothing was queued." followed by the sentence that the explain test below
// expects for it. A default-made uncertain state has no reason and says so.
INSTANTIATE_TEST_SUITE_P(
    States, LeadDeliveryDetailTest,
    ::testing::Values(
        DetailCase{"uncertain_with_reason", {S::Uncertain{QStringLiteral("journal_unavailable")}},
                   QStringLiteral("The queue outcome is unknown and is never retried automatically. The computer "
                                  "could not confirm what happened.")},
        DetailCase{"uncertain_without_reason", {S::Uncertain{}},
                   QStringLiteral("The queue outcome is unknown and is never retried automatically. The computer did "
                                  "not give a reason.")},
        DetailCase{"rejected", {S::Rejected{QStringLiteral("expired")}},
                   QStringLiteral("Nothing was queued. This message expired before it could be queued.")},
        DetailCase{"rejected_unknown_code", {S::Rejected{QStringLiteral("new_code")}},
                   QStringLiteral("Nothing was queued. The computer gave a reason this app does not recognise.")},
        DetailCase{"unconfirmed", {S::Unconfirmed{}},
                   QStringLiteral("This message has no receipt yet. Its status can be checked; it is never sent again "
                                  "on its own.")},
        DetailCase{"accepted", {S::Accepted{}},
                   QStringLiteral("The computer accepted this message and has not reported the queue outcome yet.")},
        DetailCase{"queued", {S::Queued{}},
                   QStringLiteral("Queued for the assistant. Queued is not delivered and does not mean read.")},
        DetailCase{"acknowledged", {S::Acknowledged{}}, QStringLiteral("Your assistant received this message.")}),
    [](const auto& c) { return std::string(c.param.name); });

// An absent reason and an empty one are separate inputs here, though both must give the same
// sentence.
struct ExplainCase {
    std::optional<QString> reason;
    const char* sentence;
};

// Several codes may share a sentence, but each is matched as a whole. An unfamiliar code is never
// shown; it gets a general sentence that differs from the one for no reason at all.
TEST(LeadDeliveryTest, ExplainMatchesReasonCodesExactly)
{
    const std::vector<ExplainCase> cases{
        {std::nullopt, "The computer did not give a reason."},
        {QString(), "The computer did not give a reason."},
        {QStringLiteral("lead_not_configured"), "No assistant is set up on this computer."},
        {QStringLiteral("lead_not_running"), "The assistant is not running on this computer right now."},
        {QStringLiteral("lead_replaced"), "The assistant was replaced between preparing and sending this message."},
        {QStringLiteral("lead_target_changed"), "The assistant was replaced between preparing and sending this message."},
        {QStringLiteral("execution_mismatch"), "The assistant was replaced between preparing and sending this message."},
        {QStringLiteral("run_mismatch"), "The assistant was replaced between preparing and sending this message."},
        {QStringLiteral("lead_terminal_foreign"), "The terminal named for this conversation is not the assistant's own."},
        {QStringLiteral("lead_thread_missing"), "This assistant has no current conversation to send to."},
        {QStringLiteral("thread_mismatch"), "This assistant has no current conversation to send to."},
        {QStringLiteral("lead_state_invalid"), "This computer could not read its saved assistant state."},
        {QStringLiteral("lead_state_unreadable"), "This computer could not read its saved assistant state."},
        {QStringLiteral("lead_execution_unreadable"), "This computer could not read its saved assistant state."},
        {QStringLiteral("lead_cli_unavailable"), "The sending tool is not installed on this computer."},
        {QStringLiteral("account_mismatch"), "The assistant changed account between preparing and sending this message."},
        {QStringLiteral("home_mismatch"), "The assistant changed account between preparing and sending this message."},
        {QStringLiteral("journal_full"),
         "The computer's send journal is full. Nothing was written and nothing was sent."},
        {QStringLiteral("request_id_conflict"), "This message ID already belongs to a different message."},
        {QStringLiteral("invalid_operation_id"), "The computer rejected this message's ID."},
        {QStringLiteral("invalid_payload"), "The computer rejected this message's contents."},
        {QStringLiteral("expired"), "This message expired before it could be queued."},
        {QStringLiteral("stale_turn"),
         "The conversation moved on before this message arrived. Send it again to reach the latest turn."},
        {QStringLiteral("provider_unavailable"), "The assistant was no longer available on this computer."},
        {QStringLiteral("provider_changed"), "The assistant was no longer available on this computer."},
        {QStringLiteral("caller_access_revoked"), "This device's access was withdrawn."},
        {QStringLiteral("dispatch_claimed_elsewhere"), "Another process is already sending this exact message."},
        {QStringLiteral("queue_outcome_unknown"), "The computer could not confirm what happened."},
        {QStringLiteral("journal_unavailable"), "The computer could not confirm what happened."},
        // Exact comparison: no case folding, no trimming.
        {QStringLiteral("EXPIRED"), "The computer gave a reason this app does not recognise."},
        {QStringLiteral(" expired"), "The computer gave a reason this app does not recognise."},
        {QStringLiteral("something_else"), "The computer gave a reason this app does not recognise."},
    };
    // The failure output names the code, with a marker for an absent reason so that it is not
    // mistaken for an empty one.
    for (const auto& c : cases)
        EXPECT_EQ(LeadDelivery::explain(c.reason), QString::fromUtf8(c.sentence)) << c.reason.value_or("<none>").toStdString();
}

TEST(LeadTextTest, DisplayOfAHugeTextStopsAtTheLimit)
{
    // A lone surrogate is no character; a pair stays whole at the very end of the kept text.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("a");
    // Half of a surrogate pair is replaced by U+FFFD rather than dropped, so the reader can see
    // that something stood there.
    EXPECT_EQ(LeadText::display(lone), QString(QChar(QChar::ReplacementCharacter)) + QStringLiteral("a"));
    // The first emoji is character 20000 and is kept whole, although it brings the text to 20001
    // code units. The second is past the limit.
    const QString pairs = QString(19999, QLatin1Char('a')) + QStringLiteral("🙂🙂");
    EXPECT_EQ(LeadText::display(pairs), QString(19999, QLatin1Char('a')) + QStringLiteral("🙂"));
    // Sixteen million letters still give just the first 20000. Work that grows with the whole
    // input rather than with the kept part would make this case noticeably slower.
    const QString huge = QString(16 * 1024 * 1024, QLatin1Char('b'));
    EXPECT_EQ(LeadText::display(huge), QString(20000, QLatin1Char('b')));
}

} // namespace
} // namespace pelorin
