/*
 * Checks how a draft turns picked labels and typed text into answers. choose() updates the picked
 * labels and drops the typed text of that question, and answers() reads both maps to build one
 * string per question. Both maps are keyed by the question's text, so questions with the same text
 * share one entry.
 */
#include "desktop/sessions/ManagedQuestionDraft.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

ManagedQuestion draftQuestion(const QString& text, std::optional<bool> multiSelect,
                              std::optional<std::vector<QString>> labels)
{
    ManagedQuestion question;
    question.question = text;
    question.multiSelect = multiSelect;
    if (labels) {
        // Engages the list even when there are no labels, so an empty list stays distinct from a
        // question without options.
        question.options.emplace();
        for (const QString& label : *labels)
            question.options->push_back({label, std::nullopt});
    }
    return question;
}

// An unset multiSelect behaves as single select: a second pick replaces the first.
const ManagedQuestion single = draftQuestion("Which branch?", std::nullopt, std::vector<QString>{"main", "dev"});
const ManagedQuestion multi = draftQuestion("Which checks?", true, std::vector<QString>{"lint", "unit", "ui"});
const ManagedQuestion open = draftQuestion("Anything else?", false, std::nullopt);

TEST(ManagedQuestionDraftTest, ChoosingFollowsTheQuestionsKindAndDropsTypedText)
{
    struct Case {
        const char* name;
        ManagedQuestion question;
        std::vector<QString> picks;
        std::set<QString> chosen;
    };
    const Case cases[] = {
        {"single select replaces", single, {"main", "dev"}, {"dev"}},
        {"single select picked twice stays", single, {"dev", "dev"}, {"dev"}},
        {"multi select adds", multi, {"ui", "lint"}, {"lint", "ui"}},
        {"multi select toggles off, leaving an empty set", multi, {"unit", "unit"}, {}},
    };
    for (const Case& c : cases) {
        ManagedQuestionDraft draft;
        draft.typed[c.question.question] = QStringLiteral("typed first");
        for (const QString& label : c.picks)
            draft.choose(label, c.question);
        // Toggling the last label off must leave the key with an empty set. The assertion also
        // keeps at() from throwing below.
        ASSERT_TRUE(draft.chosen.contains(c.question.question)) << c.name;
        EXPECT_EQ(draft.chosen.at(c.question.question), c.chosen) << c.name;
        EXPECT_FALSE(draft.typed.contains(c.question.question)) << c.name;
    }
}

TEST(ManagedQuestionDraftTest, ALabelThatIsNotAnOptionChangesNothing)
{
    ManagedQuestionDraft draft;
    draft.typed[single.question] = QStringLiteral("my own");
    draft.choose(QStringLiteral("release"), single);
    draft.choose(QStringLiteral("Main"), single);  // labels match exactly
    draft.choose(QStringLiteral("anything"), open);
    // The typed text survives, and chosen gets no key, not even one with an empty set.
    EXPECT_EQ(draft, (ManagedQuestionDraft{{{single.question, QStringLiteral("my own")}}, {}}));
}

TEST(ManagedQuestionDraftTest, AnswersAreChosenLabelsInOptionOrderElseTheTypedText)
{
    ManagedQuestionDraft draft;
    // "gone" is not an option of multi, so it is dropped. The empty set for single falls back to
    // the typed text, kept with its spaces and newline, while whitespace alone gives no entry for
    // open.
    draft.chosen[multi.question] = {"ui", "lint", "gone"};
    draft.chosen[single.question] = {};
    draft.typed[single.question] = QStringLiteral("  feature/x \n");
    draft.typed[open.question] = QStringLiteral(" \n\t");

    EXPECT_EQ(draft.answers({single, multi, open}),
              (std::map<QString, QString>{{multi.question, QStringLiteral("lint, ui")},
                                          {single.question, QStringLiteral("  feature/x \n")}}));
    EXPECT_TRUE(draft.answers({}).empty());
}

TEST(ManagedQuestionDraftTest, ALaterQuestionWithTheSameTextOverwritesTheEarlierAnswer)
{
    const ManagedQuestion again = draftQuestion("Which branch?", std::nullopt, std::vector<QString>{"dev", "main"});
    const ManagedQuestion without = draftQuestion("Which branch?", std::nullopt, std::vector<QString>{"other"});
    ManagedQuestionDraft draft;
    draft.chosen[single.question] = {"main"};
    EXPECT_EQ(draft.answers({single, again}).at(single.question), QStringLiteral("main"));
    // The chosen set is not empty, but filtering it by the only option, "other", leaves nothing to
    // join. The resulting empty string still replaces "main" from the first question.
    EXPECT_EQ(draft.answers({single, without}).at(single.question), QString())
        << "the later question offers none of the chosen labels";
}

} // namespace
} // namespace pelorin
