#include "desktop/conversation/views/ConversationViewRowPlace.h"

#include "desktop/conversation/views/ConversationRowViews.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace pelorin::test {
namespace {

constexpr int rowSpacing = 16;

QString paragraph(int sentences)
{
    QString text;
    for (int i = 0; i < sentences; ++i)
        text += QStringLiteral("The importer reads each file once and reports the rows it did not understand. ");
    return text.trimmed();
}

ConversationViewRow messageRow(int n, int sentences, bool raised = false)
{
    ConversationMessageRowState state;
    state.id = QStringLiteral("m%1").arg(n);
    state.symbol = raised ? QStringLiteral("sparkle") : QStringLiteral("person.crop.circle");
    state.speaker = raised ? QStringLiteral("Lead") : QStringLiteral("You");
    state.time = QStringLiteral("10:%1").arg(n % 60, 2, 10, QLatin1Char('0'));
    state.shortened = n % 7 == 0;
    state.text = paragraph(sentences);
    state.raised = raised;
    return {state.id, state};
}

ConversationViewRow toolRow(int n, bool withPreview)
{
    LeadToolActivityRowState state;
    state.identifier = QStringLiteral("conversation.activityRow.t%1").arg(n);
    state.title = QStringLiteral("Ran git status");
    if (withPreview)
        state.preview = LeadToolActivityRowState::Preview{paragraph(3), QStringLiteral("git"), QString(), std::nullopt};
    state.time = QStringLiteral("10:00");
    return {QStringLiteral("t%1").arg(n), state};
}

ConversationViewRow replayRow(int n)
{
    ConversationActivityRowState state;
    state.identifier = QStringLiteral("conversation.activityRow.r%1").arg(n);
    state.heading = ConversationActivityRowState::Heading::tool;
    state.headingText = QStringLiteral("Ran the importer over every file of the folder");
    state.previewLabel = QStringLiteral("Command");
    state.preview = paragraph(1);
    state.output = paragraph(4);
    return {QStringLiteral("r%1").arg(n), state};
}

std::vector<ConversationViewRow> mixedRows(int count)
{
    std::vector<ConversationViewRow> rows;
    for (int n = 0; n < count; ++n) {
        switch (n % 5) {
        case 0: rows.push_back(messageRow(n, 1)); break;
        case 1: rows.push_back(messageRow(n, 6, true)); break;
        case 2: rows.push_back(toolRow(n, n % 2 == 0)); break;
        case 3: rows.push_back(replayRow(n)); break;
        default: rows.push_back(messageRow(n, 12, true)); break;
        }
    }
    return rows;
}

QWidget* rowWidget(const ConversationViewRow& row, QWidget* parent)
{
    if (const auto* state = std::get_if<ConversationMessageRowState>(&row.state)) {
        auto* widget = new ConversationMessageRow(parent);
        widget->setState(*state);
        return widget;
    }
    if (const auto* state = std::get_if<LeadToolActivityRowState>(&row.state)) {
        auto* widget = new LeadToolActivityRow(parent);
        widget->setState(*state);
        return widget;
    }
    auto* widget = new ConversationActivityRow(parent);
    widget->setState(std::get<ConversationActivityRowState>(row.state));
    return widget;
}

// The frames a box of real row widgets gives the same rows at a width: what the place must match.
std::vector<ConversationRowFrame> boxFrames(const std::vector<ConversationViewRow>& rows, int width)
{
    QWidget box;
    auto* stack = new QVBoxLayout(&box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(rowSpacing);
    std::vector<QWidget*> widgets;
    for (const ConversationViewRow& row : rows) {
        widgets.push_back(rowWidget(row, &box));
        stack->addWidget(widgets.back());
    }
    box.resize(width, stack->totalHeightForWidth(width));
    stack->activate();
    std::vector<ConversationRowFrame> frames;
    for (size_t i = 0; i < rows.size(); ++i)
        frames.push_back({rows[i].id, double(widgets[i]->y()), double(widgets[i]->height())});
    return frames;
}

void expectFrames(const std::vector<ConversationRowFrame>& actual, const std::vector<ConversationRowFrame>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].id, expected[i].id);
        EXPECT_EQ(actual[i].top, expected[i].top) << expected[i].id.toStdString();
        EXPECT_EQ(actual[i].height, expected[i].height) << expected[i].id.toStdString();
    }
}

// The place in a shown scroll area, as the pane has it.
struct PlaceFixture : ::testing::Test {
    void SetUp() override
    {
        window.resize(400, 500);
        scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        (new QVBoxLayout(&window))->addWidget(scroll);
        auto* content = new QWidget;
        auto* stack = new QVBoxLayout(content);
        stack->setContentsMargins(0, 0, 0, 0);
        place = new ConversationViewRowPlace(rowSpacing, content);
        stack->addWidget(place);
        stack->addStretch(1);
        scroll->setWidget(content);
        place->setViewport(scroll->viewport());
        QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, place,
                         &ConversationViewRowPlace::refreshWindow);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void show(const std::vector<ConversationViewRow>& rows)
    {
        place->setRows(rows);
        scroll->widget()->layout()->activate();
        QCoreApplication::processEvents();
    }

    // Until every row has its height at the place's width; each slice of measuring tells of it.
    void waitForExactHeights()
    {
        QEventLoop loop;
        place->framesChanged = [&] {
            if (!place->hasStandIns())
                loop.quit();
        };
        if (place->hasStandIns()) {
            QTimer::singleShot(30000, &loop, &QEventLoop::quit);  // a guard only: the loop ends on the frames
            loop.exec();
        }
        place->framesChanged = nullptr;
    }

    int drawn() const
    {
        int count = 0;
        for (const ConversationViewRow& row : shown)
            count += place->widget(row.id) != nullptr;
        return count;
    }

    QWidget window;
    QScrollArea* scroll = nullptr;
    ConversationViewRowPlace* place = nullptr;
    std::vector<ConversationViewRow> shown;
};

using ConversationRowPlace = PlaceFixture;

TEST_F(ConversationRowPlace, EveryRowHasTheFrameARowWidgetTakesDrawnOrNot)
{
    shown = mixedRows(60);
    show(shown);
    ASSERT_LT(drawn(), int(shown.size())) << "a long transcript draws only what is near the viewport";
    waitForExactHeights();
    expectFrames(place->frames(), boxFrames(shown, place->width()));
    // The content's layout and the scroll area hear of the last heights.
    QCoreApplication::processEvents();
    scroll->widget()->layout()->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(place->height(), place->heightForWidth(place->width()));
}

TEST_F(ConversationRowPlace, OnlyRowsNearTheViewportHaveWidgetsAndTheyFollowTheScrolling)
{
    shown = mixedRows(80);
    show(shown);
    EXPECT_TRUE(place->widget(shown.front().id));
    EXPECT_FALSE(place->widget(shown.back().id));
    QScrollBar* const bar = scroll->verticalScrollBar();

    // However much the measuring between frames has reached (a busy computer reaches little), every
    // row in view has its widget where its frame is.
    const auto expectRowsInViewDrawn = [&] {
        const int placeTop = place->mapTo(scroll->viewport(), QPoint(0, 0)).y();
        int inView = 0;
        for (const ConversationViewRow& row : shown) {
            const auto frame = place->frame(row.id);
            ASSERT_TRUE(frame);
            const int top = placeTop + int(frame->top);
            if (top >= scroll->viewport()->height() || top + int(frame->height) <= 0)
                continue;
            ++inView;
            QWidget* const widget = place->widget(row.id);
            ASSERT_TRUE(widget) << row.id.toStdString();
            EXPECT_EQ(widget->objectName(), QStringLiteral("conversation.row.") + row.id);
            EXPECT_EQ(widget->geometry().top(), int(frame->top)) << row.id.toStdString();
            EXPECT_EQ(widget->height(), int(frame->height)) << row.id.toStdString();
        }
        EXPECT_GT(inView, 0);
    };
    bar->setValue(bar->maximum());
    EXPECT_FALSE(place->widget(shown.front().id));
    expectRowsInViewDrawn();

    // Once every row is measured, the end of the scroll bar is the end of the rows.
    waitForExactHeights();
    QCoreApplication::processEvents();
    bar->setValue(bar->maximum());
    expectRowsInViewDrawn();
    EXPECT_TRUE(place->widget(shown.back().id));
    bar->setValue(bar->minimum());
    expectRowsInViewDrawn();
    EXPECT_TRUE(place->widget(shown.front().id));
    EXPECT_FALSE(place->widget(shown.back().id));
}

TEST_F(ConversationRowPlace, ANewStateReachesTheDrawnWidgetInPlaceAndItsHeight)
{
    shown = mixedRows(6);
    show(shown);
    QWidget* const first = place->widget(QStringLiteral("m0"));
    ASSERT_TRUE(first);
    shown[0] = messageRow(0, 9);
    show(shown);
    ASSERT_EQ(place->widget(QStringLiteral("m0")), first);
    EXPECT_EQ(static_cast<ConversationMessageRow*>(first)->state(), std::get<ConversationMessageRowState>(shown[0].state));
    expectFrames(place->frames(), boxFrames(shown, place->width()));
}

TEST_F(ConversationRowPlace, AnOpenedPreviewStaysOpenAfterItsRowLeftTheViewportAndCameBack)
{
    shown = mixedRows(80);
    show(shown);
    auto* tool = qobject_cast<LeadToolActivityRow*>(place->widget(QStringLiteral("t2")));
    ASSERT_TRUE(tool);
    const double closed = place->frame(QStringLiteral("t2"))->height;
    tool->toggle()->click();
    EXPECT_TRUE(tool->expanded());
    const double open = place->frame(QStringLiteral("t2"))->height;
    EXPECT_GT(open, closed);

    QScrollBar* const bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_FALSE(place->widget(QStringLiteral("t2")));
    EXPECT_EQ(place->frame(QStringLiteral("t2"))->height, open);
    bar->setValue(0);
    tool = qobject_cast<LeadToolActivityRow*>(place->widget(QStringLiteral("t2")));
    ASSERT_TRUE(tool);
    EXPECT_TRUE(tool->expanded());
    EXPECT_EQ(tool->height(), int(open));
}

TEST_F(ConversationRowPlace, AfterAWidthChangeDrawnRowsAreExactAtOnceAndEveryRowSoonAfter)
{
    shown = mixedRows(60);
    show(shown);
    waitForExactHeights();
    window.resize(window.width() + 20, window.height());
    scroll->widget()->layout()->activate();
    QCoreApplication::processEvents();
    const std::vector<ConversationRowFrame> exact = boxFrames(shown, place->width());
    // The drawn rows have their heights at the new width now.
    const std::vector<ConversationRowFrame> now = place->frames();
    for (size_t i = 0; i < shown.size(); ++i) {
        if (place->widget(shown[i].id)) {
            EXPECT_EQ(now[i].height, exact[i].height) << shown[i].id.toStdString();
        }
    }
    // The others are measured between frames.
    waitForExactHeights();
    expectFrames(place->frames(), exact);
}

// Messages arriving while the oldest leave, one step after another: every row is found by its id
// at its place, kept rows keep their widgets, a changed row takes its state in place, and later
// changes of other kinds (rows gone at the end, a repeated id) find the rows as well.
TEST_F(ConversationRowPlace, RowsLeavingAtTheTopAndComingAtTheEndKeepEveryOtherRowAsItWas)
{
    shown = mixedRows(40);
    show(shown);
    int next = 100;
    for (int step = 0; step < 4; ++step) {
        QWidget* const kept = place->widget(shown[3].id);
        ASSERT_TRUE(kept);
        shown.erase(shown.begin(), shown.begin() + 2);
        shown.push_back(messageRow(next++, 2));
        shown.push_back(toolRow(next++, true));
        // A kept message with a new state.
        const auto changed = std::find_if(shown.begin() + 2, shown.end(), [](const ConversationViewRow& row) {
            return std::holds_alternative<ConversationMessageRowState>(row.state);
        });
        ASSERT_NE(changed, shown.end());
        std::get<ConversationMessageRowState>(changed->state).text = paragraph(8 + step);
        show(shown);
        EXPECT_EQ(place->widget(shown[1].id), kept) << "step " << step;
        if (auto* row = qobject_cast<ConversationMessageRow*>(place->widget(changed->id)))
            EXPECT_EQ(row->state(), std::get<ConversationMessageRowState>(changed->state));
        const std::vector<ConversationRowFrame> frames = place->frames();
        ASSERT_EQ(frames.size(), shown.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(frames[i].id, shown[i].id);
            const auto frame = place->frame(shown[i].id);
            ASSERT_TRUE(frame) << shown[i].id.toStdString();
            EXPECT_EQ(frame->top, frames[i].top) << shown[i].id.toStdString();
        }
    }
    // Rows gone at the end, and a new row repeating an id: the first row of an id is the one found.
    shown.resize(shown.size() - 3);
    show(shown);
    shown.push_back(messageRow(next++, 1));
    const ConversationViewRow repeated = shown[2];
    shown.push_back(repeated);
    show(shown);
    ASSERT_EQ(place->frames().size(), shown.size());
    EXPECT_EQ(place->frame(shown[2].id)->top, place->frames()[2].top);
    EXPECT_EQ(place->frame(shown[shown.size() - 2].id)->top, place->frames()[shown.size() - 2].top);
    QScrollBar* const bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_TRUE(place->widget(shown[shown.size() - 2].id));
    waitForExactHeights();
    expectFrames(place->frames(), boxFrames(shown, place->width()));
}

// Rows that come or go above the row being read, as when earlier messages load or the oldest are
// let go, with a notice above them that may come at the same time: the row stays where it is on
// screen at once, and again after every row away from the viewport has taken its exact height.
struct RowsAboveCase {
    const char* name;
    int added;  // earlier rows put in front
    int removed;  // the oldest rows let go
    int notice;  // the height of a notice put above the rows, if any
    int appended = 0;  // newer rows after the last
};

class RowsAboveTheRowInSight : public PlaceFixture, public ::testing::WithParamInterface<RowsAboveCase> {
protected:
    // Where a row stands in the visible area.
    int onScreen(const QString& id) const
    {
        return int(place->frame(id)->top) + place->mapTo(scroll->viewport(), QPoint(0, 0)).y();
    }

    // The first row still in sight at the top of the visible area.
    QString rowInSight() const
    {
        for (const ConversationRowFrame& frame : place->frames())
            if (frame.top + frame.height + place->mapTo(scroll->viewport(), QPoint(0, 0)).y() > 0)
                return frame.id;
        return {};
    }
};

TEST_P(RowsAboveTheRowInSight, LeaveItWhereItIsOnScreen)
{
    const RowsAboveCase& c = GetParam();
    shown = mixedRows(80);
    show(shown);
    waitForExactHeights();
    QScrollBar* const bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum() / 2 + 7);  // within a row, not at its top
    QCoreApplication::processEvents();
    const QString id = rowInSight();
    ASSERT_FALSE(id.isEmpty());
    const int before = onScreen(id);

    std::vector<ConversationViewRow> next;
    for (int n = 0; n < c.added; ++n)
        next.push_back(n % 2 ? messageRow(1000 + n, 1 + n % 9, true) : toolRow(1000 + n, true));
    next.insert(next.end(), shown.begin() + c.removed, shown.end());
    for (int n = 0; n < c.appended; ++n)
        next.push_back(messageRow(2000 + n, 1 + n % 5, n % 2 == 0));
    shown = next;
    // Before any measuring between frames: the layout pass and what it sets off, no timer.
    if (c.notice > 0) {
        auto* notice = new QWidget(scroll->widget());
        notice->setFixedHeight(c.notice);
        static_cast<QVBoxLayout*>(scroll->widget()->layout())->insertWidget(0, notice);
    }
    place->setRows(shown);
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::sendPostedEvents();
    EXPECT_EQ(onScreen(id), before) << "as the rows came";
    EXPECT_TRUE(place->widget(id)) << "the row read is drawn";

    waitForExactHeights();
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::sendPostedEvents();
    EXPECT_EQ(onScreen(id), before) << "once every row had its exact height";
    expectFrames(place->frames(), boxFrames(shown, place->width()));
}

INSTANTIATE_TEST_SUITE_P(Rows, RowsAboveTheRowInSight,
                         ::testing::Values(RowsAboveCase{"earlierLoaded", 40, 0, 0},
                                           RowsAboveCase{"oldestLetGo", 0, 12, 0}, RowsAboveCase{"both", 25, 25, 0},
                                           RowsAboveCase{"withANoticeAbove", 10, 0, 60},
                                           RowsAboveCase{"oldestLetGoNewestCame", 0, 12, 0, 5}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace pelorin::test
