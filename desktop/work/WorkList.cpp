#include "desktop/work/WorkList.h"

#include "client/core/async/SideBySide.h"
#include "desktop/portfolio/DeskPortfolioComposer.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace pelorin {

namespace WorkList {

namespace {

int countActivity(const std::vector<Row>& rows, WorkActivity activity)
{
    return int(std::count_if(rows.begin(), rows.end(), [&](const Row& row) { return row.activity == activity; }));
}

WorkActivity sessionActivity(const SessionInput& session)
{
    if (session.isDetectedProcess)
        return WorkActivity::idle;
    switch (session.tone) {
    case SessionTone::active:
        return WorkActivity::running;
    case SessionTone::waiting:
        return WorkActivity::needsYou;
    case SessionTone::idle:
    case SessionTone::stale:
        return WorkActivity::idle;
    case SessionTone::ended:
        return WorkActivity::ended;
    }
    return WorkActivity::idle;
}

// Nothing for a task that is not listed.
std::optional<WorkActivity> taskActivity(DeskTaskMotion motion)
{
    switch (motion) {
    case DeskTaskMotion::running:
        return WorkActivity::running;
    case DeskTaskMotion::queued:
        return WorkActivity::upNext;
    case DeskTaskMotion::review:
        return WorkActivity::needsYou;
    case DeskTaskMotion::blocked:
    case DeskTaskMotion::needsChecking:
        return WorkActivity::stalled;
    case DeskTaskMotion::lastKnown:
        return WorkActivity::idle;
    case DeskTaskMotion::done:
    case DeskTaskMotion::verified:
    case DeskTaskMotion::cancelled:
        return std::nullopt;
    }
    return std::nullopt;
}

// Projects by weight (none last), then name; stable, so equal projects keep their input order.
std::vector<const ProjectInput*> orderedProjects(const std::vector<ProjectInput>& projects)
{
    std::vector<QString> names;
    names.reserve(projects.size());
    for (const ProjectInput& project : projects)
        names.push_back(project.name);
    const DeskPortfolioComposer::NameOrder nameOrder(std::move(names));
    std::vector<std::size_t> order(projects.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const ProjectInput& a = projects[x];
        const ProjectInput& b = projects[y];
        if (a.weight != b.weight)
            return a.weight > b.weight;  // an absent weight is below every weight
        return nameOrder.compare(x, y) < 0;
    });
    std::vector<const ProjectInput*> ordered;
    ordered.reserve(order.size());
    for (std::size_t index : order)
        ordered.push_back(&projects[index]);
    return ordered;
}

// A row's place in its group's order: kind, then the activity's list rank.
int rowOrder(RowKind kind, WorkActivity activity)
{
    return int(kind) * 8 + listRank(activity);
}

// The slug read where it lies, in the project's input or the session's: a copy of its text for
// each of 10,200 sessions looked up was a third of placing them.
struct HostSlug {
    QUuid host;
    QStringView slug;
    bool operator==(const HostSlug&) const = default;
};

size_t qHash(const HostSlug& key, size_t seed = 0)
{
    return qHashMulti(seed, key.host, key.slug);
}

} // namespace

int Group::running() const
{
    return countActivity(rows, WorkActivity::running);
}

int Group::stalled() const
{
    return countActivity(rows, WorkActivity::stalled);
}

int Group::upNext() const
{
    return countActivity(rows, WorkActivity::upNext);
}

qint64 Group::needsYou() const
{
    const qint64 owner = project ? project->questions + project->needsOwner : 0;
    return owner + countActivity(rows, WorkActivity::needsYou);
}

std::vector<Group> make(const std::vector<ProjectInput>& projects, const std::vector<SessionInput>& sessions,
                        const std::vector<TaskInput>& tasks, const std::vector<TerminalInput>& terminals,
                        const Resolve& resolve)
{
    std::vector<const SessionInput*> givenSessions;
    givenSessions.reserve(sessions.size());
    for (const SessionInput& session : sessions)
        givenSessions.push_back(&session);
    std::vector<const TaskInput*> givenTasks;
    givenTasks.reserve(tasks.size());
    for (const TaskInput& task : tasks)
        givenTasks.push_back(&task);
    return makeFromEntries(projects, givenSessions, givenTasks, terminals, resolve);
}

std::vector<Group> makeFromEntries(const std::vector<ProjectInput>& projects,
                                   const std::vector<const SessionInput*>& sessions,
                                   const std::vector<const TaskInput*>& tasks,
                                   const std::vector<TerminalInput>& terminals,
                                   const Resolve& resolve, const Serving& serving)
{
    const auto resolved = [&](const QString& folder) {
        return resolve ? resolve(folder) : WorkFolderPath::resolve(folder);
    };
    const std::vector<const ProjectInput*> ordered = orderedProjects(projects);

    // Rows are collected per project key, at the place of its first project in order; the first
    // project in order holds a computer's slug and a folder. Each item's place is found first so
    // that every project's rows are allocated once: rows are heavy to move.
    constexpr std::size_t noPlace = std::numeric_limits<std::size_t>::max();
    QHash<QString, std::size_t> placeByProject;
    QHash<HostSlug, std::size_t> placeBySlug;
    placeByProject.reserve(qsizetype(ordered.size()));
    placeBySlug.reserve(qsizetype(ordered.size()));
    for (std::size_t index = 0; index < ordered.size(); ++index) {
        const ProjectInput* project = ordered[index];
        if (!placeByProject.contains(project->id))
            placeByProject.insert(project->id, index);
        const std::size_t place = placeByProject.value(project->id);
        const HostSlug slug{project->hostID, project->slug};
        if (!placeBySlug.contains(slug))
            placeBySlug.insert(slug, place);
    }
    const std::size_t unassignedPlace = ordered.size();
    std::vector<std::size_t> counts(ordered.size() + 1, 0);

    std::vector<const SessionInput*> byActivity = sessions;
    // A time that is not a number stands last instead of breaking the order.
    const auto when = [](const SessionInput* session) {
        return std::isnan(session->lastActivity) ? -std::numeric_limits<double>::infinity() : session->lastActivity;
    };
    const auto later = [&](const SessionInput* a, const SessionInput* b) { return when(a) > when(b); };
    // The inventory lists them so but for those waiting on the owner, which come first: mostly in
    // order already, and sorting 10,200 in order again was a fiftieth of a drawing.
    if (!std::is_sorted(byActivity.begin(), byActivity.end(), later))
        std::stable_sort(byActivity.begin(), byActivity.end(), later);
    std::vector<std::size_t> sessionPlaces;
    sessionPlaces.reserve(byActivity.size());
    for (const SessionInput* session : byActivity) {
        std::size_t place = unassignedPlace;
        if (!session->isDetectedProcess && session->projectSlug) {
            const auto found = placeBySlug.constFind(HostSlug{session->hostID, *session->projectSlug});
            if (found != placeBySlug.constEnd())
                place = *found;
        }
        sessionPlaces.push_back(place);
        ++counts[place];
    }

    // Tasks of no given project and tasks that are not listed have no place.
    std::vector<std::size_t> taskPlaces;
    taskPlaces.reserve(tasks.size());
    // A project's tasks come one after another, mostly sharing the one text of its key.
    const QString* lastProject = nullptr;
    std::size_t lastPlace = noPlace;
    for (const TaskInput* given : tasks) {
        const TaskInput& task = *given;
        std::size_t place = noPlace;
        if (taskActivity(task.motion)) {
            if (!lastProject || lastProject->constData() != task.projectID.constData()
                || lastProject->size() != task.projectID.size()) {
                const auto found = placeByProject.constFind(task.projectID);
                lastProject = &task.projectID;
                lastPlace = found == placeByProject.constEnd() ? noPlace : *found;
            }
            place = lastPlace;
        }
        taskPlaces.push_back(place);
        if (place != noPlace)
            ++counts[place];
    }

    // Resolved project folders; of equal folders the first project in order wins. Folders are
    // resolved side by side, each walked by the file system on its own: one after another they
    // were a third of a drawing of two computers and a tenth of one of fifty.
    std::vector<const ProjectInput*> located;
    for (const ProjectInput* project : ordered) {
        if (project->localPath)
            located.push_back(project);
    }
    std::vector<std::optional<QString>> projectFolders(located.size());
    sideBySide(located.size(), [&](std::size_t at) { projectFolders[at] = resolved(*located[at]->localPath); });
    QHash<QString, std::size_t> placeByFolder;
    for (std::size_t at = 0; at < located.size(); ++at) {
        const std::optional<QString>& folder = projectFolders[at];
        if (folder && !placeByFolder.contains(*folder))
            placeByFolder.insert(*folder, placeByProject.value(located[at]->id));
    }
    std::vector<std::optional<QString>> terminalFolders(terminals.size());
    if (!placeByFolder.isEmpty())
        sideBySide(terminals.size(), [&](std::size_t at) { terminalFolders[at] = resolved(terminals[at].folder); });
    std::vector<std::size_t> terminalPlaces;
    terminalPlaces.reserve(terminals.size());
    for (const std::optional<QString>& folder : terminalFolders) {
        std::size_t place = unassignedPlace;
        if (folder) {
            // The longest matching folder is the first ancestor found walking up from the folder.
            QStringView candidate = *folder;
            while (true) {
                const auto found = placeByFolder.constFind(candidate.toString());
                if (found != placeByFolder.constEnd()) {
                    place = *found;
                    break;
                }
                if (candidate == u"/")
                    break;
                const qsizetype slash = candidate.lastIndexOf(u'/');
                candidate = slash <= 0 ? QStringView(u"/") : candidate.first(slash);
            }
        }
        terminalPlaces.push_back(place);
        ++counts[place];
    }

    // The session serving a lane: the first given that the desk controls. Only the lanes a listed
    // task names are looked for: at fifty computers every session's lanes in one table were a
    // tenth of a drawing, most of them asked for by no task. Where the caller keeps the sessions'
    // lanes, it answers for each.
    QHash<QStringView, const QString*> sessionByLane;
    for (std::size_t index = 0; index < tasks.size(); ++index) {
        const TaskInput& task = *tasks[index];
        if (taskPlaces[index] == noPlace || !task.laneID || task.laneID->isEmpty())
            continue;
        const auto found = sessionByLane.find(QStringView(*task.laneID));
        if (found != sessionByLane.end())
            continue;
        const SessionInput* session = serving ? serving(*task.laneID) : nullptr;
        sessionByLane.insert(QStringView(*task.laneID), session ? &session->id : nullptr);
    }
    qsizetype unserved = serving ? 0 : sessionByLane.size();
    for (auto at = sessions.begin(); unserved > 0 && at != sessions.end(); ++at) {
        const SessionInput* session = *at;
        if (session->isDetectedProcess)
            continue;
        for (const QString& lane : session->laneIDs) {
            const auto found = sessionByLane.find(QStringView(lane));
            if (found != sessionByLane.end() && !*found) {
                *found = &session->id;
                --unserved;
            }
        }
    }

    // What each place holds, in its rows' order: its sessions by activity, then its tasks, then its
    // terminals, each kind by the activity's list rank, then position.
    struct Held {
        int order;
        RowKind kind;
        std::size_t index;
    };
    std::vector<std::vector<Held>> held(counts.size());
    for (std::size_t place = 0; place < held.size(); ++place)
        held[place].reserve(counts[place]);
    for (std::size_t index = 0; index < byActivity.size(); ++index) {
        held[sessionPlaces[index]].push_back(
            {rowOrder(RowKind::session, sessionActivity(*byActivity[index])), RowKind::session, index});
    }
    for (std::size_t index = 0; index < tasks.size(); ++index) {
        if (taskPlaces[index] != noPlace)
            held[taskPlaces[index]].push_back(
                {rowOrder(RowKind::task, *taskActivity(tasks[index]->motion)), RowKind::task, index});
    }
    for (std::size_t index = 0; index < terminals.size(); ++index)
        held[terminalPlaces[index]].push_back(
            {rowOrder(RowKind::terminal, WorkActivity::idle), RowKind::terminal, index});
    sideBySide(held.size(), [&](std::size_t place) {
        std::stable_sort(held[place].begin(), held[place].end(),
                         [](const Held& a, const Held& b) { return a.order < b.order; });
    });

    // The rows are made side by side in stretches of a place's: they read only what is settled
    // above. At fifty computers most sessions are of no project, and their one group's 9,800 rows
    // made on one thread held up the whole list.
    constexpr std::size_t stretchRows = 1024;
    struct Stretch {
        std::size_t place;
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Stretch> stretches;
    for (std::size_t place = 0; place < held.size(); ++place) {
        for (std::size_t begin = 0; begin < held[place].size(); begin += stretchRows)
            stretches.push_back({place, begin, std::min(begin + stretchRows, held[place].size())});
    }
    std::vector<std::vector<Row>> made(stretches.size());
    sideBySide(stretches.size(), [&](std::size_t at) {
        const Stretch& stretch = stretches[at];
        std::vector<Row>& rows = made[at];
        rows.reserve(stretch.end - stretch.begin);
        for (std::size_t item = stretch.begin; item < stretch.end; ++item) {
            const Held& one = held[stretch.place][item];
            switch (one.kind) {
            case RowKind::session: {
                const SessionInput* session = byActivity[one.index];
                rows.push_back(Row{.id = WorkItemID::session(session->id),
                                   .kind = RowKind::session,
                                   .title = session->title,
                                   .detail = session->detail,
                                   .activity = sessionActivity(*session),
                                   .canControl = !session->isDetectedProcess,
                                   .percent = std::nullopt,
                                   .sessionID = std::nullopt});
                break;
            }
            case RowKind::task: {
                const TaskInput& task = *tasks[one.index];
                std::optional<QString> sessionID;
                if (task.laneID && !task.laneID->isEmpty()) {
                    const auto found = sessionByLane.constFind(QStringView(*task.laneID));
                    if (found != sessionByLane.constEnd() && *found)
                        sessionID = **found;
                }
                rows.push_back(Row{.id = WorkItemID::task(task.projectID, task.taskID),
                                   .kind = RowKind::task,
                                   .title = task.title,
                                   .detail = task.detail,
                                   .activity = *taskActivity(task.motion),
                                   .canControl = true,
                                   .percent = task.percent,
                                   .sessionID = std::move(sessionID)});
                break;
            }
            case RowKind::terminal: {
                const TerminalInput& terminal = terminals[one.index];
                rows.push_back(Row{.id = WorkItemID::terminal(terminal.id),
                                   .kind = RowKind::terminal,
                                   .title = terminal.title,
                                   .detail = terminal.folder,
                                   .activity = WorkActivity::idle,
                                   .canControl = true,
                                   .percent = std::nullopt,
                                   .sessionID = std::nullopt});
                break;
            }
            }
        }
    });
    std::vector<std::vector<Row>> rowsByPlace(counts.size());
    for (std::size_t at = 0; at < stretches.size(); ++at) {
        std::vector<Row>& rows = rowsByPlace[stretches[at].place];
        if (rows.empty()) {
            rows = std::move(made[at]);
            rows.reserve(held[stretches[at].place].size());
        } else {
            std::move(made[at].begin(), made[at].end(), std::back_inserter(rows));
        }
    }

    std::vector<Group> groups;
    groups.reserve(ordered.size() + 1);
    // Project keys are unique; should one repeat, each of its groups shows the same rows.
    for (std::size_t index = 0; index < ordered.size(); ++index) {
        const ProjectInput* project = ordered[index];
        const std::size_t place = placeByProject.value(project->id);
        std::vector<Row> rows = place == index ? std::move(rowsByPlace[index]) : groups[place].rows;
        groups.push_back(Group{.id = project->id, .project = *project, .rows = std::move(rows)});
    }
    if (!rowsByPlace[unassignedPlace].empty())
        groups.push_back(Group{.id = QString(unassignedID),
                               .project = std::nullopt,
                               .rows = std::move(rowsByPlace[unassignedPlace])});
    return groups;
}

namespace {

bool sameText(const QString& a, const QString& b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
}

} // namespace

bool sameID(const WorkItemID& a, const WorkItemID& b)
{
    const auto* x = a.as<WorkItemID::Session>();
    const auto* y = b.as<WorkItemID::Session>();
    return x && y ? sameText(x->id, y->id) : a == b;
}

bool Row::operator==(const Row& other) const
{
    // Binds every member: a member added to the row stops the build here until it is compared too.
    [[maybe_unused]] const auto& [id_, kind_, title_, detail_, activity_, canControl_, percent_, sessionID_] = *this;
    return sameID(id, other.id) && kind == other.kind && sameText(title, other.title) &&
           sameText(detail, other.detail) && activity == other.activity && canControl == other.canControl &&
           percent == other.percent && sameText(sessionID, other.sessionID);
}

bool showsAll(WorkFilter filter, const QString& query)
{
    return filter == WorkFilter::all && query.trimmed().isEmpty();
}

std::vector<Group> filter(const std::vector<Group>& groups, WorkFilter filter, const QString& query)
{
    const QString search = query.trimmed();
    std::vector<Group> shown;
    for (const Group& group : groups) {
        // The group's counters decide on the whole group before any row is taken away.
        std::optional<WorkActivity> only;
        switch (filter) {
        case WorkFilter::all:
            break;
        case WorkFilter::needsMe:
            if (group.needsYou() < 1)
                continue;
            only = WorkActivity::needsYou;
            break;
        case WorkFilter::running:
            if (group.running() == 0)
                continue;
            only = WorkActivity::running;
            break;
        case WorkFilter::stalled:
            if (group.stalled() == 0)
                continue;
            only = WorkActivity::stalled;
            break;
        case WorkFilter::idle:
            if (group.running() != 0 || group.stalled() != 0 || group.needsYou() != 0)
                continue;
            break;
        }
        const bool titleMatches =
            search.isEmpty()
            || (group.project ? group.project->name : QString(unassignedTitle)).contains(search, Qt::CaseInsensitive);
        std::vector<Row> rows;
        rows.reserve(group.rows.size());
        for (const Row& row : group.rows) {
            if (only && row.activity != *only)
                continue;
            if (!titleMatches && !row.title.contains(search, Qt::CaseInsensitive)
                && !row.detail.contains(search, Qt::CaseInsensitive))
                continue;
            rows.push_back(row);
        }
        // A group stays without rows only when no search asks for a match or its title matches.
        if (!titleMatches && rows.empty())
            continue;
        shown.push_back(Group{.id = group.id, .project = group.project, .rows = std::move(rows)});
    }
    return shown;
}

const Row* row(const WorkItemID& id, const std::vector<Group>& groups)
{
    for (const Group& group : groups) {
        for (const Row& row : group.rows) {
            if (row.id == id)
                return &row;
        }
    }
    return nullptr;
}

std::vector<Row> sorted(std::vector<Row> rows)
{
    // The keys are sorted, not the rows: a row is heavy to move and each moves only once so.
    std::vector<std::pair<int, std::size_t>> order;
    order.reserve(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index)
        order.emplace_back(rowOrder(rows[index].kind, rows[index].activity), index);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Row> ordered;
    ordered.reserve(rows.size());
    for (const auto& [key, index] : order)
        ordered.push_back(std::move(rows[index]));
    return ordered;
}

} // namespace WorkList

} // namespace pelorin
