/*
 * Builds gallery entries that draw the work list, the notice band and the pane bar from fixed
 * sample data. Each state holds a closure that makes a fresh widget when it is called, so
 * collecting the entries draws nothing. The list states feed a view one input, the band states may
 * put a store with a prepared journal behind the band, and the bar states first move the shared
 * coordinator to what they draw. The closures keep only a reference to the clock and a pointer to
 * the coordinator.
 */
#include "desktop/work/views/WorkListGallery.h"

#include "client/core/async/VirtualClock.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/portfolio/DeskPortfolioPending.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/work/views/WorkListView.h"
#include "desktop/work/views/WorkNoticeBand.h"
#include "desktop/work/views/WorkPaneBar.h"

#include <QAbstractButton>
#include <QVBoxLayout>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

// One fixed id stands for the sample computer in the project ids, the band's host and the notice
// ids, so they agree within a picture.
const QUuid studioID = QUuid::fromString(u"5A1E0000-0000-4000-8000-00000000A11C"_s);

// A journal that keeps one unconfirmed change, so the band has its line about it.
class WorkGalleryJournal final : public DeskPortfolioPendingStoring {
public:
    // Loading never fails: with nothing saved it gives an empty optional, which is a success and
    // not an error.
    Expected<std::optional<DeskPortfolioPending>, FileError> load() const override { return saved; }
    std::optional<FileError> insert(const DeskPortfolioPending& pending) override
    {
        // There is room for one change, so a second insert replaces the first. The nullopt
        // returned means no error.
        saved = pending;
        return std::nullopt;
    }
    std::optional<FileError> clear(const DeskPortfolioPending&) override
    {
        // Drops whatever is held without comparing it with the change passed in.
        saved.reset();
        return std::nullopt;
    }
    std::optional<DeskPortfolioPending> saved;
};

// Answers at once that no folder was chosen, without opening a dialog, so a picture cannot block
// on one.
class WorkGalleryChooser final : public FolderChooser {
public:
    std::optional<QString> chooseFolder(QWidget*) override { return std::nullopt; }
    std::optional<QString> chooseFolderFrom(QWidget*, const QString&, const QString&) override { return std::nullopt; }
};

// Builds a row field by field. A percent takes the place of the activity word on the line: 62.4 on
// a running task is drawn as "62%".
WorkList::Row item(WorkItemID id, WorkList::RowKind kind, const QString& title, WorkActivity activity,
                   const QString& detail = {}, std::optional<double> percent = std::nullopt, bool canControl = true)
{
    WorkList::Row made{.id = std::move(id)};
    made.kind = kind;
    made.title = title;
    made.detail = detail;
    made.activity = activity;
    made.percent = percent;
    made.canControl = canControl;
    return made;
}

WorkList::Group projectGroup(const QString& slug, const QString& name, bool enabled, qint64 questions,
                             std::vector<WorkList::Row> rows)
{
    WorkList::ProjectInput project;
    // QUuid writes its hex in lower case, hence the toUpper. The sample tasks of the atlas project
    // spell out the same host id, slash and slug, so the two must change together.
    project.id = studioID.toString(QUuid::WithoutBraces).toUpper() + u"/"_s + slug;
    project.hostID = studioID;
    project.slug = slug;
    project.name = name;
    project.enabled = enabled;
    project.questions = questions;
    WorkList::Group group;
    group.id = project.id;
    group.project = project;
    group.rows = std::move(rows);
    return group;
}

std::vector<WorkList::Group> sampleGroups()
{
    using K = WorkList::RowKind;
    using A = WorkActivity;
    const QString atlas = studioID.toString(QUuid::WithoutBraces).toUpper() + u"/atlas"_s;
    std::vector<WorkList::Group> groups;
    // Mixes sessions, tasks and a terminal. The empty QString on the receipt task is there only to
    // reach the percent parameter after it.
    groups.push_back(projectGroup(
        u"atlas"_s, u"Atlas checkout"_s, true, 1,
        {item(WorkItemID::session(u"s-1"_s), K::session, u"Fix the basket total"_s, A::needsYou, u"Studio · codex"_s),
         item(WorkItemID::session(u"s-2"_s), K::session, u"Payment retries"_s, A::running, u"Studio · claude"_s),
         item(WorkItemID::session(u"s-3"_s), K::session, u"Nightly import"_s, A::stalled, u"Studio · 14 min quiet"_s),
         item(WorkItemID::task(atlas, u"t-1"_s), K::task, u"Ship the new receipt layout"_s, A::running, QString(), 62.4),
         item(WorkItemID::task(atlas, u"t-2"_s), K::task, u"Move coupons to the ledger"_s, A::upNext),
         item(WorkItemID::terminal(QUuid::fromString(u"7E000000-0000-4000-8000-000000000001"_s)), K::terminal,
              u"zsh — atlas"_s, A::idle, u"~/src/atlas"_s)}));
    groups.push_back(projectGroup(
        u"docs"_s, u"Handbook"_s, true, 0,
        {item(WorkItemID::task(u"x/docs"_s, u"t-9"_s), K::task, u"Rewrite the set-up chapter"_s, A::upNext),
         item(WorkItemID::task(u"x/docs"_s, u"t-8"_s), K::task, u"Screenshots for the new menus"_s, A::upNext)}));
    // With no rows and no questions, this project is spoken as "Old experiments, idle, switched
    // off".
    groups.push_back(projectGroup(u"lab"_s, u"Old experiments"_s, false, 0, {}));
    // No project is set, so the spoken name falls back to the unassigned title.
    WorkList::Group loose;
    loose.id = WorkList::unassignedID;
    // The final false marks the session as one that cannot be controlled, which adds "read-only"
    // to its spoken text.
    loose.rows = {item(WorkItemID::session(u"s-7"_s), K::session, u"Watching a build"_s, A::running,
                       u"Studio · detected process"_s, std::nullopt, false),
                  item(WorkItemID::session(u"s-8"_s), K::session, u"Yesterday’s cleanup"_s, A::ended, u"Studio"_s)};
    groups.push_back(std::move(loose));
    return groups;
}

// The view has no parent, so whoever calls the state's closure takes it over. The minimum height
// matters because only lines in or near the viewport get widgets.
QWidget* listOf(WorkListView::Input input)
{
    auto* view = new WorkListView;
    view->setMinimumHeight(560);
    view->setInput(std::move(input));
    return view;
}

DeskPortfolioPending galleryChange(const Host& host)
{
    DeskPortfolioPending pending;
    pending.host = host;
    pending.operationId = QUuid::fromString(u"5E1F0000-0000-4000-8000-0000000000AB"_s);
    pending.operation = u"weight"_s;
    pending.projectId = u"atlas"_s;
    pending.weight = 4;
    return pending;
}

// The band owns its store in the pictures: the frame holds both.
QWidget* bandOf(VirtualClock& clock, bool withChange, std::vector<WorkNotice> notices, bool open)
{
    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    const Host studio{studioID, u"Studio"_s, u"https://studio.local:8443"_s};
    // Stays null unless a change is wanted; the band is made either way.
    DeskPortfolioStore* store = nullptr;
    if (withChange) {
        auto journal = std::make_shared<WorkGalleryJournal>();
        // Filled before the store is made, so the change is there however early the store loads
        // it.
        journal->saved = galleryChange(studio);
        // The frame is the store's parent and deletes it with the picture. The reader gives null
        // for every host, so no board is fetched.
        store = new DeskPortfolioStore(clock.wall(), journal,
                                       [](const Host&) { return std::shared_ptr<DeskPortfolioReading>(); }, frame);
    }
    auto* band = new WorkNoticeBand(store, frame);
    band->setNotices(std::move(notices), {studio});
    // The frame is not on screen yet, so isVisible would be false here and the click would never
    // come. isVisibleTo asks instead whether the toggle would show along with its band, which is
    // why the notices are set first.
    if (open && band->sourcesToggle()->isVisibleTo(band))
        band->sourcesToggle()->click();
    layout->addWidget(band);
    // Takes the spare height, keeping the band at the top of the frame.
    layout->addStretch(1);
    return frame;
}

std::vector<WorkNotice> sampleNotices()
{
    // Inventory notice ids are this prefix, with the host id in upper case, followed by the name
    // of what could not be read, such as "Sessions".
    const QString prefix = u"inventory/"_s + studioID.toString(QUuid::WithoutBraces).toUpper() + u"/"_s;
    return {{prefix + u"Sessions"_s, WorkNotice::Source::inventory,
             u"Studio: Sessions couldn’t be read. The gateway didn’t answer in time."_s},
            {prefix + u"Agents"_s, WorkNotice::Source::inventory,
             u"Studio: Agents couldn’t be read. The gateway refused the request."_s},
            {u"portfolio/stale-studio"_s, WorkNotice::Source::portfolio,
             u"Studio’s project board is 6 minutes old. Desk reads it again shortly."_s}};
}

QWidget* barOf(DeskWorkSite& coordinator, bool terminals)
{
    // Both bar states share one coordinator, so each sets the place and the pane itself and does
    // not rely on what the previous picture left.
    coordinator.setPlace(DeskPlace::work);
    if (terminals)
        coordinator.showTerminal();
    else
        coordinator.setWorkPane(DeskWorkPane::portfolio);
    // Stays empty when no computer is paired, since front on an empty list is undefined.
    std::optional<QUuid> local;
    if (!coordinator.pairedHosts().empty())
        local = coordinator.pairedHosts().front().id;
    // The bar names this computer only once the gallery's services are in: a control made before
    // them would ask the real computer who this connection is.
    auto named = std::make_shared<std::optional<QUuid>>();
    // The closure holds a copy of the shared pointer, not of the id: it answers nullopt while the
    // bar is being constructed and the first paired host once the value is filled in.
    auto* bar = new WorkPaneBar(coordinator, [named] { return *named; });
    *named = local;
    bar->setFolderServices(std::make_shared<WorkGalleryChooser>(), std::make_shared<RecordingAnnouncer>(),
                           [](const Host&) { return std::shared_ptr<ProjectFolderServing>(); });
    return bar;
}

} // namespace

std::vector<GalleryEntry> workListGallery(VirtualClock& clock, DeskWorkSite& coordinator)
{
    std::vector<GalleryEntry> entries;

    GalleryEntry list{u"WorkListView"_s, {}};
    list.states.push_back({u"groups"_s,
                           [] {
                               WorkListView::Input input;
                               input.groups = sampleGroups();
                               input.filter = WorkFilter::all;
                               // Must be the id of a session in the sample groups, or no line is
                               // drawn as selected.
                               input.selection = WorkItemID::session(u"s-2"_s);
                               return listOf(std::move(input));
                           },
                           380});
    list.states.push_back({u"empty"_s, [] { return listOf({}); }, 380});
    list.states.push_back({u"unreadComputers"_s,
                           [] {
                               WorkListView::Input input;
                               input.unreadComputers = {u"Studio"_s, u"Attic"_s};
                               return listOf(std::move(input));
                           },
                           380});
    // The groups are left empty, so what is shown rests on the query and the filter alone.
    list.states.push_back({u"nothingMatches"_s,
                           [] {
                               WorkListView::Input input;
                               input.query = u"invoice"_s;
                               input.filter = WorkFilter::stalled;
                               return listOf(std::move(input));
                           },
                           380});
    entries.push_back(std::move(list));

    GalleryEntry band{u"WorkNoticeBand"_s, {}};
    band.states.push_back({u"notices"_s, [&clock] { return bandOf(clock, false, sampleNotices(), false); }, 760});
    // Has the notices and the unconfirmed change together, with the sources opened; the state
    // after it has the change alone.
    band.states.push_back({u"noticesOpen"_s, [&clock] { return bandOf(clock, true, sampleNotices(), true); }, 760});
    band.states.push_back({u"unconfirmedChange"_s, [&clock] { return bandOf(clock, true, {}, false); }, 760});
    entries.push_back(std::move(band));

    GalleryEntry bar{u"WorkPaneBar"_s, {}};
    // The closures copy this pointer, so they reach the coordinator itself after this function has
    // returned.
    DeskWorkSite* desk = &coordinator;
    bar.states.push_back({u"work"_s, [desk] { return barOf(*desk, false); }, 900});
    bar.states.push_back({u"terminals"_s, [desk] { return barOf(*desk, true); }, 900});
    entries.push_back(std::move(bar));
    return entries;
}

} // namespace pelorin::gallery
