/*
 * Checks the JSON form of operations and receipts, the title shown for an operation's action, and
 * the sentences of the client's errors. Receipts are built as text by receiptWith, decoded either
 * directly or inside a response object, and judged by state, acknowledgement or error path.
 * Receipt states tolerate unknown words while preflight refusals do not, and the tests pin both
 * behaviours.
 */
#include "client/models/RuntimeClientError.h"
#include "client/models/RuntimeOperation.h"

#include "tests/client/models/JsonText.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>

namespace pelorin {
namespace {

using test::json;

// Both arguments are raw JSON. The state needs its own quotes when it is meant as text, and rest
// must be empty or begin with a comma, because it lands directly between the state and
// ",createdAt". The default supplies a result, which a receipt cannot be decoded without.
QByteArray receiptWith(const char* state, const char* rest = R"(,"result":{"ok":true})")
{
    // Starting from a QByteArray makes the + operators join text; two plain char pointers cannot
    // be added.
    return QByteArray(R"({"id":"op-1","target":{"hostId":"h","provider":"acp","nativeId":"n","generation":"g"},)"
                      R"("action":"turn.send","state":)") +
           state + rest + R"(,"createdAt":1,"updatedAt":2})";
}

TEST(RuntimeOperationTest, OperationWithoutExpectedTurnWritesNoSuchKey)
{
    const RuntimeOperation op{"op-1", {"h", "acp", "n", "g"}, "turn.send", std::nullopt, 1775000120000.0,
                              json(R"({"text":"hi"})")};
    const auto encoded = encode(op);
    ASSERT_TRUE(encoded);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and not in the
    // order of the struct's fields.
    EXPECT_EQ(encoded->toObject().keys(), (QStringList{"action", "expiresAt", "id", "payload", "target"}));
    EXPECT_EQ(decode<RuntimeOperation>(*encoded).value(), op);

    RuntimeOperation withTurn = op;
    // With a value present the key must appear and survive the round trip, which shows that it is
    // left out above because it is empty and not because it is unsupported.
    withTurn.expectedTurnId = "t1";
    EXPECT_EQ(encode(withTurn)->toObject().value("expectedTurnId").toString(), "t1");
    EXPECT_EQ(decode<RuntimeOperation>(encode(withTurn).value()).value(), withTurn);
}

TEST(RuntimeOperationTest, ReceiptStatesAndAcknowledgement)
{
    struct Case {
        const char* state;
        RuntimeOperationState decoded;
        bool acknowledged;
    };
    using S = RuntimeOperationState;
    // Acknowledged is true for applied and completed alone. An accepted receipt is not
    // acknowledged yet, and "Completed" with a capital is an unknown word, so it does not count as
    // completed.
    const Case cases[] = {
        {R"("accepted")", S::accepted, false},   {R"("applied")", S::applied, true},
        {R"("completed")", S::completed, true},  {R"("rejected")", S::rejected, false},
        {R"("uncertain")", S::uncertain, false},
        // A word this desk does not know keeps the operation open and re-checked instead of
        // making its receipt unreadable.
        {R"("queued")", S::uncertain, false},    {R"("Completed")", S::uncertain, false},
    };
    for (const Case& c : cases) {
        const auto receipt = decodeJson<RuntimeReceipt>(receiptWith(c.state));
        ASSERT_TRUE(receipt) << c.state;
        EXPECT_EQ(receipt->state, c.decoded) << c.state;
        EXPECT_EQ(receipt->acknowledged(), c.acknowledged) << c.state;
    }
    // The same tolerance has to hold when the receipt is nested, otherwise one new state word
    // would make the whole response unreadable.
    const auto wrapped = decodeJson<RuntimeReceiptResponse>("{\"receipt\":" + receiptWith(R"("queued")") + "}");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->receipt.state, S::uncertain);
}

TEST(RuntimeOperationTest, ReceiptFailures)
{
    struct Case {
        QByteArray json;
        const char* path;
    };
    // Tolerance ends at text: a number, null or boolean as state is an error. The third row passes
    // an empty rest, which removes the result key. In the wrapped row the path gains the outer key
    // and becomes "receipt.state".
    const Case cases[] = {
        {receiptWith("3"), "state"},
        {receiptWith("null"), "state"},
        {receiptWith(R"("applied")", ""), "result"},
        {"{\"receipt\":" + receiptWith("true") + "}", "receipt.state"},
        {"{}", "receipt"},
    };
    for (const Case& c : cases) {
        // The two shapes need different types, so the case's own text selects the decoder. "{}" is
        // read as a response, which is why its missing key is "receipt" and not a field of the
        // receipt.
        const bool wrapped = c.json.startsWith("{\"receipt\"") || c.json == "{}";
        const auto error = wrapped ? decodeJson<RuntimeReceiptResponse>(c.json).error()
                                   : decodeJson<RuntimeReceipt>(c.json).error();
        EXPECT_EQ(error.path, c.path);
    }
    // A rejected receipt may arrive without a reason; that leaves the optional empty and is no
    // decoding error.
    const auto noReason = decodeJson<RuntimeReceipt>(receiptWith(R"("rejected")"));
    ASSERT_TRUE(noReason);
    EXPECT_EQ(noReason->reason, std::nullopt);
    EXPECT_EQ(decode<RuntimeReceipt>(encode(*noReason).value()).value(), *noReason);
}

TEST(RuntimeOperationTest, DisplayTitleComparesTheWholeAction)
{
    struct Case {
        const char* action;
        const char* title;
    };
    // Rows with a fixed title need an exact match, including letter case. Other actions are split
    // at the dots, and each word gets a capital first letter and lower-case rest: "eFFORT.SET"
    // becomes "Effort Set", and "turn.send2" becomes "Turn Send2" although it begins with a known
    // action. "Session.Start" therefore reads "Session Start" and not "Start Zorevu session". An
    // empty action gives an empty title.
    const Case cases[] = {
        {"session.start", "Start Zorevu session"},
        {"session.end", "End session"},
        {"session.create", "Create Codex session"},
        {"account.connect", "Connect account"},
        {"turn.start", "Send message"},
        {"turn.send", "Send message"},
        {"lead.send", "Send message to the assistant"},
        {"turn.steer", "Steer current turn"},
        {"turn.interrupt", "Interrupt turn"},
        {"prompt.reply", "Answer request"},
        {"approval.respond", "Answer request"},
        {"project.create", "Create project"},
        {"project.brief.create", "Save project brief"},
        {"project.job.run", "Start project run"},
        {"project.job.cancel", "Cancel project run"},
        {"project.release.run", "Run configured release"},
        {"history.read", "History Read"},
        {"velka.start", "Velka Start"},
        {"stop", "Stop"},
        {"turn.send2", "Turn Send2"},
        {"Session.Start", "Session Start"},
        {"eFFORT.SET", "Effort Set"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The title depends on the action alone here, so the other fields keep their defaults.
        RuntimeOperation op;
        op.action = c.action;
        EXPECT_EQ(op.displayTitle(), c.title) << c.action;
    }
}

TEST(RuntimeClientErrorTest, EachCaseHasItsSentence)
{
    using E = RuntimeClientError;
    struct Case {
        RuntimeClientError error;
        const char* description;
    };
    // The unavailable case shows the text it was given unchanged, even when that is empty, with no
    // fallback sentence. The other cases have fixed sentences, and a refused preflight chooses
    // among three by its refusal value.
    const Case cases[] = {
        {E::unavailable("Try later."), "Try later."},
        {E::unavailable(""), ""},
        {E::attentionPreflightRefused(AttentionPreflightRefusal::invalidExpiry),
         "This request's reply window is no longer valid. Refresh the question and answer again."},
        {E::attentionPreflightRefused(AttentionPreflightRefusal::invalidAnswers),
         "Your answer no longer matches this question's current choices. Refresh and answer again."},
        {E::attentionPreflightRefused(AttentionPreflightRefusal::invalidText),
         "Your answer's text was refused. Refresh the question and try again."},
        {E::invalidReplay(),
         "Session updates are incomplete. The replay cursor was preserved; refresh to recover the missing updates."},
        {E::wrongIdentity(),
         "The computer or session identity changed. Return to Sessions and reopen the current session."},
        {E::unsupported(),
         "This computer does not support native session control. Existing terminal and history views remain "
         "available."},
        {E::expired(), "This request expired or its turn changed. Refresh the session before answering."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.description(), c.description);
    // The wording for a history that is too large is not fixed here, only that it differs from the
    // identity sentence.
    EXPECT_NE(E::historyTooLarge().description(), E::wrongIdentity().description());
    // Equality covers the carried text as well as the kind of error, so two unavailable errors
    // with different messages are unequal.
    EXPECT_EQ(E::unavailable("a"), E::unavailable("a"));
    EXPECT_NE(E::unavailable("a"), E::unavailable("b"));
    EXPECT_NE(E::invalidReplay(), E::wrongIdentity());
}

TEST(RuntimeClientErrorTest, PreflightRefusalIsStrictOnTheWire)
{
    // The refusal is an enum and needs an object key around it to be decoded from an object. This
    // local struct provides one, and fields() tells the codec which key maps to which member.
    struct Holder {
        AttentionPreflightRefusal refusal = AttentionPreflightRefusal::invalidText;
        bool operator==(const Holder&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("refusal", &Holder::refusal)};
        }
    };
    EXPECT_EQ(decodeJson<Holder>(R"({"refusal":"invalid_expiry"})")->refusal, AttentionPreflightRefusal::invalidExpiry);
    EXPECT_EQ(decodeJson<Holder>(R"({"refusal":"invalid_answers"})")->refusal,
              AttentionPreflightRefusal::invalidAnswers);
    // The wire uses "invalid_text" while the enumerator is spelled invalidText. The enumerator's
    // spelling must fail to decode, where an unknown receipt state would have fallen back to a
    // value.
    EXPECT_FALSE(decodeJson<Holder>(R"({"refusal":"invalidText"})"));
    EXPECT_EQ(encode(Holder{})->toObject().value("refusal").toString(), "invalid_text");
}

} // namespace
} // namespace pelorin
