/*
 * Checks a draft that gathers choices and typed text by question id until they can become answers.
 * Selecting edits the choices, validation reports trouble with the text, and a draft with a gap or
 * a conflict yields no answers at all rather than some of them. The fixture asks one question that
 * takes a choice or free text and one that takes several choices. A further test strips a draft of
 * its secret entries, saves it as JSON and reads it back.
 */
#include "client/models/AttentionDraft.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::attention_draft_test {

constexpr double draftNow = 1775000000000;

// The defaults give a single-select question with choices only, so a caller turns on just the
// flags its test is about.
AttentionQuestion question(const char* id, bool multiSelect = false, bool freeText = false, bool secret = false)
{
    AttentionQuestion q;
    q.id = QString::fromUtf8(id);
    q.multiSelect = multiSelect;
    q.allowFreeText = freeText;
    q.isSecret = secret;
    q.choices = {AttentionChoice{"a", {}, "A", {}}, AttentionChoice{"b", {}, "B", {}}, AttentionChoice{"c", {}, "C", {}}};
    return q;
}

// Answerable at `draftNow`, with a single-select question that also takes free text and a
// multi-select one.
AttentionDetail detail()
{
    AttentionDetail d;
    d.item.id = "item-1";
    d.item.revision = "r3";
    d.item.hostId = "gw";
    d.item.kind = "question";
    d.item.status = "waiting";
    d.transient = true;
    d.reply.kind = "attention";
    d.reply.action = QStringLiteral("attention.answer");
    d.reply.target = RuntimeIdentity{"gw", "attention", "item-1", "r3"};
    d.reply.revision = QStringLiteral("r3");
    d.reply.transientRequired = true;
    d.reply.expiresAt = draftNow + 30000;
    d.questions = {question("one", false, true), question("many", true)};
    return d;
}

TEST(AttentionDraftTest, SelectingChoices)
{
    AttentionDraft draft;
    // The text is put in first to show that picking a choice removes it, key included.
    draft.text["one"] = "typed";
    draft.select("a", question("one"));
    // Picking the same choice again keeps it on a single-select question; on a multi-select one it
    // is taken out, as below.
    draft.select("a", question("one"));
    EXPECT_EQ(draft.choices["one"], (std::set<QString>{"a"}));
    EXPECT_EQ(draft.text.count("one"), 0u);
    draft.select("b", question("one"));
    EXPECT_EQ(draft.choices["one"], (std::set<QString>{"b"}));

    draft.select("c", question("many", true));
    draft.select("a", question("many", true));
    // The second "c" undoes the first, so of c, a, c only "a" remains.
    draft.select("c", question("many", true));
    EXPECT_EQ(draft.choices["many"], (std::set<QString>{"a"}));
    draft.select("a", question("many", true));
    // Taking out the last choice leaves an empty set under the key, so a reader of the draft has
    // to look at the set and not just for the key. The count comes before the lookup with [],
    // which would itself create a missing key.
    ASSERT_EQ(draft.choices.count("many"), 1u);
    EXPECT_TRUE(draft.choices["many"].empty());
    EXPECT_EQ(draft.answers(detail(), draftNow), std::nullopt);  // an empty set is no answer
}

TEST(AttentionDraftTest, TypedTextLimits)
{
    const QString tooLong = QStringLiteral("Your answer is too long. Shorten it before sending.");
    const QString unsupported = QStringLiteral("Your answer contains an unsupported character. Remove it before sending.");
    struct Case {
        QString text;
        std::optional<QString> message;
    };
    // The limit is 4,000 bytes of UTF-8, not characters: 1,333 euro signs take 3,999 bytes and
    // pass. The last text is both too long and holds a NUL, and the unsupported character is the
    // one reported.
    const Case cases[] = {
        {QString(4000, QChar(u'x')), std::nullopt},
        {QString(4001, QChar(u'x')), tooLong},
        {QString(1334, QChar(u'€')), tooLong},  // 4,002 bytes in 1,334 characters
        {QString(1333, QChar(u'€')), std::nullopt},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), unsupported},
        {QString(5000, QChar(u'x')) + QChar(u'\0'), unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        AttentionDraft draft;
        draft.text["one"] = c.text;
        // The other question gets a valid answer, so the text under "one" alone decides whether
        // answers come out.
        draft.choices["many"] = {"a"};
        EXPECT_EQ(draft.validationMessage(detail()), c.message);
        EXPECT_EQ(draft.answers(detail(), draftNow).has_value(), !c.message.has_value());
    }
    // Text under an id the detail does not ask about is not validated, however long it is.
    AttentionDraft elsewhere;
    elsewhere.text["not-a-question"] = QString(5000, QChar(u'x'));
    EXPECT_EQ(elsewhere.validationMessage(detail()), std::nullopt);
}

TEST(AttentionDraftTest, AnswersOnlyForACompleteValidDraft)
{
    using Answers = std::vector<AttentionAnswer::Answer>;
    struct Case {
        const char* name;
        std::function<void(AttentionDraft&, AttentionDetail&)> change;
        std::optional<Answers> answers;
    };
    const Case cases[] = {
        {"choices in the question's order", [](AttentionDraft&, AttentionDetail&) {},
         Answers{{"one", {"a"}, std::nullopt}, {"many", {"a", "c"}, std::nullopt}}},
        {"free text kept as typed", [](AttentionDraft& d, AttentionDetail&) {
             // The choice has to go first, because text and a choice on one question yield no
             // answers. Text that is not blank keeps its outer spaces and line end.
             d.choices.erase("one");
             d.text["one"] = "  my own\n";
         },
         Answers{{"one", {}, QStringLiteral("  my own\n")}, {"many", {"a", "c"}, std::nullopt}}},
        {"blank text with a choice is a choice answer", [](AttentionDraft& d, AttentionDetail&) { d.text["one"] = " \n "; },
         Answers{{"one", {"a"}, std::nullopt}, {"many", {"a", "c"}, std::nullopt}}},
        {"blank text alone leaves it unanswered", [](AttentionDraft& d, AttentionDetail&) {
             // Without the choice only whitespace is left, which counts as no answer, and one open
             // question withholds the answers to both.
             d.choices.erase("one");
             d.text["one"] = " \n ";
         },
         std::nullopt},
        {"text and choices together", [](AttentionDraft& d, AttentionDetail&) { d.text["one"] = "mine"; }, std::nullopt},
        {"text where free text is not allowed", [](AttentionDraft& d, AttentionDetail&) {
             // Removing the choices rules out the conflict of text with choices, so the refusal
             // comes from a question built without free text.
             d.choices.erase("many");
             d.text["many"] = "mine";
         },
         std::nullopt},
        {"a choice the question does not offer", [](AttentionDraft& d, AttentionDetail&) { d.choices["one"] = {"z"}; },
         std::nullopt},
        {"two choices on a single-select question", [](AttentionDraft& d, AttentionDetail&) {
             // Both choices are offered by the question, so it is their number that is refused.
             d.choices["one"] = {"a", "b"};
         },
         std::nullopt},
        {"a question left unanswered", [](AttentionDraft& d, AttentionDetail&) { d.choices.erase("many"); },
         std::nullopt},
        {"a detail that cannot be answered", [](AttentionDraft&, AttentionDetail& d) { d.transient = false; },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttentionDraft draft;
        draft.choices["one"] = {"a"};
        // Given as c, a, but the expected answers list "a" before "c".
        draft.choices["many"] = {"c", "a"};
        AttentionDetail d = detail();
        c.change(draft, d);
        EXPECT_EQ(draft.answers(d, draftNow), c.answers);
    }
}

TEST(AttentionDraftTest, SecretsNeverReachTheSavedForm)
{
    AttentionDraft draft;
    draft.choices["open"] = {"a"};
    draft.text["open"] = "t";
    draft.text["secret"] = "hunter2";
    // A choice on a secret question is dropped along with its text.
    draft.choices["secret"] = {"b"};
    // No question named "gone" is passed in below, so its text is dropped too: an entry survives
    // only if a listed question that is not secret owns it.
    draft.text["gone"] = "old";
    const AttentionDraft kept = draft.nonSecret({question("open"), question("secret", false, true, true)});
    EXPECT_EQ(kept.choices, (std::map<QString, std::set<QString>>{{"open", {"a"}}}));
    EXPECT_EQ(kept.text, (std::map<QString, QString>{{"open", "t"}}));

    EXPECT_EQ(AttentionDraft::fromJson(kept.toJson()), kept);
    // Repeated ids collapse into the set, and a member the draft does not know is ignored.
    EXPECT_EQ(AttentionDraft::fromJson(R"({"choices":{"q":["a","a","b"]},"text":{},"more":1})")->choices["q"],
              (std::set<QString>{"a", "b"}));
    // Both members are required, so an object without "text" is no draft, even with "choices"
    // present.
    EXPECT_EQ(AttentionDraft::fromJson(R"({"choices":{}})"), std::nullopt);
    EXPECT_EQ(AttentionDraft::fromJson("not json"), std::nullopt);
}

TEST(AttentionDraftTest, AnAnswerWithoutTextReadsAsAChoiceAnswer)
{
    const auto answer = decodeJson<AttentionAnswer::Answer>(R"({"questionId":"q","choiceIds":["a"]})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, std::nullopt);
    EXPECT_FALSE(decodeJson<AttentionAnswer::Answer>(R"({"questionId":"q","text":"x"})"));
}

} // namespace pelorin::attention_draft_test
