/*
 * Builds a real scroll area of thirty rows offscreen and checks how it is moved, watched and
 * measured. The controller can move the area only while the bridge has handed it over, and it
 * reports scrolling done by input, not moves made through its own calls. TranscriptFixture sets up
 * the widgets, controller and bridge; MeasuredTranscript adds the measure and the delivery, whose
 * reports end in a vector. A test acts, settles or advances the virtual clock, then reads the
 * scroll bar, the input count or that vector.
 */
#include "desktop/conversation/views/ConversationLayoutMeasure.h"
#include "desktop/conversation/views/ConversationScrollBridge.h"

#include "client/core/async/VirtualClock.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include <gmock/gmock.h>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

// The rows need 20 + 30 * 40 + 29 * 16 + 20 = 1704 pixels of height against a window of 320, which
// leaves far more than the 200 pixels of scrolling the tests ask for.
constexpr int rowCount = 30;
constexpr int rowHeight = 40;
constexpr int spacing = 16;
constexpr int marginTop = 20;

// A transcript as the pane builds it, with fixed-height rows of selectable text, and a composer
// beside it; shown offscreen and scrolled to its end.
class TranscriptFixture : public ::testing::Test {
protected:
    VirtualClock clock;
    QWidget window;
    // SetUp passes the ownership to Qt: the layouts and setWidget put the scroll area, content,
    // rows and composer below window, which deletes them.
    QScrollArea* scroll = new QScrollArea;
    QWidget* content = new QWidget;
    std::vector<QLabel*> rows;
    QLineEdit* composer = new QLineEdit;
    ConversationScrollController controller;
    ConversationScrollBridge* bridge = nullptr;
    // How often the controller has called onUserInput since SetUp set it.
    int inputs = 0;

    void SetUp() override
    {
        scroll->setObjectName(QStringLiteral("conversation.scroll"));
        content->setObjectName(QStringLiteral("conversation.content"));
        auto* const stack = new QVBoxLayout(content);
        stack->setContentsMargins(24, marginTop, 24, marginTop);
        stack->setSpacing(spacing);
        for (int i = 0; i < rowCount; ++i) {
            auto* const row = new QLabel(QStringLiteral("Message %1").arg(i));
            row->setFixedHeight(rowHeight);
            // With text selectable by keyboard a label takes the focus and mouse clicks itself,
            // which the cases on text rows depend on.
            row->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            stack->addWidget(row);
            rows.push_back(row);
        }
        scroll->setWidgetResizable(true);
        scroll->setWidget(content);
        bridge = new ConversationScrollBridge(&controller, content);

        auto* const pane = new QVBoxLayout(&window);
        pane->addWidget(scroll, 1);
        pane->addWidget(composer);
        window.resize(400, 320);
        window.show();
        // setFocus takes effect at once only in the active window, and focusAndPress checks the
        // focus right after asking for it.
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        clock.settle();
        // Set before the move to the end, so a controller that took its own move for input would
        // already show in the tests that expect none.
        controller.onUserInput = [this] { ++inputs; };
        ASSERT_TRUE(controller.isPrecise());
        ASSERT_TRUE(controller.moveToLatest());
        clock.settle();
    }

    QScrollBar* bar() const { return scroll->verticalScrollBar(); }
};

// Hiding the window takes the scroll area away from the controller, whose moves then return false;
// showing it hands the same area over again.
TEST_F(TranscriptFixture, TheBridgeHandsOverTheScrollAreaWhileShown)
{
    EXPECT_EQ(controller.scrollArea(), scroll);
    window.hide();
    EXPECT_FALSE(controller.isPrecise());
    EXPECT_EQ(controller.scrollArea(), nullptr);
    EXPECT_FALSE(controller.moveToLatest());
    EXPECT_FALSE(controller.shift(40));

    window.show();
    clock.settle();
    EXPECT_TRUE(controller.isPrecise());
    EXPECT_EQ(controller.scrollArea(), scroll);
}

TEST_F(TranscriptFixture, MovesToTheEndAndShiftsWithinTheContent)
{
    const int end = bar()->maximum();
    ASSERT_GT(end, 200);
    EXPECT_EQ(bar()->value(), end);

    struct Step {
        double shift;
        int value;
    };
    // Each step starts where the last one ended: 40 back from the end, 1000 forward stopped at the
    // end, a huge step back stopped at 0, 40.4 landing on the whole pixel 40, and 100 back from
    // there stopped at 0 again.
    for (const Step step : {Step{-40, end - 40}, Step{1000, end}, Step{-1e6, 0}, Step{40.4, 40}, Step{-100, 0}}) {
        EXPECT_TRUE(controller.shift(step.shift));
        EXPECT_EQ(bar()->value(), step.value) << step.shift;
    }
    EXPECT_TRUE(controller.moveToLatest());
    EXPECT_EQ(bar()->value(), end);
    // Moving it from code is not the owner's input.
    EXPECT_EQ(inputs, 0);
}

// An attached area is enough for isPrecise, but not for a move: moveToLatest and shift also need a
// widget inside it, and return false without one.
TEST(ConversationScrollControllerTest, WithoutAScrollAreaOrContentNothingMoves)
{
    ConversationScrollController controller;
    EXPECT_FALSE(controller.isPrecise());
    EXPECT_FALSE(controller.moveToLatest());
    EXPECT_FALSE(controller.shift(10));

    QScrollArea empty;
    controller.attach(&empty);
    EXPECT_TRUE(controller.isPrecise());
    EXPECT_FALSE(controller.moveToLatest());
    EXPECT_FALSE(controller.shift(10));
    controller.attach(nullptr);
    EXPECT_FALSE(controller.isPrecise());
}

// The rectangle of one part of the bar, in the bar's own coordinates. QScrollBar keeps its
// initStyleOption protected, so the option is filled by hand; range, position and page step decide
// where the style puts the slider and the track around it.
QRect scrollBarPart(QScrollBar* bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

// The first row wholly in sight, as the pointer would find it.
QWidget* visibleRow(QScrollArea* scroll)
{
    // Rows are tried in the order they were added, so the topmost one wins. Mapping to the
    // viewport takes in the scroll position, and a row cut off at an edge doesn't count. With no
    // row in full sight the viewport itself is returned.
    QWidget* const viewport = scroll->viewport();
    for (QLabel* row : scroll->widget()->findChildren<QLabel*>()) {
        const QRect inViewport(row->mapTo(viewport, QPoint(0, 0)), row->size());
        if (viewport->rect().contains(inViewport))
            return row;
    }
    return viewport;
}

void wheelUp(QScrollArea* scroll)
{
    QWidget* const target = visibleRow(scroll);
    const QPointF at = QRectF(target->rect()).center();
    // An angle delta of 120 is one notch of a common wheel; positive means away from the user,
    // which scrolls towards the start.
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // As from the window system, so it travels up from the row the pointer is over.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(target, &wheel);
}

// One way of touching the widgets, and whether the controller should report it as input.
struct InputCase {
    const char* name;
    // The widgets are passed in because these lambdas stand outside the fixture and can't reach
    // its protected members.
    std::function<void(TranscriptFixture&, QScrollArea*, QLineEdit*, QLabel*)> act;
    bool reported;
};

// Found by GoogleTest by its name and signature; without it a failing case would be printed as raw
// bytes.
void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.name;
}

// WithParamInterface adds only the parameter, as the fixture already derives from testing::Test.
class OwnerInputTest : public TranscriptFixture, public ::testing::WithParamInterface<InputCase> {};

TEST_P(OwnerInputTest, OnlyTheOwnersScrollingIsReported)
{
    // If visibleRow fell back to the viewport, the cast gives null and the case stops before any
    // input is sent.
    QLabel* const text = qobject_cast<QLabel*>(visibleRow(scroll));
    ASSERT_NE(text, nullptr);
    GetParam().act(*this, scroll, composer, text);
    clock.settle();
    // Only zero or more is compared, since one gesture such as a drag may be reported several
    // times.
    EXPECT_EQ(inputs > 0, GetParam().reported) << inputs;
}

// The focus check keeps a key from going to a widget that could not take the focus; a failure
// there returns from this helper only, not from the test.
void focusAndPress(QWidget* widget, Qt::Key key)
{
    widget->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), widget);
    QTest::keyClick(widget, key);
}

// Each case starts at the end of the transcript. Down can't move the view further there and is
// still expected as input, so it is the key that counts, not a change of position. The same key in
// the composer is expected to go unreported.
INSTANTIATE_TEST_SUITE_P(
    Inputs, OwnerInputTest,
    ::testing::Values(
        InputCase{"wheel_step_up",
                  [](auto&, QScrollArea* scroll, auto*, auto*) {
                      const int before = scroll->verticalScrollBar()->value();
                      wheelUp(scroll);
                      EXPECT_LT(scroll->verticalScrollBar()->value(), before);
                  },
                  true},
        InputCase{"click_in_text", [](auto&, auto*, auto*, QLabel* text) { QTest::mouseClick(text, Qt::LeftButton); },
                  false},
        InputCase{"drag_the_scroll_bar",
                  [](auto&, QScrollArea* scroll, auto*, auto*) {
                      QScrollBar* const bar = scroll->verticalScrollBar();
                      // Taken before the press, because the slider's rectangle moves with the
                      // value. Dragging it 40 pixels up must lower the value.
                      const QPoint grip = scrollBarPart(bar, QStyle::SC_ScrollBarSlider).center();
                      const int before = bar->value();
                      QTest::mousePress(bar, Qt::LeftButton, {}, grip);
                      QTest::mouseMove(bar, grip - QPoint(0, 40));
                      QTest::mouseRelease(bar, Qt::LeftButton, {}, grip - QPoint(0, 40));
                      EXPECT_LT(bar->value(), before);
                  },
                  true},
        InputCase{"click_in_the_scroll_bar_track",
                  [](auto&, QScrollArea* scroll, auto*, auto*) {
                      QScrollBar* const bar = scroll->verticalScrollBar();
                      // At the end of the range the slider sits at the bottom, so the track above
                      // it, the page-up part, has room for a click.
                      const QPoint track = scrollBarPart(bar, QStyle::SC_ScrollBarSubPage).center();
                      QTest::mouseClick(bar, Qt::LeftButton, {}, track);
                  },
                  true},
        InputCase{"down_in_the_scroll_area",
                  [](auto&, QScrollArea* scroll, auto*, auto*) { focusAndPress(scroll, Qt::Key_Down); }, true},
        InputCase{"down_on_selectable_text_in_the_transcript",
                  [](auto&, auto*, auto*, QLabel* text) { focusAndPress(text, Qt::Key_Down); }, true},
        InputCase{"page_up_in_the_scroll_area",
                  [](auto&, QScrollArea* scroll, auto*, auto*) { focusAndPress(scroll, Qt::Key_PageUp); }, true},
        InputCase{"down_in_the_composer",
                  [](auto&, auto*, QLineEdit* composer, auto*) { focusAndPress(composer, Qt::Key_Down); }, false},
        InputCase{"a_letter_in_the_scroll_area",
                  [](auto&, QScrollArea* scroll, auto*, auto*) { focusAndPress(scroll, Qt::Key_A); }, false},
        InputCase{"a_hidden_scroll_bar",
                  [](auto&, QScrollArea* scroll, auto*, auto*) {
                      // The same action as in the next case; only the bar's visibility differs,
                      // and it alone decides whether the action is reported.
                      QScrollBar* const bar = scroll->verticalScrollBar();
                      bar->hide();
                      bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
                  },
                  false},
        InputCase{"an_action_on_the_visible_scroll_bar",
                  [](auto&, QScrollArea* scroll, auto*, auto*) {
                      scroll->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
                  },
                  true}),
    [](const auto& c) { return std::string(c.param.name); });

// The widgets still get the wheel and the key here; only the controller has been detached from
// them.
TEST_F(TranscriptFixture, ADetachedWatchReportsNothing)
{
    controller.attach(nullptr);
    wheelUp(scroll);
    focusAndPress(scroll, Qt::Key_Down);
    EXPECT_EQ(inputs, 0);
}

// The measuring and delivering half, wired as the transcript view wires it.
class MeasuredTranscript : public TranscriptFixture {
protected:
    // Can use the base fixture's clock, since base members are constructed first.
    ConversationLayoutDelivery delivery{clock.monotonic()};
    std::vector<ConversationLayoutReport> delivered;
    // Declared after delivery and delivered, so it is destroyed before the two that its callback
    // uses.
    std::unique_ptr<ConversationLayoutMeasure> measure;
    QUuid epoch = QUuid::createUuid();

    void SetUp() override
    {
        TranscriptFixture::SetUp();
        // A report isn't stored at once: it waits in the delivery until the clock moves on, which
        // is what the tests below observe.
        measure = std::make_unique<ConversationLayoutMeasure>(scroll, [this](const ConversationLayoutReport& report) {
            delivery.enqueue([this, report] { delivered.push_back(report); });
        });
        std::vector<ConversationLayoutMeasure::Row> tracked;
        for (int i = 0; i < rowCount; ++i)
            tracked.push_back({QStringLiteral("m%1").arg(i), rows[std::size_t(i)]});
        measure->setRows(std::move(tracked));
        measure->setDrawn(7, epoch);
        // Lets the report of the first layout through and then drops it, so each test counts only
        // the reports it causes itself.
        clock.advance(1s);
        delivered.clear();
    }
};

// The content's top is relative to the viewport, hence minus the scroll value, while row tops are
// relative to the content: row 0 stays at 20 although the view is at the end, and row 2 is at 20 +
// 2 * (40 + 16) = 132.
TEST_F(MeasuredTranscript, ALayoutIsTheContentAndEveryDrawnRowTaggedWithItsGenerationAndEpoch)
{
    const ConversationLayoutReport report = measure->measure();
    EXPECT_EQ(report.epoch, epoch);
    EXPECT_EQ(report.viewportHeight, scroll->viewport()->height());
    ASSERT_TRUE(report.layout.content);
    EXPECT_EQ(report.layout.content->generation, 7);
    EXPECT_EQ(report.layout.content->height, content->height());
    EXPECT_EQ(report.layout.content->top, -bar()->value());
    ASSERT_TRUE(report.layout.rows);
    EXPECT_EQ(report.layout.rows->generation, 7);
    ASSERT_EQ(report.layout.rows->frames.size(), std::size_t(rowCount));
    EXPECT_EQ(report.layout.rows->frames[0], (ConversationRowFrame{"m0", marginTop, rowHeight}));
    EXPECT_EQ(report.layout.rows->frames[2],
              (ConversationRowFrame{"m2", marginTop + 2 * (rowHeight + spacing), rowHeight}));

    // A hidden row is not drawn.
    rows[1]->hide();
    const ConversationLayoutReport fewer = measure->measure();
    ASSERT_TRUE(fewer.layout.rows);
    EXPECT_EQ(fewer.layout.rows->frames.size(), std::size_t(rowCount - 1));
}

// The loop lets only 9 milliseconds pass, so nothing is delivered yet. The later report replaces
// the earlier ones: three shifts of -10 leave the bar at end - 30, and the one delivery carries
// that position.
TEST_F(MeasuredTranscript, ThreeLayoutPassesWithin10MillisecondsDeliverTheThirdOnce)
{
    const int end = bar()->maximum();
    for (int step = 1; step <= 3; ++step) {
        controller.shift(-10);
        clock.settle();  // the layout pass and its measurement
        clock.advance(3ms);
    }
    EXPECT_TRUE(delivered.empty());
    clock.advance(25ms);
    ASSERT_EQ(delivered.size(), 1u);
    ASSERT_TRUE(delivered[0].layout.content);
    EXPECT_EQ(delivered[0].layout.content->top, -(end - 30));
    EXPECT_EQ(delivered[0].epoch, epoch);
    clock.advance(1s);
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(MeasuredTranscript, ALayoutOfAnEpochThatChangedIsNeverDelivered)
{
    controller.shift(-50);
    clock.settle();
    ASSERT_TRUE(delivery.hasPending());

    // The store rebound before the delivery ran: the view cancels and draws for the new epoch.
    const QUuid next = QUuid::createUuid();
    // Cancelled before the new drawing is announced, so what gets dropped is the report of the old
    // epoch.
    delivery.cancel();
    measure->setDrawn(8, next);
    clock.advance(1s);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].epoch, next);
    ASSERT_TRUE(delivered[0].layout.content);
    EXPECT_EQ(delivered[0].layout.content->generation, 8);
}

// Generation 9 is set while nothing can be measured; showing the window is enough to get its
// report, with no second setDrawn.
TEST_F(MeasuredTranscript, AHiddenTranscriptIsMeasuredWhenItShowsAgain)
{
    window.hide();
    measure->setDrawn(9, epoch);
    clock.advance(1s);
    EXPECT_TRUE(delivered.empty());

    window.show();
    clock.advance(1s);
    ASSERT_EQ(delivered.size(), 1u);
    ASSERT_TRUE(delivered[0].layout.content);
    EXPECT_EQ(delivered[0].layout.content->generation, 9);
}

TEST_F(MeasuredTranscript, AnUnchangedLayoutIsNotReportedAgain)
{
    // Measured again, and found the same.
    measure->setDrawn(7, epoch);
    clock.advance(1s);
    EXPECT_TRUE(delivered.empty());
}

} // namespace
} // namespace pelorin
