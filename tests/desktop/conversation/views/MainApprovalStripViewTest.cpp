// The strip's widget offscreen: which buttons each row has, and what pressing them asks for.

#include "desktop/conversation/views/MainApprovalReview.h"
#include "desktop/conversation/views/MainApprovalStrip.h"

#include "tests/desktop/conversation/ConversationFixtures.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// The id is a parameter here because the recorded answers are traced back to their rows by it.
// Target, account and expiry stay at their defaults.
MainApproval viewApproval(const char* id, const char* tool, const char* input, bool truncated)
{
    MainApproval a;
    a.id = QString::fromUtf8(id);
    a.turnID = u"turn-1"_s;
    a.toolName = QString::fromUtf8(tool);
    a.input = jsonOf(input);
    a.inputTruncated = truncated;
    return a;
}

// Lists the buttons in the order of the widget tree and marks the disabled ones, so one comparison
// checks presence, order and enabled state together.
QStringList buttonTitles(const QWidget* row)
{
    QStringList out;
    for (const QPushButton* button : row->findChildren<QPushButton*>())
        out << button->text() + (button->isEnabled() ? u""_s : u" (disabled)"_s);
    return out;
}

TEST(MainApprovalStripViewTest, EachRowOffersItsOwnAnswers)
{
    VelkaHistoryPage::Approval velka;
    velka.promptId = u"p1"_s;
    velka.method = u"exec"_s;
    velka.tool = u"Shell"_s;
    // The zero-width space makes the command unsafe, so this row's Allow is drawn but disabled.
    velka.command = u"ls\u200b"_s;
    // Given in the reverse of the display order: the row is still expected to put Allow before
    // Deny.
    velka.availableDecisions = {u"decline"_s, u"accept"_s};

    MainApprovalStripView view;
    // One row of each kind: a fully worded request, a truncated one that loses Allow, and a
    // question.
    view.setState(MainApprovalStripState::make(
        {{viewApproval("ap-1", "Bash", R"({"command":"make"})", false),
          viewApproval("ap-2", "Bash", R"({"command":"make"})", true),
          viewApproval("ap-3", "AskUserQuestion", "{}", false)},
         {velka},
         LeadTargetResolution{}}));
    // Direct children come in the order they were added, so mains[0] to mains[2] match ap-1 to
    // ap-3.
    const QList<QWidget*> mains = view.findChildren<QWidget*>(u"main.approval"_s, Qt::FindDirectChildrenOnly);
    ASSERT_EQ(mains.size(), 3);
    EXPECT_EQ(buttonTitles(mains[0]), (QStringList{u"Allow"_s, u"Deny"_s, u"Review details"_s}));
    EXPECT_EQ(buttonTitles(mains[1]), (QStringList{u"Deny"_s, u"Review details"_s}));
    EXPECT_EQ(buttonTitles(mains[2]), (QStringList{u"Refresh"_s, u"Deny"_s}));
    // A question's buttons carry no identifiers.
    for (const QPushButton* button : mains[2]->findChildren<QPushButton*>())
        EXPECT_TRUE(button->objectName().isEmpty());
    // The reason line exists just where Allow is missing; the fully worded row has the wording and
    // no reason line.
    EXPECT_TRUE(mains[1]->findChild<QWidget*>(u"conversation.approval.notShown"_s));
    EXPECT_TRUE(mains[0]->findChild<QWidget*>(u"conversation.approval.request"_s));
    EXPECT_FALSE(mains[0]->findChild<QWidget*>(u"conversation.approval.notShown"_s));

    const auto* velkaRow = view.findChild<QWidget*>(u"main.velkaApproval"_s);
    ASSERT_TRUE(velkaRow);
    EXPECT_EQ(buttonTitles(velkaRow), (QStringList{u"Allow (disabled)"_s, u"Deny"_s}));

    std::vector<std::pair<QString, bool>> answered;
    std::vector<QString> reviewed;
    std::vector<QString> decided;
    int refreshes = 0;
    // The signal hands over the whole approval, not an index, so a receiver can tell which request
    // was answered without looking into the strip.
    QObject::connect(&view, &MainApprovalStripView::mainAnswered, [&](const MainApproval& a, bool allow) {
        answered.emplace_back(a.id, allow);
    });
    QObject::connect(&view, &MainApprovalStripView::reviewRequested,
                     [&](const MainApproval& a) { reviewed.push_back(a.id); });
    QObject::connect(&view, &MainApprovalStripView::velkaAnswered,
                     [&](const VelkaHistoryPage::Approval& a, const QString& d) { decided.push_back(a.promptId + d); });
    QObject::connect(&view, &MainApprovalStripView::refreshRequested, [&] { ++refreshes; });
    // Presses each button once, row by row. The handlers only record and do not set a new state,
    // so the row and button pointers collected above stay usable throughout the loop.
    for (QWidget* row : mains)
        for (QPushButton* button : row->findChildren<QPushButton*>())
            button->click();
    for (QPushButton* button : velkaRow->findChildren<QPushButton*>())
        button->click();
    // ap-1 answers twice, Allow then Deny; ap-2 and ap-3 have just Deny, so they can add nothing
    // but a refusal.
    EXPECT_EQ(answered, (std::vector<std::pair<QString, bool>>{
                            {u"ap-1"_s, true}, {u"ap-1"_s, false}, {u"ap-2"_s, false}, {u"ap-3"_s, false}}));
    EXPECT_EQ(reviewed, (std::vector<QString>{u"ap-1"_s, u"ap-2"_s}));
    // Comes from the question row, the one main row with Refresh.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(decided, std::vector<QString>{u"p1decline"_s});  // the disabled Allow sends nothing
}

// A one-line request far wider than the sheet wraps: its area grows with the wrapped lines, within
// the sheet's bounds, and follows a change of width.
TEST(MainApprovalReviewSheetLayout, TheRequestsAreaFitsItsWrappedLines)
{
    MainApprovalReviewSheet sheet;
    MainApprovalReviewState state;
    state.title = u"Bash requests approval"_s;
    state.area = MainApprovalReviewState::Area::details;
    // 1200 characters without a space: the text has to break inside the word to wrap at all.
    state.details = u"{\n  \"command\": \""_s + QString(1200, u'n') + u"\"\n}"_s;
    sheet.setState(state);
    sheet.resize(720, 700);
    sheet.show();
    // Showing and resizing take effect through events, so they are processed before a height is
    // read.
    QCoreApplication::processEvents();

    const int wide = sheet.detailsArea()->height();
    // Strictly above the minimum shows that the area grew with its text and did not just take its
    // smallest size.
    EXPECT_GT(wide, MainApprovalReviewSheet::detailsMinimumHeight);
    EXPECT_LE(wide, MainApprovalReviewSheet::detailsMaximumHeight);

    // The height stays 700, so the narrower width is the one thing that can change the number of
    // wrapped lines.
    sheet.resize(MainApprovalReviewSheet::minimumWidth, 700);
    QCoreApplication::processEvents();
    // Strictly greater, so the first height must also lie below the maximum, or there would be no
    // room left to grow.
    EXPECT_GT(sheet.detailsArea()->height(), wide);

    state.details = u"{}"_s;
    // The same sheet, still shown, must shrink again: one short line brings the area back to
    // exactly its minimum.
    sheet.setState(state);
    QCoreApplication::processEvents();
    EXPECT_EQ(sheet.detailsArea()->height(), MainApprovalReviewSheet::detailsMinimumHeight);
}

} // namespace
} // namespace pelorin::test
