// The start-up screen offscreen: the block for each state, the ways out, and Return.

#include "design/RecordingAnnouncer.h"
#include "design/PelorinText.h"
#include "desktop/shell/DesktopStartupView.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/SupportAddressRow.h"
#include "desktop/support/SupportLinks.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

// The constructor hands services and announcer to the view, so both are declared before it:
// members are built in declaration order and destroyed in reverse, which lets the view go first.
class StartupViewTest : public testing::Test {
protected:
    StartupViewTest() : view(services, announcer)
    {
        view.resize(900, 700);
        // A child of a hidden window reports isVisible() as false, so without this every
        // visibility check below would fail or pass for the wrong reason.
        view.show();
    }
    RecordingDesktopServices services;
    RecordingAnnouncer announcer;
    DesktopStartupView view;
};

TEST_F(StartupViewTest, EveryIssueOffersTryAgainAndSupportAndOnlyTwoTheFolder)
{
    const DesktopStartupIssue issues[] = {
        DesktopStartupIssue::anotherCopy,        DesktopStartupIssue::storageConflict,
        DesktopStartupIssue::storageChanged,     DesktopStartupIssue::storageUnavailable,
        DesktopStartupIssue::invalidStorage,     DesktopStartupIssue::unverifiedApplication};
    // One view goes through all the issues, so a button left over from the previous one is caught
    // too: storageConflict shows the folder button, and storageChanged, next in the list, must
    // hide it again.
    for (const DesktopStartupIssue issue : issues) {
        view.setState(DesktopStartupScreen::make(DesktopStartupState::blocked(issue)));
        EXPECT_FALSE(view.progressBlock()->isVisible());
        EXPECT_TRUE(view.retryButton()->isVisible());
        EXPECT_EQ(view.retryButton()->objectName(), QStringLiteral("startup.retry"));
        EXPECT_TRUE(view.contactSupportButton()->isVisible());
        EXPECT_TRUE(view.supportAddressRow()->isVisible());
        EXPECT_EQ(view.showInFolderButton()->isVisible(),
                  issue == DesktopStartupIssue::storageConflict || issue == DesktopStartupIssue::invalidStorage);
        EXPECT_EQ(view.issueTitle()->text(), DesktopStartupScreen::titleOf(issue));
    }
    view.setState(DesktopStartupScreen::make(DesktopStartupState::preparing()));
    EXPECT_TRUE(view.progressBlock()->isVisible());
    EXPECT_FALSE(view.issueBlock()->isVisible());
}

TEST_F(StartupViewTest, ReturnPressesTryAgain)
{
    QSignalSpy retried(&view, &DesktopStartupView::retryRequested);
    QSignalSpy support(&view, &DesktopStartupView::contactSupportRequested);
    view.setState(DesktopStartupScreen::make(DesktopStartupState::blocked(DesktopStartupIssue::anotherCopy)));
    // Keyboard focus takes effect only in the active window, so activation comes before
    // setFocus(), and the test stops here if it failed.
    QApplication::setActiveWindow(&view);
    // Unless a button has the focus, which Return presses as Space does, Return is "Try again".
    view.setFocus();
    ASSERT_TRUE(view.isActiveWindow());
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(retried.count(), 1);
    EXPECT_EQ(support.count(), 0);
    view.contactSupportButton()->setFocus();
    QTest::keyClick(view.contactSupportButton(), Qt::Key_Return);
    // The spies count from the start of the test, so a count still at 1 shows that the button took
    // the key and did not pass it on to the view.
    EXPECT_EQ(retried.count(), 1);
    EXPECT_EQ(support.count(), 1);

    // While the workspace opens there is nothing to press.
    view.setState(DesktopStartupScreen::make(DesktopStartupState::preparing()));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(retried.count(), 1);
}

TEST_F(StartupViewTest, CopyLeavesTheSupportAddressAndSaysSo)
{
    view.setState(DesktopStartupScreen::make(DesktopStartupState::blocked(DesktopStartupIssue::anotherCopy)));
    DeskLinkButton* copy = view.supportAddressRow()->copyButton();
    EXPECT_EQ(copy->objectName(), QStringLiteral("startup.copySupportAddress"));
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy support email address"));
    copy->click();
    // Comparing whole lists also proves there was exactly one copy and one announcement. click()
    // emits before it returns, so no waiting is needed.
    EXPECT_EQ(services.copied, QStringList{SupportLinks::supportAddress()});
    EXPECT_EQ(announcer.announced(), QStringList{QStringLiteral("Copied ") + SupportLinks::supportAddress() + u'.'});
    EXPECT_EQ(view.supportAddressRow()->addressText()->text(),
              QStringLiteral("Or email ") + SupportLinks::supportAddress());
}

TEST_F(StartupViewTest, TheColumnNeverGrowsWiderThanItsMeasure)
{
    view.setState(DesktopStartupScreen::make(DesktopStartupState::blocked(DesktopStartupIssue::storageConflict)));
    view.resize(1600, 900);
    // Layout requests are posted events; they have to run before the sizes are read, or the widths
    // would be those of the earlier layout.
    QCoreApplication::processEvents();
    EXPECT_LE(view.issueMessage()->width(), DesktopStartupView::columnWidth);
    // A lower bound on the height, so that a message squeezed to nothing cannot pass the width
    // check.
    EXPECT_GT(view.issueMessage()->height(), view.issueTitle()->height() / 2);
}

} // namespace
} // namespace pelorin::test
