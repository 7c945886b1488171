/*
 * Checks how a list of inbox issues becomes the notes, the headline and the look of a question
 * source summary, and how the widget showing it reacts to presses. A small helper builds the
 * issues, `QuestionSourceSummary::make` turns them into a summary, and the first three tests
 * compare the plain values that come out of it and of `QuestionSourceSummaryLook::of`. The last
 * two click a shown view and look up its parts by object name, so those names are part of what is
 * checked. The tests share nothing but one constant host.
 */
#include "desktop/questions/QuestionSourceSummary.h"
#include "desktop/questions/views/QuestionSourceSummaryView.h"

#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

const Host studio{QUuid::fromString(u"{2f7c4c1e-0000-4000-8000-000000000001}"_s), u"Studio"_s,
                  u"https://studio.example:7443"_s};

// The source and the code are both optional because their absence matters: an issue without a
// source gets the note id `all`, and the code then helps to choose the label.
DecisionInboxIssue issue(std::optional<QString> source, QString message, std::optional<QString> code = std::nullopt)
{
    return DecisionInboxIssue{studio, std::move(source), std::move(message), std::move(code), std::nullopt};
}

TEST(QuestionSourceSummaryTest, NotesFollowTheIssuesOneByOne)
{
    // No issues give no summary at all, not an empty one. The later tests dereference the result
    // of `make` directly because they pass at least one issue.
    EXPECT_FALSE(QuestionSourceSummary::make({}));

    // Two of these issues have no source. Both become `all`, but the code `partial` labels one
    // "Request sources" while the one without a code is "Computer connection".
    const auto summary = QuestionSourceSummary::make({
        issue(u"managed"_s, u"Could not be checked."_s),
        issue(std::nullopt, u"Could not check this computer."_s),
        issue(u"managed"_s, u"Again."_s),
        issue(std::nullopt, u"Some sources were not read."_s, u"partial"_s),
        issue(u"someday"_s, u"Unknown."_s),
    });
    ASSERT_TRUE(summary);
    const std::vector<QuestionSourceSummary::Note> expected{
        {u"managed"_s, u"Zorevu session: Could not be checked."_s},
        {u"all"_s, u"Computer connection: Could not check this computer."_s},
        {u"managed"_s, u"Zorevu session: Again."_s},  // the same source twice gives two notes
        {u"all"_s, u"Request sources: Some sources were not read."_s},
        {u"someday"_s, u"Other request source: Unknown."_s},
    };
    EXPECT_EQ(summary->notes, expected);
    // The headline counts notes, not distinct sources: there are three different ids here, yet the
    // count is 5.
    EXPECT_EQ(summary->headline(), u"5 sources need attention"_s);
}

TEST(QuestionSourceSummaryTest, HeadlineIsTheOneSentenceOrTheCount)
{
    const struct {
        std::vector<DecisionInboxIssue> issues;
        QString headline;
    } cases[] = {
        {{issue(u"codex"_s, u"Not reachable."_s)}, u"Codex session: Not reachable."_s},
        {{issue(u"codex"_s, u"A."_s), issue(u"tower"_s, u"B."_s)}, u"2 sources need attention"_s},
        {{issue(u"codex"_s, u"A."_s), issue(u"tower"_s, u"B."_s), issue(std::nullopt, u"C."_s)},
         u"3 sources need attention"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline.toStdString());
        // Every case holds at least one issue, so the optional can be dereferenced without a
        // check.
        EXPECT_EQ(QuestionSourceSummary::make(c.issues)->headline(), c.headline);
    }
}

TEST(QuestionSourceSummaryTest, LookOfOneNoteAndOfSeveralCollapsedAndExpanded)
{
    const QuestionSourceSummary one = *QuestionSourceSummary::make({issue(u"codex"_s, u"Not reachable."_s)});
    const QuestionSourceSummary three = *QuestionSourceSummary::make(
        {issue(u"codex"_s, u"A."_s), issue(u"tower"_s, u"B."_s), issue(std::nullopt, u"C."_s)});
    const struct {
        const char* name;
        // A reference, so `one` and `three` have to outlive the table.
        const QuestionSourceSummary& summary;
        bool expanded;
        // Filled by position below: the headline, a flag set for several notes, the one-line
        // limit, the cue word, the chevron symbol, the state word and the notes to list.
        QuestionSourceSummaryLook look;
    } cases[] = {
        {"one, collapsed", one, false,
         {u"Codex session: Not reachable."_s, false, true, u"More"_s, std::nullopt, u"Collapsed"_s, {}}},
        {"one, expanded: no list, only the line limit goes", one, true,
         {u"Codex session: Not reachable."_s, false, false, u"Less"_s, std::nullopt, u"Expanded"_s, {}}},
        {"three, collapsed", three, false,
         {u"3 sources need attention"_s, true, false, std::nullopt, u"chevron.down"_s, u"Collapsed"_s, {}}},
        {"three, expanded", three, true,
         {u"3 sources need attention"_s, true, false, std::nullopt, u"chevron.up"_s, u"Expanded"_s, three.notes}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuestionSourceSummaryLook::of(c.summary, c.expanded), c.look);
    }
}

TEST(QuestionSourceSummaryTest, APressOpensTheListAndAnotherClosesIt)
{
    const QuestionSourceSummary three = *QuestionSourceSummary::make(
        {issue(u"codex"_s, u"A."_s), issue(u"tower"_s, u"B."_s), issue(std::nullopt, u"C."_s)});
    QuestionSourceSummaryView view(three);
    view.resize(320, 200);
    // `isVisible()` is true only when the ancestors are shown too, so the note checks below depend
    // on this.
    view.show();
    QAbstractButton* header = view.headerButton();
    EXPECT_EQ(header->objectName(), u"questions.sources.summary"_s);
    EXPECT_EQ(header->accessibleDescription(), u"Shows or hides what could not be checked."_s);
    // `findChild` also finds hidden widgets, so this demands that a collapsed view holds no note
    // widget.
    EXPECT_FALSE(view.findChild<QWidget*>(u"questions.sources.note.all"_s));

    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_TRUE(view.expanded());
    QStringList sentences;
    for (const char* id : {"codex", "tower", "all"}) {
        auto* note = view.findChild<QWidget*>(u"questions.sources.note."_s + QString::fromLatin1(id));
        ASSERT_TRUE(note) << id;
        EXPECT_TRUE(note->isVisible());
        sentences << note->accessibleName();
    }
    EXPECT_EQ(sentences, (QStringList{u"Codex session: A."_s, u"Terminal sessions: B."_s,
                                      u"Computer connection: C."_s}));
    auto* chevron = view.findChild<PelorinSymbol*>(u"questions.sources.chevron"_s);
    ASSERT_TRUE(chevron);
    EXPECT_EQ(chevron->symbolName(), u"chevron.up"_s);
    // Fetched once and read again after the second click, so the spoken value has to follow the
    // view's state.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(header);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->text(QAccessible::Value), u"Expanded"_s);
    EXPECT_EQ(spoken->text(QAccessible::Name), u"3 sources need attention"_s);

    QTest::mouseClick(header, Qt::LeftButton);
    EXPECT_FALSE(view.expanded());
    EXPECT_FALSE(view.findChild<QWidget*>(u"questions.sources.note.codex"_s));
    EXPECT_EQ(spoken->text(QAccessible::Value), u"Collapsed"_s);
}

TEST(QuestionSourceSummaryTest, ASingleNoteNeverOpensAList)
{
    // The message has to be too long for one line at the width of 200 set below, or nothing would
    // be cut.
    const QuestionSourceSummary one =
        *QuestionSourceSummary::make({issue(std::nullopt, u"Could not check this computer at all, for a long "
                                                          u"while now, and the line is long."_s)});
    QuestionSourceSummaryView view(one);
    view.resize(200, 100);
    view.show();
    auto* cue = view.findChild<PelorinText*>(u"questions.sources.cue"_s);
    ASSERT_TRUE(cue);
    EXPECT_EQ(cue->text(), u"More"_s);
    auto* headline = view.findChild<PelorinText*>(u"questions.sources.headline"_s);
    ASSERT_TRUE(headline);
    EXPECT_NE(headline->text(), one.headline());  // one line, cut short
    EXPECT_TRUE(headline->text().endsWith(QChar(0x2026)));

    // `cue` and `headline` are the pointers found before the click, so the view has to change
    // these widgets in place.
    QTest::mouseClick(view.headerButton(), Qt::LeftButton);
    EXPECT_EQ(cue->text(), u"Less"_s);
    EXPECT_EQ(headline->text(), one.headline());
    EXPECT_FALSE(view.findChild<QWidget*>(u"questions.sources.note.all"_s));
}

} // namespace
} // namespace pelorin
