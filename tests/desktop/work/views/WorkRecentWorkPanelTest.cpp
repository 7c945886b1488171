/*
 * Checks when the recent-work panel reads the selected computer's dashboard, and what it shows
 * when it may not or need not read. The fixture gives the panel an API maker that logs the host it
 * is asked for and returns a client backed by one shared RecentWorkComputer. Tests therefore count
 * the panel's reads in `made` and see their outcome in the dashboard store. Time is the harness's
 * virtual clock, which has to be settled after an advance or a change so that pending tasks finish
 * before the assertions. One table test covers the choice of state without a widget.
 */
#include "desktop/work/views/WorkRecentWorkPanel.h"

#include "client/core/async/Waiters.h"
#include "desktop/today/views/TodayViewState.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The selected computer's dashboard as far as the panel needs it: the access receipt answers for
// the computer it was made for, every section is missing. While `hold` is set the receipt waits
// for release().
struct RecentWorkComputer {
    // Counts the access calls of all clients that share this computer, including the one
    // readElsewhere() builds.
    int receipts = 0;
    bool hold = false;
    detail::Waiters gate;
    // One host for each client the panel's maker built. readElsewhere() creates its client
    // directly, so it raises `receipts` and leaves this list alone.
    std::vector<Host> made;

    void release()
    {
        // Cleared before the waiters resume, so an access call that starts from now on does not
        // wait at the gate again.
        hold = false;
        gate.resumeAll();
    }
};

class RecentWorkClient : public DashboardServing {
public:
    RecentWorkClient(Host host, std::shared_ptr<RecentWorkComputer> computer)
        : host_(std::move(host)), computer_(std::move(computer))
    {
    }

    DashboardResult<DeviceAccessReceipt> access(CancellationToken) const override
    {
        // The shared pointer and the id are copied into the coroutine's frame, so nothing after
        // the wait goes through `this`, even if the client is gone by then.
        const std::shared_ptr<RecentWorkComputer> computer = computer_;
        const QString id = host_.id.toString(QUuid::WithoutBraces).toUpper();
        // Counted before the wait, so a held receipt is already included.
        ++computer->receipts;
        if (computer->hold)
            co_await computer->gate.wait();
        co_return DeviceAccessReceipt{id, u"owner"_s, std::nullopt};
    }
    DashboardResult<DashboardOverview> overview(CancellationToken) const override { co_return missing(); }
    DashboardResult<DashboardCapacityResponse> capacity(CancellationToken) const override { co_return missing(); }
    DashboardResult<ProviderCatalogResponse> providers(CancellationToken) const override { co_return missing(); }
    DashboardResult<CodexAccountsResponse> codex(CancellationToken) const override { co_return missing(); }
    DashboardResult<ManagedLaunchOptions> zorevu(CancellationToken) const override { co_return missing(); }

private:
    static Unexpected<DashboardFailure> missing() { return Unexpected{DashboardFailure(DashboardReadError::notFound)}; }

    Host host_;
    std::shared_ptr<RecentWorkComputer> computer_;
};

class RecentWorkPanelTest : public test::CoordinatorHarness {
protected:
    // Hides the harness's build(), hence the qualified call below. Tests start with Alpha selected
    // and a token saved for it, so that whatever stops a read later is what the test itself set
    // up.
    void build(bool fixture = false)
    {
        DesktopCoordinator::Options o = options();
        o.fixture = fixture;
        test::CoordinatorHarness::build(std::move(o));
        coordinator->hosts().select(alpha);
        saveToken(alpha, u"token-a"_s);
        clock.settle();
    }

    void saveToken(const Host& host, const QString& token)
    {
        // Writes straight to the secret store under the host's token account, without saving the
        // computer again through HostStore.
        test::started(secrets->set(token, HostStore::tokenAccount(host.id)));
        clock.settle();
    }

    DashboardStore& store() { return coordinator->dashboard(); }

    // Only the computer differs between tests, since it decides whether the panel may show the
    // selected computer's work.
    DeskPortfolioProject projectOn(const Host& host)
    {
        DeskPortfolioProject project;
        project.host = host;
        project.projectId = u"site"_s;
        project.name = u"Site"_s;
        return project;
    }

    // The panel comes back hidden: the caller decides when it appears, which is what starts its
    // reading. `projectHost` may differ from the selected computer.
    std::unique_ptr<WorkRecentWorkPanel> panel(const Host& projectHost)
    {
        auto made = std::make_unique<WorkRecentWorkPanel>(
            *coordinator, store(), projectOn(projectHost), QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC),
            RecentWorkSectionFactory{}, nullptr, makeAPI());
        made->resize(480, 200);
        return made;
    }

    // The maker holds its own share of the computer, so it does not depend on the fixture's
    // member. It ignores the token, which means a test can tell that a client was built and for
    // which host, but not with which token.
    MakeDashboardAPI makeAPI()
    {
        return [computer = computer](const Host& host, const QString&) -> std::shared_ptr<const DashboardServing> {
            computer->made.push_back(host);
            return std::make_shared<RecentWorkClient>(host, computer);
        };
    }

    // Another screen's reading of the selected computer, under the binding it has now.
    void readElsewhere()
    {
        // Host and binding are taken from the same moment. A snapshot under another binding would
        // count as one from an older connection, and the panel would not show it.
        const Host host = coordinator->hosts().selectedHost();
        const QString binding = TodayScreen::bindingID(coordinator->hosts().selectedHostId(),
                                                       coordinator->hosts().connectionRevision());
        auto api = std::make_shared<RecentWorkClient>(host, computer);
        test::started(store().load(host, binding, api, 20s, [] { return true; }));
        clock.settle();
    }

    static QString noteText(const QWidget& panel, const QString& name)
    {
        // A missing label and a label without text both give an empty string.
        const auto* note = panel.findChild<QLabel*>(name);
        return note ? note->text() : QString();
    }

    std::shared_ptr<RecentWorkComputer> computer = std::make_shared<RecentWorkComputer>();
};

TEST(WorkRecentWorkState, TheFirstRuleThatAppliesWins)
{
    const Host alpha = test::makeHost("aaaaaaaa-0000-4000-8000-000000000001", "Alpha", "https://alpha.example:8443");
    const Host beta = test::makeHost("bbbbbbbb-0000-4000-8000-000000000002", "Beta", "https://beta.example");
    // Both edits keep Alpha's id. They show that a snapshot has to match the host's name and
    // address too, not just its id.
    Host renamed = alpha;
    renamed.name = u"Alpha 2"_s;
    Host moved = alpha;
    moved.baseURL = u"https://alpha.example:9443"_s;
    // The computer's id, then the connection's number after the colon. The row for an older
    // connection ends in 2 where this ends in 3 and is otherwise the same.
    const QString binding = u"AAAAAAAA-0000-4000-8000-000000000001:3"_s;
    const auto reading = [&](const Host& host, const QString& readBinding) {
        DashboardStore::Snapshot snapshot;
        snapshot.host = host;
        snapshot.binding = readBinding;
        return std::optional(snapshot);
    };
    using Kind = WorkRecentWorkState::Kind;
    const std::optional<QString> failed = u"Dashboard could not be read."_s;
    struct Case {
        const char* name;
        std::optional<Host> selected;
        std::optional<DashboardStore::Snapshot> snapshot;
        std::optional<QString> message;
        bool fixture;
        WorkRecentWorkState expected;
    };
    // Rows to which two rules apply pin their order. A matching reading comes with a failure
    // message and still gives `reading`. The store's message comes in fixture mode and still gives
    // `message`. With no computer selected, even a matching reading gives `elsewhere`.
    const Case cases[] = {
        {"no computer selected", std::nullopt, reading(alpha, binding), failed, false,
         {Kind::elsewhere, u"Recent work is shown for the selected computer. This project is on Alpha."_s}},
        {"another computer selected", beta, reading(beta, binding), std::nullopt, false,
         {Kind::elsewhere, u"Recent work is shown for the selected computer, Beta. This project is on Alpha."_s}},
        {"a reading of this computer and binding", alpha, reading(alpha, binding), failed, false, {Kind::reading, {}}},
        {"a reading under an older connection", alpha, reading(alpha, u"AAAAAAAA-0000-4000-8000-000000000001:2"_s),
         std::nullopt, false, {Kind::waiting, u"Reading recent work from Alpha\u2026"_s}},
        {"a reading before a rename", renamed, reading(alpha, binding), failed, false, {Kind::message, *failed}},
        {"a reading before a new address", moved, reading(alpha, binding), std::nullopt, true, {Kind::nothing, {}}},
        {"the store's message", alpha, std::nullopt, failed, true, {Kind::message, *failed}},
        {"fixture mode without either", alpha, std::nullopt, std::nullopt, true, {Kind::nothing, {}}},
        {"waiting for a reading", alpha, std::nullopt, std::nullopt, false,
         {Kind::waiting, u"Reading recent work from Alpha\u2026"_s}},
    };
    for (const Case& c : cases) {
        // When a version of Alpha is selected, the project is on that same version, so in the
        // renamed and moved rows only the snapshot is out of date. In the first two rows the
        // project stays on Alpha while nothing or Beta is selected.
        const Host projectHost = c.selected && c.selected->id == alpha.id ? *c.selected : alpha;
        EXPECT_EQ(WorkRecentWorkState::make(c.selected, projectHost, binding, c.snapshot, c.message, c.fixture),
                  c.expected)
            << c.name;
    }
}

TEST_F(RecentWorkPanelTest, ReadsWhenItAppearsThenChecksEveryMinute)
{
    build();
    auto shown = panel(alpha);
    // Alpha is both the selected computer and the project's, so the note about another computer
    // must be absent from the start.
    EXPECT_EQ(noteText(*shown, u"workplace.recentWork.elsewhere"_s), QString());
    shown->show();
    clock.settle();
    ASSERT_EQ(computer->made.size(), 1u);
    EXPECT_EQ(computer->made.front(), alpha);
    ASSERT_TRUE(store().snapshot());
    // The panel and the store have to agree on the binding, or the panel would go on waiting
    // beside a finished reading.
    EXPECT_EQ(store().snapshot()->binding, shown->binding());
    EXPECT_EQ(shown->state().kind, WorkRecentWorkState::Kind::reading);
    // The fixture passes an empty RecentWorkSectionFactory, so the panel draws its placeholder
    // instead of a real section.
    EXPECT_NE(shown->findChild<QWidget*>(u"workplace.recentWork.section"_s), nullptr) << "the placeholder card";
    EXPECT_TRUE(shown->keepsFresh());

    // 59 s and then 1 s close in on the check from both sides: nothing at 59, a second client at
    // exactly 60.
    clock.advance(59s);
    clock.settle();
    EXPECT_EQ(computer->made.size(), 1u) << "the next check comes a minute later";
    clock.advance(1s);
    clock.settle();
    EXPECT_EQ(computer->made.size(), 2u) << "a reading a minute old is read again";
}

TEST_F(RecentWorkPanelTest, AReadingAnotherScreenMadeWithinFiftySecondsIsNotRepeated)
{
    build();
    const QUuid today = QUuid::createUuid();
    // Stands for the other screen, which is a reader of the store before its reading arrives.
    store().addReader(today);
    readElsewhere();
    ASSERT_TRUE(store().snapshot());
    const int receipts = computer->receipts;

    // The reading is 30 s old when the panel appears, below the limit of fifty. The panel's next
    // check comes 60 s after that, when the age is 30 + 60 = 90 s and a new read is due.
    clock.advance(30s);
    auto shown = panel(alpha);
    shown->show();
    clock.settle();
    EXPECT_TRUE(computer->made.empty()) << "the first check finds the reading young enough";
    EXPECT_EQ(shown->state().kind, WorkRecentWorkState::Kind::reading) << "shown at once";

    clock.advance(59s);
    clock.settle();
    EXPECT_TRUE(computer->made.empty());
    clock.advance(1s);
    clock.settle();
    EXPECT_EQ(computer->made.size(), 1u) << "a minute after it appeared the reading is 90 s old";
    // `made` shows that a client was built; the higher receipt count shows that it was also asked.
    EXPECT_GT(computer->receipts, receipts);
}

TEST_F(RecentWorkPanelTest, TheLastReaderToLeaveDropsTheReading)
{
    build();
    const QUuid today = QUuid::createUuid();
    store().addReader(today);
    auto shown = panel(alpha);
    shown->show();
    clock.settle();
    ASSERT_TRUE(store().snapshot());

    // Hiding takes the panel off the store's readers, but `today` is still one, so the snapshot
    // has to survive.
    shown->hide();
    EXPECT_TRUE(store().snapshot()) << "the other screen still shows it";
    shown->show();
    clock.settle();
    // With the other screen gone, the panel is the one reader left and its next hide() is what
    // empties the store.
    EXPECT_FALSE(store().removeReader(today)) << "the panel is a reader again";
    shown->hide();
    // Nothing is settled between hide() and this check, so the reading has to be dropped during
    // the hide itself.
    EXPECT_FALSE(store().snapshot()) << "the panel was the last reader";

    // A panel that goes while shown leaves the same way.
    shown->show();
    clock.settle();
    ASSERT_TRUE(store().snapshot());
    // Destroyed without a hide() first: the panel has to leave the store's readers on this path as
    // well, or the reading would stay behind.
    shown.reset();
    EXPECT_FALSE(store().snapshot());
}

TEST_F(RecentWorkPanelTest, NoReadIsMadeThatTheRulesDoNotAllow)
{
    struct Case {
        const char* name;
        // Runs after build(), so it can change the selection or the token that build() set up.
        std::function<Host()> prepare;  // gives the project's computer
        QString note;                                       // the note's object name
    };
    const Case cases[] = {
        {"the project is on another computer", [this] { return beta; }, u"workplace.recentWork.elsewhere"_s},
        {"no token saved",
         [this] {
             // build() saved a token for Alpha only, so selecting Beta gives a matching computer
             // without one.
             coordinator->hosts().select(beta);
             return beta;
         },
         QString()},
        {"an empty token",
         [this] {
             // Overwrites the token from build(): an entry that exists but is empty must stop the
             // read just as a missing one does.
             saveToken(alpha, QString());
             return alpha;
         },
         QString()},
        {"the sample computer",
         [this] {
             // Saved under an id of its own: the sample computer is known by its address.
             Host demo = Host::demo();
             demo.id = QUuid::fromString(u"cccccccc-0000-4000-8000-000000000003"_s);
             test::started(coordinator->hosts().add(demo, u"token"_s));
             clock.settle();
             coordinator->hosts().select(demo);
             clock.settle();
             return demo;
         },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one computer and one fixture. The log is emptied, and the old
        // coordinator is destroyed and its tasks settled before the hosts are saved again, so that
        // build() starts each case from Alpha and Beta.
        computer->made.clear();
        coordinator.reset();
        clock.settle();
        saveHosts({alpha, beta});
        build();
        const Host projectHost = c.prepare();
        auto shown = panel(projectHost);
        shown->show();
        clock.settle();
        // Long enough to pass both the check on appearing and the one a minute later, so a read
        // that is merely late would be caught too.
        clock.advance(61s);
        clock.settle();
        EXPECT_TRUE(computer->made.empty());
        EXPECT_FALSE(store().snapshot());
        // An empty name marks the cases whose project is on the selected computer. The panel
        // cannot call that elsewhere, so it stays in the waiting state with its reading note
        // although no client is built.
        if (c.note.isEmpty()) {
            EXPECT_EQ(shown->state().kind, WorkRecentWorkState::Kind::waiting);
            const auto* note = shown->findChild<QLabel*>();
            ASSERT_NE(note, nullptr);
            EXPECT_TRUE(note->text().startsWith(u"Reading recent work from "_s)) << note->text().toStdString();
        } else {
            EXPECT_FALSE(noteText(*shown, c.note).isEmpty());
        }
    }
}

TEST_F(RecentWorkPanelTest, FixtureModeReadsNothingAndShowsNothing)
{
    build(true);
    // The selected computer is asked for rather than taken to be Alpha, and it gets a token, so
    // that neither a mismatch nor a missing token can explain why nothing is read.
    const Host selected = coordinator->hosts().selectedHost();
    saveToken(selected, u"token"_s);
    auto shown = panel(selected);
    shown->show();
    clock.settle();
    clock.advance(61s);
    clock.settle();
    EXPECT_TRUE(computer->made.empty());
    // Were the selection to move, the state would be about another computer; this keeps the next
    // check about fixture mode.
    ASSERT_EQ(coordinator->hosts().selectedHostId(), selected.id);
    EXPECT_EQ(shown->state().kind, WorkRecentWorkState::Kind::nothing);
    EXPECT_EQ(shown->findChild<QLabel*>(), nullptr);
}

TEST_F(RecentWorkPanelTest, HiddenWindowsStopTheReadsAndShowingOneReadsAtOnce)
{
    build();
    const QUuid window = QUuid::createUuid();
    coordinator->attachWindow(window);
    // The one attached window is out of sight, which stops the coordinator's loops. The panel
    // itself is shown below, so the test is about the window and not about the panel's own
    // visibility.
    coordinator->setWindowVisible(window, false);
    ASSERT_FALSE(coordinator->placeLoopsRun());
    auto shown = panel(alpha);
    shown->show();
    clock.settle();
    // Three check periods pass, so a loop that merely slept through the first would still be
    // noticed.
    clock.advance(180s);
    clock.settle();
    EXPECT_TRUE(computer->made.empty());
    EXPECT_FALSE(shown->keepsFresh());

    coordinator->setWindowVisible(window, true);
    // Settled without advancing: the read has to come from the window's return, not from a minute
    // running out.
    clock.settle();
    EXPECT_EQ(computer->made.size(), 1u);
    EXPECT_TRUE(shown->keepsFresh());

    shown->hide();
    EXPECT_FALSE(shown->keepsFresh()) << "leaving the screen ends it";
}

TEST_F(RecentWorkPanelTest, AReconnectionHidesTheOldReadingAndReadsAgainAtOnce)
{
    build();
    auto shown = panel(alpha);
    shown->show();
    clock.settle();
    ASSERT_EQ(shown->state().kind, WorkRecentWorkState::Kind::reading);
    const QString before = shown->binding();

    // Holds the receipt so that the state between the two readings can be seen. Otherwise the new
    // reading would arrive within the same settle().
    computer->hold = true;
    // The same computer with the same token: saving it is enough to give the panel a new binding,
    // as the check below confirms.
    test::started(coordinator->hosts().update(alpha, u"token-a"_s));
    clock.settle();
    EXPECT_NE(shown->binding(), before);
    EXPECT_EQ(computer->made.size(), 2u) << "the restarted task reads the new binding at once";
    // The old snapshot carries the old binding, so the panel must not show it while the new
    // receipt is held.
    EXPECT_EQ(shown->state().kind, WorkRecentWorkState::Kind::waiting);
    EXPECT_EQ(shown->findChild<QLabel*>()->text(), u"Reading recent work from Alpha\u2026"_s);

    computer->release();
    clock.settle();
    ASSERT_TRUE(store().snapshot());
    // The reading shown at the end has to be the one made under the new binding, not the old one
    // come back.
    EXPECT_EQ(store().snapshot()->binding, shown->binding());
    EXPECT_EQ(shown->state().kind, WorkRecentWorkState::Kind::reading);
}

} // namespace
} // namespace pelorin
