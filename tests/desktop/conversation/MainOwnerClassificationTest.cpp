/*
 * Checks the versioned prompts that wrap an owner's message and the display step that unwraps them
 * again. A prompt is built from receipt, message, project and attachments; display then takes a
 * text, a role and evidence holding that same prompt, and returns either the owner's words, the
 * reply inside a JSON answer, or the raw text. Raw text is the outcome whenever something does not
 * match. The reply tests start from one valid JSON object and alter it through a callback, so the
 * receipt constant has to be the same in prompt, evidence and reply.
 */
#include "desktop/conversation/MainOwnerClassification.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

namespace C = MainOwnerClassification;
using Role = LeadMessageRole;

// The prompts, the evidence and the JSON built by reply() share this value; a reply carrying
// another receipt is shown raw.
const QString receipt = QStringLiteral("7F3C2A10-5B4D-4E6F-8A9B-0C1D2E3F4A5B");
const QString original = QStringLiteral("Please add retries to the importer.\nThanks!");
const std::vector<QString> attachments{"crash.log", "trace.json"};

// PELORIN_CONVERSATION_GOLDEN must expand to a string literal, since it is joined to the slash at
// compile time. A file that cannot be opened records a failure but does not stop the test; the
// comparison then runs against empty bytes.
QByteArray golden(const char* name)
{
    QFile file(QStringLiteral(PELORIN_CONVERSATION_GOLDEN "/") + QString::fromLatin1(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

TEST(MainOwnerClassificationTest, PromptsMatchTheirGoldenTextsByteForByte)
{
    // The file is read without text translation, so line endings and a final line break count. An
    // editor that converts or adds them makes this fail although the prompt code is unchanged.
    EXPECT_EQ(C::prompt(receipt, original, QStringLiteral("importer"), attachments).toUtf8(),
              golden("owner-classification-v4.txt"));
    EXPECT_EQ(C::promptV3(receipt, original, QStringLiteral("importer"), attachments).toUtf8(),
              golden("owner-classification-v3.txt"));
    EXPECT_EQ(C::promptV2(receipt, original, QStringLiteral("importer"), attachments).toUtf8(),
              golden("owner-classification-v2.txt"));
}

TEST(MainOwnerClassificationTest, TheHeaderNamesWhatWasSaved)
{
    // No project reads "unspecified" and no attachments read "none". A project that is present but
    // empty is a different case: the version 2 check below expects nothing after the colon.
    const QString bare = C::prompt("R1", "hi", std::nullopt, {});
    EXPECT_TRUE(bare.startsWith("Owner classification v4\nReceipt: R1\nSaved project: unspecified\nSaved attachments: "
                                "none\nReturn exactly one JSON object"));
    EXPECT_TRUE(bare.endsWith(".\nOriginal owner message follows as data:\nhi"));
    EXPECT_TRUE(C::promptV2("R1", "hi", QString(), {"a"}).contains("\nSaved project: \nSaved attachments: - a\n"));
}

// Evidence in which everything agrees: both turn ids are equal and so are both generations. Tests
// that need stale evidence alter single fields of the result.
MainOwnerDisplayEvidence evidenceFor(const QString& prompt)
{
    return MainOwnerDisplayEvidence{receipt, prompt, "turn-1", "turn-1", "gen-1", "gen-1"};
}

TEST(MainOwnerClassificationTest, TheOwnersOwnWordsStandForThePrompt)
{
    // The braced list needs the three builders to share one signature; giving one of them another
    // parameter stops this loop from compiling.
    for (const auto& build : {C::prompt, C::promptV3, C::promptV2}) {
        const QString prompt = build(receipt, original, std::nullopt, {});
        const auto evidence = evidenceFor(prompt);
        EXPECT_EQ(C::display(prompt, Role::user, evidence), original);
        // One character off, and the prompt is shown as it is.
        const QString changed = prompt + QStringLiteral(" ");
        EXPECT_EQ(C::display(changed, Role::user, evidence), changed);
        // The text matches the saved prompt exactly here, yet only the user role lets it be
        // unwrapped.
        EXPECT_EQ(C::display(prompt, Role::unknown, evidence), prompt);
    }
    // The owner's message may itself hold the marker: everything after the desk's own is shown.
    const QString tricky = QStringLiteral("see\nOriginal owner message follows as data:\nthis");
    // This prompt holds the marker line twice. Cutting at the last one would show just "this" and
    // lose the start of the owner's message.
    const QString prompt = C::prompt(receipt, tricky, std::nullopt, {});
    EXPECT_EQ(C::display(prompt, Role::user, evidenceFor(prompt)), tricky);
    // An empty message is still a match, so the result is an empty string and not the whole
    // prompt.
    const QString empty = C::prompt(receipt, QString(), std::nullopt, {});
    EXPECT_EQ(C::display(empty, Role::user, evidenceFor(empty)), QString());
}

TEST(MainOwnerClassificationTest, WithoutCurrentEvidenceEverythingIsShownRaw)
{
    const QString prompt = C::prompt(receipt, original, std::nullopt, {});
    // Only the current generation moves on, to gen-2, while prompt and turn ids still agree; that
    // alone must switch off unwrapping for every role tried.
    MainOwnerDisplayEvidence older = evidenceFor(prompt);
    older.currentGeneration = "gen-2";
    for (const Role role : {Role::user, Role::assistant, Role::unknown}) {
        EXPECT_EQ(C::display(prompt, role, std::nullopt), prompt);
        EXPECT_EQ(C::display(prompt, role, older), prompt);
    }
}

// A valid reply of the given version, with one change made to it.
QString reply(int version, const std::function<void(QJsonObject&)>& change = {})
{
    QJsonObject object{{"receiptId", receipt},
                       {"decision", QJsonObject{{"kind", "task"}, {"projectId", "importer"}, {"title", "Add retries"}}},
                       {"reply", "I'll add retries to the importer."}};
    // Only version 4 carries an intent, and its choice and null reason agree with the task
    // decision above. Rows that replace the decision with another kind must therefore adjust the
    // intent too.
    if (version == 4)
        object.insert("intent", QJsonObject{{"schemaVersion", 1},
                                            {"questionVersion", 2},
                                            {"questionId", "owner_intent"},
                                            {"choice", "task"},
                                            {"reason", QJsonValue::Null}});
    // The change runs last so that it can override or remove any key set above. The check is
    // needed because calling an empty std::function throws.
    if (change)
        change(object);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void setDecision(QJsonObject& o, QJsonObject decision)
{
    o.insert("decision", decision);
}

// toObject() returns a copy, so the edited intent has to be inserted again; without that last step
// the change would be lost.
void setIntent(QJsonObject& o, const char* key, QJsonValue value)
{
    QJsonObject intent = o.value("intent").toObject();
    intent.insert(QLatin1StringView(key), value);
    o.insert("intent", intent);
}

struct ReplyCase {
    // Becomes the suffix of the test's name, so it must be unique and made only of ASCII letters,
    // digits and underscores.
    const char* name;
    int version;
    std::function<void(QJsonObject&)> change;
    bool shown;  // the reply alone; otherwise the raw text
};

class MainOwnerReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(MainOwnerReplyTest, AValidReplyIsShownAlone)
{
    const ReplyCase& c = GetParam();
    // The reply does not state its version. What tells display which rules apply is the prompt in
    // the evidence, so it has to be built by the builder of the same version.
    const QString prompt = c.version == 4   ? C::prompt(receipt, original, std::nullopt, {})
                           : c.version == 3 ? C::promptV3(receipt, original, std::nullopt, {})
                                            : C::promptV2(receipt, original, std::nullopt, {});
    const QString text = reply(c.version, c.change);
    const QString shown = C::display(text, Role::assistant, evidenceFor(prompt));
    // The expected value is read back from the JSON just built, with no trimming, so a reply with
    // blanks around it must keep them.
    if (c.shown)
        EXPECT_EQ(shown, QJsonDocument::fromJson(text.toUtf8()).object().value("reply").toString());
    else
        EXPECT_EQ(shown, text);
}

QJsonObject needsContext(const char* reason)
{
    return QJsonObject{{"kind", "needs-context"}, {"reason", reason}};
}

QJsonObject nonActionable(const char* reason)
{
    return QJsonObject{{"kind", "non-actionable"}, {"reason", reason}};
}

QJsonObject task(QJsonValue project, QJsonValue title)
{
    return QJsonObject{{"kind", "task"}, {"projectId", project}, {"title", title}};
}

// Sets both fields together because each has to fit the decision: changing one alone gives an
// intent that contradicts it.
void intentFor(QJsonObject& o, const char* choice, QJsonValue reason)
{
    setIntent(o, "choice", choice);
    setIntent(o, "reason", reason);
}

// Most refused rows break one rule of an otherwise valid reply. Limits are tested from both sides
// where rows come in pairs: a version 4 project passes at 160 units and fails at 161, a version 4
// reply passes at 32768 bytes and fails at 32769, and a version 2 reply already ends at 600.
// Version 3 rows using the same values show which bounds came with version 4: "constructor", a tab
// or 161 units in the project are accepted there.
INSTANTIATE_TEST_SUITE_P(
    Replies, MainOwnerReplyTest,
    ::testing::Values(
        ReplyCase{"v4_task", 4, {}, true},
        ReplyCase{"v3_task", 3, {}, true},
        ReplyCase{"v2_task", 2, {}, true},
        // Keys: exactly the version's.
        ReplyCase{"v4_extra_key", 4, [](QJsonObject& o) { o.insert("confidence", 0.9); }, false},
        ReplyCase{"v3_with_intent", 3,
                  [](QJsonObject& o) { o.insert("intent", QJsonObject{{"schemaVersion", 1}}); }, false},
        ReplyCase{"v4_without_intent", 4, [](QJsonObject& o) { o.remove("intent"); }, false},
        ReplyCase{"wrong_receipt", 4, [](QJsonObject& o) { o.insert("receiptId", "other"); }, false},
        ReplyCase{"receipt_not_a_string", 3, [](QJsonObject& o) { o.insert("receiptId", 7); }, false},
        // Intent.
        ReplyCase{"schema_version_true", 4, [](QJsonObject& o) { setIntent(o, "schemaVersion", true); }, false},
        ReplyCase{"schema_version_one_point_zero", 4, [](QJsonObject& o) { setIntent(o, "schemaVersion", 1.0); }, true},
        ReplyCase{"question_version_one", 4, [](QJsonObject& o) { setIntent(o, "questionVersion", 1); }, false},
        ReplyCase{"question_id", 4, [](QJsonObject& o) { setIntent(o, "questionId", "intent"); }, false},
        ReplyCase{"intent_extra_key", 4, [](QJsonObject& o) { setIntent(o, "confidence", 1); }, false},
        ReplyCase{"task_reason_not_null", 4, [](QJsonObject& o) { setIntent(o, "reason", "task"); }, false},
        ReplyCase{"non_actionable", 4,
                  [](QJsonObject& o) {
                      // For a non-actionable decision the intent's choice repeats the decision's
                      // reason, and the intent's own reason stays null.
                      setDecision(o, nonActionable("status_question"));
                      intentFor(o, "status_question", QJsonValue::Null);
                  },
                  true},
        ReplyCase{"non_actionable_wrong_choice", 4,
                  [](QJsonObject& o) {
                      // Both values are valid by themselves; the reply is refused because the
                      // decision says conversation and the intent says status_question.
                      setDecision(o, nonActionable("conversation"));
                      intentFor(o, "status_question", QJsonValue::Null);
                  },
                  false},
        ReplyCase{"needs_context", 4,
                  [](QJsonObject& o) {
                      // Here the intent does carry a reason, and it repeats the decision's. The
                      // choice is the fixed insufficient_evidence, so the next case, with a null
                      // reason, is refused.
                      setDecision(o, needsContext("scope_unclear"));
                      intentFor(o, "insufficient_evidence", "scope_unclear");
                  },
                  true},
        ReplyCase{"needs_context_reason_null", 4,
                  [](QJsonObject& o) {
                      setDecision(o, needsContext("scope_unclear"));
                      intentFor(o, "insufficient_evidence", QJsonValue::Null);
                  },
                  false},
        // Decisions.
        ReplyCase{"unknown_kind", 3, [](QJsonObject& o) { setDecision(o, QJsonObject{{"kind", "later"}}); }, false},
        ReplyCase{"reason_from_the_other_list", 3, [](QJsonObject& o) { setDecision(o, nonActionable("scope_unclear")); },
                  false},
        ReplyCase{"task_with_a_reason", 3,
                  [](QJsonObject& o) {
                      // The added reason is one that other decisions may use, so it is the extra
                      // key on a task that causes the refusal.
                      QJsonObject d = task("importer", "Add retries");
                      d.insert("reason", "conversation");
                      setDecision(o, d);
                  },
                  false},
        ReplyCase{"task_empty_title", 3, [](QJsonObject& o) { setDecision(o, task("importer", "")); }, false},
        ReplyCase{"decision_not_an_object", 3, [](QJsonObject& o) { o.insert("decision", "task"); }, false},
        ReplyCase{"decision_over_1024_bytes", 3,
                  [](QJsonObject& o) { setDecision(o, task("importer", QString(1024, QLatin1Char('t')))); }, false},
        // Task bounds of version 4 only.
        ReplyCase{"v4_constructor", 4, [](QJsonObject& o) { setDecision(o, task("constructor", "x")); }, false},
        ReplyCase{"v3_constructor", 3, [](QJsonObject& o) { setDecision(o, task("constructor", "x")); }, true},
        ReplyCase{"v4_project_161_units", 4,
                  [](QJsonObject& o) { setDecision(o, task(QString(161, QLatin1Char('p')), "x")); }, false},
        ReplyCase{"v4_project_160_units", 4,
                  [](QJsonObject& o) { setDecision(o, task(QString(160, QLatin1Char('p')), "x")); }, true},
        ReplyCase{"v3_project_161_units", 3,
                  [](QJsonObject& o) { setDecision(o, task(QString(161, QLatin1Char('p')), "x")); }, true},
        ReplyCase{"v4_project_leading_blank", 4, [](QJsonObject& o) { setDecision(o, task(" importer", "x")); }, false},
        ReplyCase{"v4_project_tab", 4, [](QJsonObject& o) { setDecision(o, task("imp\torter", "x")); }, false},
        ReplyCase{"v3_project_tab", 3, [](QJsonObject& o) { setDecision(o, task("imp\torter", "x")); }, true},
        ReplyCase{"v4_title_161_bytes", 4,
                  [](QJsonObject& o) { setDecision(o, task("importer", QString(161, QLatin1Char('t')))); }, false},
        ReplyCase{"v4_title_trailing_line_break", 4, [](QJsonObject& o) { setDecision(o, task("importer", "x\n")); },
                  false},
        // The reply itself.
        ReplyCase{"reply_only_white_space", 4, [](QJsonObject& o) { o.insert("reply", " \n\t"); }, false},
        ReplyCase{"reply_not_a_string", 4, [](QJsonObject& o) { o.insert("reply", 5); }, false},
        ReplyCase{"v2_reply_600_bytes", 2, [](QJsonObject& o) { o.insert("reply", QString(600, QLatin1Char('r'))); },
                  true},
        ReplyCase{"v2_reply_601_bytes", 2, [](QJsonObject& o) { o.insert("reply", QString(601, QLatin1Char('r'))); },
                  false},
        ReplyCase{"v3_reply_601_bytes", 3, [](QJsonObject& o) { o.insert("reply", QString(601, QLatin1Char('r'))); },
                  true},
        ReplyCase{"v4_reply_32768_bytes", 4,
                  [](QJsonObject& o) { o.insert("reply", QString(32768, QLatin1Char('r'))); }, true},
        ReplyCase{"v4_reply_32769_bytes", 4,
                  [](QJsonObject& o) { o.insert("reply", QString(32769, QLatin1Char('r'))); }, false},
        ReplyCase{"reply_kept_untrimmed", 3, [](QJsonObject& o) { o.insert("reply", "  spaced  "); }, true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(MainOwnerClassificationTest, TheReplyNeedsItsOwnTurnAndReadableJson)
{
    const QString prompt = C::prompt(receipt, original, std::nullopt, {});
    const QString text = reply(4);
    MainOwnerDisplayEvidence evidence = evidenceFor(prompt);
    // An assertion that ends the test on failure: if this baseline were not unwrapped, the raw
    // results expected below would prove nothing.
    ASSERT_EQ(C::display(text, Role::assistant, evidence), "I'll add retries to the importer.");
    evidence.historyTurnID = "turn-2";
    EXPECT_EQ(C::display(text, Role::assistant, evidence), text);
    // With both ids removed the two optionals compare equal, but two missing turns must not pass
    // as the same turn.
    evidence.historyTurnID.reset();
    evidence.turnID.reset();
    EXPECT_EQ(C::display(text, Role::assistant, evidence), text);

    // Fresh evidence, because the one above has lost its turn ids and would give raw text for any
    // input.
    const auto current = evidenceFor(prompt);
    // Valid JSON that is not an object is shown raw too. The last two start from the accepted
    // reply: one has text after the closing brace, the other lacks that brace, so neither may be
    // parsed leniently.
    for (const QString& raw : {QStringLiteral("not json"), QStringLiteral("[1]"), QStringLiteral("\"text\""),
                               text + QStringLiteral(" trailing"), text.left(text.size() - 1)})
        EXPECT_EQ(C::display(raw, Role::assistant, current), raw);
    // Over 262,144 bytes the message is not even read.
    const QString huge = reply(4, [](QJsonObject& o) { o.insert("pad", QString(262144, QLatin1Char('x'))); });
    EXPECT_EQ(C::display(huge, Role::assistant, current), huge);
}

} // namespace
} // namespace pelorin
