/*
 * Exercises tab selection, pane focus and keyboard focus requests on a store whose tabs are
 * written straight into its record, so no session has to be created. Tests shape those tabs first,
 * then navigate, and read back the selected tab id, the tab's focused pane, the pending focus
 * request and the number of journal saves. Selection, stored focus and the request are separate
 * pieces of state: an operation may change one and leave the others, and much of what is checked
 * is that the others stayed put.
 */
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

#include <gtest/gtest.h>

#include <array>

using namespace Qt::StringLiterals;

namespace pelorin {
namespace {

using FocusSeam = TerminalWorkspaceStoreTestSeam;

// Three tabs: the first splits a pane beside a column of two, the others hold one pane each.
class TerminalStoreFocus : public testing::Test {
protected:
    // Leaves the store with three tabs and no selected tab id, which several tests rely on.
    void SetUp() override
    {
        store = parts.make();
        for (QUuid& pane : panes)
            pane = QUuid::createUuid();
        TerminalTabRecord first = test::terminalTabOf({panes[0], panes[1], panes[2]});
        // Read depth first this layout gives panes 0, 1, 2, the same order as the tab's pane list.
        // Stepping tests use those positions as indexes.
        first.layout = TerminalSplitNode::horizontal(
            {TerminalSplitNode::pane(panes[0]),
             TerminalSplitNode::vertical({TerminalSplitNode::pane(panes[1]), TerminalSplitNode::pane(panes[2])})});
        // Writing through the seam bypasses the store's own saving, so saves() still starts at
        // zero.
        FocusSeam::record(*store).tabs = {first, test::terminalTabOf({panes[3]}), test::terminalTabOf({panes[4]})};
    }

    QUuid tabID(std::size_t position) const { return store->record().tabs.at(position).id; }
    std::size_t saves() const { return parts.journal->saved.size(); }
    // Returns a copy of the pane id, or nothing without a request, so one comparison covers both
    // presence and target.
    std::optional<QUuid> requestedPane() const
    {
        const auto& request = store->keyboardFocusRequest();
        return request ? std::optional(request->paneID) : std::nullopt;
    }
    // Meant for shrinking: a count above three would append empty tabs that have no panes.
    void keepTabs(std::size_t count) { FocusSeam::record(*store).tabs.resize(count); }

    // Declared before the store, so it is destroyed after it and the journal outlives its user.
    test::TerminalStoreParts parts;
    std::unique_ptr<TerminalWorkspaceStore> store;
    std::array<QUuid, 5> panes;
};

// One numbered shortcut: how many tabs exist, which number is pressed, and which position should
// end up selected.
struct NumberedTabCase {
    // Becomes part of the gtest name, so it may hold letters, digits and underscores only and must
    // be unique within its suite.
    const char* name;
    std::size_t tabs;
    // Counts from one, unlike selected, which is a position from zero: index 3 selects position 2.
    int index;
    std::optional<std::size_t> selected;  // none: the selection stays as it was
};

class TerminalStoreNumberedTab : public TerminalStoreFocus, public testing::WithParamInterface<NumberedTabCase> {};

// This selectTab takes a number, not a tab id. A number without a tab has to leave both the
// selection and the focus request untouched.
TEST_P(TerminalStoreNumberedTab, SelectsTheNthTabWithNineForTheLast)
{
    const NumberedTabCase& c = GetParam();
    keepTabs(c.tabs);
    store->selectTab(c.index);
    if (c.selected) {
        EXPECT_EQ(store->selectedTabID(), tabID(*c.selected));
        EXPECT_EQ(requestedPane(), store->record().tabs.at(*c.selected).focusedPane);
    } else {
        EXPECT_FALSE(store->selectedTabID());
        EXPECT_FALSE(store->keyboardFocusRequest());
    }
}

// Nine means the last tab however many there are: position 2 of three, position 0 of one. Four of
// three is out of range and is not clamped, and with no tabs nine selects nothing.
INSTANTIATE_TEST_SUITE_P(Cases, TerminalStoreNumberedTab,
                         testing::Values(NumberedTabCase{"First", 3, 1, 0}, NumberedTabCase{"Third", 3, 3, 2},
                                         NumberedTabCase{"NineIsTheLastOfThree", 3, 9, 2},
                                         NumberedTabCase{"NineWithOneTab", 1, 9, 0},
                                         NumberedTabCase{"FourOfThree", 3, 4, std::nullopt},
                                         NumberedTabCase{"Zero", 3, 0, std::nullopt},
                                         NumberedTabCase{"Ten", 3, 10, std::nullopt},
                                         NumberedTabCase{"NoTabs", 0, 1, std::nullopt},
                                         NumberedTabCase{"NineWithoutTabs", 0, 9, std::nullopt}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A step from a starting selection. When neither field sets one, the step starts with no selected
// id.
struct AdjacentTabCase {
    const char* name;
    std::optional<std::size_t> selected;  // none: no tab id selected
    // Leaves the store with a selected id whose tab has since gone from the record.
    bool selectedNamesNoTab;
    int offset;
    std::size_t expected;
};

class TerminalStoreAdjacentTab : public TerminalStoreFocus, public testing::WithParamInterface<AdjacentTabCase> {};

TEST_P(TerminalStoreAdjacentTab, StepsAndWrapsAround)
{
    const AdjacentTabCase& c = GetParam();
    if (c.selected)
        store->selectTab(tabID(*c.selected), false);
    if (c.selectedNamesNoTab) {
        // The tab is selected while it still exists, because the store ignores an id that names no
        // tab. Erasing it afterwards leaves the id dangling, and the added tab brings the count
        // back to three so the expected positions still hold.
        const QUuid gone = tabID(0);
        store->selectTab(gone, false);
        FocusSeam::record(*store).tabs.erase(FocusSeam::record(*store).tabs.begin());
        FocusSeam::record(*store).tabs.push_back(test::terminalTabOf({QUuid::createUuid()}));
    }
    store->selectAdjacentTab(c.offset);
    EXPECT_EQ(store->selectedTabID(), tabID(c.expected));
    EXPECT_EQ(requestedPane(), store->record().tabs.at(c.expected).focusedPane);
}

// With three tabs, next from 2 wraps to 0 and previous from 0 wraps to 2. Without a usable
// selection, next enters at the first tab and previous at the last, so next gives 0 and not 1.
INSTANTIATE_TEST_SUITE_P(Cases, TerminalStoreAdjacentTab,
                         testing::Values(AdjacentTabCase{"NextFromFirst", 0, false, 1, 1},
                                         AdjacentTabCase{"NextFromLastWraps", 2, false, 1, 0},
                                         AdjacentTabCase{"PreviousFromFirstWraps", 0, false, -1, 2},
                                         AdjacentTabCase{"PreviousFromSecond", 1, false, -1, 0},
                                         AdjacentTabCase{"NextWithNoneSelected", std::nullopt, false, 1, 0},
                                         AdjacentTabCase{"PreviousWithNoneSelected", std::nullopt, false, -1, 2},
                                         AdjacentTabCase{"NextFromAClosedTab", std::nullopt, true, 1, 0},
                                         AdjacentTabCase{"PreviousFromAClosedTab", std::nullopt, true, -1, 2}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct AdjacentPaneCase {
    const char* name;
    std::size_t focused;  // among the first tab's panes in layout order
    int offset;
    std::size_t expected;
};

class TerminalStoreAdjacentPane : public TerminalStoreFocus, public testing::WithParamInterface<AdjacentPaneCase> {};

// The order comes from walking the layout tree, so a step goes into the column and down it before
// wrapping back to the first pane.
TEST_P(TerminalStoreAdjacentPane, StepsThroughTheLayoutDepthFirst)
{
    const AdjacentPaneCase& c = GetParam();
    // Set behind the store's back, so neither a selection nor a focus request exists before the
    // step.
    FocusSeam::record(*store).tabs.front().focusedPane = panes[c.focused];
    // The first tab is selected without a selected id.
    store->focusAdjacentPane(c.offset);
    EXPECT_EQ(requestedPane(), panes[c.expected]);
    EXPECT_EQ(store->record().tabs.front().focusedPane, panes[c.expected]);
    // The step also turns the implied selection of the first tab into a stored id.
    EXPECT_EQ(store->selectedTabID(), tabID(0));
}

// In the order 0, 1, 2, a step forward from 2 wraps to 0 and a step back from 0 wraps to 2.
INSTANTIATE_TEST_SUITE_P(Cases, TerminalStoreAdjacentPane,
                         testing::Values(AdjacentPaneCase{"NextIntoTheColumn", 0, 1, 1},
                                         AdjacentPaneCase{"NextDownTheColumn", 1, 1, 2},
                                         AdjacentPaneCase{"NextFromTheLastWraps", 2, 1, 0},
                                         AdjacentPaneCase{"PreviousFromTheFirstWraps", 0, -1, 2},
                                         AdjacentPaneCase{"PreviousUpTheColumn", 2, -1, 1}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The step wraps onto the same pane, yet a new request is issued. Its fresh id lets a consumer
// tell it from the earlier one, so the keyboard can be brought back to a pane that lost it.
TEST_F(TerminalStoreFocus, NextPaneInAOnePaneTabAsksForThatPaneAgain)
{
    store->selectTab(tabID(1), false);
    store->focusAdjacentPane(1);
    ASSERT_TRUE(store->keyboardFocusRequest());
    const QUuid first = store->keyboardFocusRequest()->id;
    store->focusAdjacentPane(-1);
    ASSERT_TRUE(store->keyboardFocusRequest());
    EXPECT_EQ(store->keyboardFocusRequest()->paneID, panes[3]);
    EXPECT_NE(store->keyboardFocusRequest()->id, first);
}

// Saves are counted after each call: focusing what already has the focus writes nothing, while a
// changed focused pane or a changed selection writes once.
TEST_F(TerminalStoreFocus, FocusSavesOnlyAChange)
{
    store->selectTab(tabID(0), false);
    EXPECT_EQ(saves(), 0u);
    // Already the focused pane of the selected tab.
    store->focus(panes[0]);
    EXPECT_EQ(saves(), 0u);

    // A pane of another tab selects that tab and is saved as its focused pane.
    const QUuid other = QUuid::createUuid();
    // Pane list and layout are extended together, as both must name the same panes.
    FocusSeam::record(*store).tabs[1].panes.push_back(other);
    FocusSeam::record(*store).tabs[1].layout =
        TerminalSplitNode::horizontal({TerminalSplitNode::pane(panes[3]), TerminalSplitNode::pane(other)});
    store->focus(other);
    EXPECT_EQ(store->selectedTabID(), tabID(1));
    EXPECT_EQ(store->record().tabs[1].focusedPane, other);
    ASSERT_EQ(saves(), 1u);
    EXPECT_EQ(parts.journal->saved.back().tabs[1].focusedPane, other);
    // focus() records where the focus is; it does not ask for the keyboard to be moved there.
    EXPECT_FALSE(store->keyboardFocusRequest());

    // The focused pane of a tab that is not selected: only the selection changes, and is saved.
    store->focus(panes[0]);
    EXPECT_EQ(store->selectedTabID(), tabID(0));
    EXPECT_EQ(saves(), 2u);

    // A pane no tab holds.
    store->focus(QUuid::createUuid());
    EXPECT_EQ(store->selectedTabID(), tabID(0));
    EXPECT_EQ(saves(), 2u);
}

// The second argument decides whether a focus request follows. An id that names no tab changes
// nothing, even when focus is asked for.
TEST_F(TerminalStoreFocus, SelectingATabSavesNothingAndAsksForFocusOnlyWhenTold)
{
    store->selectTab(tabID(2), false);
    EXPECT_EQ(store->selectedTabID(), tabID(2));
    EXPECT_FALSE(store->keyboardFocusRequest());
    store->selectTab(QUuid::createUuid(), true);
    EXPECT_EQ(store->selectedTabID(), tabID(2));
    EXPECT_FALSE(store->keyboardFocusRequest());
    store->selectTab(tabID(1), true);
    EXPECT_EQ(requestedPane(), panes[3]);
    EXPECT_EQ(saves(), 0u);
}

// Requests replace one another, and consuming takes the id of the request that was served. A
// consumer that finishes late with the first id therefore leaves the second in place.
TEST_F(TerminalStoreFocus, AStaleConsumerNeverClearsANewerRequest)
{
    store->requestKeyboardFocus(panes[1]);
    ASSERT_TRUE(store->keyboardFocusRequest());
    const QUuid first = store->keyboardFocusRequest()->id;
    store->requestKeyboardFocus(panes[3]);
    ASSERT_TRUE(store->keyboardFocusRequest());
    const QUuid second = store->keyboardFocusRequest()->id;

    store->consumeKeyboardFocusRequest(first);
    EXPECT_EQ(requestedPane(), panes[3]);
    store->consumeKeyboardFocusRequest(second);
    EXPECT_FALSE(store->keyboardFocusRequest());
    // A request for a pane no tab holds is never published.
    store->requestKeyboardFocus(QUuid::createUuid());
    EXPECT_FALSE(store->keyboardFocusRequest());
}

struct PendingQuestionCase {
    const char* name;
    // True opens the new session sheet, false the question about ending a session; the same
    // expectations hold for both.
    bool sheet;
};

class TerminalStorePendingQuestion : public TerminalStoreFocus,
                                     public testing::WithParamInterface<PendingQuestionCase> {};

// An open question freezes navigation, but a request issued before it must still be consumable.
TEST_P(TerminalStorePendingQuestion, NavigationWaitsButConsumingStillWorks)
{
    store->selectTab(tabID(0), false);
    // Made before the question opens, since afterwards the store would refuse it.
    store->requestKeyboardFocus(panes[0]);
    ASSERT_TRUE(store->keyboardFocusRequest());
    const QUuid pending = store->keyboardFocusRequest()->id;
    if (GetParam().sheet)
        store->setNewSessionRequest(TerminalNewSessionRequest{QUuid::createUuid(), TerminalNewSessionRequest::Mode::newTab()});
    else
        store->setPendingEndConfirmation(panes[0]);
    // The baseline is read once the question is open, so only the calls below can move it.
    const std::size_t savesBefore = saves();
    EXPECT_FALSE(store->canNavigatePanes());

    // With no question open, these calls would move the focus, the selection or the request away
    // from the first tab and pane, so unchanged state shows they were held back.
    store->requestKeyboardFocus(panes[1]);
    store->focus(panes[1]);
    store->selectTab(tabID(1), true);
    store->selectTab(3);
    store->selectAdjacentTab(1);
    store->focusAdjacentPane(1);
    EXPECT_EQ(store->selectedTabID(), tabID(0));
    EXPECT_EQ(store->record().tabs.front().focusedPane, panes[0]);
    EXPECT_EQ(store->keyboardFocusRequest()->id, pending);
    EXPECT_EQ(saves(), savesBefore);

    store->consumeKeyboardFocusRequest(pending);
    EXPECT_FALSE(store->keyboardFocusRequest());
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalStorePendingQuestion,
                         testing::Values(PendingQuestionCase{"NewSessionSheet", true},
                                         PendingQuestionCase{"EndConfirmation", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// One tab with a single pane is enough for navigation; without tabs the store reports none
// selected and stepping is a harmless no-op.
TEST_F(TerminalStoreFocus, PanesCanBeNavigatedWhileAnyTabExists)
{
    keepTabs(1);
    FocusSeam::record(*store).tabs.front() = test::terminalTabOf({panes[0]});
    EXPECT_TRUE(store->canNavigatePanes());
    EXPECT_EQ(store->selectedTab(), store->record().tabs.front());
    keepTabs(0);
    EXPECT_FALSE(store->canNavigatePanes());
    EXPECT_FALSE(store->selectedTab());
    // Nothing to step through.
    store->selectAdjacentTab(1);
    store->focusAdjacentPane(1);
    EXPECT_FALSE(store->keyboardFocusRequest());
}

// selectedTab() falls back to the first tab while selectedTabID() stays empty, so code that asks
// for the id must expect none even though a tab is shown as selected.
TEST_F(TerminalStoreFocus, WithoutASelectedIDTheFirstTabIsSelected)
{
    EXPECT_FALSE(store->selectedTabID());
    EXPECT_EQ(store->selectedTab()->id, tabID(0));
    store->selectTab(tabID(2), false);
    EXPECT_EQ(store->selectedTab()->id, tabID(2));
}

} // namespace
} // namespace pelorin
