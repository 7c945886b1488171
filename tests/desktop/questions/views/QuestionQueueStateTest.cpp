/*
 * Checks how QuestionQueueState::make() turns plain facts about the queue into what the view
 * draws, without creating a widget. The tests fill a QuestionQueueFacts with sample rows, build a
 * state from it and compare the parts: sections, the flat row order, the detail pane, stale
 * computers and the introduction. That flat order is also what keyTarget() walks for the arrow
 * keys. The row texts come from QuestionQueueText, which takes the current time as an argument, so
 * the results don't depend on the clock.
 */
#include "desktop/questions/views/QuestionQueueState.h"

#include "tests/desktop/questions/QuestionQueueSamples.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::queueLaptop;
using test::queueRow;
using test::queueStudio;
using Kind = QuestionQueueSection::Kind;
using Case = QuestionQueueDetail::Case;
using Step = QuestionKeyboardNavigation::Step;

// Reduces a state to headers and item ids, so a failed comparison prints something short. The
// section kinds are lost here and are checked on their own in the test below.
std::vector<std::pair<QString, std::vector<QString>>> sectionsOf(const QuestionQueueState& state)
{
    std::vector<std::pair<QString, std::vector<QString>>> out;
    for (const QuestionQueueSection& section : state.sections) {
        std::vector<QString> items;
        for (const QuestionQueueRowState& row : section.rows)
            items.push_back(row.itemID);
        out.emplace_back(section.header, items);
    }
    return out;
}

TEST(QuestionQueueStateTest, SectionsComeInQueueOrderEachOnlyWhenItHasRows)
{
    using Sections = std::vector<std::pair<QString, std::vector<QString>>>;
    // One row or more in every list, so that every section appears and their order can be read
    // off. anyConfirmed is a fact of its own and has to be set beside the confirmed rows.
    QuestionQueueFacts all;
    all.confirmed = {queueRow(queueStudio, "c1"), queueRow(queueStudio, "c2")};
    all.anyConfirmed = true;
    all.checking = {queueRow(queueStudio, "k1")};
    all.projectRequests = {queueRow(queueLaptop, "p1")};
    all.needsChecking = {queueRow(queueLaptop, "n1")};
    all.lapsed = {queueRow(queueLaptop, "l1")};

    QuestionQueueFacts onlyProjectRequests;
    onlyProjectRequests.projectRequests = {queueRow(queueLaptop, "p1"), queueRow(queueStudio, "p2")};

    QuestionQueueFacts filtered;  // three confirmed, one on another project: the workspace passes two
    filtered.confirmed = {queueRow(queueStudio, "c1", u"mobile-app"_s), queueRow(queueStudio, "c3", u"mobile-app"_s)};
    filtered.anyConfirmed = true;
    filtered.destination = ProjectQuestionsDestination{queueStudio, u"mobile-app"_s};

    // The waiting header carries the number of rows passed in, two in both cases that have it; the
    // other headers have no number. An empty list gives no section at all, not a header without
    // rows.
    const struct {
        const char* name;
        QuestionQueueFacts facts;
        Sections sections;
        std::vector<QString> order;
    } cases[] = {
        {"every list",
         all,
         {{u"Waiting for you \u00b7 2"_s, {"c1", "c2"}},
          {u"Checking delivery"_s, {"k1"}},
          {u"Saved project requests"_s, {"p1"}},
          {u"Needs verification"_s, {"n1"}},
          {u"No answer in time"_s, {"l1"}}},
         {"c1", "c2", "k1", "p1", "n1", "l1"}},
        {"nothing", QuestionQueueFacts{}, {}, {}},
        {"only saved project requests", onlyProjectRequests, {{u"Saved project requests"_s, {"p1", "p2"}}}, {"p1", "p2"}},
        {"a project filter", filtered, {{u"Waiting for you \u00b7 2"_s, {"c1", "c3"}}}, {"c1", "c3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QuestionQueueState state = QuestionQueueState::make(c.facts, std::nullopt);
        EXPECT_EQ(sectionsOf(state), c.sections);
        // The flat order is the sections' rows read from top to bottom, so c1 and c2 come first
        // and the lapsed l1 last.
        std::vector<QString> order;
        for (const QuestionQueueRowState& row : state.order)
            order.push_back(row.itemID);
        EXPECT_EQ(order, c.order);
    }
    const QuestionQueueState every = QuestionQueueState::make(all, std::nullopt);
    std::vector<Kind> kinds;
    for (const QuestionQueueSection& section : every.sections)
        kinds.push_back(section.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::waiting, Kind::checking, Kind::projectRequests, Kind::needsVerification,
                                        Kind::lapsed}));
}

TEST(QuestionQueueStateTest, TheDetailPaneShowsTheFirstCaseThatApplies)
{
    // The four bools are passed by position: a selection, a project filter, confirmed questions
    // anywhere, confirmed questions in the list.
    const auto facts = [](bool selected, bool destination, bool anyConfirmed, bool visibleConfirmed) {
        QuestionQueueFacts f;
        if (selected)
            f.selectedID = queueRow(queueStudio, "c1").id();
        if (destination)
            f.destination = ProjectQuestionsDestination{queueStudio, u"mobile-app"_s};
        f.anyConfirmed = anyConfirmed;
        if (visibleConfirmed)
            f.confirmed = {queueRow(queueStudio, "c1")};
        // Every case has a saved project request. The pane can thus say that no questions are
        // waiting while the list still has a row, because only confirmed questions count for that
        // wording.
        f.projectRequests = {queueRow(queueStudio, "p1")};
        return f;
    };
    // An open question brings its own content, so its title and text stay empty.
    const QuestionQueueDetail question{Case::question, {}, {}};
    const QuestionQueueDetail project{
        Case::project, u"Questions for this project"_s,
        u"Choose a question from this project. If none are listed, this computer has no waiting questions saved "
        u"for it."_s};
    const QuestionQueueDetail nothing{Case::nothingWaiting, u"No questions waiting"_s,
                                      u"When a session needs your decision it appears here."_s};
    const QuestionQueueDetail choose{
        Case::chooseOne, u"One session request at a time"_s,
        u"Choose a session request from the queue. Review the context and recommendation before you answer."_s};
    // The order of precedence is selection, project filter, nothing confirmed, choose one. The
    // first case has all four facts set and still gives the question. The second selects c1 while
    // the confirmed list is empty, so the selection counts without its row being listed there.
    const struct {
        const char* name;
        QuestionQueueFacts facts;
        QuestionQueueDetail detail;
    } cases[] = {
        {"a selection wins over a filter", facts(true, true, true, true), question},
        {"a selection alone", facts(true, false, false, false), question},
        {"a filter with nothing of its own waiting", facts(false, true, true, false), project},
        {"nothing confirmed, only a saved project request", facts(false, false, false, false), nothing},
        {"confirmed questions, none open", facts(false, false, true, true), choose},
        // The wording looks at every confirmed question, not only those the list shows.
        {"confirmed elsewhere", facts(false, false, true, false), choose},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuestionQueueState::make(c.facts, std::nullopt).detail, c.detail);
    }
}

TEST(QuestionQueueStateTest, RowsReadHeadlineProjectAndComputer)
{
    AttentionDirection valid{u"required"_s, u"explicit-request"_s, u"Ship the beta on Friday?"_s,
                             u"The owner asked for a date."_s, std::nullopt, std::nullopt, std::nullopt};
    // Differs from the valid direction in its status alone, so the status must be what rejects it.
    AttentionDirection invalid = valid;
    invalid.status = u"no-such-status"_s;

    HostedAttention plain = queueRow(queueStudio, "q1", u"mobile-app"_s);
    HostedAttention noProject = queueRow(queueLaptop, "q2");
    HostedAttention blankSummary = queueRow(queueStudio, "q3");
    // Nothing but spaces and a line break counts as blank, and the headline falls back to the
    // title.
    blankSummary.item.summary = u"  \n"_s;
    // The project slug is made readable for the meta line: "web_site" becomes "Web Site", just as
    // "mobile-app" becomes "Mobile App".
    HostedAttention saved = queueRow(queueStudio, "q4", u"web_site"_s);
    saved.item.source = u"owner"_s;
    saved.item.direction = valid;
    // A copy of q4 with a new id: its summary is still "Question q4?", which is why the expected
    // headline names q4. The same goes for q8 below.
    HostedAttention savedInvalid = saved;
    savedInvalid.item.id = u"q5"_s;
    savedInvalid.item.direction = invalid;
    HostedAttention notSaved = queueRow(queueStudio, "q6");
    notSaved.item.direction = valid;  // a direction counts only on a saved project request
    HostedAttention reviewedLater = saved;  // a review dated after now is not trusted yet
    reviewedLater.item.id = u"q8"_s;
    reviewedLater.item.direction->basis = u"source-review"_s;
    // The cases are read at time 5000. A review at 9000 lies ahead of that, so the summary is
    // shown; the one at 4000 has happened, and its direction supplies the headline.
    reviewedLater.item.direction->reviewedAt = 9000;
    HostedAttention reviewed = reviewedLater;
    reviewed.item.direction->reviewedAt = 4000;
    // The project is present but empty, unlike q2, which has none. Both must give the computer's
    // name alone, with no separator before it.
    HostedAttention emptySlug = queueRow(queueStudio, "q7", QString());

    const struct {
        const char* name;
        HostedAttention row;
        QString headline;
        QString meta;
    } cases[] = {
        {"summary and project", plain, u"Question q1?"_s, u"Mobile App \u00b7 Studio"_s},
        {"no project: the computer alone", noProject, u"Question q2?"_s, u"Laptop"_s},
        {"a blank summary gives the title", blankSummary, u"Title of q3"_s, u"Studio"_s},
        {"a saved request's valid direction", saved, u"Ship the beta on Friday?"_s, u"Web Site \u00b7 Studio"_s},
        {"an invalid direction gives the source headline", savedInvalid, u"Question q4?"_s,
         u"Web Site \u00b7 Studio"_s},
        {"a direction on another kind of row", notSaved, u"Question q6?"_s, u"Studio"_s},
        {"a review dated after now", reviewedLater, u"Question q4?"_s, u"Web Site \u00b7 Studio"_s},
        {"a review dated before now", reviewed, u"Ship the beta on Friday?"_s, u"Web Site \u00b7 Studio"_s},
        {"an empty project", emptySlug, u"Question q7?"_s, u"Studio"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuestionQueueText::headline(c.row.item, 5000), c.headline);
        EXPECT_EQ(QuestionQueueText::meta(c.row), c.meta);
    }

    QuestionQueueFacts facts;
    facts.confirmed = {plain, noProject};
    // The selection is matched by the composite id; the bare item id "q2" is only what the row
    // carries along.
    facts.selectedID = noProject.id();
    const QuestionQueueState state = QuestionQueueState::make(facts, std::nullopt);
    ASSERT_EQ(state.order.size(), 2u);
    EXPECT_FALSE(state.order[0].selected);
    EXPECT_TRUE(state.order[1].selected);
    EXPECT_EQ(state.order[1].id, noProject.id());  // the composite id, what a press selects
    EXPECT_EQ(state.order[1].itemID, u"q2"_s);
}

TEST(QuestionQueueStateTest, StaleComputersOnceEachInFirstAppearanceOrder)
{
    // The rows are taken in section order. c1 is on Studio but fresh, so it doesn't count; the
    // first stale row is p1 on Laptop, then n1 on Studio. n2 and l1 repeat computers already
    // found, which leaves Laptop, Studio.
    QuestionQueueFacts facts;
    facts.confirmed = {queueRow(queueStudio, "c1")};
    facts.projectRequests = {queueRow(queueLaptop, "p1", std::nullopt, true)};
    facts.needsChecking = {queueRow(queueStudio, "n1", std::nullopt, true), queueRow(queueLaptop, "n2", std::nullopt, true)};
    facts.lapsed = {queueRow(queueStudio, "l1", std::nullopt, true)};
    const QuestionQueueState state = QuestionQueueState::make(facts, std::nullopt);
    EXPECT_TRUE(state.staleNotice);
    ASSERT_EQ(state.staleHosts.size(), 2u);
    EXPECT_EQ(state.staleHosts[0], queueLaptop);
    EXPECT_EQ(state.staleHosts[1], queueStudio);

    // One computer saved under two names is one computer.
    Host renamed = queueStudio;
    // The copy keeps the id and changes the name, so telling computers apart by name would list
    // two here.
    renamed.name = u"Studio (renamed)"_s;
    QuestionQueueFacts sameID;
    sameID.needsChecking = {queueRow(queueStudio, "n1", std::nullopt, true), queueRow(renamed, "n2", std::nullopt, true)};
    EXPECT_EQ(QuestionQueueState::make(sameID, std::nullopt).staleHosts, std::vector<Host>{queueStudio});

    QuestionQueueFacts fresh;
    fresh.confirmed = {queueRow(queueStudio, "c1")};
    EXPECT_FALSE(QuestionQueueState::make(fresh, std::nullopt).staleNotice);
}

TEST(QuestionQueueStateTest, ArrowKeysWalkTheQueueOrderAcrossSections)
{
    // These facts give the flat order c1, c2, k1, l1, with l1 on another computer than the rest.
    QuestionQueueFacts facts;
    facts.confirmed = {queueRow(queueStudio, "c1"), queueRow(queueStudio, "c2")};
    facts.checking = {queueRow(queueStudio, "k1")};
    facts.lapsed = {queueRow(queueLaptop, "l1")};
    // Works on a copy of the facts, so no call affects the next. The open row's id is always built
    // for Studio, so only c1, c2 and k1 can be passed as open; l1 belongs to Laptop and would give
    // an id that is not in the queue.
    const auto target = [&facts](Step step, std::optional<QString> open, bool sending) -> std::optional<QString> {
        QuestionQueueFacts f = facts;
        f.selectedID = open ? std::optional<QString>(queueRow(queueStudio, *open).id()) : std::nullopt;
        f.sending = sending;
        const auto row = QuestionQueueState::make(f, std::nullopt).keyTarget(step);
        return row ? std::optional<QString>(row->itemID) : std::nullopt;
    };
    EXPECT_EQ(target(Step::next, u"c2"_s, false), u"k1"_s);  // the last confirmed, then "Checking delivery"
    EXPECT_EQ(target(Step::previous, u"k1"_s, false), u"c2"_s);
    // With nothing open, next enters the queue at its first row and previous at its last.
    EXPECT_EQ(target(Step::next, std::nullopt, false), u"c1"_s);
    EXPECT_EQ(target(Step::previous, std::nullopt, false), u"l1"_s);
    // The walk stops at the ends and does not wrap around: before c1 there is nothing, not l1.
    EXPECT_EQ(target(Step::previous, u"c1"_s, false), std::nullopt);
    EXPECT_EQ(target(Step::next, std::nullopt, true), std::nullopt);  // nothing while sending
    EXPECT_FALSE(QuestionQueueState::make(QuestionQueueFacts{}, std::nullopt).keyTarget(Step::next));
}

TEST(QuestionQueueStateTest, IntroductionNamesTheProjectAndTheWebsite)
{
    QuestionQueueFacts facts;
    // No rows are given, so the project is introduced from the filter alone, even when its queue
    // is empty.
    facts.destination = ProjectQuestionsDestination{queueLaptop, u"mobile-app"_s};
    const QUrl site(u"https://deck.example:8443/questions"_s);
    const QuestionQueueState state = QuestionQueueState::make(facts, site);
    ASSERT_TRUE(state.project);
    // The readable name is derived from the slug, the slug itself is kept beside it, and the last
    // part is the computer's name.
    EXPECT_EQ(*state.project, (QuestionQueueProject{u"Mobile App"_s, u"mobile-app"_s, u"Laptop"_s}));
    EXPECT_EQ(state.webDeckURL, site);
    EXPECT_FALSE(state.sources);

    // The opposite case: without a filter there is no project, sending disables the rows, and a
    // single issue is enough for the sources to appear.
    QuestionQueueFacts sending;
    sending.sending = true;
    sending.issues = {DecisionInboxIssue{queueStudio, std::nullopt, u"Could not check."_s, std::nullopt, std::nullopt}};
    const QuestionQueueState other = QuestionQueueState::make(sending, std::nullopt);
    EXPECT_FALSE(other.project);
    EXPECT_FALSE(other.rowsEnabled);
    // The next line reads through the optional, so the test has to stop here if it is empty.
    ASSERT_TRUE(other.sources);
    EXPECT_EQ(other.sources->headline(), u"Computer connection: Could not check."_s);
}

} // namespace
} // namespace pelorin
