// The routing page's body over one store: which of the placeholder, the notices and the policy
// show in each state of the store, and what the notices and sections say.

#include "desktop/routing/views/RoutingContent.h"

#include "design/PelorinLoadingState.h"
#include "design/PelorinNotice.h"
#include "design/PelorinText.h"
#include "desktop/routing/views/RoutingActions.h"
#include "desktop/routing/views/RoutingSection.h"
#include "desktop/routing/views/RoutingSteps.h"
#include "desktop/routing/views/RoutingView.h"
#include "tests/desktop/routing/views/RoutingViewsHarness.h"

#include <QComboBox>
#include <QLayout>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Each test puts a RoutingContent on the harness's store, drives the store through a read or an
// edit, and reads the widgets back. The answers come from the harness's routing, which can hold or
// fail a request, so the states between request and answer can be checked as well.
class RoutingContentTest : public RoutingViewsHarness {
protected:
    // What the content shows once the store's change has been drawn.
    struct Shown {
        bool loading = false;
        bool readNotice = false;
        bool supportNotice = false;
        // Says whether the policy is visible, unlike the three fields above, which say whether a
        // widget exists.
        bool policy = false;
        bool operator==(const Shown&) const = default;
    };
    // Settles the clock first, so a test can call this straight after releasing an answer.
    Shown shown(const RoutingContent& content)
    {
        clock.settle();
        // The placeholder and the two notices are null when not wanted, while the policy widget is
        // there in every state and is only hidden. The const_cast is needed because isVisibleTo
        // takes a non-const parent; nothing is changed through it.
        return {content.loadingState() != nullptr, content.readNotice() != nullptr,
                content.supportNotice() != nullptr, content.policy()->isVisibleTo(const_cast<RoutingContent*>(&content))};
    }
};

TEST_F(RoutingContentTest, NothingReadAndNothingRunningShowsNothing)
{
    RoutingContent content(store);
    // Before any read is started there is no placeholder either: it stands for a running read, not
    // for missing data.
    EXPECT_EQ(shown(content), (Shown{false, false, false, false}));
}

TEST_F(RoutingContentTest, FirstReadShowsThePlaceholderWithRetryOnceSlow)
{
    // The page gets the harness's clock, so the test can move the placeholder to its slow state
    // without waiting in real time.
    RoutingContent content(store, {}, &clock.continuous());
    content.show();
    const auto first_read = loadHeld();
    ASSERT_EQ(shown(content), (Shown{true, false, false, false}));
    EXPECT_EQ(content.loadingState()->titleText()->text(), u"Reading routing\u2026"_s);
    PelorinLoadingState* first = content.loadingState();
    // The button exists from the start and is only hidden, so the test checks its existence and
    // its visibility separately.
    ASSERT_NE(first->retryButton(), nullptr) << "the placeholder offers a retry";
    EXPECT_FALSE(first->retryButton()->isVisibleTo(first)) << "only once the read is slow";

    // After 12 seconds on the test clock the read, still held, counts as slow.
    clock.advance(12s);
    ASSERT_TRUE(content.loadingState()->isSlow());
    EXPECT_TRUE(first->retryButton()->isVisibleTo(first));
    // The second read gets a hold of its own. Without it the answer could arrive during settle()
    // and remove the placeholder before it is checked.
    const auto retried = routing->overviews.hold();
    content.loadingState()->retryButton()->click();
    clock.settle();
    EXPECT_EQ(routing->overviews.calls(), 2) << "the retry reads again";
    ASSERT_NE(content.loadingState(), nullptr);
    // The placeholder is fetched again from the content, since the one kept in first may have been
    // replaced.
    EXPECT_FALSE(content.loadingState()->isSlow()) << "a retry puts a fresh placeholder in place";

    // The retry is answered before the read it replaced. The older answer arriving last must still
    // leave the policy showing and no placeholder.
    retried->release(overview);
    first_read->release(overview);
    EXPECT_EQ(shown(content), (Shown{false, false, false, true}));
}

TEST_F(RoutingContentTest, ReadFailureShowsTheWarningOnly)
{
    RoutingContent content(store);
    loadFailing(RoutingAPIError::unavailable());
    ASSERT_EQ(shown(content), (Shown{false, true, false, false}));
    EXPECT_EQ(content.readNotice()->kind(), PelorinNotice::Kind::warning);
    // The notice repeats the store's own text, so the wording is not fixed here.
    EXPECT_EQ(content.readNotice()->message(), *store.readMessage());
    EXPECT_EQ(content.readNotice()->objectName(), u"routing.readMessage"_s);
}

TEST_F(RoutingContentTest, ComputerWithoutRoutingShowsTheSupportNoticeOnly)
{
    RoutingContent content(store);
    loadFailing(RoutingAPIError::notSupported());
    // Lack of support is also a failed read, but it takes the place of the read warning and is
    // shown as information.
    ASSERT_EQ(shown(content), (Shown{false, false, true, false}));
    EXPECT_EQ(content.supportNotice()->kind(), PelorinNotice::Kind::info);
    EXPECT_EQ(content.supportNotice()->message(), store.describe(RoutingAPIError::notSupported()));
    EXPECT_EQ(content.supportNotice()->objectName(), u"routing.unsupported"_s);
}

TEST_F(RoutingContentTest, OverviewShowsThePolicyInItsOrder)
{
    RoutingContent content(store);
    load();
    ASSERT_EQ(shown(content), (Shown{false, false, false, true}));
    // The two notices are absent in different ways: the profiles notice exists and is hidden, the
    // overrides notice is not created.
    EXPECT_FALSE(content.profilesNotice()->isVisibleTo(content.policy()));
    EXPECT_EQ(content.overridesNotice(), nullptr);

    // sections() is compared as a whole list, so a missing, extra or moved section fails. The
    // numeric indexes used below rely on this order.
    QStringList titles;
    for (RoutingSection* section : content.sections())
        titles << section->titleText()->text();
    EXPECT_EQ(titles, (QStringList{u"How tasks are routed"_s, u"Effort by task type"_s, u"Who can take work"_s,
                                   u"Workers"_s, u"Try it"_s, u"Recent decisions"_s}));
    // A section without a detail line returns null instead of an empty text.
    EXPECT_EQ(content.sections()[0]->detailText(), nullptr);
    EXPECT_EQ(content.sections()[5]->detailText()->text(), u"The last 50 choices this computer made, newest first."_s);

    // The actions stand between the workers and Try it, outside any card.
    auto* column = content.policy()->layout();
    // Section 3 is Workers and section 4 is Try it. The actions must sit directly between them,
    // with no other item of the column on either side.
    EXPECT_EQ(column->indexOf(content.actions()), column->indexOf(content.sections()[3]) + 1);
    EXPECT_EQ(column->indexOf(content.sections()[4]), column->indexOf(content.actions()) + 1);

    EXPECT_EQ(content.steps()->steps(), overview.steps);
    EXPECT_EQ(content.laneRows().size(), overview.lanes.size());
    EXPECT_FALSE(content.noWorkers()->isVisibleTo(content.policy()));
}

TEST_F(RoutingContentTest, ProfilesAndInvalidOverridesNotices)
{
    struct Case {
        const char* name;
        RoutingSource source;
        bool overridesValid;
        std::optional<QString> error;
        // Whether the content is given a callback for opening the profiles; without one it gets an
        // empty function.
        bool withAction;
        bool profiles;
        // Whether the button exists, which follows the callback and not the notice: in the invalid
        // cases it exists while the profiles notice is hidden.
        bool button;
        // The full sentence expected, or empty when there must be no overrides notice.
        std::optional<QString> overrides;
    };
    // The error goes in parentheses after "used"; without one the parentheses disappear too, as in
    // the next sentence.
    const QString withError = u"The routing settings file on this computer couldn\u2019t be used (line 3: not a "
                              u"number), so the defaults are in effect. Saving writes a new file."_s;
    const QString without = u"The routing settings file on this computer couldn\u2019t be used, so the defaults are "
                            u"in effect. Saving writes a new file."_s;
    // The two notices depend on different fields: the profiles one on the source, the overrides
    // one on overridesValid. The last two rows use different sources to show that the source alone
    // does not bring up the overrides notice's text.
    const Case cases[] = {
        {"profilesWithAction", RoutingSource::profiles, true, std::nullopt, true, true, true, std::nullopt},
        {"profilesWithoutAction", RoutingSource::profiles, true, std::nullopt, false, true, false, std::nullopt},
        {"invalidWithError", RoutingSource::ravlinFuel, false, u"line 3: not a number"_s, true, false, true, withError},
        {"invalidWithoutError", RoutingSource::unknown, false, std::nullopt, true, false, true, without},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The overview is changed before load(), which is what brings it into the store.
        overview.source = c.source;
        overview.overridesValid = c.overridesValid;
        overview.error = c.error;
        // Declared before the content, whose callback holds a reference to it, so it outlives that
        // callback.
        int opened = 0;
        RoutingContent content(store, c.withAction ? std::function<void()>([&opened] { ++opened; })
                                                   : std::function<void()>());
        load(true);
        clock.settle();
        EXPECT_EQ(content.profilesNotice()->isVisibleTo(content.policy()), c.profiles);
        EXPECT_EQ(content.openProfilesButton() != nullptr, c.button);
        // The button is clicked only where its notice is visible; elsewhere it may exist inside a
        // hidden one.
        if (c.profiles && c.button) {
            content.openProfilesButton()->click();
            EXPECT_EQ(opened, 1);
        }
        // Presence must match exactly, and a mismatch stops the test, so the pointer is valid in
        // the block below.
        ASSERT_EQ(content.overridesNotice() != nullptr, c.overrides.has_value());
        if (c.overrides) {
            EXPECT_EQ(content.overridesNotice()->message(), *c.overrides);
            EXPECT_EQ(content.overridesNotice()->kind(), PelorinNotice::Kind::warning);
        }
    }
}

TEST_F(RoutingContentTest, ComputerWithoutWorkersSaysSo)
{
    // Emptied before the read, so the content sees a computer that answers properly but lists no
    // lanes. The policy still shows, with a sentence in place of the rows.
    overview.lanes.clear();
    RoutingContent content(store);
    load();
    clock.settle();
    EXPECT_TRUE(content.noWorkers()->isVisibleTo(content.policy()));
    EXPECT_EQ(content.noWorkers()->text(), u"No workers are listed on this computer."_s);
    EXPECT_TRUE(content.laneRows().empty());
}

TEST_F(RoutingContentTest, ReReadKeepsTheSectionsAndAFailedOneAddsTheWarning)
{
    RoutingContent content(store);
    load();
    const auto again = loadHeld();
    // Makes sure the read is really running; otherwise the missing placeholder below would prove
    // nothing.
    ASSERT_TRUE(store.loading());
    EXPECT_EQ(shown(content), (Shown{false, false, false, true})) << "no placeholder over a read overview";

    again->release(Unexpected<RoutingFailure>{RoutingAPIError::unavailable()});
    // Compare a failed first read, which shows the warning alone: here the earlier overview stays
    // on screen beneath it.
    EXPECT_EQ(shown(content), (Shown{false, true, false, true}));
}

// The owner changes a cell and a threshold on the page; the save sends exactly those, with the
// entity tag and revision that were read, and a conflict then offers Reload.
TEST_F(RoutingContentTest, SaveFromThePageSendsOnlyTheChangesWithWhatWasRead)
{
    RoutingContent content(store);
    load();
    clock.settle();

    // The object name carries the task type and the risk, so it picks one cell of the effort
    // table. Renaming these widgets breaks the lookup.
    auto* cell = content.findChild<QComboBox*>(u"routing.effort.review.low"_s);
    auto* field = content.findChild<QLineEdit*>(u"routing.threshold.staleProbeHours"_s);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(field, nullptr);
    // Finds the entry by its visible text, so the order of the choices may change. findText gives
    // -1 when there is no match, hence the check before the index is used.
    const int high = cell->findText(u"High"_s);
    ASSERT_GE(high, 0);
    cell->setCurrentIndex(high);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it by hand.
    emit cell->activated(high);
    field->setText(u"12"_s);
    // The same holds for a line edit: setText does not emit textEdited.
    emit field->textEdited(u"12"_s);
    clock.settle();

    // One cell and one threshold make two changes, counted together.
    ASSERT_EQ(content.actions()->saveButton()->text(), u"Save 2 changes"_s);
    ASSERT_TRUE(content.actions()->saveButton()->isEnabled());
    // Set before the click, so the save that follows is the one refused.
    routing->saves.fail(RoutingAPIError::conflict(15));
    content.actions()->saveButton()->click();
    clock.settle();

    // Must hold before front() is read, and shows that one click sends one request.
    ASSERT_EQ(routing->saves.calls(), 1);
    const RoutingSaveRequest& sent = routing->saves.sent.front();
    EXPECT_EQ(sent.etag, overview.etag);
    EXPECT_EQ(sent.revision, overview.revision);
    // Only the two edited values appear, nested by group. The cell is sent as "high", not as the
    // label "High", and the threshold as the number 12, not as the typed text.
    const QJsonObject expected{{u"effort"_s, QJsonObject{{u"review"_s, QJsonObject{{u"low"_s, u"high"_s}}}}},
                               {u"thresholds"_s, QJsonObject{{u"staleProbeHours"_s, 12}}}};
    EXPECT_EQ(sent.patch, expected);
    // No worker was switched, so the request says nothing about lanes instead of repeating their
    // present state.
    EXPECT_EQ(sent.laneEnabled, std::nullopt);

    EXPECT_TRUE(content.actions()->reloadButton()->isVisibleTo(content.actions()));
    ASSERT_NE(content.actions()->message(), nullptr);
    EXPECT_EQ(content.actions()->message()->kind(), PelorinNotice::Kind::warning);
    // Save is off although the draft is intact, so the way on from a conflict is Reload.
    EXPECT_FALSE(content.actions()->saveButton()->isEnabled());
}

TEST(RoutingStepsTest, NumbersStepsFromOne)
{
    RoutingSteps steps;
    steps.setSteps({u"Sort"_s, u"Filter"_s, u"Pick"_s});
    // Rows count from 0 while the labels count from 1: row(2) is the last of three steps, and
    // row(3) is null.
    ASSERT_NE(steps.row(2), nullptr);
    EXPECT_EQ(steps.row(3), nullptr);
    // findChildren returns direct children in the order they were added, so the number comes
    // before the step's text.
    const auto texts = steps.row(1)->findChildren<PelorinText*>();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0]->text(), u"2."_s);
    EXPECT_EQ(texts[1]->text(), u"Filter"_s);
    EXPECT_EQ(RoutingSteps::number(9), u"10."_s);

    // Keeps the address to tell a reused row from a rebuilt one with the same text.
    QWidget* first = steps.row(0);
    steps.setSteps({u"Sort"_s, u"Filter"_s, u"Pick"_s});
    EXPECT_EQ(steps.row(0), first) << "the same steps keep their rows";
    // An empty list must remove the old rows, not just leave them unchanged.
    steps.setSteps({});
    EXPECT_EQ(steps.row(0), nullptr);
}

TEST(RoutingContentText, OverridesSentence)
{
    EXPECT_EQ(RoutingContent::overridesText(u"bad"_s),
              u"The routing settings file on this computer couldn\u2019t be used (bad), so the defaults are in "
              u"effect. Saving writes a new file."_s);
}

} // namespace
} // namespace pelorin::test

namespace pelorin::test {
namespace {

// The page as a pane of the settings window shows it (820 less the 220 of the list and its
// divider) and as the desk window's settings place shows it at 1024 pixels: every section fits
// the pane's width, so nothing scrolls sideways or is cut at the right.
TEST_F(RoutingContentTest, ThePolicyFitsTheNarrowestPaneWithoutScrollingSideways)
{
    for (const int pane : {599, 594}) {
        SCOPED_TRACE(pane);
        QScrollArea area;
        // The page follows the viewport's width but does not shrink below its minimum. A section
        // that needs more room therefore makes the page wider than the viewport and gives the
        // horizontal scroll bar a range, which is what the checks look for.
        area.setWidgetResizable(true);
        // Without a frame the viewport is not narrowed by a border, so the pane's width is the
        // width under test.
        area.setFrameShape(QFrame::NoFrame);
        auto* page = new QWidget;
        auto* margins = new QVBoxLayout(page);
        margins->setContentsMargins(32, 28, 32, 32);
        auto* content = new RoutingContent(store);
        margins->addWidget(content);
        // The area takes ownership of the page, and the page owns the content through its layout,
        // so each pass frees its widgets when area goes out of scope.
        area.setWidget(page);
        area.resize(pane, 600);
        area.show();
        load();
        // Lets Qt carry out the pending layout work; the geometry read before it could be out of
        // date.
        QCoreApplication::processEvents();
        EXPECT_LE(page->width(), area.viewport()->width()) << "the page is wider than its pane";
        EXPECT_EQ(area.horizontalScrollBar()->maximum(), 0);
        // The search goes through all levels, so a clipped label deep inside a section is caught
        // even when the section itself fits.
        for (const QWidget* part : content->findChildren<QWidget*>()) {
            if (!part->isVisibleTo(content))
                continue;
            // A part's position is relative to its own parent, so it is mapped to the page before
            // being compared with the page's margin.
            const QRect inPage(part->mapTo(page, QPoint()), part->size());
            // The 32 is the right margin set above. QRect::right() is the last pixel inside: on a
            // page 599 wide, content from 32 with a width of 535 ends at 566, within the limit of
            // 567.
            EXPECT_LE(inPage.right(), page->width() - 32) << part->objectName().toStdString() << " "
                                                            << part->metaObject()->className();
        }
    }
}

} // namespace
} // namespace pelorin::test

namespace pelorin::test {
namespace {

// The page in a pane of the desk window's settings at 1024 pixels, its policy read: each part of
// its column gets the height it asks for at its width, the heading above all.
TEST_F(RoutingContentTest, EachPartOfThePageGetsTheHeightItAsksForInTheNarrowestPane)
{
    // 830 adds a wide pane, where wrapped text needs fewer lines, to the two narrow ones.
    for (const int pane : {594, 599, 830}) {
        SCOPED_TRACE(pane);
        QScrollArea area;
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        const RoutingPage page = makeRoutingPage();
        // Goes in as the second item of the page's column, after the one already at index 0.
        page.column->insertWidget(1, new RoutingContent(store, [] {}));
        area.setWidget(page.widget);
        area.resize(pane, 600);
        area.show();
        load();
        QCoreApplication::processEvents();
        // Layout changes made while handling events can post further layout requests. These are
        // delivered explicitly and events run once more, so the heights below are the final ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        for (int i = 0; i < page.column->count(); ++i) {
            // Spacers and nested layouts in the column have no widget and are skipped, as are
            // hidden parts.
            const QWidget* part = page.column->itemAt(i)->widget();
            if (!part || !part->isVisibleTo(page.widget))
                continue;
            // Wrapped text needs more height the narrower it gets, so such a part is asked at the
            // width it really received; the others give their minimum height.
            const int asked =
                part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->minimumSizeHint().height();
            // A part may be taller than it asks, for instance when the column stretches it; only a
            // shorter one would be cut off.
            EXPECT_GE(part->height(), asked)
                << i << " " << part->metaObject()->className() << " " << part->objectName().toStdString();
        }
    }
}

} // namespace
} // namespace pelorin::test
