#include "desktop/work/views/WorkDetailGallery.h"

#include "client/models/UuidText.h"
#include "desktop/work/WorkPlaceModel.h"
#include "desktop/work/views/WorkDetailView.h"

#include <QTimeZone>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

const Host& studio()
{
    static const Host host{QUuid(u"5A1E0000-0000-4000-8000-00000000A11C"_s), u"Studio"_s, u"https://studio.local:8443"_s};
    return host;
}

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

UnifiedSession session(const char* alias, bool stale = false)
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
    row.lastActivityTs = galleryNow().toSecsSinceEpoch() - 420;
    made.inventory.push_back(row);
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

std::shared_ptr<const WorkPlaceModel> sampleModel()
{
    WorkPlaceModel model;
    model.now = galleryNow();
    const QString key = projectKey();
    DeskPortfolioProject project;
    project.host = studio();
    project.projectId = u"atlas"_s;
    project.name = u"Atlas"_s;
    project.weight = 3;
    project.freshness = DeskPortfolioFreshness::stale();
    model.projects.emplace(key, project);

    DeskPortfolioTask running = task("t-run", "Parse the ledger pages", DeskTaskMotion::running, "Build");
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

    const UnifiedSession served = session("inv:one");
    model.sessions.emplace(served.id(), served);
    const UnifiedSession old = session("inv:old", true);
    model.sessions.emplace(old.id(), old);

    TerminalSessionRecord terminal;
    terminal.id = terminalID();
    terminal.name = u"pelorin-1"_s;
    terminal.title = u"atlas shell"_s;
    terminal.workingDirectory = u"/srv/atlas"_s;
    terminal.createdAt = QDateTime(QDate(2026, 3, 1), QTime(9, 5), QTimeZone::utc());
    terminal.receipt = TerminalSessionReceipt{};
    terminal.receipt->confirmedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 6), QTimeZone::utc());
    model.terminals.emplace(terminal.id, terminal);

    model.questions = {question("q1", "Which parser should the reader keep?",
                                "Two parsers pass the tests; the older one is faster on small pages.", false),
                       question("q2", "Merge the reader now?", "", true)};

    WorkList::Group group;
    group.id = key;
    WorkList::Row row{WorkItemID::task(key, u"t-run"_s)};
    row.kind = WorkList::RowKind::task;
    row.sessionID = served.id();
    group.rows.push_back(row);
    model.groups.push_back(group);
    return std::make_shared<const WorkPlaceModel>(std::move(model));
}

GalleryState state(DesktopCoordinator& coordinator, QString name, std::optional<WorkItemID> item, WorkDetailTab tab)
{
    return {std::move(name),
            [&coordinator, item, tab] {
                auto* view = new WorkDetailView(coordinator, nullptr, nullptr, nullptr);
                view->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
                view->setModel(sampleModel());
                view->setSelection({item, tab});
                view->setMinimumHeight(560);
                return view;
            },
            720};
}

} // namespace

std::vector<GalleryEntry> workDetailGallery(DesktopCoordinator& coordinator)
{
    const QString key = projectKey();
    const std::pair<const char*, WorkItemID> items[] = {
        {"project", WorkItemID::project(key)},
        {"session", WorkItemID::session(session("inv:one").id())},
        {"staleSession", WorkItemID::session(session("inv:old").id())},
        {"task", WorkItemID::task(key, u"t-run"_s)},
        {"terminal", WorkItemID::terminal(terminalID())},
    };
    GalleryEntry entry{u"WorkDetailView"_s, {}};
    entry.states.push_back(state(coordinator, u"empty"_s, std::nullopt, WorkDetailTab::progress));
    entry.states.push_back(state(coordinator, u"missing"_s, WorkItemID::session(u"gone"_s), WorkDetailTab::progress));
    for (const auto& [kind, item] : items) {
        for (const WorkDetailTab tab : allWorkDetailTabs) {
            if (QLatin1StringView(kind) == "staleSession"_L1 && tab != WorkDetailTab::progress)
                continue;
            entry.states.push_back(state(coordinator, QString::fromLatin1(kind) + u'.' + rawValue(tab), item, tab));
        }
    }
    return {entry};
}

} // namespace pelorin::gallery
