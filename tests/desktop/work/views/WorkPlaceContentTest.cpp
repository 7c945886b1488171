// The Work place's content over a real coordinator on a virtual clock: what choosing does, how a
// session or a project named elsewhere is followed, the created-session wait in the detail pane,
// and this computer's project folders read from the gateway double over TLS.

#include "desktop/work/views/WorkPlaceContent.h"

#include "client/core/async/InFlight.h"

#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/shell/DeskManagedLaunch.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/portfolio/DeskPortfolioComposer.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"
#include "desktop/work/WorkPlaceModel.h"
#include "desktop/work/WorkPolling.h"
#include "desktop/work/views/WorkListView.h"
#include "tests/desktop/work/views/WorkPlaceGallery.h"
#include "tests/design/GalleryPictures.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/portfolio/PortfolioStoreFixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <functional>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using portfolio_store_test::ScriptedLedger;

class WorkPlaceContentTest : public GatewayDoubleSuite<CoordinatorHarness> {
protected:
    void SetUp() override
    {
        GatewayDoubleSuite::SetUp();
        if (HasFatalFailure())
            return;
        saveHosts({here, beta});
        trustLocal(*transports, *secrets, here);
    }

    ~WorkPlaceContentTest() override
    {
        window.reset();
        work.reset();
        clock.settle();
    }

    WorkPlaceContent& open(DesktopCoordinator::Options o)
    {
        DesktopCoordinator& desk = build(std::move(o));
        clock.settle();
        desk.setPlace(DeskPlace::work);
        DeskPortfolioClientFactory clients = ledger.factory();
        work = std::make_unique<DeskPortfolioWork>(std::make_unique<DeskPortfolioStore>(clock.wall(), nullptr, clients),
                                                   std::make_unique<DeskProjectMemoryStore>(clients), clock.wall(),
                                                   clock.continuous());
        DeskPortfolioWork::Desk facts;
        facts.pairedHosts = [&desk] { return desk.pairedHosts(); };
        facts.terminalInFront = [&desk] { return desk.terminalInFront(); };
        facts.windowVisible = [] { return true; };
        facts.pollingKey = &WorkPolling::key;
        work->follow(std::move(facts));
        window = std::make_unique<QWidget>();
        window->resize(1100, 700);
        auto* column = new QVBoxLayout(window.get());
        const auto localID = [this] { return local; };
        launch = new DeskManagedLaunch(desk, localID, announcer, *window);
        content = new WorkPlaceContent(desk, work.get(), localID, &DesktopScreens::createdSessionWait, window.get());
        column->addWidget(content);
        window->show();
        clock.settle();
        return *content;
    }
    WorkPlaceContent& open() { return open(options()); }

    UnifiedSession session(const Host& host, const QString& native, const QString& provider = u"managed-zorevu"_s) const
    {
        UnifiedSession made;
        made.host = host;
        RuntimeSession record;
        record.identity = RuntimeIdentity{upperUuidText(host.id), provider, native, u"g1"_s};
        made.runtimeRecords = {record};
        made.aliases = {u"runtime:"_s + record.identity.id()};
        return made;
    }

    void report(std::vector<UnifiedSession> sessions)
    {
        factory->inventory->sessions = std::move(sessions);
        factory->inventory->announce();
        clock.settle();
    }

    static SessionDestination destination(const UnifiedSession& s)
    {
        return SessionDestination{s.host.id, s.aliases.toSet(), s.isDetectedProcess()};
    }

    QString waitingTitle() const
    {
        auto* title = content->findChild<PelorinText*>(u"sessions.waiting.created.title"_s);
        return title && title->isVisibleTo(window.get()) ? title->text() : QString();
    }

    Host here{QUuid::createUuid(), u"Here"_s, gateway->origin(GatewayDouble::Listener::gateway)};
    std::optional<QUuid> local = here.id;
    ScriptedLedger ledger{clock};
    std::unique_ptr<DeskPortfolioWork> work;
    std::unique_ptr<QWidget> window;
    RecordingAnnouncer announcer;
    DeskManagedLaunch* launch = nullptr;
    WorkPlaceContent* content = nullptr;
};

TEST_F(WorkPlaceContentTest, ANewWindowShowsNothingChosenOnProgressAndAnUnknownTabReadsAsProgress)
{
    WorkPlaceContent& shown = open();
    EXPECT_EQ(shown.selection(), WorkSelection{});
    EXPECT_EQ(shown.savedTab(), u"progress"_s);
    EXPECT_EQ(shown.shownDetail(), WorkPlaceContent::Detail::item);
    EXPECT_EQ(shown.list()->minimumWidth(), 240);
    EXPECT_EQ(shown.list()->maximumWidth(), 380);
    EXPECT_GE(shown.splitter()->widget(1)->minimumWidth(), 360);

    shown.setSelection({WorkItemID::session(u"s"_s), WorkDetailTab::questions});
    EXPECT_EQ(shown.savedItem(), u"session|s"_s);
    EXPECT_EQ(shown.savedTab(), u"questions"_s);
}

TEST_F(WorkPlaceContentTest, ChoosingAnItemSetsOrClearsTheCoordinatorsSessionAndKeepsTheTab)
{
    WorkPlaceContent& shown = open();
    const UnifiedSession listed = session(here, u"n1"_s);
    report({listed});
    shown.redraw();
    const SessionDestination other = destination(session(beta, u"n9"_s));

    struct Case {
        const char* name;
        std::optional<WorkItemID> item;
        std::optional<SessionDestination> selected;
    };
    const std::vector<Case> cases{
        {"a listed session", WorkItemID::session(listed.id()), destination(listed)},
        {"a session gone since the drawing", WorkItemID::session(u"gone"_s), std::nullopt},
        {"a project", WorkItemID::project(u"X/p1"_s), std::nullopt},
        {"a task", WorkItemID::task(u"X/p1"_s, u"t1"_s), std::nullopt},
        {"a terminal", WorkItemID::terminal(QUuid::createUuid()), std::nullopt},
        {"nothing", std::nullopt, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coordinator->setSelectedSession(other);
        clock.settle();
        shown.setSelection({WorkItemID::project(u"before"_s), WorkDetailTab::history});
        shown.choose(c.item);
        EXPECT_EQ(coordinator->selectedSession(), c.selected);
        EXPECT_EQ(shown.selection().item, c.item);
        EXPECT_EQ(shown.selection().tab, WorkDetailTab::history);
        clock.settle();
        // The coordinator's own answer selects the same row and stops following.
        EXPECT_EQ(shown.selection().item, c.item);
        EXPECT_FALSE(shown.followsCoordinatorSession() && c.selected);
    }
}

TEST_F(WorkPlaceContentTest, WhatADrawingShowedAlreadyIsNotDrawnAgain)
{
    WorkPlaceContent& shown = open();
    const UnifiedSession listed = session(here, u"n1"_s);
    report({listed});

    // The owner's choice draws at once; the coordinator's answer to it, seen a turn later, adds
    // nothing to draw.
    shown.choose(WorkItemID::session(listed.id()));
    const std::shared_ptr<const WorkPlaceModel> chosen = shown.model();
    clock.settle();
    EXPECT_EQ(shown.model(), chosen) << "drawn again for the change it drew";

    // A change after the drawing is drawn.
    const UnifiedSession more = session(here, u"n2"_s);
    report({listed, more});
    EXPECT_NE(shown.model(), chosen);
    EXPECT_TRUE(shown.model()->sessions.count(more.id()));
}

// Each drawing models every session (ten thousand with fifty computers): showing the place and
// each change draw once, whether or not this computer's folders can be read.
TEST_F(WorkPlaceContentTest, ShowingThePlaceAndEachChangeDrawOnce)
{
    struct Case {
        const char* name;
        std::optional<QUuid> local;
        bool fixture;
    };
    for (const Case& c : {Case{"this computer unknown", std::nullopt, false},
                          Case{"this computer not paired", QUuid::createUuid(), false},
                          Case{"the sample desk", here.id, true}, Case{"this computer paired", here.id, false}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        work.reset();
        local = c.local;
        auto o = options();
        o.fixture = c.fixture;
        WorkPlaceContent& shown = open(o);

        shown.hide();
        clock.settle();
        const quint64 hidden = shown.drawings();
        shown.show();
        EXPECT_EQ(shown.drawings(), hidden + 1) << "shown";
        clock.settle();
        const quint64 settled = shown.drawings();

        report({session(here, u"one-more"_s)});
        EXPECT_EQ(shown.drawings(), settled + 1) << "a change";
    }
}

// A drawing with nothing changed since the last model, within the ticking's interval, draws that
// model again rather than reading every session anew; a change, the ticking or a clock set back
// makes one anew.
TEST_F(WorkPlaceContentTest, ADrawingWithNothingChangedDrawsTheModelItHas)
{
    WorkPlaceContent& shown = open();
    const auto showAgain = [&] {
        shown.hide();
        clock.settle();
        shown.show();
        clock.settle();
    };
    const struct {
        const char* name;
        std::function<void()> step;
        bool anew;
    } steps[] = {
        {"hidden and shown again", showAgain, false},
        {"a search typed", [&] { emit shown.list()->queryEdited(u"n1"_s); }, false},
        {"a filter chosen", [&] { emit shown.list()->filterChosen(WorkFilter::running); }, false},
        {"a session more", [&] { report({session(here, u"n1"_s)}); }, true},
        {"shown again after the change", showAgain, false},
        {"the ticking's interval passed", [&] { clock.advance(WorkPlaceContent::redrawInterval); }, true},
        {"hidden while the interval passed",
         [&] {
             shown.hide();
             clock.advance(WorkPlaceContent::redrawInterval);
             shown.show();
             clock.settle();
         },
         true},
        {"the wall clock set back while hidden",
         [&] {
             shown.hide();
             clock.setWall(VirtualClock::defaultWallStart() - std::chrono::hours(1));
             shown.show();
             clock.settle();
         },
         true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const quint64 drawn = shown.drawings();
        const quint64 made = shown.modelsMade();
        const std::shared_ptr<const WorkPlaceModel> model = shown.model();
        s.step();
        EXPECT_GT(shown.drawings(), drawn);
        EXPECT_EQ(shown.modelsMade() > made, s.anew);
        EXPECT_EQ(shown.model() != model, s.anew);
    }
}

// The model a drawing replaces is taken apart on a turn of its own, not inside the drawing: at
// fifty computers that was a twentieth of it.
TEST_F(WorkPlaceContentTest, TheModelADrawingReplacesGoesOnATurnOfItsOwn)
{
    WorkPlaceContent& shown = open();
    clock.settle();
    std::weak_ptr<const WorkPlaceModel> replaced = shown.model();
    ASSERT_FALSE(replaced.expired());

    factory->inventory->sessions = {session(here, u"n1"_s)};
    factory->inventory->announce();
    shown.redraw();
    EXPECT_NE(shown.model(), replaced.lock()) << "a change makes a model anew";
    EXPECT_FALSE(replaced.expired()) << "taken apart inside the drawing";

    clock.settle();
    EXPECT_TRUE(replaced.expired()) << "still held once the loop is idle";
    EXPECT_TRUE(shown.model()->sessions.count(session(here, u"n1"_s).id()));
}

// A change makes the model on its reaction's turn and shows it on the next, each a good part of a
// frame at fifty computers; the owner's own choice in between shows the newest model at once.
TEST_F(WorkPlaceContentTest, AChangeIsShownOnTheTurnAfterItsModelIsMade)
{
    WorkPlaceContent& shown = open();
    clock.settle();
    const auto listed = [&](const UnifiedSession& s) {
        return shown.list()->line(u"workplace.row."_s + WorkItemID::session(s.id()).key()) != nullptr;
    };
    const UnifiedSession first = session(here, u"n1"_s);
    const UnifiedSession second = session(here, u"n2"_s);
    const struct {
        const char* name;
        UnifiedSession added;
        std::function<void()> between;
        bool shownBetween;
    } cases[] = {
        {"nothing between", first, [] {}, false},
        {"a search typed between", second, [&] { emit shown.list()->queryEdited(u"n"_s); }, true},
    };
    std::vector<UnifiedSession> sessions;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sessions.push_back(c.added);
        factory->inventory->sessions = sessions;
        const quint64 made = shown.modelsMade();
        factory->inventory->announce();
        // One turn: the reaction, which makes the model.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(shown.modelsMade(), made + 1) << "the reaction's turn made no model";
        EXPECT_TRUE(shown.model()->sessions.count(c.added.id()));
        c.between();
        EXPECT_EQ(listed(c.added), c.shownBetween) << "on the list before the turn after";
        clock.settle();
        EXPECT_TRUE(listed(c.added)) << "not on the list once the loop is idle";
        EXPECT_EQ(shown.modelsMade(), made + 1) << "made again";
    }
}

TEST_F(WorkPlaceContentTest, ASessionSelectedElsewhereIsFollowedOnceTheSessionsHoldIt)
{
    const UnifiedSession later = session(here, u"n2"_s);
    WorkPlaceContent& shown = open();
    shown.setSelection({WorkItemID::project(u"saved"_s), WorkDetailTab::questions});
    coordinator->setSelectedSession(destination(later));
    clock.settle();
    EXPECT_TRUE(shown.followsCoordinatorSession());
    EXPECT_EQ(shown.selection().item, WorkItemID::project(u"saved"_s));

    report({later});
    EXPECT_EQ(shown.selection().item, WorkItemID::session(later.id()));
    EXPECT_EQ(shown.selection().tab, WorkDetailTab::questions);
    EXPECT_FALSE(shown.followsCoordinatorSession());

    // Once found, the owner's own choice stands even when the sessions change again.
    shown.choose(WorkItemID::project(u"mine"_s));
    report({later, session(here, u"n3"_s)});
    EXPECT_EQ(shown.selection().item, WorkItemID::project(u"mine"_s));
}

TEST_F(WorkPlaceContentTest, AProjectRequestWaitsForABoardThenOpensTheFirstRowWithASearchAndFilterReset)
{
    ledger[here].work = portfolio_store_test::board(u"p2"_s);
    ledger[beta].work = portfolio_store_test::board(u"p1"_s);
    WorkPlaceContent& shown = open();
    emit shown.list()->queryEdited(u"zzz"_s);
    emit shown.list()->filterChosen(WorkFilter::stalled);
    coordinator->setSelectedSession(destination(session(beta, u"n1"_s)));
    coordinator->setPortfolioProjectRequest(u"p1"_s);
    clock.settle();
    // No board read yet: the request stays.
    EXPECT_EQ(coordinator->portfolioProjectRequest(), u"p1"_s);
    EXPECT_EQ(shown.filter(), WorkFilter::stalled);

    // Opened once the board that lists it arrives.
    work->paneShown();
    clock.advance(3s);
    EXPECT_EQ(shown.selection().item, WorkItemID::project(WorkPlaceModel::projectKey(beta.id, u"p1"_s)));
    EXPECT_EQ(coordinator->portfolioProjectRequest(), std::nullopt);
    EXPECT_EQ(coordinator->selectedSession(), std::nullopt);
    EXPECT_EQ(shown.query(), QString());
    EXPECT_EQ(shown.filter(), WorkFilter::all);
    EXPECT_FALSE(shown.followsCoordinatorSession());

    // Both computers report the project: the composer's first row is opened.
    ledger[here].work = portfolio_store_test::board(u"p3"_s);
    ledger[beta].work = portfolio_store_test::board(u"p3"_s);
    clock.advance(62s);
    coordinator->setPortfolioProjectRequest(u"p3"_s);
    clock.settle();
    const DeskInventoryFeed& inventory = coordinator->inventory();
    const auto rows = DeskPortfolioComposer::rows(
        work->store().snapshot().inputs(inventory.connectionStates(), inventory.inventoryUpdated()), work->now());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(shown.selection().item, WorkItemID::project(WorkPlaceModel::projectKey(rows[0].host.id, u"p3"_s)));

    // A project no computer reports stays asked for.
    coordinator->setPortfolioProjectRequest(u"nowhere"_s);
    clock.advance(61s);
    EXPECT_EQ(coordinator->portfolioProjectRequest(), u"nowhere"_s);
    work->paneHidden();
}

TEST_F(WorkPlaceContentTest, TheCreatedSessionIsAwaitedInTheDetailPaneAndChoosingDropsTheWait)
{
    WorkPlaceContent& shown = open();
    const UnifiedSession created = session(here, u"new"_s);
    launch->created(here, created.runtimeRecords[0].identity);
    clock.settle();
    EXPECT_EQ(shown.shownDetail(), WorkPlaceContent::Detail::waiting);
    EXPECT_EQ(waitingTitle(), u"Waiting for the created session"_s);

    // Behind the terminals the detail pane is empty, wait or not.
    coordinator->showTerminal();
    clock.settle();
    EXPECT_EQ(shown.shownDetail(), WorkPlaceContent::Detail::blank);
    coordinator->setWorkPane(DeskWorkPane::portfolio);
    clock.settle();

    clock.advance(30s);
    EXPECT_EQ(waitingTitle(), u"The session didn\u2019t appear"_s);
    EXPECT_EQ(announcer.announced(), QStringList{DeskManagedLaunch::timedOutAnnouncement()});
    EXPECT_NE(content->findChild<QPushButton*>(u"sessions.waiting.tryAgain"_s), nullptr);

    // Two matches of the target on its computer: neither is taken.
    report({created, created});
    EXPECT_EQ(shown.shownDetail(), WorkPlaceContent::Detail::waiting);

    // Still selected when it appears at 40 s.
    clock.advance(10s);
    report({created});
    EXPECT_EQ(shown.shownDetail(), WorkPlaceContent::Detail::item);
    EXPECT_EQ(shown.selection().item, WorkItemID::session(created.id()));
    EXPECT_EQ(coordinator->selectedSession(), destination(created));

    // Choosing anything gives a new wait up at once.
    launch->created(here, session(here, u"next"_s).runtimeRecords[0].identity);
    clock.settle();
    EXPECT_EQ(shown.shownDetail(), WorkPlaceContent::Detail::waiting);
    shown.choose(WorkItemID::project(u"X/p1"_s));
    EXPECT_FALSE(launch->waitingFor());
    EXPECT_EQ(shown.shownDetail(), WorkPlaceContent::Detail::item);
    clock.advance(31s);
    EXPECT_EQ(announcer.announced().size(), 1);
}

TEST_F(WorkPlaceContentTest, AnotherProvidersSessionIsNeverTakenForTheCreatedOne)
{
    WorkPlaceContent& shown = open();
    const UnifiedSession other = session(here, u"new"_s, u"codex"_s);
    launch->created(here, other.runtimeRecords[0].identity);
    report({other});
    EXPECT_EQ(shown.shownDetail(), WorkPlaceContent::Detail::waiting);
    EXPECT_NE(shown.selection().item, WorkItemID::session(other.id()));
}

// With many computers every read changes the stores; a place not shown draws none of it, and
// shown again it draws what changed meanwhile.
TEST_F(WorkPlaceContentTest, HiddenItDrawsNothingAndShownAgainItDrawsWhatChangedMeanwhile)
{
    struct Case {
        const char* name;
        std::function<void(WorkPlaceContent&, QWidget&)> hide;
        std::function<void(WorkPlaceContent&, QWidget&)> show;
    };
    const std::vector<Case> cases{
        {"the place hidden in its window", [](WorkPlaceContent& place, QWidget&) { place.hide(); },
         [](WorkPlaceContent& place, QWidget&) { place.show(); }},
        {"the whole window hidden", [](WorkPlaceContent&, QWidget& shell) { shell.hide(); },
         [](WorkPlaceContent&, QWidget& shell) { shell.show(); }},
    };
    const auto holds = [](const WorkPlaceModel& model, const UnifiedSession& wanted) {
        return std::ranges::any_of(model.sessions, [&](const auto& drawn) { return drawn.second.id() == wanted.id(); });
    };
    WorkPlaceContent& shown = open();
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UnifiedSession before = session(here, u"before-%1"_s.arg(round));
        report({before});
        const std::shared_ptr<const WorkPlaceModel> drawn = shown.model();
        ASSERT_NE(drawn, nullptr);
        ASSERT_TRUE(holds(*drawn, before));

        c.hide(shown, *window);
        clock.settle();
        const UnifiedSession meanwhile = session(here, u"meanwhile-%1"_s.arg(round++));
        report({before, meanwhile});
        clock.advance(20s);
        EXPECT_EQ(shown.model(), drawn) << "a place not shown drew again";

        c.show(shown, *window);
        clock.settle();
        ASSERT_NE(shown.model(), nullptr);
        EXPECT_TRUE(holds(*shown.model(), meanwhile)) << "shown again, it drew what changed";
    }
}

TEST_F(WorkPlaceContentTest, ThisComputersFoldersAreReadWhenTheKeyChangesAndAFailedReadKeepsThem)
{
    WorkPlaceContent& shown = open();
    EXPECT_EQ(gateway->projectFolderReads(), 1);
    // The double's list repeats "ledger": the first one wins.
    ASSERT_EQ(shown.localProjects().size(), 2u);
    EXPECT_EQ(shown.localProjects().at(u"ledger"_s).path, u"/work/ledger"_s);
    ASSERT_NE(shown.model(), nullptr);
    EXPECT_EQ(shown.model()->localProjects, shown.localProjects());

    // The 5-second redraws do not read again.
    const QString key = shown.localProjectsKey();
    clock.advance(20s);
    EXPECT_EQ(gateway->projectFolderReads(), 1);
    EXPECT_EQ(shown.localProjectsKey(), key);

    // Behind the terminals nothing is read; coming back reads again, and a failure keeps the folders.
    gateway->refuseProjectFolders(500);
    coordinator->showTerminal();
    clock.settle();
    EXPECT_EQ(gateway->projectFolderReads(), 1);
    coordinator->setWorkPane(DeskWorkPane::portfolio);
    clock.settle();
    EXPECT_EQ(gateway->projectFolderReads(), 2);
    EXPECT_EQ(shown.localProjects().size(), 2u);

    gateway->setProjectFolders(QJsonArray{QJsonObject{{"slug", "atlas"}, {"name", "Atlas"}, {"path", "/src/atlas"},
                                                      {"taskCounts", QJsonObject{{"todo", 0}, {"doing", 0},
                                                                                 {"done", 0}, {"tested", 0}}}}});
    coordinator->showTerminal();
    clock.settle();
    coordinator->setWorkPane(DeskWorkPane::portfolio);
    clock.settle();
    EXPECT_EQ(gateway->projectFolderReads(), 3);
    ASSERT_EQ(shown.localProjects().size(), 1u);
    EXPECT_EQ(shown.localProjects().at(u"atlas"_s).path, u"/src/atlas"_s);
}

TEST_F(WorkPlaceContentTest, WithoutThisComputerPairedOrOnTheSampleDeskThereAreNoFolders)
{
    struct Case {
        const char* name;
        std::optional<QUuid> local;
        bool fixture;
    };
    for (const Case& c : {Case{"unknown id", std::nullopt, false}, Case{"not paired", QUuid::createUuid(), false},
                          Case{"sample desk", here.id, true}}) {
        SCOPED_TRACE(c.name);
        gateway->reset();
        window.reset();
        work.reset();
        local = c.local;
        auto o = options();
        o.fixture = c.fixture;
        WorkPlaceContent& shown = open(o);
        EXPECT_TRUE(shown.localProjects().empty());
        EXPECT_EQ(gateway->projectFolderReads(), 0);
    }
}

// At fifty computers models and the list's lines are made on a thread of their own. A content
// that makes them so shows, after each step, what one making them on the loop shows beside it.
TEST_F(WorkPlaceContentTest, ModelsMadeAsideShowWhatADrawingOnTheLoopShows)
{
    ledger[here].work = portfolio_store_test::board(u"p2"_s);
    ledger[beta].work = portfolio_store_test::board(u"p1"_s);
    WorkPlaceContent& onLoop = open();
    auto* aside = new WorkPlaceContent(*coordinator, work.get(), [this] { return local; },
                                       &DesktopScreens::createdSessionWait, window.get());
    aside->setBuildAsideFrom(0);
    window->layout()->addWidget(aside);
    aside->show();
    work->paneShown();
    clock.advance(3s);
    ASSERT_TRUE(aside->buildsAside());
    ASSERT_FALSE(onLoop.buildsAside());

    const UnifiedSession first = session(here, u"n1"_s);
    const UnifiedSession second = session(beta, u"n2"_s);
    const auto both = [&](const std::function<void(WorkPlaceContent&)>& step) {
        step(onLoop);
        step(*aside);
    };
    const struct {
        const char* name;
        std::function<void()> step;
    } steps[] = {
        {"the first sessions", [&] { report({first}); }},
        {"a search typed", [&] { both([](WorkPlaceContent& c) { emit c.list()->queryEdited(u"n"_s); }); }},
        {"a filter chosen", [&] { both([](WorkPlaceContent& c) { emit c.list()->filterChosen(WorkFilter::idle); }); }},
        {"every row again", [&] {
             both([](WorkPlaceContent& c) {
                 emit c.list()->queryEdited(QString());
                 emit c.list()->filterChosen(WorkFilter::all);
             });
         }},
        {"a row chosen", [&] { both([&](WorkPlaceContent& c) { c.choose(WorkItemID::session(first.id())); }); }},
        {"a session more", [&] { report({first, second}); }},
        {"the ticking's interval passed", [&] { clock.advance(WorkPlaceContent::redrawInterval); }},
        {"hidden, a change, shown again",
         [&] {
             both([](WorkPlaceContent& c) { c.hide(); });
             report({second});
             both([](WorkPlaceContent& c) { c.show(); });
         }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        s.step();
        ASSERT_TRUE(clock.settle()) << "the builder never gave back what it was ordered";
        EXPECT_FALSE(aside->building());
        ASSERT_NE(aside->model(), nullptr);
        ASSERT_NE(onLoop.model(), nullptr);
        EXPECT_EQ(aside->model()->groups, onLoop.model()->groups);
        EXPECT_EQ(aside->list()->state(), onLoop.list()->state());
        EXPECT_EQ(aside->selection().item, onLoop.selection().item);
    }
    work->paneHidden();
}

// A refresh's boards are drawn in one model once the last comes in, while the notices follow each
// board; a computer slow to answer holds the others' boards for a moment at most, and not at all
// once the owner shows the place again or searches.
TEST_F(WorkPlaceContentTest, ARefreshsBoardsAreDrawnTogetherAndASlowComputerHoldsTheOthersOnlyAMoment)
{
    ledger[here].work = portfolio_store_test::board(u"p2"_s);
    ledger[beta].work = portfolio_store_test::board(u"p1"_s);
    WorkPlaceContent& shown = open();
    shown.setBuildAsideFrom(0);
    report({session(here, u"n1"_s)});
    ASSERT_TRUE(shown.buildsAside());
    const auto holds = [&](const Host& host, const QString& project) {
        const std::shared_ptr<const WorkPlaceModel> model = shown.model();
        return model && model->projects.count(WorkPlaceModel::projectKey(host.id, project)) == 1;
    };

    // Both read in the same second, a turn apart: the first board waits for the second (however
    // slow the test's own run, for this part).
    shown.setBoardsAwaited(std::chrono::hours(1));
    work->paneShown();
    clock.advance(500ms);
    const quint64 before = shown.modelsMade();
    clock.advance(1s);
    EXPECT_TRUE(holds(here, u"p2"_s));
    EXPECT_TRUE(holds(beta, u"p1"_s));
    EXPECT_EQ(shown.modelsMade() - before, 1u) << "a model was made for the first board alone";

    // The next refreshes, one computer four seconds slower: the other's new board is drawn while it
    // is still read, whatever the owner does meanwhile.
    ledger[beta].readTakes = 5s;
    const auto drawnWithin = [&](const QString& project, std::chrono::milliseconds moment) {
        const auto bound = std::chrono::steady_clock::now() + moment;
        while (!holds(here, project) && std::chrono::steady_clock::now() < bound)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return holds(here, project);
    };
    const struct {
        const char* name;
        // How long the others' boards may wait, and what the owner does while they wait.
        std::chrono::milliseconds awaited;
        std::function<void()> meanwhile;
    } roads[] = {
        {"nothing: drawn once the moment has passed", WorkPlaceContent::boardsAwaited, [] {}},
        {"the place hidden and shown again", std::chrono::hours(1),
         [&] {
             shown.hide();
             clock.settle();
             shown.show();
         }},
        {"a search typed", std::chrono::hours(1), [&] { emit shown.list()->queryEdited(u"Project"_s); }},
    };
    int board = 3;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const QString project = u"p"_s + QString::number(board++);
        shown.setBoardsAwaited(road.awaited);
        ledger[here].work = portfolio_store_test::board(project);
        // The next refresh begins within a minute; the quick computer answers a second into it.
        const int reads = ledger[here].workReads;
        for (int second = 0; second < 90 && ledger[here].workReads == reads; ++second)
            clock.advance(1s);
        ASSERT_GT(ledger[here].workReads, reads) << "no refresh began within 90 s";
        // Shown again before any board came: the place's ticking starts over, so its next drawing
        // is 5 s away, after the quick computer's board and the owner's step, not between them.
        shown.hide();
        clock.settle();
        shown.show();
        clock.settle();
        clock.advance(1500ms);
        ASSERT_TRUE(work->store().loading()) << "the slow computer's read ended already";
        road.meanwhile();
        clock.settle();
        // The moment is the main loop's own time; a bound well past it fails with what it waited for.
        ASSERT_TRUE(drawnWithin(project, std::min(road.awaited, 10 * WorkPlaceContent::boardsAwaited) + 2s))
            << "the board that came was still held, long after the moment it may wait";
        clock.advance(5s);
        EXPECT_FALSE(work->store().loading());
        EXPECT_TRUE(holds(here, project));
        EXPECT_TRUE(holds(beta, u"p1"_s));
        emit shown.list()->queryEdited(QString());
        clock.settle();
    }
    work->paneHidden();
}

// The owner's step while a model is being made aside is never lost to it, nor is the change the
// model was ordered for: whichever comes back first, the list ends as the owner asked, of the
// newest model.
TEST_F(WorkPlaceContentTest, TheOwnersStepWhileAModelIsMadeAsideIsShownOfTheNewestModel)
{
    WorkPlaceContent& shown = open();
    shown.setBuildAsideFrom(0);
    const auto titled = [&](const QString& title) {
        UnifiedSession made = session(here, title);
        RuntimeSession record = made.runtimeRecords.front();
        record.metadata = JSONValue::objectOf({{"title", JSONValue(title)}});
        made.runtimeRecords = {record};
        return made;
    };
    const UnifiedSession first = titled(u"alpha"_s);
    const UnifiedSession second = titled(u"beta"_s);
    const auto listed = [&](const UnifiedSession& s) {
        return shown.list()->line(u"workplace.row."_s + WorkItemID::session(s.id()).key()) != nullptr;
    };
    const auto selectedLine = [&]() -> std::optional<WorkItemID> {
        const auto& lines = shown.list()->state().lines;
        const auto selected = std::ranges::find_if(lines, [](const auto& line) { return line.selected; });
        return selected == lines.end() ? std::nullopt : selected->tag;
    };
    const struct {
        const char* name;
        std::function<void()> between;
        QString query;
        std::optional<WorkItemID> chosen;
    } cases[] = {
        {"nothing between", [] {}, QString(), std::nullopt},
        {"a search typed", [&] { emit shown.list()->queryEdited(u"beta"_s); }, u"beta"_s, std::nullopt},
        {"a row chosen", [&] { shown.choose(WorkItemID::session(first.id())); }, QString(),
         WorkItemID::session(first.id())},
        {"a search, then another change",
         [&] {
             emit shown.list()->queryEdited(u"alpha"_s);
             factory->inventory->announce();
         },
         u"alpha"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emit shown.list()->queryEdited(QString());
        shown.choose(std::nullopt);
        report({first});
        ASSERT_TRUE(shown.buildsAside());
        ASSERT_TRUE(listed(first));
        factory->inventory->sessions = {first, second};
        factory->inventory->announce();
        // The reaction's turn orders the model; the owner's step comes before it is back.
        QCoreApplication::sendPostedEvents();
        c.between();
        if (c.chosen) {
            // The arrows read the choice from the lines shown: it shows before the list is made.
            EXPECT_EQ(selectedLine(), c.chosen) << "the choice waited for the list";
        }
        ASSERT_TRUE(clock.settle()) << "the builder never gave back what it was ordered";
        ASSERT_NE(shown.model(), nullptr);
        EXPECT_TRUE(shown.model()->sessions.count(second.id())) << "the change was lost";
        EXPECT_EQ(shown.query(), c.query);
        EXPECT_EQ(listed(first), !c.query.contains(u"beta"_s));
        EXPECT_EQ(listed(second), !c.query.contains(u"alpha"_s));
        EXPECT_EQ(selectedLine(), c.chosen);
    }
}

// A content taken apart while its model is being made aside waits for the builder and takes
// nothing it made, and the loop is idle after it.
TEST_F(WorkPlaceContentTest, AContentGoneWhileItsModelIsMadeAsideTakesNothingAndLeavesTheLoopIdle)
{
    WorkPlaceContent& shown = open();
    shown.setBuildAsideFrom(0);
    const int before = InFlight::count();
    for (const bool ordered : {false, true}) {
        SCOPED_TRACE(ordered ? "a model ordered" : "none ordered");
        WorkPlaceContent* gone = new WorkPlaceContent(*coordinator, work.get(), [this] { return local; }, {},
                                                      window.get());
        gone->setBuildAsideFrom(0);
        window->layout()->addWidget(gone);
        gone->show();
        if (ordered) {
            factory->inventory->sessions = {session(here, u"n%1"_s.arg(int(ordered)))};
            factory->inventory->announce();
            QCoreApplication::sendPostedEvents();
            EXPECT_TRUE(gone->buildsAside());
        }
        delete gone;
        ASSERT_TRUE(clock.settle());
        EXPECT_EQ(InFlight::count(), before);
    }
    EXPECT_NE(shown.model(), nullptr);
}

TEST_F(WorkPlaceContentTest, EveryPictureOfTheWaitingPaneShowsSomething)
{
    DesktopCoordinator& desk = build();
    clock.settle();
    const QStringList names = drawGalleryPictures(gallery::workPlaceGallery(clock, desk), "PELORIN_WORK_GALLERY_OUT");
    for (const char* expected : {"WorkPlaceContent.waiting.dark.png", "WorkPlaceContent.timedOut.light.png"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    clock.settle();
}

} // namespace
} // namespace pelorin::test
