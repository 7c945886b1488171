// A worker's row: its name, model and billing, the switch bound to the draft, the rating dots
// and the refusal of its switch.

#include "desktop/routing/views/RoutingLaneRow.h"

#include "design/ColorScheme.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinColors.h"
#include "design/PelorinScreen.h"
#include "design/PelorinText.h"
#include "desktop/routing/views/RoutingRatingDots.h"
#include "tests/design/ContrastRatio.h"
#include "tests/desktop/routing/views/RoutingSectionFixture.h"

#include <QAbstractButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pelorin::routing_test {
namespace {

// Each call hands back a separate lane, so a test can alter it without touching another's. Index 0
// is zorevu and 1 is night_shift-2; at() throws for an index outside the list instead of reading
// past it.
RoutingLaneOverview sectionLane(int index) { return sectionOverview().lanes.at(std::size_t(index)); }

// A known model shows its display name and keeps the raw one in the tooltip. An unknown model is
// shown as sent, and a missing one gets a sentence and an empty tooltip.
TEST(RoutingLaneRowTest, TheHeaderNamesTheWorkerItsModelAndItsBilling)
{
    RoutingSectionFixture f;
    f.load();
    RoutingLaneOverview unknownModel = sectionLane(0);
    unknownModel.id = u"team_alpha-two"_s;
    unknownModel.model = u"local-model-7b-very-long-name"_s;
    unknownModel.billing = u"pool"_s;
    struct Case {
        RoutingLaneOverview lane;
        const char* name;
        const char* model;
        const char* modelTip;
        const char* billing;
    };
    for (const Case& c : {
             Case{sectionLane(0), "Zorevu", "Opus 5.5", "opus-5.5", "Subscription"},
             Case{sectionLane(1), "Night Shift 2", "Model not stated", "", "Pay as you go"},
             Case{unknownModel, "Team Alpha Two", "local-model-7b-very-long-name", "local-model-7b-very-long-name",
                  "Pool"},
         }) {
        RoutingLaneRow row(f.store, c.lane);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row.name()->text(), QString::fromUtf8(c.name));
        // The shown name loses the underscores and hyphens of the id, so the tooltip is where the
        // exact id can still be read.
        EXPECT_EQ(row.name()->toolTip(), c.lane.id);
        EXPECT_EQ(row.model()->text(), QString::fromUtf8(c.model));
        EXPECT_EQ(row.model()->toolTip(), QString::fromUtf8(c.modelTip));
        EXPECT_EQ(row.billing()->text(), QString::fromUtf8(c.billing));
        EXPECT_EQ(row.billing()->tone(), PelorinChip::Tone::neutral);
        // Object names are built from the raw id and not from the shown name, so they do not
        // change with the display wording.
        EXPECT_EQ(row.enabledSwitch()->objectName(), u"routing.lane."_s + c.lane.id + u".enabled"_s);
        EXPECT_EQ(row.enabledSwitch()->accessibleName(), u"Use "_s + QString::fromUtf8(c.name));
        EXPECT_EQ(row.error()->objectName(), u"routing.lane."_s + c.lane.id + u".error"_s);
    }
}

// Qt tooltips treat text that looks like markup as rich text, so ids and models must be escaped
// there. The labels are set to plain text instead and take the string unescaped; escaping it for
// them too would show the entities.
TEST(RoutingLaneRowTest, IdentifiersThatLookLikeMarkupAreShownAsWritten)
{
    RoutingSectionFixture f;
    RoutingLaneOverview lane = sectionLane(0);
    lane.id = u"<b>bold</b>"_s;
    lane.model = u"<img src=x>"_s;
    RoutingLaneRow row(f.store, lane);
    EXPECT_EQ(row.name()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row.name()->toolTip().contains(u"&lt;b&gt;bold&lt;/b&gt;"_s)) << row.name()->toolTip().toStdString();
    EXPECT_FALSE(row.model()->toolTip().contains(u"<img"_s));
    EXPECT_EQ(row.model()->text(), u"<img src=x>"_s);
}

// A rating of zero and a missing rating are different things: long context is spoken as "0 of 3",
// mechanical as "not rated". Only the order tells the dots apart here, so it must match the order
// of the classes.
TEST(RoutingLaneRowTest, TheRatingsFollowTheClassesInOrder)
{
    RoutingSectionFixture f;
    RoutingLaneRow row(f.store, sectionLane(0));
    QStringList spoken;
    for (const RoutingRatingDots* dots : row.ratings())
        spoken << dots->accessibleName();
    EXPECT_EQ(spoken, (QStringList{u"Hard: 3 of 3"_s, u"Implementation: 3 of 3"_s, u"Mechanical: not rated"_s,
                                   u"Review: not rated"_s, u"Long context: 0 of 3"_s, u"iOS: not rated"_s,
                                   u"UI: not rated"_s, u"Research: not rated"_s}));
    // The row is never shown, so visibility is asked relative to the dots' own widget. Index 2,
    // mechanical, is unrated and has the dash; index 0, hard, is rated and has none.
    EXPECT_TRUE(row.ratings()[2]->dash()->isVisibleTo(row.ratings()[2]));
    EXPECT_FALSE(row.ratings()[0]->dash()->isVisibleTo(row.ratings()[0]));
}

// A row narrowed in a column is measured for the ratings as they will stand at the new width, so
// the column gives it that height and squeezes nothing above it.
TEST(RoutingLaneRowTest, ARowNarrowedInAColumnAsksForTheHeightItsRatingsTakeThere)
{
    RoutingSectionFixture f;
    f.load();
    struct Case {
        const char* name;
        int from;
        int to;
    };
    // The ratings wrap into fewer columns as the row narrows, which makes it taller. Widening and
    // a change too small to alter the columns are checked as well, since a stale height would be
    // wrong in either direction.
    for (const Case& c : {Case{"four columns to two", 700, 300}, Case{"four columns to one", 700, 150},
                          Case{"one column to four", 150, 700}, Case{"unchanged", 700, 690}}) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* row = new RoutingLaneRow(f.store, sectionLane(0));
        column->addWidget(row);
        // The stretch takes the spare height, so the row is not padded out and its real height
        // reflects what it asked for.
        column->addStretch(1);
        window.resize(c.from, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The height is asked for while the row still has its old width, as a layout does before
        // it resizes a child. An answer based on the current columns would be too small when going
        // from 700 to 300.
        const int asked = row->heightForWidth(c.to);
        window.resize(c.to, 600);
        // The resize leads to further layout requests. They are delivered here so that the
        // measurements below see the settled row and not one halfway through.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // What the row needs once its ratings stand at that width.
        EXPECT_EQ(asked, row->layout()->totalHeightForWidth(c.to) > 0 ? row->layout()->totalHeightForWidth(c.to)
                                                                       : row->layout()->totalSizeHint().height());
        EXPECT_GE(row->height(), row->layout()->totalMinimumSize().height());
        // The least it takes never exceeds what it asks for: the column gives it no more than that.
        EXPECT_LE(row->minimumSizeHint().height(), asked);
    }
}

// Halves round up and the result is kept between 0 and 3: 2.49 gives 2, 2.5 gives 3, 3.7 would
// round to 4 but stops at 3, and -1 gives 0. Not-a-number fills nothing; it has no integer value,
// so it cannot simply be rounded and converted.
TEST(RoutingRatingDotsTest, RatingsFillRoundedDotsWithinTheScale)
{
    struct Case {
        double rating;
        int filled;
    };
    for (const Case& c : {Case{0.49, 0}, Case{0.5, 1}, Case{1.5, 2}, Case{2.49, 2}, Case{2.5, 3}, Case{3.7, 3},
                          Case{7, 3}, Case{-1, 0}, Case{0, 0}, Case{std::nan(""), 0}})
        EXPECT_EQ(RoutingRatingDots::filled(c.rating), c.filled) << c.rating;
    // The spoken text uses the same rounding, so 2.2 is read out as 2, in step with the dots that
    // are filled.
    EXPECT_EQ(RoutingRatingDots::spoken(u"Long context"_s, 2.2), u"Long context: 2 of 3"_s);
    EXPECT_EQ(RoutingRatingDots::spoken(u"Hard"_s, 0.0), u"Hard: 0 of 3"_s);
    EXPECT_EQ(RoutingRatingDots::spoken(u"Hard"_s, std::nullopt), u"Hard: not rated"_s);
}

TEST(RoutingLaneRowTest, FlippingTheSwitchChangesTheDraftAndTheRowFollowsTheStore)
{
    RoutingSectionFixture f;
    f.load();
    RoutingLaneRow row(f.store, sectionLane(0));
    // A click on a disabled button does nothing, so the test stops here if the loaded row cannot
    // be edited.
    ASSERT_TRUE(row.enabledSwitch()->isEnabled());
    ASSERT_TRUE(row.enabledSwitch()->isChecked());

    row.enabledSwitch()->click();
    row.render();
    // at() throws when the draft has no entry for the worker, so this also proves that the click
    // recorded one.
    EXPECT_EQ(f.store.draft().laneEnabled.at(u"zorevu"_s), false);
    EXPECT_EQ(f.store.pendingChanges(), 1);
    EXPECT_FALSE(row.enabledSwitch()->isChecked());

    // Once the draft lets go of the switch the row shows what the computer reported.
    f.store.discardEdits();
    // Discarding changes the store only; the row takes the reported value back when it is
    // rendered.
    row.render();
    EXPECT_TRUE(row.enabledSwitch()->isChecked());
}

TEST(RoutingLaneRowTest, WhileEditingIsOffTheSwitchIsDisabledAndAFlipChangesNothing)
{
    struct Case {
        const char* state;
        bool loaded;
        bool conflict;
    };
    // Editing is off for two separate reasons: there is no policy to edit yet, or a refused save
    // has left a conflict. The second needs a loaded policy and a changed draft first.
    for (const Case& c : {Case{"nothing read", false, false}, Case{"conflict", true, true}}) {
        RoutingSectionFixture f;
        if (c.loaded)
            f.load();
        if (c.conflict) {
            f.store.setEffort(JobClass::ui, Risk::low, EffortCell::max);
            f.refuseSave(RoutingAPIError::conflict(9));
        }
        RoutingLaneRow row(f.store, sectionLane(1));
        SCOPED_TRACE(c.state);
        EXPECT_FALSE(row.enabledSwitch()->isEnabled());
        // A click would be ignored by a disabled switch and prove nothing. setChecked still
        // changes it and emits toggled, so the row's own guard has to stop the edit. No render
        // follows, so the row must also turn the switch back itself.
        const RoutingDraft before = f.store.draft();
        // Even a change the platform delivers to a disabled switch goes nowhere.
        row.enabledSwitch()->setChecked(true);
        EXPECT_EQ(f.store.draft(), before);
        EXPECT_FALSE(row.enabledSwitch()->isChecked());
    }
}

// The refused field ends in the raw worker id, and only the row with that id shows the message.
// Both rows are rendered after the refusal, so the other one has had its chance to show it
// wrongly.
TEST(RoutingLaneRowTest, ARefusedSwitchShowsUnderItsOwnRowUntilItIsFlipped)
{
    RoutingSectionFixture f;
    f.load();
    RoutingLaneRow zorevu(f.store, sectionLane(0));
    RoutingLaneRow night(f.store, sectionLane(1));
    night.enabledSwitch()->click();
    f.refuseSave(RoutingAPIError::invalidField(u"laneEnabled.night_shift-2"_s, u"this worker is not installed"_s));
    zorevu.render();
    night.render();
    EXPECT_FALSE(night.error()->isHidden());
    EXPECT_EQ(night.error()->text(), u"this worker is not installed"_s);
    EXPECT_TRUE(zorevu.error()->isHidden());

    // This second click undoes the first. Flipping the switch in either direction is an edit, and
    // an edit drops the refusal.
    night.enabledSwitch()->click();
    night.render();
    EXPECT_TRUE(night.error()->isHidden());
}

// setLane alone must bring the texts and dots up to date, as no render follows it. A model that is
// gone has to clear the earlier name.
TEST(RoutingLaneRowTest, ALaneReadAgainReplacesWhatTheRowShows)
{
    RoutingSectionFixture f;
    f.load();
    RoutingLaneRow row(f.store, sectionLane(0));
    RoutingLaneOverview again = sectionLane(0);
    again.model = std::nullopt;
    again.billing = u"flat"_s;
    again.ratings.hard = 1;
    row.setLane(again);
    EXPECT_EQ(row.model()->text(), u"Model not stated"_s);
    EXPECT_EQ(row.billing()->text(), u"Flat rate"_s);
    EXPECT_EQ(row.ratings()[0]->accessibleName(), u"Hard: 1 of 3"_s);
}

} // namespace
} // namespace pelorin::routing_test

namespace pelorin::routing_test {
namespace {

// Colours are measured on the drawn window, because the contrast depends on what is painted over
// the card and not just on the colours chosen.
TEST(RoutingRatingDotsTest, AnEmptyDotIsSeenOnItsCardInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        QWidget window;
        pelorinScreen(&window);
        setColorScheme(&window, scheme);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        // One dot of three filled: the other two are empty.
        auto* dots = new RoutingRatingDots(u"Review"_s, 1.0);
        column->addWidget(dots);
        auto* outer = new QVBoxLayout(&window);
        outer->addWidget(pelorinCard(content, PelorinCardLevel::surface, 12));
        window.resize(240, 80);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage drawn = window.grab().toImage();
        const QColor card = PelorinColors::color(PelorinColorRole::surface, scheme);
        // The last dot, empty: its strongest pixel against the card.
        const QSize row(RoutingRatingDots::dotCount * RoutingRatingDots::dotSize + (RoutingRatingDots::dotCount - 1) * 2,
                        RoutingRatingDots::dotSize);
        const QList<QWidget*> parts = dots->findChildren<QWidget*>();
        const auto found = std::ranges::find_if(parts, [&](const QWidget* part) { return part->size() == row; });
        // The search result is dereferenced next, so a strip that was not found must end the test
        // here.
        ASSERT_NE(found, parts.end()) << "the dots are drawn";
        const QWidget* drawnDots = *found;
        // The last dot starts one dot's width from the right edge. Its corner is mapped to the
        // window because the picture is of the whole window and not of the strip.
        const QRect dot(drawnDots->mapTo(&window, QPoint(drawnDots->width() - RoutingRatingDots::dotSize, 0)),
                        QSize(RoutingRatingDots::dotSize, RoutingRatingDots::dotSize));
        // The square around a round dot also holds card pixels and softened edges, so an average
        // would say little. The strongest pixel counts instead. QRect's bottom and right are the
        // last pixels inside, hence the inclusive loops.
        double strongest = 0;
        for (int y = dot.top(); y <= dot.bottom(); ++y) {
            for (int x = dot.left(); x <= dot.right(); ++x)
                strongest = std::max(strongest, test::contrastRatio(drawn.pixelColor(x, y), card));
        }
        EXPECT_GE(strongest, 3.0);
    }
}

} // namespace
} // namespace pelorin::routing_test
