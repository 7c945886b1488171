/*
 * Draws the Work detail pane in fixed states for the gallery. `workDetailGallery` lists the
 * states, and each holds a closure that builds a fresh frame when it is run: first a portfolio
 * that has read the sample ledger on the virtual clock, then a model made from it, then the view
 * with that model and a selection. The model joins the ledger's project "web" with an "Atlas"
 * project written out here, whose tasks, sessions and questions are tied together by keys and ids.
 * The closures keep references to the coordinator and the clock, so both must outlive the entries.
 */
#include "desktop/work/views/WorkDetailGallery.h"

#include "client/core/async/TaskScope.h"
#include "client/core/async/VirtualClock.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"
#include "desktop/portfolio/views/DeskPortfolioBoardState.h"
#include "desktop/portfolio/views/DeskPortfolioGallery.h"
#include "desktop/work/WorkPlaceModel.h"
#include "desktop/work/views/WorkDetailView.h"

#include <QTimeZone>
#include <QVBoxLayout>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

const Host& studio()
{
    static const Host host{QUuid(u"5A1E0000-0000-4000-8000-00000000A11C"_s), u"Studio"_s, u"https://studio.local:8443"_s};
    return host;
}

// A fixed time in UTC, so ages and dates come out the same at each run; the model uses it when
// there is no portfolio to ask.
QDateTime galleryNow()
{
    return QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
}

const QUuid& terminalID()
{
    static const QUuid id(u"{11111111-2222-4333-8444-555555555555}"_s);
    return id;
}

QString projectKey()
{
    return WorkPlaceModel::projectKey(studio().id, u"atlas"_s);
}

// The texts are read as Latin-1, so callers pass plain ASCII. Percent, worker, blocker and links
// stay unset for the caller to add.
DeskPortfolioTask task(const char* id, const char* title, DeskTaskMotion motion, const char* lane)
{
    DeskPortfolioTask made;
    made.taskId = QString::fromLatin1(id);
    made.title = QString::fromLatin1(title);
    made.motion = motion;
    made.laneTitle = QString::fromLatin1(lane);
    made.nextAction = u"Read the remaining ledger pages and fold them into the index"_s;
    made.activity = u"Edited the parser and its tests"_s;
    return made;
}

UnifiedSession session(const char* alias, bool stale = false, const QDateTime& now = galleryNow())
{
    UnifiedSession made;
    made.host = studio();
    made.aliases = {QString::fromLatin1(alias)};
    InventorySession row;
    row.id = QString::fromLatin1(alias);
    row.kind = InventoryKind::zorevuCLI;
    row.title = u"Parse the ledger pages"_s;
    row.engine.label = u"Zorevu"_s;
    row.engine.model = u"zr-large"_s;
    row.account = u"team"_s;
    row.project = InventoryProject{u"atlas"_s, u"/srv/atlas"_s};
    row.status = InventoryStatus::working;
    row.state = InventoryState::working;
    row.description = u"Running the parser's tests after the last edit"_s;
    // Counted in seconds: 420 before `now` is seven minutes, so at 10:00 the last activity is
    // 09:53.
    row.lastActivityTs = now.toSecsSinceEpoch() - 420;
    made.inventory.push_back(row);
    // Staleness is told beside the row: a stale session's row still says working.
    made.inventoryStale = stale;
    return made;
}

DeskQuestion question(const char* id, const char* title, const char* summary, bool stale)
{
    DeskQuestion made;
    made.host = studio();
    made.item.id = QString::fromLatin1(id);
    made.item.revision = u"r1"_s;
    made.item.title = QString::fromLatin1(title);
    made.item.summary = QString::fromLatin1(summary);
    made.item.project = u"atlas"_s;
    made.stale = stale;
    return made;
}

// Both arguments come by value, since the coroutine's frame must own them once it suspends. The
// QPointer turns a store deleted before the start into a read that does nothing.
QCoro::Task<> readPortfolio(QPointer<DeskPortfolioStore> store, std::vector<Host> hosts)
{
    if (store)
        co_await store->refresh(std::move(hosts));
}

// The portfolio host over the portfolio's sample ledger, read once; nothing polls in a picture.
} // namespace

DeskPortfolioWork* workDetailSampleWork(VirtualClock& clock, QObject* owner)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count(),
        QTimeZone::utc());
    // The factory's closure shares this one ledger, so the store and the project memory read the
    // same data whatever host they ask for.
    std::shared_ptr<PortfolioSampleLedger> ledger = portfolioSampleLedger(now);
    DeskPortfolioClientFactory factory = [ledger](const Host&) -> std::shared_ptr<DeskPortfolioReading> {
        return ledger;
    };
    auto store = std::make_unique<DeskPortfolioStore>(clock.wall(), std::make_shared<PortfolioSampleJournal>(), factory);
    auto memory = std::make_unique<DeskProjectMemoryStore>(factory);
    auto* work = new DeskPortfolioWork(std::move(store), std::move(memory), clock.wall(), clock.continuous(), owner);
    DeskPortfolioWork::Desk desk;
    desk.pairedHosts = [] { return std::vector<Host>{portfolioSampleHost()}; };
    desk.terminalInFront = [] { return false; };
    desk.windowVisible = [] { return false; };
    work->follow(std::move(desk));
    spawn(&readPortfolio, QPointer<DeskPortfolioStore>(&work->store()), std::vector<Host>{portfolioSampleHost()});
    // The read was spawned, not awaited; settling lets it run on the virtual clock before the
    // caller takes the store's snapshot.
    clock.settle();
    return work;
}

namespace {

// The portfolio's project "web" as the board composes it.
std::optional<DeskPortfolioBoardEntry> webProject(const DeskPortfolioWork& work)
{
    DeskPortfolioBoardFacts facts;
    facts.snapshot = work.store().snapshot();
    facts.hosts = {portfolioSampleHost()};
    facts.now = work.now();
    const DeskPortfolioBoardState state = DeskPortfolioBoardState::make(facts);
    const std::optional<QString> row = DeskPortfolioBoardState::rowFor(state.entries, u"web"_s);
    const DeskPortfolioBoardEntry* entry = row ? state.entry(*row) : nullptr;
    // Copied out, because `entry` points into `state`, which ends with this call.
    return entry ? std::optional(*entry) : std::nullopt;
}

QString webKey()
{
    return WorkPlaceModel::projectKey(portfolioSampleHost().id, u"web"_s);
}

} // namespace

QString workDetailSampleProjectKey()
{
    return webKey();
}

std::shared_ptr<const WorkPlaceModel> workDetailSampleModel(const DeskPortfolioWork* work)
{
    WorkPlaceModel model;
    model.now = galleryNow();
    if (work) {
        // Set before the sessions are made, as their last activity is counted back from it.
        model.now = work->now();
        if (const std::optional<DeskPortfolioBoardEntry> web = webProject(*work)) {
            // Project, tasks and owners go in under the same key, the one
            // `workDetailSampleProjectKey` gives out.
            model.projects.emplace(webKey(), web->project);
            model.tasks[webKey()] = QList(web->tasks.begin(), web->tasks.end());
            model.owners[webKey()] = web->owners;
        }
    }
    const QString key = projectKey();
    DeskPortfolioProject project;
    project.host = studio();
    project.projectId = u"atlas"_s;
    project.name = u"Atlas"_s;
    project.weight = 3;
    project.freshness = DeskPortfolioFreshness::stale();
    model.projects.emplace(key, project);

    DeskPortfolioTask running = task("t-run", "Parse the ledger pages", DeskTaskMotion::running, "Build");
    // With a percent set the progress tab draws a bar, here 62 of 100; the other Atlas tasks have
    // none and get no bar.
    running.reportedPercent = 62;
    running.worker = u"zr-1"_s;
    running.model = u"zr-large"_s;
    running.priority = u"High"_s;
    DeskPortfolioTask blocked = task("t-block", "Sign the release", DeskTaskMotion::blocked, "Release");
    blocked.blocker = u"Waiting for the signing key"_s;
    DeskPortfolioTask verified = task("t-ver", "Ship the reader", DeskTaskMotion::verified, "Done");
    verified.verifiedLabel = u"Checked by the test run"_s;
    verified.prURL = DeskPortfolioPullRequestLink(QUrl(u"https://code.example/atlas/pull/7"_s));
    DeskPortfolioTask done = task("t-done", "Draft the notes", DeskTaskMotion::done, "Done");
    done.insecurePullRequest = true;
    model.tasks[key] = {running, blocked, task("t-queue", "Index the notes", DeskTaskMotion::queued, "Next"), verified,
                        done};

    const UnifiedSession served = session("inv:one", false, model.now);
    model.sessions.emplace(served.id(), served);
    const UnifiedSession old = session("inv:old", true, model.now);
    model.sessions.emplace(old.id(), old);

    TerminalSessionRecord terminal;
    terminal.id = terminalID();
    terminal.name = u"pelorin-1"_s;
    terminal.title = u"atlas shell"_s;
    terminal.workingDirectory = u"/srv/atlas"_s;
    terminal.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5), QTimeZone::utc());
    // The receipt is an optional: it must hold a value before its time can be set through it.
    terminal.receipt = TerminalSessionReceipt{};
    terminal.receipt->confirmedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 6), QTimeZone::utc());
    model.terminals.emplace(terminal.id, terminal);

    DeskQuestion onWeb = question("q3", "Keep the old contact form until the new one is reviewed?",
                                  "The new form is in review; the old one still takes messages.", false);
    // `question` fills in the studio host and "atlas"; both are replaced, so that this one belongs
    // to "web".
    onWeb.host = portfolioSampleHost();
    onWeb.item.project = u"web"_s;
    model.questions = {onWeb, question("q1", "Which parser should the reader keep?",
                                "Two parsers pass the tests; the older one is faster on small pages.", false),
                       question("q2", "Merge the reader now?", "", true)};

    // The one row ties the task t-run to the live session by id; the other Atlas tasks have no
    // session linked here.
    WorkList::Group group;
    group.id = key;
    WorkList::Row row{.id = WorkItemID::task(key, u"t-run"_s)};
    row.kind = WorkList::RowKind::task;
    row.sessionID = served.id();
    group.rows.push_back(row);
    model.groups.push_back(group);
    return std::make_shared<const WorkPlaceModel>(std::move(model));
}

namespace {

// Nothing is built until the gallery runs the first closure. The portfolio is a child of the
// frame, so each picture has its own and it goes when the frame does.
GalleryState state(DeskWorkSite& coordinator, VirtualClock& clock, QString name, std::optional<WorkItemID> item,
                   WorkDetailTab tab)
{
    VirtualClock* time = &clock;
    return {std::move(name),
            [&coordinator, time, item, tab] {
                auto* frame = new QWidget;
                frame->setMinimumHeight(640);
                auto* layout = new QVBoxLayout(frame);
                layout->setContentsMargins(0, 0, 0, 0);
                DeskPortfolioWork* work = workDetailSampleWork(*time, frame);
                auto* view = new WorkDetailView(coordinator, work, nullptr, nullptr, frame);
                view->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
                view->setModel(workDetailSampleModel(work));
                view->setSelection({item, tab});
                layout->addWidget(view);
                return frame;
            },
            760, [time](QWidget*) {
                // A second settle takes up what the first one set going.
                time->settle();
                time->settle();
            }};
}

} // namespace

std::vector<GalleryEntry> workDetailGallery(DeskWorkSite& coordinator, VirtualClock& clock)
{
    const QString key = projectKey();
    // The project picture shows "web" from the ledger, the task picture the Atlas task t-run.
    // Session ids are made from the same aliases as the model's, or the selection would find
    // nothing.
    const std::pair<const char*, WorkItemID> items[] = {
        {"project", WorkItemID::project(webKey())},
        {"session", WorkItemID::session(session("inv:one").id())},
        {"staleSession", WorkItemID::session(session("inv:old").id())},
        {"task", WorkItemID::task(key, u"t-run"_s)},
        {"terminal", WorkItemID::terminal(terminalID())},
    };
    GalleryEntry entry{u"WorkDetailView"_s, {}};
    entry.states.push_back(state(coordinator, clock, u"empty"_s, std::nullopt, WorkDetailTab::progress));
    // No session of the model has this id, which is what makes the state a missing item.
    entry.states.push_back(state(coordinator, clock, u"missing"_s, WorkItemID::session(u"gone"_s), WorkDetailTab::progress));
    for (const auto& [kind, item] : items) {
        // With four tabs this gives 2 states above, 4 items times 4 tabs and 1 for the stale
        // session: 19.
        for (const WorkDetailTab tab : allWorkDetailTabs) {
            if (QLatin1StringView(kind) == "staleSession"_L1 && tab != WorkDetailTab::progress)
                continue;
            entry.states.push_back(state(coordinator, clock, QString::fromLatin1(kind) + u'.' + rawValue(tab), item, tab));
        }
    }
    return {entry};
}

} // namespace pelorin::gallery
