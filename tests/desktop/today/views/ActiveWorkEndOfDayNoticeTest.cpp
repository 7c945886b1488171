// The once-a-day notice above the work board, offscreen.

#include "design/PelorinNotice.h"
#include "desktop/today/views/ActiveWorkEndOfDayNotice.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>

namespace pelorin {
namespace {

// Noun and verb both change with the count, "thing isn't" for 1 and "things aren't" for 4, while
// the second sentence stays the same.
TEST(ActiveWorkEndOfDayNotice, TheMessageNamesTheCount)
{
    EXPECT_EQ(ActiveWorkEndOfDayNoticeState::message(1),
              QStringLiteral("1 thing isn\u2019t finished. Each one is listed with what it needs next."));
    EXPECT_EQ(ActiveWorkEndOfDayNoticeState::message(4),
              QStringLiteral("4 things aren\u2019t finished. Each one is listed with what it needs next."));
}

class EndOfDayNotice : public ::testing::Test {
protected:
    // The screen is shown because isVisible() is false for any child of a hidden window, which
    // would make the checks below meaningless. The notice belongs to the screen and is deleted
    // with it.
    void SetUp() override
    {
        auto* column = new QVBoxLayout(&screen);
        notice = new ActiveWorkEndOfDayNotice(&screen);
        column->addWidget(notice);
        screen.show();
    }

    QWidget screen;
    ActiveWorkEndOfDayNotice* notice = nullptr;
};

TEST_F(EndOfDayNotice, ShowsOnlyWhileThereIsACount)
{
    // Without a count the widget is hidden although its window is shown, and it holds no inner
    // notice.
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(notice->notice(), nullptr);

    notice->setState({3});
    EXPECT_TRUE(notice->isVisible());
    ASSERT_NE(notice->notice(), nullptr);
    EXPECT_EQ(notice->notice()->message(),
              QStringLiteral("3 things aren\u2019t finished. Each one is listed with what it needs next."));
    EXPECT_EQ(notice->notice()->kind(), PelorinNotice::Kind::info);
    EXPECT_EQ(notice->objectName(), QStringLiteral("work.endOfDay"));
    EXPECT_EQ(notice->showButton()->objectName(), QStringLiteral("work.endOfDay.show"));
    EXPECT_EQ(notice->showButton()->text(), QStringLiteral("Show unfinished"));
    EXPECT_EQ(notice->dismissButton()->text(), QStringLiteral("Dismiss"));

    // Losing the count removes the inner notice as well as hiding the widget, and a later count
    // has to bring both back with the new wording.
    notice->setState({std::nullopt});
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(notice->notice(), nullptr);
    notice->setState({1});
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->notice()->message(),
              QStringLiteral("1 thing isn\u2019t finished. Each one is listed with what it needs next."));
}

TEST_F(EndOfDayNotice, ItsButtonsAskTheScreen)
{
    notice->setState({2});
    // The spies are separate so that a click on one button can be shown not to send the other's
    // signal.
    QSignalSpy shows(notice, &ActiveWorkEndOfDayNotice::showRequested);
    QSignalSpy dismissals(notice, &ActiveWorkEndOfDayNotice::dismissRequested);
    QTest::mouseClick(notice->showButton(), Qt::LeftButton);
    EXPECT_EQ(shows.size(), 1);
    EXPECT_EQ(dismissals.size(), 0);
    EXPECT_TRUE(notice->isVisible());  // the notice stays while the sheet shows
    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(dismissals.size(), 1);
}

} // namespace
} // namespace pelorin
