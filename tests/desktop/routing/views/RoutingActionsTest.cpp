// The actions bar by store state: its labels, which buttons show and which are enabled, the
// message and the note, and the reset confirmation with its keyboard cancel.

#include "desktop/routing/views/RoutingActions.h"

#include "design/PelorinCard.h"
#include "design/PelorinNotice.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinText.h"
#include "tests/desktop/routing/views/RoutingViewsHarness.h"

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QtTest/QTest>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The title has three forms: no number at zero, the singular at one and the plural above it. The
// 12 checks a count of two digits.
TEST(RoutingActionsText, SaveTitleCountsChanges)
{
    EXPECT_EQ(RoutingActions::saveTitle(0), u"Save"_s);
    EXPECT_EQ(RoutingActions::saveTitle(1), u"Save 1 change"_s);
    EXPECT_EQ(RoutingActions::saveTitle(5), u"Save 5 changes"_s);
    EXPECT_EQ(RoutingActions::saveTitle(12), u"Save 12 changes"_s);
}

// What the bar shows in one state.
struct Bar {
    QString save;
    bool saveEnabled = false;
    bool discardEnabled = false;
    bool reload = false;
    // False whenever Reload is hidden, because bar() joins visibility and enablement; a hidden
    // button therefore compares equal whatever its own enabled flag says.
    bool reloadEnabled = false;
    bool resetEnabled = false;
    bool saving = false;
    bool confirmation = false;
    // Empty when the bar has no message widget at all.
    std::optional<PelorinNotice::Kind> message;
    bool saved = false;
    // Compares every field, so one EXPECT_EQ on a Bar also proves that nothing else appeared or
    // changed.
    bool operator==(const Bar&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Bar's namespace. A bar
// with one edit prints as "{save Save 1 change on, discard on, reload -, reset on, message -1}",
// where "-" is a hidden Reload and -1 is no message.
void PrintTo(const Bar& bar, std::ostream* os)
{
    *os << "{save " << bar.save.toStdString() << (bar.saveEnabled ? " on" : " off") << ", discard "
        << (bar.discardEnabled ? "on" : "off") << ", reload " << (bar.reload ? (bar.reloadEnabled ? "on" : "off") : "-")
        << ", reset " << (bar.resetEnabled ? "on" : "off") << (bar.saving ? ", saving" : "")
        << (bar.confirmation ? ", confirming" : "") << ", message "
        << (bar.message ? int(*bar.message) : -1) << (bar.saved ? ", saved" : "") << "}";
}

// The bar without a message, note, conflict or confirmation.
Bar plain(const QString& save, bool saveEnabled, bool discardEnabled, bool resetEnabled, bool saving = false)
{
    // The fields not set below keep their defaults, so comparing with this result also asserts
    // that Reload, the confirmation, the message and the saved note are absent.
    Bar bar;
    bar.save = save;
    bar.saveEnabled = saveEnabled;
    bar.discardEnabled = discardEnabled;
    bar.resetEnabled = resetEnabled;
    bar.saving = saving;
    return bar;
}

class RoutingActionsTest : public RoutingViewsHarness {
protected:
    Bar bar()
    {
        // Settling comes before the render, so that work already under way has reached the store
        // when the widgets are read.
        clock.settle();
        actions.render();
        // The values fill Bar by position. Many neighbours are bools, so a swapped pair would
        // still compile; keep this order equal to the order of Bar's fields. isVisibleTo asks
        // whether a widget would show if the bar did, which lets tests read a bar that was not
        // itself shown.
        return {actions.saveButton()->text(),
                actions.saveButton()->isEnabled(),
                actions.discardButton()->isEnabled(),
                actions.reloadButton()->isVisibleTo(&actions),
                actions.reloadButton()->isVisibleTo(&actions) && actions.reloadButton()->isEnabled(),
                actions.resetButton()->isEnabled(),
                actions.savingIndicator()->isVisibleTo(&actions),
                actions.confirmation()->isVisibleTo(&actions),
                actions.message() ? std::optional(actions.message()->kind()) : std::nullopt,
                actions.savedNote()->isVisibleTo(&actions)};
    }

    void editCells(int count)
    {
        // Five distinct cells, so count must not exceed 5. Repeating a call sets the same cells to
        // the same value: editCells(1) followed by editCells(5) leaves 5 changes, not 6.
        const JobClass classes[] = {JobClass::hard, JobClass::mechanical, JobClass::review, JobClass::ui,
                                    JobClass::research};
        for (int i = 0; i < count; ++i)
            store.setEffort(classes[i], Risk::low, EffortCell::ultra);
    }

    // Built on the harness's store, which as part of the base class is constructed before the bar
    // and destroyed after it.
    RoutingActions actions{store};
};

// One bar goes through the states in sequence, and each step starts from what the previous one
// left in the store.
TEST_F(RoutingActionsTest, StatesOfTheBar)
{
    const QString save = u"Save"_s;
    // Reset needs an overview too: it is off here and turns on with the first read, before there
    // are edits.
    EXPECT_EQ(bar(), plain(save, false, false, false)) << "nothing read";

    load();
    EXPECT_EQ(bar(), plain(save, false, false, true)) << "read, no edits";

    editCells(1);
    EXPECT_EQ(bar(), plain(u"Save 1 change"_s, true, true, true));
    editCells(5);
    EXPECT_EQ(bar(), plain(u"Save 5 changes"_s, true, true, true));

    // The text is not a number, so it blocks Save without joining the count, and the title stays
    // at 5 changes.
    store.setThresholdText(RoutingThreshold::maxPerSeat, u"two"_s);
    EXPECT_EQ(bar(), plain(u"Save 5 changes"_s, false, true, true))
        << "an unparsable threshold keeps Save off, Discard on";
    // Save needs a parsable value again. The title expected below is still 5 changes, so this 2
    // does not count as an edit.
    store.setThresholdText(RoutingThreshold::maxPerSeat, u"2"_s);

    // The hold is set before the save starts; it keeps the answer back until release, which makes
    // the state in between observable.
    const auto held = routing->saves.hold();
    spawn(&startSave, QPointer<RoutingStore>(&store));
    Bar saving = bar();
    EXPECT_EQ(saving, plain(u"Save 5 changes"_s, false, false, false, true)) << "while saving";

    // The answer ends the save, and with it the edit count: the title goes from 5 changes back to
    // plain Save.
    held->release(overview);
    Bar saved = bar();
    EXPECT_EQ(saved.save, save);
    EXPECT_TRUE(saved.saved);
    EXPECT_FALSE(saved.saving);
    EXPECT_EQ(actions.savedNote()->text(), *store.savedNote());
    EXPECT_EQ(actions.savedNote()->colorRole(), PelorinColorRole::success);
}

TEST_F(RoutingActionsTest, ConflictShowsAWarningAndReloadFirst)
{
    load();
    editCells(2);
    save(RoutingAPIError::conflict(15));
    const Bar conflict = bar();
    EXPECT_TRUE(conflict.reload);
    EXPECT_TRUE(conflict.reloadEnabled);
    EXPECT_FALSE(conflict.saveEnabled) << "no save while the conflict stands";
    EXPECT_EQ(conflict.message, PelorinNotice::Kind::warning);
    EXPECT_EQ(actions.message()->message(), *store.message());
    EXPECT_EQ(actions.message()->objectName(), u"routing.message"_s);
    // The button row is a layout nested in the bar's column. It is found by the Save button it
    // holds, not by a fixed position, so adding parts to the column does not break the test. Items
    // that are widgets return no layout and are passed over.
    const QLayout* row = nullptr;
    for (int i = 0; i < actions.layout()->count(); ++i) {
        if (QLayout* inner = actions.layout()->itemAt(i)->layout(); inner && inner->indexOf(actions.saveButton()) >= 0)
            row = inner;
    }
    // Stops here if no row holds Save, since the checks below dereference it.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->indexOf(actions.reloadButton()), 0);
    EXPECT_EQ(row->indexOf(actions.saveButton()), 1);

    // Reload drops the edits and re-reads; it is off while the read runs.
    const auto reread = routing->overviews.hold();
    // Qt ignores click() on a disabled button, so this is checked first; otherwise the failure
    // would show up later as a missing read.
    ASSERT_TRUE(bar().reloadEnabled);
    actions.reloadButton()->click();
    clock.settle();
    // The re-read is still held at this point, so Reload is off because the read is running.
    EXPECT_FALSE(bar().reloadEnabled);
    // Once the read is answered the conflict is over, and the draft of two cells and the message
    // are gone with it.
    reread->release(overview);
    const Bar reloaded = bar();
    EXPECT_FALSE(reloaded.reload);
    EXPECT_EQ(reloaded.save, u"Save"_s);
    EXPECT_EQ(reloaded.message, std::nullopt);
}

TEST_F(RoutingActionsTest, OtherFailureShowsAnErrorWithoutReload)
{
    load();
    editCells(1);
    save(RoutingAPIError::invalidField(u"thresholds.maxPerSeat"_s, u"too big"_s));
    const Bar refused = bar();
    // The kind separates the two failures: a conflict is a warning with Reload, a refused field an
    // error without it.
    EXPECT_EQ(refused.message, PelorinNotice::Kind::error);
    EXPECT_FALSE(refused.reload);
    EXPECT_EQ(refused.save, u"Save 1 change"_s) << "a refused save keeps the draft";
}

TEST_F(RoutingActionsTest, MessageStandsAboveTheSavedNote)
{
    load();
    editCells(1);
    save();
    editCells(2);
    save(RoutingAPIError::unavailable());
    ASSERT_TRUE(store.message());
    // Called only to settle and render, so that the message widget exists before its position is
    // read.
    bar();
    // The store may drop the note with a failure; where both stand, the message comes first.
    auto* column = actions.layout();
    // Compares places in the column, not visibility, so the order is checked even when the note is
    // hidden.
    EXPECT_LT(column->indexOf(actions.message()), column->indexOf(actions.savedNote()));
}

TEST_F(RoutingActionsTest, ResetAsksFirstAndEscapeCancels)
{
    actions.show();
    // Qt runs keyboard shortcuts only in an active window, so the bar is shown and activated
    // before Escape is sent.
    QApplication::setActiveWindow(&actions);
    load();
    editCells(1);
    bar();

    actions.resetButton()->click();
    Bar asking = bar();
    EXPECT_TRUE(asking.confirmation);
    EXPECT_FALSE(asking.resetEnabled) << "no second confirmation";
    EXPECT_TRUE(store.confirmingReset());

    // Activated again just before the key press. The assertion after it separates a window that
    // could not be activated from an Escape that did not cancel.
    QApplication::setActiveWindow(&actions);
    ASSERT_EQ(QApplication::activeWindow(), &actions);
    // The key goes to the bar itself, not to a button inside the confirmation.
    QTest::keyClick(&actions, Qt::Key_Escape);
    EXPECT_FALSE(bar().confirmation);
    EXPECT_FALSE(store.confirmingReset());
    EXPECT_EQ(routing->resets.calls(), 0) << "nothing sent on cancel";

    // The second way out, the Cancel button, must leave no request behind either.
    actions.resetButton()->click();
    actions.cancelButton()->click();
    EXPECT_FALSE(bar().confirmation);
    EXPECT_EQ(routing->resets.calls(), 0);

    // The answer is set before the confirming click, because that click sends the request.
    routing->resets.answer(overview);
    actions.resetButton()->click();
    actions.confirmButton()->click();
    clock.settle();
    EXPECT_FALSE(bar().confirmation);
    // The count covers all three openings of the confirmation, so the two cancelled ones added
    // nothing.
    EXPECT_EQ(routing->resets.calls(), 1) << "Reset sends one request";
    EXPECT_EQ(bar().save, u"Save"_s) << "the reset drops the draft";
}

TEST_F(RoutingActionsTest, DiscardDropsTheDraft)
{
    load();
    editCells(3);
    ASSERT_TRUE(bar().discardEnabled);
    actions.discardButton()->click();
    const Bar after = bar();
    EXPECT_EQ(after.save, u"Save"_s);
    EXPECT_FALSE(after.discardEnabled);
    // Discarding is local: the three edits go away without a save being sent.
    EXPECT_EQ(routing->saves.calls(), 0);
}

} // namespace
} // namespace pelorin::test
