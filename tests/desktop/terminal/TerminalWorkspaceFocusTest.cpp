/*
 * Drives the focus rules of a terminal workspace against an in-memory site, so selection, pane
 * focus and keyboard requests can be checked without a view. The fixture hands the site to the
 * focus object by reference; a test calls the focus object, then reads back the site's record and
 * its save and change counters. The selected tab and the pending keyboard request are read from
 * the focus object, while the focused pane of a tab is read from the record. Two parameterised
 * suites reuse the fixture for stepping between tabs and for selecting by number.
 */
#include "desktop/terminal/TerminalWorkspaceFocus.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelorin {
namespace {

// A workspace of three tabs: the first split into two panes, the others one pane each.
class FocusSite final : public TerminalWorkspaceFocusSite {
public:
    FocusSite()
    {
        for (int t = 0; t < 3; ++t) {
            TerminalTabRecord tab;
            tab.id = QUuid::createUuid();
            const int panes = t == 0 ? 2 : 1;
            std::vector<TerminalSplitNode> leaves;
            for (int p = 0; p < panes; ++p) {
                tab.panes.push_back(QUuid::createUuid());
                // Leaves go in the same order as tab.panes, so pane(0, 1) is also the second leaf
                // of the layout. The adjacent-pane test relies on the two orders agreeing.
                leaves.push_back(TerminalSplitNode::pane(tab.panes.back()));
            }
            tab.layout = panes == 1 ? leaves.front() : TerminalSplitNode::vertical(std::move(leaves));
            // Tab 0 therefore starts on pane(0, 0), the starting point that the stepping and
            // refusal tests count on.
            tab.focusedPane = tab.panes.front();
            record.tabs.push_back(std::move(tab));
        }
    }

    TerminalWorkspaceRecord& focusRecord() override { return record; }
    bool focusAllowed() const override { return allowed; }
    // Nothing is stored. The two counters let a test tell a save from a notification and show that
    // a call without effect caused neither.
    void saveFocus() override { ++saves; }
    void focusChanged() override { ++changes; }

    TerminalWorkspaceRecord record;
    bool allowed = true;
    int saves = 0;
    int changes = 0;
};

class TerminalWorkspaceFocusTest : public testing::Test {
protected:
    QUuid tab(int i) const { return site.record.tabs[i].id; }
    // No bounds check: t runs from 0 to 2, and p may be 1 only when t is 0.
    QUuid pane(int t, int p) const { return site.record.tabs[t].panes[p]; }

    // Declared before focus, which is built from it; members are initialised in declaration order.
    FocusSite site;
    TerminalWorkspaceFocus focus{site};
};

TEST_F(TerminalWorkspaceFocusTest, WithoutASelectionTheFirstTabIsSelected)
{
    ASSERT_NE(focus.selectedTabRecord(), nullptr);
    EXPECT_EQ(focus.selectedTabRecord()->id, tab(0));
    focus.setSelectedTabID(QUuid::createUuid());  // a tab since gone
    EXPECT_EQ(focus.selectedTab()->id, tab(0));
    // With no tabs left there is nothing to fall back to, so the record pointer is null and has to
    // be checked before use.
    site.record.tabs.clear();
    EXPECT_EQ(focus.selectedTabRecord(), nullptr);
    EXPECT_FALSE(focus.canNavigatePanes());
}

TEST_F(TerminalWorkspaceFocusTest, FocusingAPaneSelectsItsTabSavesAndTellsOnce)
{
    // The only pane of tab 2 is its focused pane from the start, so what moves here is the
    // selection, and that alone is worth one save and one change.
    focus.focus(pane(2, 0));
    EXPECT_EQ(focus.selectedTabID(), tab(2));
    EXPECT_EQ(site.record.tabs[2].focusedPane, pane(2, 0));
    EXPECT_EQ(site.saves, 1);
    EXPECT_EQ(site.changes, 1);

    focus.focus(pane(2, 0));  // already there
    focus.focus(QUuid::createUuid());  // no tab shows it
    EXPECT_EQ(site.saves, 1);
    EXPECT_EQ(site.changes, 1);
}

TEST_F(TerminalWorkspaceFocusTest, NothingMovesWhileTheWorkspaceRefusesActions)
{
    site.allowed = false;
    // Each of the four calls names a target other than the current state, so a skipped check would
    // show up in the expectations below.
    focus.focus(pane(0, 1));
    focus.requestKeyboardFocus(pane(1, 0));
    focus.selectTab(2);
    focus.focusAdjacentPane(1);
    EXPECT_FALSE(focus.selectedTabID());
    EXPECT_FALSE(focus.keyboardFocusRequest());
    EXPECT_EQ(site.record.tabs[0].focusedPane, pane(0, 0));
    EXPECT_EQ(site.saves + site.changes, 0);
}

TEST_F(TerminalWorkspaceFocusTest, AViewConsumingAnOlderRequestLeavesTheNewerOne)
{
    focus.requestKeyboardFocus(pane(0, 1));
    ASSERT_TRUE(focus.keyboardFocusRequest());
    // A copy, because the next request replaces the one that the focus object holds.
    const TerminalKeyboardFocusRequest older = *focus.keyboardFocusRequest();
    EXPECT_EQ(older.paneID, pane(0, 1));

    focus.requestKeyboardFocus(pane(1, 0));
    const TerminalKeyboardFocusRequest newer = *focus.keyboardFocusRequest();
    EXPECT_NE(newer.id, older.id);

    const int changes = site.changes;
    // Requests are consumed by ID. A view that is late with the older one must neither clear the
    // newer one nor cause a change notification.
    focus.consumeKeyboardFocusRequest(older.id);
    EXPECT_EQ(focus.keyboardFocusRequest(), newer);
    EXPECT_EQ(site.changes, changes);
    focus.consumeKeyboardFocusRequest(newer.id);
    EXPECT_FALSE(focus.keyboardFocusRequest());
    EXPECT_EQ(site.changes, changes + 1);
}

struct StepCase {
    const char* name;
    // Starting tab and the step; -1 as the start means no selection yet.
    int start;
    int offset;
    int expectedTab;
};

class TerminalWorkspaceFocusSteps : public TerminalWorkspaceFocusTest,
                                    public testing::WithParamInterface<StepCase> {};

TEST_P(TerminalWorkspaceFocusSteps, AdjacentTabsWrapAround)
{
    const StepCase& c = GetParam();
    // Leaving the selection unset is not the same as starting on tab 0: one step forward gives tab
    // 0 when unselected, but tab 1 from tab 0.
    if (c.start >= 0)
        focus.setSelectedTabID(tab(c.start));
    focus.selectAdjacentTab(c.offset);
    EXPECT_EQ(focus.selectedTabID(), tab(c.expectedTab));
    ASSERT_TRUE(focus.keyboardFocusRequest());
    EXPECT_EQ(focus.keyboardFocusRequest()->paneID, site.record.tabs[c.expectedTab].focusedPane);
}

// Steps wrap over three tabs: twoOn starts at 2, adds 2 to reach 4, and lands on tab 1.
INSTANTIATE_TEST_SUITE_P(Steps, TerminalWorkspaceFocusSteps,
                         testing::Values(StepCase{"next", 0, 1, 1}, StepCase{"previous", 1, -1, 0},
                                         StepCase{"pastTheLast", 2, 1, 0}, StepCase{"beforeTheFirst", 0, -1, 2},
                                         StepCase{"twoOn", 2, 2, 1}, StepCase{"unselectedNext", -1, 1, 0},
                                         StepCase{"unselectedPrevious", -1, -1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct IndexCase {
    int index;
    // -1: the selection does not move.
    int expectedTab;
};

class TerminalWorkspaceFocusIndex : public TerminalWorkspaceFocusTest,
                                    public testing::WithParamInterface<IndexCase> {};

TEST_P(TerminalWorkspaceFocusIndex, CountsFromTheFirstTabAndNineIsTheLast)
{
    const IndexCase& c = GetParam();
    focus.selectTab(c.index);
    if (c.expectedTab < 0) {
        EXPECT_FALSE(focus.selectedTabID());
        EXPECT_FALSE(focus.keyboardFocusRequest());
    } else {
        EXPECT_EQ(focus.selectedTabID(), tab(c.expectedTab));
    }
}

// Numbers start at one, so 3 is the tab at position 2, while 4 and 8 lie past the last tab and
// move nothing. 9 picks the last tab, here also position 2; 0 and 10 are refused.
INSTANTIATE_TEST_SUITE_P(Indexes, TerminalWorkspaceFocusIndex,
                         testing::Values(IndexCase{1, 0}, IndexCase{3, 2}, IndexCase{4, -1}, IndexCase{8, -1},
                                         IndexCase{9, 2}, IndexCase{0, -1}, IndexCase{10, -1}));

TEST_F(TerminalWorkspaceFocusTest, AdjacentPanesFollowTheLayoutAndWrap)
{
    // No tab was selected, so the step applies to the first tab, from pane(0, 0) to pane(0, 1).
    focus.focusAdjacentPane(1);
    EXPECT_EQ(site.record.tabs[0].focusedPane, pane(0, 1));
    EXPECT_EQ(focus.keyboardFocusRequest()->paneID, pane(0, 1));
    focus.focusAdjacentPane(1);
    EXPECT_EQ(site.record.tabs[0].focusedPane, pane(0, 0));
    focus.focusAdjacentPane(-1);
    EXPECT_EQ(site.record.tabs[0].focusedPane, pane(0, 1));
}

TEST_F(TerminalWorkspaceFocusTest, SelectingATabWithoutFocusAsksNoKeyboard)
{
    // With false the selection still moves, but the keyboard stays where it is and nothing is
    // saved.
    focus.selectTab(tab(1), false);
    EXPECT_EQ(focus.selectedTabID(), tab(1));
    EXPECT_FALSE(focus.keyboardFocusRequest());
    EXPECT_EQ(site.saves, 0);
    focus.selectTab(QUuid::createUuid(), true);
    EXPECT_EQ(focus.selectedTabID(), tab(1));
}

} // namespace
} // namespace pelorin
