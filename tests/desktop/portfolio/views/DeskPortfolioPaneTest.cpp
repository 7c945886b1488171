// Work › Portfolio over real stores on a virtual clock: the empty board without computers, the
// composed rows, opening a project by its id (also before its row exists), the notices about
// readings, the command message with "Check previous change", and the polling that runs only while
// the pane is on screen with a visible window and no terminal in front.

#include "desktop/portfolio/views/DeskPortfolioPane.h"

#include "client/core/async/TaskScope.h"
#include "client/core/async/VirtualClock.h"
#include "design/DesktopEmpty.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"
#include "desktop/portfolio/views/DeskPortfolioDetail.h"
#include "desktop/portfolio/views/DeskPortfolioGallery.h"
#include "desktop/support/DesktopServices.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QStackedWidget>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using gallery::PortfolioSampleJournal;
using gallery::PortfolioSampleLedger;

// Answers false or does nothing, so a pane under test opens no browser, folder or dialog.
class PaneTestDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return false; }
    bool showFolder(const QString&) override { return false; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

// Builds the pane in two steps, makeWork and then the pane itself, so that a test can change the
// paired computers, the flags or the journal before or between them.
class DeskPortfolioPaneTest : public testing::Test {
protected:
    // The virtual wall clock as a UTC date, so the sample ledger is dated by the same clock that
    // the stores read.
    QDateTime now() const
    {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(since.count(), QTimeZone::utc());
    }

    // Has to run before a pane is made, since the pane takes a reference to the work. The pending
    // storage goes straight to the portfolio store and may be null, as in the test without
    // computers.
    void makeWork(std::shared_ptr<DeskPortfolioPendingStoring> pending)
    {
        ledger = gallery::portfolioSampleLedger(now());
        // Whatever host is asked for, the answer is the same ledger. Both stores get this factory,
        // and its counter lets the polling test see when a computer is read.
        DeskPortfolioClientFactory factory = [this](const Host&) -> std::shared_ptr<DeskPortfolioReading> {
            ++clientsMade;
            return ledger;
        };
        work = std::make_unique<DeskPortfolioWork>(std::make_unique<DeskPortfolioStore>(clock.wall(), pending, factory),
                                                   std::make_unique<DeskProjectMemoryStore>(factory), clock.wall(),
                                                   clock.continuous());
        // These callbacks look at the fixture's fields each time they are called, so a test
        // changes the desk by changing a field. The change by itself notifies nobody; deskChanged
        // does that.
        DeskPortfolioWork::Desk desk;
        desk.pairedHosts = [this] { return paired; };
        desk.terminalInFront = [this] { return terminalInFront; };
        desk.windowVisible = [this] { return windowVisible; };
        work->follow(std::move(desk));
    }

    // Needs makeWork first. Settling the clock after show lets the reads started by showing
    // finish, so the caller sees a filled board.
    DeskPortfolioPane& showPane()
    {
        pane = std::make_unique<DeskPortfolioPane>(*work, std::make_shared<PaneTestDesktop>());
        pane->resize(1100, 760);
        pane->show();
        clock.settle();
        return *pane;
    }

    // The page now in front in the detail area. Tests compare it by pointer with the empty state
    // or the detail.
    QWidget* current() const { return pane->findChild<QStackedWidget*>(u"portfolio.detailArea"_s)->currentWidget(); }

    // Members are destroyed from the last to the first: the pane goes before the work it refers
    // to, and the work before the ledger, the flags its callbacks read and the clock it runs on.
    // Keep that order when adding fields.
    VirtualClock clock;
    Host host = gallery::portfolioSampleHost();
    // Initialised from host, which therefore has to be declared above it.
    std::vector<Host> paired{host};
    bool terminalInFront = false;
    bool windowVisible = true;
    int clientsMade = 0;
    std::shared_ptr<PortfolioSampleLedger> ledger;
    std::unique_ptr<DeskPortfolioWork> work;
    std::unique_ptr<DeskPortfolioPane> pane;
};

TEST_F(DeskPortfolioPaneTest, WithoutAPairedComputerTheBoardIsEmpty)
{
    paired.clear();
    makeWork(nullptr);
    DeskPortfolioPane& shown = showPane();
    EXPECT_TRUE(shown.state().entries.empty());
    EXPECT_EQ(current(), shown.emptyState());
    EXPECT_EQ(shown.emptyState()->titleText()->text(), u"No projects yet"_s);
    EXPECT_TRUE(shown.noticeNames().isEmpty());
    EXPECT_FALSE(shown.checkButton());
}

TEST_F(DeskPortfolioPaneTest, ListsTheComposedRowsAndOpensAProjectByItsId)
{
    makeWork(std::make_shared<PortfolioSampleJournal>());
    // Asked for before the board is read: opened once its row appears.
    pane = std::make_unique<DeskPortfolioPane>(*work, std::make_shared<PaneTestDesktop>());
    // Given the bare project id, while rows are keyed by computer and project. The pane has to
    // keep the request until a row with that project arrives.
    pane->openProject(u"web"_s);
    pane->resize(1100, 760);
    pane->show();
    clock.settle();
    ASSERT_EQ(pane->state().entries.size(), 2u);
    // A row's key is the computer's id, a slash and the project id, so the same project on two
    // computers gives two rows.
    const QString web = u"7A0F11E0-0000-4000-8000-0000000000C1/web"_s;
    const QString docs = u"7A0F11E0-0000-4000-8000-0000000000C1/docs"_s;
    ASSERT_TRUE(pane->row(web));
    ASSERT_TRUE(pane->row(docs));
    EXPECT_EQ(pane->row(web)->objectName(), u"portfolio.row."_s + web);
    EXPECT_EQ(pane->row(web)->accessibleName(), u"Website relaunch, Studio Mac · Up to date"_s);
    EXPECT_EQ(pane->selected(), web);
    ASSERT_TRUE(pane->detail());
    EXPECT_EQ(current(), pane->detail());
    EXPECT_EQ(pane->detail()->inputs().project.projectId, u"web"_s);

    // Another row: a new detail for it.
    pane->row(docs)->click();
    // The detail is fetched again after the click, since selecting another row makes a new one and
    // a pointer kept from before could dangle.
    ASSERT_TRUE(pane->detail());
    EXPECT_EQ(pane->detail()->inputs().project.projectId, u"docs"_s);
    EXPECT_TRUE(pane->row(docs)->isChecked());
    EXPECT_FALSE(pane->row(web)->isChecked());
}

TEST_F(DeskPortfolioPaneTest, PollsOnlyWhileShownWithAVisibleWindowAndNoTerminalInFront)
{
    makeWork(std::make_shared<PortfolioSampleJournal>());
    // Set before the pane is shown, so that the very first chance to read is already held back.
    terminalInFront = true;
    showPane();
    EXPECT_EQ(clientsMade, 0);
    terminalInFront = false;
    // Clearing the flag alone starts nothing; the work looks at the desk again when told that it
    // changed.
    work->deskChanged();
    clock.settle();
    EXPECT_EQ(clientsMade, 1) << "one read of the paired computer";
    // Every board fresh: the next read after 60 s, not 15.
    clock.advance(std::chrono::seconds(15));
    EXPECT_EQ(clientsMade, 1);
    // 15 s and 45 s make up the 60 s interval, so the second read falls due exactly here.
    clock.advance(std::chrono::seconds(45));
    EXPECT_EQ(clientsMade, 2);
    pane->hide();
    // Twice the interval passes while the pane is hidden, and the count stays at 2.
    clock.advance(std::chrono::seconds(120));
    EXPECT_EQ(clientsMade, 2);
}

TEST_F(DeskPortfolioPaneTest, ASavedChangeOfAnUnpairedComputerOffersTheCheckWithTheStoresSentence)
{
    auto journal = std::make_shared<PortfolioSampleJournal>();
    const DeskPortfolioPending pending = gallery::portfolioSamplePending(
        Host{QUuid::fromString(u"7A0F11E0-0000-4000-8000-0000000000C9"_s), u"Gone"_s, u"https://gone.example"_s}, 2);
    // Put into the journal before the store is made, so the store starts with a saved change. Its
    // host ends in C9 and is not in the paired list.
    journal->saved = pending;
    makeWork(journal);
    DeskPortfolioPane& shown = showPane();
    ASSERT_TRUE(work->store().recoveryNeeded());
    EXPECT_THAT(shown.noticeNames(), testing::Contains(u"portfolio.command"_s));
    EXPECT_THAT(shown.noticeTexts(),
                testing::Contains(u"A previous change belongs to a changed or unpaired computer connection. "
                                  "Restore its original address to check it."_s));
    ASSERT_TRUE(shown.checkButton());
    EXPECT_EQ(shown.checkButton()->text(), u"Check previous change"_s);
    EXPECT_TRUE(shown.checkButton()->isEnabled());
    EXPECT_TRUE(ledger->receipts.empty()) << "nothing is asked of a computer that is not paired";

    // Once its computer is paired again, the check settles it: the ledger holds no receipt, so the
    // same command goes once more.
    paired.push_back(pending.host);
    // The paired list is read through the callback during the check, so adding the computer is
    // enough and deskChanged is not needed.
    shown.checkButton()->click();
    clock.settle();
    // One receipt lookup comes first and finds nothing, then the saved body is executed once.
    // Sending the same bytes keeps it the same command and not a second change.
    EXPECT_EQ(ledger->receipts.size(), 1u);
    ASSERT_EQ(ledger->executed.size(), 1u);
    EXPECT_EQ(ledger->executed.front(), pending.body) << "the same bytes";
    EXPECT_FALSE(work->store().recoveryNeeded());
    EXPECT_FALSE(shown.checkButton());
    EXPECT_THAT(shown.noticeTexts(), testing::Contains(u"Previous change confirmed. Reading the current portfolio."_s));
}

TEST_F(DeskPortfolioPaneTest, NoticesAboutReadingsShowAboveTheBoard)
{
    makeWork(std::make_shared<PortfolioSampleJournal>());
    // Two computers: the board names the one its ledger notes came from.
    paired.push_back(Host{QUuid::fromString(u"7A0F11E0-0000-4000-8000-0000000000C2"_s), u"Attic"_s,
                          u"https://attic.example"_s});
    DeskPortfolioPane& shown = showPane();
    // Both computers answer with the same ledger of two projects, so 2 × 2 rows appear.
    EXPECT_EQ(shown.state().entries.size(), 4u);
    EXPECT_THAT(shown.noticeNames(), testing::Contains(u"portfolio.notice.summary-source"_s));
    EXPECT_THAT(shown.noticeTexts(), testing::Contains(u"Project board notes and tasks ready to start are shown only "
                                                       "for Studio+Mac, the computer they came from."_s));
}

} // namespace
} // namespace pelorin::test
