/*
 * Runs the scroll area, measure, delivery and controller against a real conversation store, as one
 * loop. A layout is measured and delivered to the store, the store answers with a scroll request,
 * perform carries it out through the controller, and the moved layout goes back to the store the
 * same way. Wheel input takes a shorter path, straight from the controller to the store.
 * Deliveries wait for the virtual clock, so tests advance it before they read what the store made
 * of a layout.
 */
#include "desktop/conversation/views/ConversationLayoutMeasure.h"
#include "desktop/conversation/views/ConversationScrollBridge.h"
#include "tests/desktop/conversation/LeadConversationViewportFixture.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;

// The store's five messages drawn as tall rows in a real scroll area, measured, delivered and
// scrolled as the transcript view wires them; the test performs the store's scroll commands.
class TranscriptOverStore : public ViewportFixture {
protected:
    QWidget window;
    QScrollArea* scroll = nullptr;
    std::vector<QLabel*> rows;
    ConversationScrollController controller;
    // Created in SetUp and released in TearDown rather than with the fixture, so that their order
    // against the base fixture's own setup and teardown is fixed.
    std::unique_ptr<ConversationLayoutDelivery> delivery;
    std::unique_ptr<ConversationLayoutMeasure> measure;

    void SetUp() override
    {
        ViewportFixture::SetUp();
        showFiveMessages();

        scroll = new QScrollArea(&window);
        auto* const content = new QWidget;
        auto* const stack = new QVBoxLayout(content);
        std::vector<ConversationLayoutMeasure::Row> tracked;
        for (const ConversationTimelineRow& row : store->timeline()) {
            auto* const label = new QLabel(row.id());
            // Five rows of 200 pixels make at least 1000 against a window 400 high, so there is
            // something to scroll.
            label->setFixedHeight(200);
            stack->addWidget(label);
            rows.push_back(label);
            tracked.push_back({row.id(), label});
        }
        ASSERT_EQ(rows.size(), 5u);
        scroll->setWidgetResizable(true);
        scroll->setWidget(content);
        new ConversationScrollBridge(&controller, content);
        (new QVBoxLayout(&window))->addWidget(scroll);

        delivery = std::make_unique<ConversationLayoutDelivery>(clock.monotonic());
        // Becomes null when the store is destroyed, so neither a waiting delivery nor a late input
        // keeps a dangling pointer.
        const QPointer<LeadConversationStore> target(store.get());
        measure = std::make_unique<ConversationLayoutMeasure>(
            scroll, [this, target](const ConversationLayoutReport& report) { delivery->enqueue(target, report); });
        measure->setRows(std::move(tracked));
        measure->setDrawn(store->layoutGeneration(), store->epoch());
        // Read once here and not at each input, so an input is noted under the epoch that these
        // rows were drawn for.
        const std::optional<QUuid> epoch = store->epoch();
        controller.onUserInput = [target, epoch] {
            if (target)
                target->noteUserScrollInput(epoch);
        };

        window.resize(300, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Time enough for the first layout to be measured and delivered; the scroll request that
        // the tests start from comes out of it.
        clock.advance(1s);
        ASSERT_TRUE(controller.isPrecise());
    }

    void TearDown() override
    {
        // The measure goes first, as its callback uses the delivery, and both go before the base
        // fixture is taken down.
        measure.reset();
        delivery.reset();
        ViewportFixture::TearDown();
    }

    // The view's side of one scroll command: asked, carried out, reported.
    bool perform(const ConversationScrollRequest& request)
    {
        // The store decides whether a request may run, and refuses one that has already run. The
        // result of perform tells only that it was let through; whether the view moved goes to the
        // store in endScrollCommandDelivery.
        if (!store->beginScrollCommandDelivery(request))
            return false;
        const bool moved = controller.moveToLatest();
        store->endScrollCommandDelivery(request, moved);
        return true;
    }

    QScrollBar* bar() const { return scroll->verticalScrollBar(); }
};

TEST_F(TranscriptOverStore, TheFirstLayoutAsksForTheEndAndTheCommandRunsOnce)
{
    ASSERT_TRUE(store->lastViewportOutcome());
    EXPECT_EQ(store->lastViewportOutcome()->cause, ConversationScrollCause::initialLayout);
    ASSERT_TRUE(store->viewportMetrics());
    EXPECT_EQ(store->viewportMetrics()->viewportHeight, scroll->viewport()->height());
    ASSERT_TRUE(store->scrollRequest());
    // A copy, so that the second attempt below asks with the very same request, whatever the store
    // holds by then.
    const ConversationScrollRequest request = *store->scrollRequest();

    EXPECT_TRUE(perform(request));
    EXPECT_FALSE(perform(request));
    EXPECT_EQ(store->performedScrollCommands(), 1);
    EXPECT_EQ(bar()->value(), bar()->maximum());

    // The move arrives as the program's own: still following.
    clock.advance(1s);
    EXPECT_EQ(store->viewportMetrics()->offset, bar()->maximum());
    EXPECT_TRUE(store->isFollowingLatest());
}

TEST_F(TranscriptOverStore, AWheelStepUpIsTheOwnersAndEndsFollowing)
{
    // The view has to be at the end and following first, or the wheel step would have nothing to
    // end.
    ASSERT_TRUE(perform(*store->scrollRequest()));
    clock.advance(1s);
    ASSERT_TRUE(store->isFollowingLatest());

    QLabel* const last = rows.back();
    const QPointF at(10, 10);
    QWheelEvent wheel(at, last->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(last, &wheel);
    // Checked before the clock moves: the input is noted directly, ahead of the layout that shows
    // its effect. By the time that layout is delivered the store can put the move down to the
    // user.
    EXPECT_TRUE(store->lastUserInputAt().isValid());

    clock.advance(1s);
    ASSERT_TRUE(store->lastViewportOutcome());
    EXPECT_EQ(store->lastViewportOutcome()->cause, ConversationScrollCause::userScroll);
    EXPECT_FALSE(store->isFollowingLatest());
}

TEST_F(TranscriptOverStore, ALayoutOfAnotherEpochChangesNothing)
{
    const auto before = store->viewportMetrics();
    ConversationLayoutReport stale = measure->measure();
    ASSERT_TRUE(stale.layout.content);
    // The changed height makes the check count: if the store took this report in spite of its
    // epoch, its metrics would differ from before.
    stale.layout.content->height += 500;
    stale.epoch = QUuid::createUuid();
    delivery->enqueue(QPointer<LeadConversationStore>(store.get()), stale);
    clock.advance(1s);
    EXPECT_EQ(store->viewportMetrics(), before);
}

// The store is destroyed between enqueue and delivery. Advancing the clock must then run the
// delivery without reaching the store, and leave nothing scheduled.
TEST_F(TranscriptOverStore, ADeliveryForAStoreThatWentDoesNothing)
{
    const ConversationLayoutReport report = measure->measure();
    delivery->enqueue(QPointer<LeadConversationStore>(store.get()), report);
    store.reset();
    clock.advance(1s);
    EXPECT_FALSE(delivery->isScheduled());
}

} // namespace
} // namespace pelorin::test
