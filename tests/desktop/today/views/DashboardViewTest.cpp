/*
 * Drives the dashboard widget with hand-built view states and checks what it then shows or emits.
 * Each test makes its own screen, hands a TodayViewState to setState and reads the child widgets
 * back through the view's accessors. Setting a second state on the same view checks that parts of
 * the first are taken away again. Signals are watched by spies, which have to be attached before
 * the action that should emit.
 */
#include "desktop/today/views/DashboardView.h"

#include "client/core/async/VirtualClock.h"
#include "design/PelorinLoadingState.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/today/views/NeedsYouList.h"
#include "tests/desktop/today/TodaySamples.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::makeHost;

using test::sampleStudio;
using test::sampleAttic;

struct Screen {
    VirtualClock clock;
    // Members are built in declaration order and destroyed in reverse, so the clock exists before
    // the view takes its pointer and outlives the view.
    DashboardView view{&clock.continuous()};
};

TEST(DashboardViewWidget, ShowsThePlaceholderWhileTheFirstReadingRuns)
{
    Screen screen;
    TodayViewState state;
    state.loading = true;
    screen.view.setState(state);
    // Asserted, not just expected, because the next lines dereference the pointer.
    ASSERT_NE(screen.view.loadingState(), nullptr);
    EXPECT_EQ(screen.view.loadingState()->titleText()->text(), u"Reading your computer"_s);
    EXPECT_EQ(screen.view.loadingState()->height(), 220);
    EXPECT_EQ(screen.view.placeholderNotice(), nullptr);
    EXPECT_EQ(screen.view.problemNotice(), nullptr);

    // Its retry asks for a reading.
    QSignalSpy refresh(&screen.view, &DashboardView::refreshRequested);
    state.loading = false;
    state.placeholder = u"Choose a connected computer to see current readings."_s;
    screen.view.setState(state);
    EXPECT_EQ(screen.view.loadingState(), nullptr);
    ASSERT_NE(screen.view.placeholderNotice(), nullptr);
    EXPECT_EQ(screen.view.placeholderNotice()->kind(), PelorinNotice::Kind::info);
    // Moving from loading to the placeholder must not ask for a reading by itself; the spy was
    // attached before that change.
    EXPECT_EQ(refresh.count(), 0);
}

TEST(DashboardViewWidget, AProblemShowsItsKindAndTryAgainOnlyWhenOffered)
{
    Screen screen;
    // isVisible() is true only when the parents are shown too, so without this the button would
    // read as hidden in both cases.
    screen.view.show();
    TodayViewState state;
    state.problem = TodayViewState::Problem{u"No answer."_s, TodayViewState::NoticeKind::error, true};
    screen.view.setState(state);
    ASSERT_NE(screen.view.problemNotice(), nullptr);
    EXPECT_EQ(screen.view.problemNotice()->kind(), PelorinNotice::Kind::error);
    EXPECT_TRUE(screen.view.tryAgainButton()->isVisible());

    QSignalSpy refresh(&screen.view, &DashboardView::refreshRequested);
    screen.view.tryAgainButton()->click();
    EXPECT_EQ(refresh.count(), 1);

    state.problem = TodayViewState::Problem{u"No answer."_s, TodayViewState::NoticeKind::warning, false};
    screen.view.setState(state);
    EXPECT_EQ(screen.view.problemNotice()->kind(), PelorinNotice::Kind::warning);
    EXPECT_FALSE(screen.view.tryAgainButton()->isVisible());

    state.problem.reset();
    screen.view.setState(state);
    EXPECT_EQ(screen.view.problemNotice(), nullptr);
}

TEST(DashboardViewWidget, ThePickerChoosesOnlyAPairedComputer)
{
    Screen screen;
    TodayViewState state;
    state.computers = {{sampleStudio.id, u"Studio"_s}, {sampleAttic.id, u"Attic"_s}};
    state.selectedComputer = sampleStudio.id;
    screen.view.setState(state);
    QComboBox* picker = screen.view.computerPicker();
    EXPECT_EQ(picker->accessibleName(), u"Computer"_s);
    EXPECT_EQ(picker->currentText(), u"Studio"_s);

    QSignalSpy chosen(&screen.view, &DashboardView::computerChosen);
    // QComboBox emits activated for a user's choice, not for setCurrentIndex, so the test emits it
    // directly. Index 1 is the second entry, Attic, and the view has to turn it into that
    // computer's id.
    picker->activated(1);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toUuid(), sampleAttic.id);

    // A selection that is not among them shows none.
    state.selectedComputer = Host::demo().id;
    // The picker pointer is used again after this, so the view has to keep the same combo box from
    // one state to the next.
    screen.view.setState(state);
    EXPECT_EQ(picker->currentIndex(), -1);
}

TEST(DashboardViewWidget, WithoutABoardNeedsYouShowsItsLineAndTheBoardNotice)
{
    Screen screen;
    screen.view.show();
    TodayViewState state;
    state.questions = TodayQuestionsSection{u"No questions waiting."_s, {}, u"The board is away."_s};
    screen.view.setState(state);
    EXPECT_TRUE(screen.view.questionsSection()->isVisible());
    EXPECT_FALSE(screen.view.boardSection()->isVisible());
    EXPECT_EQ(screen.view.needsYouEmptyLine()->text(), u"No questions waiting."_s);
    ASSERT_NE(screen.view.workNotice(), nullptr);
    EXPECT_EQ(screen.view.workNotice()->message(), u"The board is away."_s);
}

TEST(DashboardViewWidget, TellsWhenItIsShownAndHidden)
{
    Screen screen;
    QSignalSpy shown(&screen.view, &DashboardView::shownChanged);
    screen.view.show();
    screen.view.hide();
    // The count is asserted first because reading the second emission would run past the end of
    // the list if only one had come.
    ASSERT_EQ(shown.count(), 2);
    EXPECT_TRUE(shown.at(0).at(0).toBool());
    EXPECT_FALSE(shown.at(1).at(0).toBool());
}

} // namespace
} // namespace pelorin
