// The effort grid: what each cell shows and allows for the store's states, and that picking a
// level goes into the draft.

#include "desktop/routing/views/RoutingEffortGrid.h"

#include "design/PelorinChip.h"
#include "design/PelorinText.h"
#include "desktop/routing/RoutingPresentation.h"
#include "tests/desktop/routing/views/RoutingSectionFixture.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace pelorin::routing_test {
namespace {

// Texts come in index order, the same index that activated carries when a level is picked.
QStringList pickerItems(const QComboBox* picker)
{
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    return items;
}

// The position is the number the tests emit: 0 is Low, 3 is Extra high, 4 is Max and 5 is Ultra. A
// change of order here would also change what those emitted numbers mean.
const QStringList sixLevels{u"Low"_s, u"Medium"_s, u"High"_s, u"Extra high"_s, u"Max"_s, u"Ultra"_s};

// The fixture is not loaded, so the store has no defaults to compare with or to name. That is why
// the tooltip is empty and no cell can count as changed.
TEST(RoutingEffortGridTest, WithoutAnOverviewEveryCellIsDisabledUnmarkedAndWithoutHelp)
{
    RoutingSectionFixture f;
    RoutingEffortGrid grid(f.store);
    for (JobClass klass : RoutingPresentation::classes)
        for (Risk risk : RoutingPresentation::risks) {
            const auto& cell = grid.cell(klass, risk);
            EXPECT_FALSE(cell.picker->isEnabled());
            EXPECT_TRUE(cell.picker->toolTip().isEmpty());
            EXPECT_TRUE(cell.changed->isHidden());
            EXPECT_TRUE(cell.error->isHidden());
        }
}

// The marker compares a cell with its default, not with what was last saved. Nothing is edited
// here, yet implementation at high risk is marked, because High was read while the default is
// Extra high.
TEST(RoutingEffortGridTest, CellsShowTheDraftTheDefaultAndTheChangedMarker)
{
    RoutingSectionFixture f;
    // Loading comes before the grid is built, and render is not called in this test, so the
    // constructor has to show the store's state by itself.
    f.load();
    RoutingEffortGrid grid(f.store);

    struct Case {
        JobClass klass;
        Risk risk;
        const char* id;
        const char* shown;
        const char* help;
        bool changed;
        // Six levels, plus one extra item while the cell holds a value that is none of them.
        int choices;
    };
    for (const Case& c : {
             Case{JobClass::hard, Risk::high, "routing.effort.hard.high", "High", "Default: High", false, 6},
             Case{JobClass::implementation, Risk::high, "routing.effort.implementation.high", "High",
                  "Default: Extra high", true, 6},
             Case{JobClass::longContext, Risk::high, "routing.effort.long-context.high", "Medium", "Default: Medium",
                  false, 6},
             Case{JobClass::review, Risk::low, "routing.effort.review.low", "Not recognised", "Default: Medium", true,
                  7},
         }) {
        const auto& cell = grid.cell(c.klass, c.risk);
        SCOPED_TRACE(c.id);
        EXPECT_EQ(cell.picker->objectName(), QString::fromUtf8(c.id));
        // The marker and the error line take their names from the picker's, so one identifier
        // leads to all three parts of a cell.
        EXPECT_EQ(cell.changed->objectName(), QString::fromUtf8(c.id) + u".changed"_s);
        EXPECT_EQ(cell.error->objectName(), QString::fromUtf8(c.id) + u".error"_s);
        EXPECT_TRUE(cell.picker->isEnabled());
        EXPECT_EQ(cell.picker->currentText(), QString::fromUtf8(c.shown));
        EXPECT_EQ(cell.picker->toolTip(), QString::fromUtf8(c.help));
        EXPECT_EQ(!cell.changed->isHidden(), c.changed);
        EXPECT_EQ(cell.picker->count(), c.choices);
    }
    EXPECT_EQ(grid.cell(JobClass::longContext, Risk::high).picker->accessibleName(), u"Long context at high risk"_s);
    EXPECT_EQ(grid.cell(JobClass::implementation, Risk::high).changed->accessibleName(),
              u"Changed from the default, Extra high"_s);
    // The extra item comes last. Placed anywhere else it would shift the indexes of the real
    // levels.
    EXPECT_EQ(pickerItems(grid.cell(JobClass::review, Risk::low).picker), sixLevels + QStringList{u"Not recognised"_s});
}

TEST(RoutingEffortGridTest, PickingALevelPutsItIntoTheDraft)
{
    RoutingSectionFixture f;
    f.load();
    RoutingEffortGrid grid(f.store);
    const auto& cell = grid.cell(JobClass::longContext, Risk::high);

    // Qt sends activated for a user's choice and not when code sets the index. Emitting it by hand
    // leaves the picker's own index alone, so the text checked after render must have come from
    // the draft.
    emit cell.picker->activated(3);  // Extra high
    grid.render();
    EXPECT_EQ(f.store.effort(JobClass::longContext, Risk::high), EffortCell::xhigh);
    EXPECT_EQ(f.store.pendingChanges(), 1);
    EXPECT_EQ(cell.picker->currentText(), u"Extra high"_s);
    EXPECT_FALSE(cell.changed->isHidden());

    // The default chosen again is no change, and no marker shows although the owner picked it.
    const auto& implementation = grid.cell(JobClass::implementation, Risk::high);
    emit implementation.picker->activated(3);
    grid.render();
    EXPECT_EQ(f.store.effort(JobClass::implementation, Risk::high), EffortCell::xhigh);
    EXPECT_TRUE(implementation.changed->isHidden());
}

TEST(RoutingEffortGridTest, AnUnrecognisedCellLosesItsSeventhChoiceOnceALevelIsPicked)
{
    RoutingSectionFixture f;
    f.load();
    RoutingEffortGrid grid(f.store);
    const auto& cell = grid.cell(JobClass::review, Risk::low);
    ASSERT_EQ(cell.picker->count(), 7);

    // Index 0 is Low. Once the draft holds a known level, render has to take the extra item away
    // again, leaving exactly the six.
    emit cell.picker->activated(0);
    grid.render();
    EXPECT_EQ(f.store.effort(JobClass::review, Risk::low), EffortCell::low);
    EXPECT_EQ(pickerItems(cell.picker), sixLevels);
    EXPECT_EQ(cell.picker->currentText(), u"Low"_s);

    // "Not recognised" is never sent as a choice.
    emit cell.picker->activated(6);
    // Index 6 lies past the last level, so the draft keeps the Low picked before.
    EXPECT_EQ(f.store.effort(JobClass::review, Risk::low), EffortCell::low);
}

// The refused field's path, "effort.long-context.high", names the class and the risk, and that
// decides which cell shows the text. The same class at medium risk stays without an error.
TEST(RoutingEffortGridTest, ARefusedCellShowsTheComputersMessageUnderItUntilItIsChangedAgain)
{
    RoutingSectionFixture f;
    f.load();
    RoutingEffortGrid grid(f.store);
    // The draft is given a change first, so that there is something for the refused save to send.
    f.store.setEffort(JobClass::longContext, Risk::high, EffortCell::ultra);
    f.refuseSave(RoutingAPIError::invalidField(u"effort.long-context.high"_s, u"not offered by this lane"_s));
    grid.render();

    const auto& cell = grid.cell(JobClass::longContext, Risk::high);
    EXPECT_FALSE(cell.error->isHidden());
    EXPECT_EQ(cell.error->text(), u"not offered by this lane"_s);
    EXPECT_TRUE(grid.cell(JobClass::longContext, Risk::medium).error->isHidden());

    // Index 4 is Max, a different level from the refused Ultra. The edit drops the refusal in the
    // store, and the render after it hides the line.
    emit cell.picker->activated(4);
    grid.render();
    EXPECT_TRUE(cell.error->isHidden());
}

// Unlike a refused field, a conflict concerns the whole policy: the edited cell is disabled, and
// so is one that was never touched.
TEST(RoutingEffortGridTest, AConflictStopsEveryCell)
{
    RoutingSectionFixture f;
    f.load();
    RoutingEffortGrid grid(f.store);
    f.store.setEffort(JobClass::hard, Risk::low, EffortCell::max);
    f.refuseSave(RoutingAPIError::conflict(5));
    grid.render();
    ASSERT_TRUE(f.store.conflict());
    EXPECT_FALSE(grid.cell(JobClass::hard, Risk::low).picker->isEnabled());
    EXPECT_FALSE(grid.cell(JobClass::ui, Risk::medium).picker->isEnabled());
}

// A level sent as "xhigh" gets its display name, but a word outside the known levels comes back
// unchanged, even "unknown". An empty string stays empty; "Not recognised" is the picker's wording
// and does not appear here.
TEST(RoutingEffortGridTest, EffortTextsNameTheKnownLevelsAndKeepAnythingElse)
{
    struct Case {
        const char* sent;
        const char* shown;
    };
    for (const Case& c : {Case{"low", "Low"}, Case{"xhigh", "Extra high"}, Case{"ultra", "Ultra"},
                          Case{"unknown", "unknown"}, Case{"turbo", "turbo"}, Case{"High", "High"}, Case{"", ""}})
        EXPECT_EQ(RoutingEffortGrid::effortText(QString::fromUtf8(c.sent)), QString::fromUtf8(c.shown)) << c.sent;
}

} // namespace
} // namespace pelorin::routing_test
