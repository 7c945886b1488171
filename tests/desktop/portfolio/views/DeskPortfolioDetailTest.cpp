// The project detail over a real portfolio store and project-memory store, reading a ledger that
// answers from memory on a virtual clock: what it shows for a row, when it reads the project's
// control and memory (and an open row's control), and its owner-control slots: editors while the
// board is fresh and a read is held, disabled while a change awaits checking, an issue otherwise,
// and Apply sending one change with the chosen value.

#include "desktop/portfolio/views/DeskPortfolioDetail.h"

#include "client/core/async/TaskScope.h"
#include "client/core/async/VirtualClock.h"
#include "design/PelorinChip.h"
#include "design/PelorinText.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"
#include "desktop/portfolio/views/DeskPortfolioBoardState.h"
#include "desktop/portfolio/views/DeskPortfolioGallery.h"
#include "desktop/portfolio/views/DeskPortfolioInlineEditor.h"
#include "desktop/portfolio/views/DeskProjectMemoryView.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTimeZone>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using gallery::PortfolioSampleJournal;
using gallery::PortfolioSampleLedger;

// Records the addresses it is asked to open and reports success, so a click on a link can be
// checked without starting a browser. The remaining services do nothing.
class DetailTestDesktop final : public DesktopServices {
public:
    std::vector<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    bool showFolder(const QString&) override { return false; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

// A free coroutine taking its arguments by value, so they live in its own frame and not in the
// caller's. The QPointer lets it skip the refresh if the store is gone before it starts.
QCoro::Task<> detailTestRefresh(QPointer<DeskPortfolioStore> store, std::vector<Host> hosts)
{
    if (store)
        co_await store->refresh(std::move(hosts));
}

class DeskPortfolioDetailTest : public testing::Test {
protected:
    // The time the virtual clock shows, in UTC. The portfolio store gets the same clock, so the
    // age of a board is measured against the moment handed to the detail.
    QDateTime now() const
    {
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(since.count(), QTimeZone::utc());
    }

    // The stores over the ledger, with the board read once.
    void makeStores(int boardAgeSeconds = 0)
    {
        ledger = gallery::portfolioSampleLedger(now().addSecs(-boardAgeSeconds));
        // Both stores get the same ledger, so its counters cover all their reads, and an error or
        // a capability set on it by a test reaches them without building anything again.
        DeskPortfolioClientFactory factory = [this](const Host&) -> std::shared_ptr<DeskPortfolioReading> {
            return ledger;
        };
        store = std::make_unique<DeskPortfolioStore>(clock.wall(), journal, factory);
        memory = std::make_unique<DeskProjectMemoryStore>(factory);
        spawn(&detailTestRefresh, QPointer<DeskPortfolioStore>(store.get()), std::vector<Host>{host});
        clock.settle();
        if (boardAgeSeconds > 0)
            clock.advance(std::chrono::seconds(boardAgeSeconds));
    }

    // Builds the board's state from the store's snapshot and takes the project's row from it, so
    // the detail is fed what a board would hand it. ASSERT cannot be used in a function that
    // returns a value, so a missing row records a failure and gives an empty entry.
    DeskPortfolioBoardEntry entry(const QString& projectId) const
    {
        DeskPortfolioBoardFacts facts;
        facts.snapshot = store->snapshot();
        facts.hosts = {host};
        facts.now = now();
        const DeskPortfolioBoardState state = DeskPortfolioBoardState::make(facts);
        const auto row = DeskPortfolioBoardState::rowFor(state.entries, projectId);
        EXPECT_TRUE(row) << projectId.toStdString();
        return row ? *state.entry(*row) : DeskPortfolioBoardEntry{};
    }

    // Needs makeStores() first, as both stores are dereferenced. The view must really be shown,
    // because a hidden one reads nothing; settling then lets the reads it starts finish, so tests
    // can look at editors and counters straight away.
    DeskPortfolioDetail& show(const QString& projectId = u"web"_s)
    {
        const DeskPortfolioBoardEntry shown = entry(projectId);
        detail = std::make_unique<DeskPortfolioDetail>(
            DeskPortfolioDetail::Inputs{shown.project, shown.tasks, shown.owners, now()}, *store, *memory, desktop);
        detail->resize(808, 900);
        detail->show();
        clock.settle();
        return *detail;
    }

    // Searches below the detail by type and object name, and gives null when either does not
    // match. The detail itself is not found this way.
    template <class W>
    W* named(const QString& name) const
    {
        return detail->findChild<W*>(name);
    }

    // Visibility is judged relative to the detail, so labels inside a hidden part are left out
    // even though the widgets exist.
    QStringList texts(QWidget* within) const
    {
        QStringList out;
        for (const auto* label : within->findChildren<PelorinText*>())
            if (label->isVisibleTo(detail.get()))
                out << label->text();
        return out;
    }

    // Each recorded read pairs its second value with an optional task id; an empty one marks the
    // project's own control.
    int projectControlReads() const
    {
        return int(std::ranges::count_if(ledger->controlReads, [](const auto& read) { return !read.second; }));
    }
    int taskControlReads(const QString& task) const
    {
        return int(std::ranges::count_if(ledger->controlReads, [&](const auto& read) { return read.second == task; }));
    }

    // Members are destroyed in reverse order, so the detail, declared last, goes before the stores
    // it refers to, and the clock goes after everything that uses it. Keep that order when adding
    // members.
    VirtualClock clock;
    Host host = gallery::portfolioSampleHost();
    std::shared_ptr<PortfolioSampleLedger> ledger;
    std::shared_ptr<PortfolioSampleJournal> journal = std::make_shared<PortfolioSampleJournal>();
    std::unique_ptr<DeskPortfolioStore> store;
    std::unique_ptr<DeskProjectMemoryStore> memory;
    std::shared_ptr<DetailTestDesktop> desktop = std::make_shared<DetailTestDesktop>();
    std::unique_ptr<DeskPortfolioDetail> detail;
};

TEST_F(DeskPortfolioDetailTest, ShowsTheHeaderTheOwnerItemsTheVerifiedTasksAndEveryTask)
{
    makeStores();
    DeskPortfolioDetail& view = show();
    EXPECT_EQ(view.objectName(), u"portfolio.detail.7A0F11E0-0000-4000-8000-0000000000C1/web"_s);
    EXPECT_EQ(named<PelorinText>(u"portfolio.header.name"_s)->text(), u"Website relaunch"_s);
    auto* computer = named<PelorinText>(u"portfolio.header.computer"_s);
    // The label shows the display name, with a space, while the tooltip keeps the saved name with
    // its plus sign.
    EXPECT_EQ(computer->text(), u"Studio Mac"_s);
    EXPECT_EQ(computer->toolTip(), u"Studio+Mac"_s);
    EXPECT_EQ(named<PelorinText>(u"portfolio.header.priority"_s)->text(), u"Priority 3"_s);
    auto* chip = named<PelorinChip>(u"portfolio.header.state"_s);
    EXPECT_EQ(chip->text(), u"On"_s);
    EXPECT_EQ(chip->tone(), PelorinChip::Tone::success);
    EXPECT_TRUE(chip->toolTip().isEmpty());
    auto* freshness = named<PelorinText>(u"portfolio.header.freshness"_s);
    EXPECT_EQ(freshness->text(), u"Up to date"_s);
    EXPECT_EQ(freshness->colorRole(), PelorinColorRole::success);
    // The spoken text is in lower case, unlike the drawn "Up to date", so the two have to be
    // checked separately.
    EXPECT_EQ(freshness->accessibleName(), u"up to date"_s);

    ASSERT_TRUE(view.ownerSection());
    // A superset match ignores order and allows further texts, so the section may gain labels
    // without breaking this.
    EXPECT_THAT(texts(view.ownerSection()),
                testing::IsSupersetOf({u"Owner"_s, u"Keep the old URLs working."_s, u"Added 2 days ago"_s,
                                       u"Which analytics should the new site use?"_s, u"Priority 2"_s,
                                       u"Holds up the privacy page."_s}));
    ASSERT_TRUE(view.verifiedSection());
    EXPECT_THAT(texts(view.verifiedSection()), testing::Contains(u"Self-host the fonts"_s));
    // The contact form is still running, so it belongs under the tasks alone. The fonts task
    // appears in both places: verified above and in the full list below.
    EXPECT_THAT(texts(view.verifiedSection()), testing::Not(testing::Contains(u"Rebuild the contact form"_s)));
    ASSERT_TRUE(view.taskSection());
    for (const char* task : {"t-form", "t-nav", "t-cdn", "t-fonts"})
        EXPECT_TRUE(named<QAbstractButton>(u"portfolio.task.7A0F11E0-0000-4000-8000-0000000000C1/web/"_s +
                                           QString::fromLatin1(task)))
            << task;
    EXPECT_FALSE(view.emptyLine());
    ASSERT_TRUE(view.memoryView());
    EXPECT_TRUE(view.memoryView()->isVisibleTo(&view));
}

TEST_F(DeskPortfolioDetailTest, AProjectWithNothingToShowHasTheEmptyLineAndTheMemoryButNoCards)
{
    makeStores();
    DeskPortfolioDetail& view = show(u"docs"_s);
    // The sections are absent, not merely hidden: the accessors give null. Code that uses them has
    // to check first.
    EXPECT_FALSE(view.ownerSection());
    EXPECT_FALSE(view.verifiedSection());
    EXPECT_FALSE(view.taskSection());
    ASSERT_TRUE(view.emptyLine());
    EXPECT_EQ(static_cast<PelorinText*>(view.emptyLine())->text(), u"Nothing to show for this project yet."_s);
    EXPECT_TRUE(view.memoryView());
    auto* chip = named<PelorinChip>(u"portfolio.header.state"_s);
    EXPECT_EQ(chip->text(), u"Off"_s);
    EXPECT_EQ(chip->tone(), PelorinChip::Tone::neutral);
    // The explanation belongs to the off state; a project that is on has an empty tooltip, as the
    // previous test checks.
    EXPECT_EQ(chip->toolTip(),
              u"Switched off on the computer. No work is running for this project, and Desk did not change that."_s);
}

TEST_F(DeskPortfolioDetailTest, AnOpenRowShowsItsFieldsPullRequestAndMotion)
{
    makeStores();
    DeskPortfolioDetail& view = show();
    const QString prefix = u"portfolio.task.7A0F11E0-0000-4000-8000-0000000000C1/web/"_s;
    auto* form = named<QAbstractButton>(prefix + u"t-form"_s);
    EXPECT_EQ(form->accessibleName(), u"Rebuild the contact form, Running, on Studio+Mac"_s);
    EXPECT_TRUE(form->findChild<QWidget*>(u"portfolio.task.running"_s)) << "the running dot";
    EXPECT_FALSE(named<QAbstractButton>(prefix + u"t-nav"_s)->findChild<QWidget*>(u"portfolio.task.running"_s));
    EXPECT_EQ(named<QAbstractButton>(prefix + u"t-nav"_s)->accessibleName(),
              u"Tidy the navigation, Needs review, on Studio+Mac"_s);

    // Each motion word in its colour.
    const auto motion = [&](const char* task) {
        for (auto* label : named<QAbstractButton>(prefix + QString::fromLatin1(task))->findChildren<PelorinText*>())
            if (label->objectName() == u"portfolio.task.motion"_s)
                return label;
        return static_cast<PelorinText*>(nullptr);
    };
    ASSERT_TRUE(motion("t-nav"));
    EXPECT_EQ(motion("t-nav")->text(), u"Needs review"_s);
    // Drawn in that colour, not in the colour of a button's text.
    EXPECT_EQ(motion("t-nav")->palette().color(motion("t-nav")->foregroundRole()),
              PelorinColors::of(motion("t-nav"), PelorinColorRole::attention));
    // Switching the scheme on the shown view must repaint the label's palette too; a colour fixed
    // when the row was built would fail here.
    setColorScheme(detail.get(), ColorScheme::light);
    EXPECT_EQ(motion("t-nav")->palette().color(motion("t-nav")->foregroundRole()),
              PelorinColors::color(PelorinColorRole::attention, ColorScheme::light));
    EXPECT_EQ(motion("t-cdn")->colorRole(), PelorinColorRole::danger);
    EXPECT_EQ(motion("t-fonts")->colorRole(), PelorinColorRole::success);

    // Rows start closed; opening shows the fields.
    EXPECT_FALSE(view.isTaskOpen(u"t-form"_s));
    // The field area does not exist until the row is opened, so a null result is the expected
    // closed state.
    EXPECT_FALSE(named<QWidget>(u"portfolio.taskDetail.t-form"_s));
    form->click();
    clock.settle();
    EXPECT_TRUE(view.isTaskOpen(u"t-form"_s));
    QWidget* open = named<QWidget>(u"portfolio.taskDetail.t-form"_s);
    ASSERT_TRUE(open);
    EXPECT_THAT(texts(open), testing::IsSupersetOf({u"Status"_s, u"In flight"_s, u"Worker"_s, u"zorevu"_s,
                                                   u"Priority"_s, u"P1"_s, u"Progress"_s, u"43% complete"_s}));

    // An http pull request is a warning, never a link; an https one is a link that opens.
    view.setTaskOpen(u"t-nav"_s, true);
    view.setTaskOpen(u"t-fonts"_s, true);
    EXPECT_TRUE(named<PelorinText>(u"portfolio.pullRequest.insecure.t-nav"_s));
    EXPECT_FALSE(view.findChild<DeskLinkButton*>(u"portfolio.pullRequest.t-nav"_s));
    // The task is both verified and open, so its link can occur more than once. Any of them will
    // do for the click, and exactly one address must reach the desktop.
    const auto links = view.findChildren<DeskLinkButton*>(u"portfolio.pullRequest.t-fonts"_s);
    ASSERT_FALSE(links.isEmpty()) << "verified section and open row";
    links.first()->click();
    EXPECT_EQ(desktop->opened, (std::vector<QUrl>{QUrl(u"https://git.example/web/pull/9"_s)}));
}

TEST_F(DeskPortfolioDetailTest, ReadsTheProjectControlThenItsMemoryAgainOnlyWhenTheKeyChanges)
{
    makeStores();
    DeskPortfolioDetail& view = show();
    EXPECT_EQ(projectControlReads(), 1);
    EXPECT_EQ(ledger->memoryReads, 1);
    EXPECT_EQ(taskControlReads(u"t-form"_s), 0) << "closed rows read nothing";

    // Within the same 45-second period a new `now` reads nothing.
    DeskPortfolioDetail::Inputs inputs = view.inputs();
    // Works wherever the clock happens to start. If now is 10 seconds into a period, adding 44 -
    // 10 = 34 lands on its last second, and one more second crosses into the next.
    const qint64 intoPeriod = inputs.now.toSecsSinceEpoch() % 45;
    inputs.now = inputs.now.addSecs(44 - intoPeriod);
    view.setInputs(inputs);
    clock.settle();
    EXPECT_EQ(projectControlReads(), 1);
    // The next period reads both again.
    inputs.now = inputs.now.addSecs(1);
    view.setInputs(inputs);
    clock.settle();
    EXPECT_EQ(projectControlReads(), 2);
    EXPECT_EQ(ledger->memoryReads, 2);

    // An opened row reads its own control; a new work board of the computer reads everything again.
    view.setTaskOpen(u"t-form"_s, true);
    clock.settle();
    EXPECT_EQ(taskControlReads(u"t-form"_s), 1);
    // The work reading's time is part of the reload key. Without moving the clock, a second board
    // could carry the same time as the first, leaving the key unchanged and nothing to read.
    clock.advance(std::chrono::seconds(1));
    // The inputs are not set again here, so the detail has to notice the new board through the
    // store. The open row's control is read a second time along with the project's control and the
    // memory.
    spawn(&detailTestRefresh, QPointer<DeskPortfolioStore>(store.get()), std::vector<Host>{host});
    clock.settle();
    EXPECT_EQ(projectControlReads(), 3);
    EXPECT_EQ(taskControlReads(u"t-form"_s), 2);
    EXPECT_EQ(ledger->memoryReads, 3);

    // Hidden, it reads nothing.
    view.hide();
    // 90 seconds is two whole periods, so the key certainly differs and a visible view would have
    // read again.
    inputs.now = inputs.now.addSecs(90);
    view.setInputs(inputs);
    clock.settle();
    EXPECT_EQ(projectControlReads(), 3);
}

TEST_F(DeskPortfolioDetailTest, ApplySendsOneChangeWithTheChosenValue)
{
    makeStores();
    DeskPortfolioDetail& view = show();
    DeskPortfolioInlineEditor* editor = view.editor(std::nullopt);
    ASSERT_TRUE(editor) << "a fresh board with a held read shows the project's editor";
    EXPECT_EQ(editor->currentText()->text(), u"Project priority: 3"_s);
    // Apply starts disabled while the current value, 3, is selected; choosing 4 enables it.
    EXPECT_FALSE(editor->applyButton()->isEnabled());
    editor->select(u"4"_s);
    ASSERT_TRUE(editor->applyButton()->isEnabled());
    editor->applyButton()->click();
    clock.settle();
    ASSERT_EQ(ledger->executed.size(), 1u);
    const QJsonObject sent = QJsonDocument::fromJson(ledger->executed.front()).object();
    EXPECT_EQ(sent.value("operation").toString(), u"weight"_s);
    EXPECT_EQ(sent.value("projectId").toString(), u"web"_s);
    EXPECT_EQ(sent.value("weight").toInteger(), 4);
    // The change carries the weight that was read, 3, beside the new one, 4, so it states which
    // value it is meant to replace.
    EXPECT_EQ(sent.value("expectedWeight").toInteger(), 3);

    // A task's urgency goes the same way from its open row.
    view.setTaskOpen(u"t-form"_s, true);
    // The row reads its own control after it opens, so the editor is there to be found once that
    // read has settled.
    clock.settle();
    DeskPortfolioInlineEditor* urgency = view.editor(u"t-form"_s);
    ASSERT_TRUE(urgency);
    EXPECT_EQ(urgency->currentText()->text(), u"Task urgency: P1"_s);
    urgency->select(u"P0"_s);
    urgency->applyButton()->click();
    clock.settle();
    ASSERT_EQ(ledger->executed.size(), 2u);
    const QJsonObject task = QJsonDocument::fromJson(ledger->executed.back()).object();
    EXPECT_EQ(task.value("taskId").toString(), u"t-form"_s);
    EXPECT_EQ(task.value("priority").toString(), u"P0"_s);
}

TEST_F(DeskPortfolioDetailTest, EditorsStayDisabledWhileASavedChangeAwaitsChecking)
{
    // The pending change is put into the journal before the store is built on it. The ASSERT below
    // confirms that the store took it up; without that the rest would prove nothing.
    journal->saved = gallery::portfolioSamplePending(host, 5);
    makeStores();
    ASSERT_TRUE(store->recoveryNeeded());
    DeskPortfolioDetail& view = show();
    view.setTaskOpen(u"t-form"_s, true);
    clock.settle();
    for (const std::optional<QString>& slot : {std::optional<QString>(), std::optional<QString>(u"t-form"_s)}) {
        DeskPortfolioInlineEditor* editor = view.editor(slot);
        ASSERT_TRUE(editor);
        // Both choices differ from the current values, 3 and P1, so a disabled Apply is due to the
        // pending change and not to an unchanged selection.
        editor->select(slot ? u"P3"_s : u"1"_s);
        EXPECT_FALSE(editor->applyButton()->isEnabled()) << slot.value_or(u"project"_s).toStdString();
        // QAbstractButton::click() does nothing on a disabled button, so the ledger must still
        // have received no change at the end.
        editor->applyButton()->click();
    }
    clock.settle();
    EXPECT_TRUE(ledger->executed.empty());
}

TEST_F(DeskPortfolioDetailTest, AStaleBoardShowsNoEditorsAndRowsReadLastKnown)
{
    makeStores(600);
    DeskPortfolioDetail& view = show();
    view.setTaskOpen(u"t-form"_s, true);
    clock.settle();
    // Both slots are checked, since the freshness of the board governs the project's editor and an
    // open row's editor alike.
    EXPECT_FALSE(view.editor(std::nullopt));
    EXPECT_FALSE(view.editor(u"t-form"_s));
    auto* freshness = named<PelorinText>(u"portfolio.header.freshness"_s);
    EXPECT_EQ(freshness->colorRole(), PelorinColorRole::attention);
    // The same row reads "Running" on a fresh board. Once the board is old that can no longer be
    // claimed, so the motion word itself changes, not just the header.
    EXPECT_EQ(named<QAbstractButton>(u"portfolio.task.7A0F11E0-0000-4000-8000-0000000000C1/web/t-form"_s)->accessibleName(),
              u"Rebuild the contact form, Last known, on Studio+Mac"_s);
}

TEST_F(DeskPortfolioDetailTest, AFailedControlReadShowsTheStoresIssueInTheSlot)
{
    makeStores();
    // Set after the board has been read and before the view is shown, so the failure meets the
    // control read and leaves the board fresh.
    ledger->controlError = DeskPortfolioClientError::http(403);
    DeskPortfolioDetail& view = show();
    EXPECT_FALSE(view.editor(std::nullopt));
    // The issue label's name ends in the store's control key, so the test asks the store for the
    // key instead of spelling it out.
    const QString key = DeskPortfolioStore::controlKey(host, u"web"_s, std::nullopt);
    auto* issue = named<PelorinText>(u"portfolio.control.issue."_s + key);
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->text(), u"Owner controls are unavailable with this connection."_s);
    EXPECT_EQ(issue->colorRole(), PelorinColorRole::attention);
}

TEST_F(DeskPortfolioDetailTest, WithoutTheCapabilityTheSlotShowsNothing)
{
    makeStores();
    // Changed before the view is shown, so the first control read already returns it.
    ledger->controls[QString()].capabilities.weight = false;
    DeskPortfolioDetail& view = show();
    // The read did take place, so the empty slot comes from the missing capability and not from a
    // control that was never fetched. The slot widget still exists and is hidden.
    EXPECT_EQ(projectControlReads(), 1);
    EXPECT_FALSE(view.editor(std::nullopt));
    EXPECT_FALSE(view.controlSlot(std::nullopt)->isVisibleTo(&view));
}

} // namespace
} // namespace pelorin::test
