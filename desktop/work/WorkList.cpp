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

struct HostSlug {
    QUuid host;
    QString slug;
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
    std::stable_sort(byActivity.begin(), byActivity.end(),
                     [&](const SessionInput* a, const SessionInput* b) { return when(a) > when(b); });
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

    // Resolved project folders; of equal folders the first project in order wins.
    QHash<QString, std::size_t> placeByFolder;
    for (const ProjectInput* project : ordered) {
        if (!project->localPath)
            continue;
        const std::optional<QString> folder = resolved(*project->localPath);
        if (folder && !placeByFolder.contains(*folder))
            placeByFolder.insert(*folder, placeByProject.value(project->id));
    }
    std::vector<std::size_t> terminalPlaces;
    terminalPlaces.reserve(terminals.size());
    for (const TerminalInput& terminal : terminals) {
        std::size_t place = unassignedPlace;
        if (!placeByFolder.isEmpty()) {
            if (const std::optional<QString> folder = resolved(terminal.folder)) {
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

    // What each place holds, in order: its sessions by activity, then its tasks, then its terminals.
    struct Held {
        std::vector<std::size_t> sessions;
        std::vector<std::size_t> tasks;
        std::vector<std::size_t> terminals;
    };
    std::vector<Held> held(counts.size());
    for (std::size_t index = 0; index < byActivity.size(); ++index)
        held[sessionPlaces[index]].sessions.push_back(index);
    for (std::size_t index = 0; index < tasks.size(); ++index) {
        if (taskPlaces[index] != noPlace)
            held[taskPlaces[index]].tasks.push_back(index);
    }
    for (std::size_t index = 0; index < terminals.size(); ++index)
        held[terminalPlaces[index]].terminals.push_back(index);

    // Each place's rows are made and sorted side by side: they read only what is settled above.
    std::vector<std::vector<Row>> rowsByPlace(counts.size());
    sideBySide(counts.size(), [&](std::size_t place) {
        std::vector<Row>& rows = rowsByPlace[place];
        rows.reserve(counts[place]);
        for (const std::size_t index : held[place].sessions) {
            const SessionInput* session = byActivity[index];
            rows.push_back(Row{.id = WorkItemID::session(session->id),
                               .kind = RowKind::session,
                               .title = session->title,
                               .detail = session->detail,
                               .activity = sessionActivity(*session),
                               .canControl = !session->isDetectedProcess,
                               .percent = std::nullopt,
                               .sessionID = std::nullopt});
        }
        for (const std::size_t index : held[place].tasks) {
            const TaskInput& task = *tasks[index];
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
        }
        for (const std::size_t index : held[place].terminals) {
            const TerminalInput& terminal = terminals[index];
            rows.push_back(Row{.id = WorkItemID::terminal(terminal.id),
                               .kind = RowKind::terminal,
                               .title = terminal.title,
                               .detail = terminal.folder,
                               .activity = WorkActivity::idle,
                               .canControl = true,
                               .percent = std::nullopt,
                               .sessionID = std::nullopt});
        }
        rows = sorted(std::move(rows));
    });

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
        order.emplace_back(int(rows[index].kind) * 8 + listRank(rows[index].activity), index);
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
