// Today's update keeps what it derived while its inputs hold: after each change between two updates,
// what the kept binder shows equals what a binder made afresh over the same stores shows.

#include "client/core/async/VirtualClock.h"
#include "desktop/coordinator/DeskConversationFeed.h"
#include "desktop/coordinator/DeskDecisionInbox.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/today/DeskUnfinishedSummary.h"
#include "desktop/today/views/ActiveWorkBoardView.h"
#include "desktop/today/views/DashboardView.h"
#include "desktop/today/views/NeedsYouList.h"
#include "desktop/today/views/TodayViewBinder.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/OneAttentionPage.h"
#include "tests/client/store/ScriptedDashboard.h"
#include "tests/desktop/NoConversation.h"
#include "tests/desktop/today/TodayCoordinator.h"
#include "tests/desktop/today/TodayFixtures.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <set>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
namespace s = dashboard_samples;

// Every computer's sessions, set by the test, with the revisions the live store gives them: the
// list's, and each computer's, which grows only when that computer's sessions changed.
class SetSessions : public DeskInventoryFeed {
public:
    // Both refreshes finish at once and change nothing, so the sessions move only when a test
    // calls set().
    QCoro::Task<> refreshHealth(std::vector<Host>, CancellationToken) override { co_return; }
    QCoro::Task<> refresh(std::vector<Host>, Feeds, CancellationToken) override { co_return; }
    std::optional<GatewayHealth> health(const QUuid&) const override { return std::nullopt; }
    const std::vector<UnifiedSession>& unifiedSessions() const override { return sessions_; }
    std::optional<quint64> sessionsRevision() const override { return revision_; }
    std::vector<UnifiedSession> sessionsOf(const QUuid& host) const override
    {
        // Counted so a test can tell how many computers an update looked through.
        ++merged;
        return DeskInventoryFeed::sessionsOf(host);
    }
    std::optional<quint64> sessionsRevision(const QUuid& host) const override
    {
        // A computer whose sessions never changed gets 0, which is a real revision and not a
        // missing one. The counter starts at 1 and is raised before use, so changed computers get
        // 2 or more.
        const auto found = computerRevisions_.find(host);
        return found == computerRevisions_.end() ? 0 : found->second;
    }

    // Compares the old list with the new one before replacing it and announces the change last, so
    // whoever hears the signal already reads the new sessions and revisions.
    void set(std::vector<UnifiedSession> sessions)
    {
        // Hosts are gathered from both lists, so a computer that lost all its sessions gets a new
        // revision too.
        std::set<QUuid> hosts;
        for (const auto* list : {&sessions_, &sessions})
            for (const UnifiedSession& session : *list)
                hosts.insert(session.host.id);
        // Computers share one counter with the list, so no number is handed out twice. From 1, two
        // changed computers get 2 and 3 and the list then gets 4; a computer with equal sessions
        // keeps its old number.
        for (const QUuid& host : hosts)
            if (ofComputer(host, sessions_) != ofComputer(host, sessions))
                computerRevisions_[host] = ++revision_;
        sessions_ = std::move(sessions);
        // The list's revision grows even if the new list equals the old one.
        ++revision_;
        emit changed();
    }

private:
    // Keeps the order of the list, so sessions of one computer that merely swap places count as a
    // change.
    static std::vector<UnifiedSession> ofComputer(const QUuid& host, const std::vector<UnifiedSession>& sessions)
    {
        std::vector<UnifiedSession> out;
        std::ranges::copy_if(sessions, std::back_inserter(out),
                             [&host](const UnifiedSession& session) { return session.host.id == host; });
        return out;
    }

public:
    // How many times one computer's sessions were asked for.
    mutable int merged = 0;

private:
    std::vector<UnifiedSession> sessions_;
    quint64 revision_ = 1;
    std::map<QUuid, quint64> computerRevisions_;
};

// The app's stores with the real inbox, each computer answering its own page, and the sessions
// the test sets.
class ManyStores : public DeskLiveStores {
public:
    explicit ManyStores(VirtualClock& clock) : clock_(clock) {}

    DeskInboxHandout makeInbox(DeskRuntimeFeed& runtime) override
    {
        // The callback copies the shared pointer to the pages and not this object's address, so it
        // doesn't depend on how long these stores live. It makes an empty page on first demand,
        // which the test can fill afterwards.
        auto made = std::make_unique<DeskDecisionInbox>(
            *runtime.runtimeStore(),
            [pages = pages](const Host& host) -> std::shared_ptr<AttentionServing> {
                auto& page = (*pages)[host.id];
                if (!page)
                    page = std::make_shared<OneAttentionPage>();
                return page;
            },
            clock_.wall(), clock_.continuous());
        // Ownership leaves with the return value; this pointer is good only while the receiver
        // keeps the inbox.
        inbox = made.get();
        return made;
    }

    DeskInventoryHandout makeInventory(DeskRuntimeFeed&) override
    {
        auto made = std::make_unique<SetSessions>();
        sessions = made.get();
        return made;
    }

    DeskConversationHandout makeConversation(DeskRuntimeFeed&, const DeskInboxHandout&, const DeskInventoryHandout&,
                                             OwnerOutbox&) override
    {
        return std::make_unique<NoConversation>();
    }

    // Shared by the test and the inbox's callback, keyed by computer id. Pages are changed in
    // place, so the inbox meets the new contents on its next read.
    std::shared_ptr<std::map<QUuid, std::shared_ptr<OneAttentionPage>>> pages =
        std::make_shared<std::map<QUuid, std::shared_ptr<OneAttentionPage>>>();
    // Null until the coordinator has asked for the stores; build() checks both pointers before
    // using them.
    DeskDecisionInbox* inbox = nullptr;
    SetSessions* sessions = nullptr;

private:
    VirtualClock& clock_;
};

// The number is padded to the twelve digits that end the id, so computer(7) ends in 000000000007.
// Ids thus sort in the order of the numbers, which the outage test relies on when it compares
// sorted cards.
Host computer(int n)
{
    return Host{QUuid::fromString(QStringLiteral("aaaaaaaa-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))),
                QStringLiteral("Computer %1").arg(n), QStringLiteral("https://c%1.example").arg(n)};
}

// A board of `cards` cards over ten projects, spread over the four lanes.
WorkBoard sizedBoard(int cards)
{
    WorkBoard board = s::board({});
    board.projects.clear();
    for (int p = 0; p < 10; ++p) {
        WorkProject project;
        project.id = QStringLiteral("p-%1").arg(p);
        project.name = project.id;
        board.projects.push_back(project);
    }
    for (int c = 0; c < cards; ++c) {
        // Project and lane both follow from c, and 10 and 4 share the factor 2: even projects fill
        // inFlight and ready, odd ones blocked and doneToday. With 24 cards, project 0 gets t-0
        // and t-20 in flight and t-10 ready.
        WorkLanes& lanes = board.projects[std::size_t(c % 10)].lanes;
        std::vector<WorkCard>* lane[] = {&lanes.inFlight, &lanes.blocked, &lanes.ready, &lanes.doneToday};
        lane[c % 4]->push_back(s::card(QStringLiteral("t-%1").arg(c)));
    }
    return board;
}

// A test calls build() once, takes kept from make() and then changes the stores. expectAsFresh()
// holds kept against a view made from nothing over the same coordinator, so a stale derived value
// shows up as a difference.
class TodayUpdateTest : public testing::Test {
protected:
    void build(int computers, int questions, int sessions, int cards)
    {
        for (int n = 0; n < computers; ++n)
            hosts.push_back(computer(n));
        coordinator = todayCoordinator(hosts, defaults, state.path(), clock, stores);
        clock.settle();
        ASSERT_NE(stores->inbox, nullptr);
        ASSERT_NE(stores->sessions, nullptr);
        // Selected before the dashboard is read, because a reading is bound to the selected
        // computer and its connection revision.
        coordinator->hosts().select(hosts.front());
        for (const Host& host : hosts)
            setQuestions(host, questions, u"r1"_s);
        readInbox();
        // setSessions() loops up to this count, so it is set first.
        sessionsPerComputer = sessions;
        setSessions({});
        api->boardAnswers.always(sizedBoard(cards));
        readDashboard(hosts.front());
        clock.settle();
    }

    // The views go before the coordinator they were built on. The clock then settles once more
    // while the stores and other members still exist, so work the coordinator left can run out.
    ~TodayUpdateTest() override
    {
        fresh.reset();
        kept.reset();
        coordinator.reset();
        clock.settle();
    }

    // Nothing written here reaches Today until the inbox reads the page again. The ids q0, q1 and
    // so on repeat on each computer, so a question is told apart by its hostId as well.
    void setQuestions(const Host& host, int count, const QString& revision)
    {
        auto& page = (*stores->pages)[host.id];
        if (!page)
            page = std::make_shared<OneAttentionPage>();
        // Starting from an empty feed drops the old rows, so a smaller count removes questions.
        page->page = AttentionFeed{};
        page->page.protocolVersion = 1;
        page->page.hostId = host.name;
        page->page.fetchedAt = todayMs(clock.wall().now());
        page->page.completeSources = {u"codex"_s};
        for (int i = 0; i < count; ++i) {
            AttentionRow row = todayRow(QStringLiteral("q%1").arg(i));
            row.hostId = host.name;
            row.revision = revision;
            row.replyKind = u"managed"_s;
            // Stamped with the virtual time of this call, so the proof ages as a test advances the
            // clock.
            row.provenance =
                AttentionProvenance{u"live-session"_s, todayMs(clock.wall().now()), u"process-bound-hook"_s};
            // Each question is a minute older than the one before: q0 was created five minutes
            // ago, q2 seven.
            row.createdAt = todayMs(clock.wall().now() - std::chrono::minutes(5 + i));
            page->page.items.push_back(row);
        }
    }

    void readInbox()
    {
        // Settling the clock runs the started refresh to its end, and the flag proves that it got
        // there.
        const auto done = started(stores->inbox->store().refresh(hosts));
        clock.settle();
        ASSERT_TRUE(done->done);
    }

    // Every computer's sessions; `moved` names one computer whose first session ended and whose
    // others started a minute earlier.
    void setSessions(std::optional<int> moved)
    {
        // The list is rebuilt whole on each call. Naming computer 0 after computer 3 therefore
        // changes both: 0 loses a session and 3 gets its first one back.
        std::vector<UnifiedSession> all;
        for (std::size_t n = 0; n < hosts.size(); ++n) {
            // Starting at 1 leaves out the first session of the moved computer: of four it keeps
            // three.
            for (int i = moved && *moved == int(n) ? 1 : 0; i < sessionsPerComputer; ++i) {
                UnifiedSession session;
                session.host = hosts[n];
                AgentRow agent;
                agent.id = QStringLiteral("lane-%1").arg(i) +
                           (sessionsGeneration ? QStringLiteral("-%1").arg(sessionsGeneration) : QString());
                agent.kind = codexComputers.contains(int(n)) ? AgentKind::codex : AgentKind::zorevu;
                agent.state = AgentState::running;
                const int extra = moved && *moved == int(n) ? 60 : 0;
                // These fields are in seconds, hence the division. Sessions started 600 seconds
                // ago, or 660 on the moved computer.
                agent.startedAt = todayMs(clock.wall().now()) / 1000 - 600 - extra;
                agent.lastActivityAt = todayMs(clock.wall().now()) / 1000 - extra;
                session.agents.push_back(agent);
                session.aliases.insert(agent.id);
                all.push_back(std::move(session));
            }
        }
        stores->sessions->set(std::move(all));
    }

    void readDashboard(const Host& host)
    {
        // Built anew on each call from the current selection, so the host passed in has to be the
        // selected one.
        const QString binding =
            TodayScreen::bindingID(coordinator->hosts().selectedHostId(), coordinator->hosts().connectionRevision());
        DashboardStore& store = coordinator->dashboard();
        const auto loaded = started(store.load(host, binding, api, 20s, [] { return true; }));
        clock.settle();
        ASSERT_TRUE(loaded->done);
        const auto board = started(store.loadBoard(host, binding, api, [] { return true; }));
        clock.settle();
        ASSERT_TRUE(board->done);
    }

    struct Shown {
        DashboardView* view = nullptr;
        TodayViewBinder* binder = nullptr;
        std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    };

    // Kept and fresh views get the same coordinator, clock, summary and zone, so they should
    // differ only through what the kept one remembers. Tests read the state right after this call,
    // so the binder has to fill the view while it is being constructed.
    std::unique_ptr<Shown> make()
    {
        auto shown = std::make_unique<Shown>();
        shown->view = new DashboardView(&clock.continuous(), shown->window.get());
        shown->binder = new TodayViewBinder(*shown->view, *coordinator, {}, {}, &summary, QTimeZone::utc());
        return shown;
    }

    // What the kept binder shows after the change's turn equals a first update over the stores.
    void expectAsFresh(const char* change)
    {
        SCOPED_TRACE(change);
        // Lets an update that the change scheduled run first. The fresh view is made after that,
        // so both describe the same instant.
        clock.settle();
        fresh = make();
        // Stops here if the states differ, before the board views are dereferenced.
        ASSERT_EQ(kept->view->state(), fresh->view->state());
        const ActiveWorkBoardView& board = *kept->view->boardView();
        const ActiveWorkBoardView& freshBoard = *fresh->view->boardView();
        EXPECT_EQ(board.inputs(), freshBoard.inputs());
        EXPECT_EQ(board.state(), freshBoard.state());
        EXPECT_EQ(board.questionList()->state(), freshBoard.questionList()->state());
        EXPECT_EQ(kept->binder->getStartedProgress().doneCount(), fresh->binder->getStartedProgress().doneCount());
    }

    // Declared first and so destroyed last: the stores hold a reference to it.
    VirtualClock clock{todayNow};
    std::shared_ptr<ManyStores> stores = std::make_shared<ManyStores>(clock);
    std::shared_ptr<ScriptedDashboard> api = wellAnswering();
    QTemporaryDir state;
    std::shared_ptr<InMemoryPreferencesStore> defaults = std::make_shared<InMemoryPreferencesStore>();
    std::vector<Host> hosts;
    int sessionsPerComputer = 0;
    // A new generation gives every computer's sessions new ids; these computers run Codex.
    int sessionsGeneration = 0;
    std::set<int> codexComputers;
    // Passed by address to each binder, so it is declared ahead of the views and outlives them.
    DeskUnfinishedSummary summary;
    std::unique_ptr<DesktopCoordinator> coordinator;
    std::unique_ptr<Shown> kept;
    std::unique_ptr<Shown> fresh;
};

// The changes add up: each starts from what the ones before it left, so their order is part of the
// test.
TEST_F(TodayUpdateTest, EachChangeShowsWhatAFreshUpdateShows)
{
    build(4, 3, 4, 24);
    kept = make();
    // Two empty boards would also compare equal, so the test first makes sure that a board,
    // questions and sessions are on show.
    ASSERT_TRUE(kept->view->state().board.has_value()) << "the board was not read";
    ASSERT_FALSE(kept->view->state().board->questions.empty()) << "no question reached Today";
    ASSERT_FALSE(kept->view->state().board->runningSessions.empty()) << "no session reached Today";

    struct Change {
        const char* name;
        std::function<void()> make;
    };
    // Question counts move both ways: hosts[2] goes from 3 to 2 and hosts[0] from 3 to 4.
    // Selecting hosts[1] is compared before its dashboard is read, which covers the state in
    // between; the reading has to come after, since its binding follows the selection.
    const std::vector<Change> changes{
        {"nothing", [this] { kept->binder->scheduleUpdate(); }},
        {"one computer's questions",
         [this] {
             setQuestions(hosts[2], 2, u"r2"_s);
             readInbox();
         }},
        {"the shown computer's questions",
         [this] {
             setQuestions(hosts[0], 4, u"r3"_s);
             readInbox();
         }},
        {"one card",
         [this] {
             // The same 24 cards as in build(), so the new title is the only difference.
             WorkBoard board = sizedBoard(24);
             board.projects[0].lanes.inFlight.front().title = u"Renamed"_s;
             api->boardAnswers.always(board);
             readDashboard(hosts[0]);
         }},
        {"sessions of another computer", [this] { setSessions(3); }},
        {"sessions of the shown computer", [this] { setSessions(0); }},
        {"the clock passing a minute", [this] { clock.advance(std::chrono::minutes(1)); }},
        {"the selected computer", [this] { coordinator->hosts().select(hosts[1]); }},
        {"the selected computer's reading",
         [this] {
             // Twelve cards instead of 24, so this computer's board can't be mistaken for the
             // former one's.
             api->boardAnswers.always(sizedBoard(12));
             readDashboard(hosts[1]);
         }},
        {"the clock passing the questions' proof", [this] { clock.advance(std::chrono::minutes(1)); }},
    };
    for (const Change& change : changes) {
        change.make();
        expectAsFresh(change.name);
    }
}

// The shipped Today through an outage of one computer, then of every one, and their return: the
// cards are the questions still proven, and the headline names the computers out of reach with the
// last known count of waiting questions.
TEST_F(TodayUpdateTest, AnOutageShowsTheLastKnownCountAndNoCardsOfTheComputersOutOfReach)
{
    // Three computers with two questions each give the 6 that the headlines go on naming.
    build(3, 2, 0, 4);
    kept = make();
    const auto shown = [this] {
        clock.settle();
        const TodayViewState& state = kept->view->state();
        std::vector<QUuid> cards;
        if (state.board)
            for (const NeedsYouItem& item : state.board->questions)
                cards.push_back(item.hostID.value_or(QUuid()));
        // Whose cards they are; their order is the inbox's.
        std::ranges::sort(cards);
        return std::pair{state.status.summary.headline, cards};
    };
    // The failure is set beside the page's questions and leaves them alone, so clearing it is
    // enough to bring them back at the next read.
    const auto fail = [this](std::initializer_list<int> computers, std::optional<RavlinAPIError> failure) {
        for (const int n : computers)
            (*stores->pages)[hosts[std::size_t(n)].id]->failure = failure;
        readInbox();
    };
    const RavlinAPIError unreachable = RavlinAPIError::transport(UrlError{UrlErrorCode::cannotConnectToHost});

    // Two of the six questions lose their cards, yet the last known count still includes them.
    fail({2}, unreachable);
    auto [headline, cards] = shown();
    EXPECT_EQ(headline, u"Questions couldn\u2019t be checked on Computer 2. Last known: 6 waiting."_s);
    EXPECT_EQ(cards, (std::vector<QUuid>{hosts[0].id, hosts[0].id, hosts[1].id, hosts[1].id}));

    // Computer 2 is still failing from the step before, so all three are out now.
    fail({0, 1}, unreachable);
    std::tie(headline, cards) = shown();
    EXPECT_EQ(headline,
              u"Questions couldn\u2019t be checked on Computer 0, Computer 1 and Computer 2. Last known: 6 waiting."_s);
    EXPECT_TRUE(cards.empty());
    expectAsFresh("every computer out of reach");

    fail({0, 1, 2}, std::nullopt);
    std::tie(headline, cards) = shown();
    EXPECT_EQ(cards.size(), 6u);
    EXPECT_FALSE(headline.startsWith(u"Questions couldn"_s)) << headline.toStdString();
}

// Both ends are included: computersFrom(0, 48) has 49 numbers and leaves just computer 49 out of
// fifty.
std::set<int> computersFrom(int first, int last)
{
    std::set<int> numbers;
    for (int n = first; n <= last; ++n)
        numbers.insert(n);
    return numbers;
}

// Whether the owner runs a Zorevu session is answered by the first computer found running one: a
// read that changed every computer's sessions merges the computers only until one is found.
TEST_F(TodayUpdateTest, GetStartedLooksThroughComputersOnlyUntilOneRunsZorevu)
{
    build(50, 1, 4, 24);
    kept = make();
    using Status = DashboardGetStarted::Status;
    struct Row {
        const char* change;
        bool everyComputer;  // every computer's sessions changed, or only computer 3's
        std::set<int> codex;
        int merged;  // computers' sessions merged by the update: Today's shown one's and the card's
        Status startSession;
    };
    // The second number is how far the search goes: with 0 to 9 on Codex it stops at the eleventh
    // computer. In the fourth row computer 3 is neither the shown one nor the one that answered,
    // so nothing is merged. That row must repeat the Codex set of the row before, or other
    // computers' sessions would change too.
    const std::vector<Row> rows{
        {"all run Zorevu", true, {}, 1 + 1, Status::done},
        {"the first ten run Codex", true, computersFrom(0, 9), 1 + 11, Status::done},
        {"only the last runs Zorevu", true, computersFrom(0, 48), 1 + 50, Status::done},
        {"another's sessions changed, the last still runs Zorevu", false, computersFrom(0, 48), 0, Status::done},
        {"none runs Zorevu", true, computersFrom(0, 49), 1 + 50, Status::unknown},
        {"the first runs Zorevu again", true, computersFrom(1, 49), 1 + 1, Status::done},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        codexComputers = row.codex;
        fresh.reset();  // the last row's binder would merge as well
        // Zeroed before the change, so the count covers the kept binder's update alone.
        stores->sessions->merged = 0;
        if (row.everyComputer) {
            // New ids make each computer's sessions differ from the last ones; without them the
            // first row, with the same kinds as build(), would repeat its sessions.
            ++sessionsGeneration;
            setSessions(std::nullopt);
        } else {
            setSessions(3);
        }
        clock.settle();
        // Checked before expectAsFresh(), whose new binder merges computers too.
        EXPECT_EQ(stores->sessions->merged, row.merged);
        EXPECT_EQ(kept->binder->getStartedProgress().startSession, row.startSession);
        expectAsFresh(row.change);
    }
}

// One update at fifty computers, as each computer's read brings: told here, held by no bound.
TEST_F(TodayUpdateTest, OneUpdateAtFiftyComputers)
{
    // This makes 1000 questions, 10000 sessions and 400 cards.
    build(50, 20, 200, 400);
    kept = make();
    ASSERT_TRUE(kept->view->state().board.has_value()) << "the board was not read";
    constexpr int updates = 20;
    QElapsedTimer timer;
    qint64 spent = 0;
    // The counter runs on from earlier renders, so the check below takes the difference.
    const std::int64_t drawnAsItWas = kept->view->boardView()->rendersUnchanged();
    for (int i = 0; i < updates; ++i) {
        // Twenty steps of 40 ms add up to 800 ms. Moving the clock stays outside the timed part.
        clock.advance(std::chrono::milliseconds(40));
        timer.start();
        kept->binder->update();
        spent += timer.nsecsElapsed();
    }
    // No age on the board reads differently 40 ms on: the board is not drawn again.
    EXPECT_EQ(kept->view->boardView()->rendersUnchanged() - drawnAsItWas, updates);
    const double unchanged = double(spent) / updates / 1e6;
    spent = 0;
    for (int i = 0; i < updates; ++i) {
        // Computers 1 to 20 take turns, so the shown computer 0 is left alone. Each gets 20
        // questions again under a new revision, which keeps the total at 1000.
        setQuestions(hosts[std::size_t(1 + i)], 20, QStringLiteral("u%1").arg(i));
        const auto done = started(stores->inbox->store().refreshHost(hosts[std::size_t(1 + i)]));
        clock.settle();
        ASSERT_TRUE(done->done);
        timer.start();
        kept->binder->update();
        spent += timer.nsecsElapsed();
    }
    const double oneComputer = double(spent) / updates / 1e6;
    std::printf("one update at 50 computers: %.2f ms with nothing changed, %.2f ms after one computer's questions\n",
                unchanged, oneComputer);
    EXPECT_EQ(kept->view->state().board->questions.size(), 50u * 20u);
    EXPECT_FALSE(kept->view->state().board->runningSessions.empty());
    expectAsFresh("fifty computers");
}

} // namespace
} // namespace pelorin::test
