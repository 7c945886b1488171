#include "desktop/work/WorkList.h"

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
    const auto resolved = [&](const QString& folder) {
        return resolve ? resolve(folder) : WorkFolderPath::resolve(folder);
    };
    const std::vector<const ProjectInput*> ordered = orderedProjects(projects);

    // Rows collected per project key; the first project in order holds a computer's slug and a folder.
    QHash<QString, std::vector<Row>> rowsByProject;
    QHash<HostSlug, QString> projectBySlug;
    rowsByProject.reserve(qsizetype(ordered.size()));
    projectBySlug.reserve(qsizetype(ordered.size()));
    for (const ProjectInput* project : ordered) {
        rowsByProject[project->id];
        const HostSlug slug{project->hostID, project->slug};
        if (!projectBySlug.contains(slug))
            projectBySlug.insert(slug, project->id);
    }
    std::vector<Row> unassigned;

    std::vector<const SessionInput*> byActivity;
    byActivity.reserve(sessions.size());
    for (const SessionInput& session : sessions)
        byActivity.push_back(&session);
    // A time that is not a number stands last instead of breaking the order.
    const auto when = [](const SessionInput* session) {
        return std::isnan(session->lastActivity) ? -std::numeric_limits<double>::infinity() : session->lastActivity;
    };
    std::stable_sort(byActivity.begin(), byActivity.end(),
                     [&](const SessionInput* a, const SessionInput* b) { return when(a) > when(b); });
    for (const SessionInput* session : byActivity) {
        Row row{.id = WorkItemID::session(session->id),
                .kind = RowKind::session,
                .title = session->title,
                .detail = session->detail,
                .activity = sessionActivity(*session),
                .canControl = !session->isDetectedProcess,
                .percent = std::nullopt,
                .sessionID = std::nullopt};
        std::vector<Row>* target = &unassigned;
        if (!session->isDetectedProcess && session->projectSlug) {
            const auto found = projectBySlug.constFind(HostSlug{session->hostID, *session->projectSlug});
            if (found != projectBySlug.constEnd())
                target = &rowsByProject[*found];
        }
        target->push_back(std::move(row));
    }

    // The session serving a lane: the first given that the desk controls.
    QHash<QString, QString> sessionByLane;
    for (const SessionInput& session : sessions) {
        if (session.isDetectedProcess)
            continue;
        for (const QString& lane : session.laneIDs)
            if (!sessionByLane.contains(lane))
                sessionByLane.insert(lane, session.id);
    }
    for (const TaskInput& task : tasks) {
        const std::optional<WorkActivity> activity = taskActivity(task.motion);
        if (!activity)
            continue;
        const auto project = rowsByProject.find(task.projectID);
        if (project == rowsByProject.end())
            continue;
        std::optional<QString> sessionID;
        if (task.laneID && !task.laneID->isEmpty()) {
            const auto found = sessionByLane.constFind(*task.laneID);
            if (found != sessionByLane.constEnd())
                sessionID = *found;
        }
        project->push_back(Row{.id = WorkItemID::task(task.projectID, task.taskID),
                               .kind = RowKind::task,
                               .title = task.title,
                               .detail = task.detail,
                               .activity = *activity,
                               .canControl = true,
                               .percent = task.percent,
                               .sessionID = std::move(sessionID)});
    }

    // Resolved project folders; of equal folders the first project in order wins.
    QHash<QString, QString> projectByFolder;
    for (const ProjectInput* project : ordered) {
        if (!project->localPath)
            continue;
        const std::optional<QString> folder = resolved(*project->localPath);
        if (folder && !projectByFolder.contains(*folder))
            projectByFolder.insert(*folder, project->id);
    }
    for (const TerminalInput& terminal : terminals) {
        Row row{.id = WorkItemID::terminal(terminal.id),
                .kind = RowKind::terminal,
                .title = terminal.title,
                .detail = terminal.folder,
                .activity = WorkActivity::idle,
                .canControl = true,
                .percent = std::nullopt,
                .sessionID = std::nullopt};
        std::vector<Row>* target = &unassigned;
        if (!projectByFolder.isEmpty()) {
            if (const std::optional<QString> folder = resolved(terminal.folder)) {
                // The longest matching folder is the first ancestor found walking up from the folder.
                QStringView candidate = *folder;
                while (true) {
                    const auto found = projectByFolder.constFind(candidate.toString());
                    if (found != projectByFolder.constEnd()) {
                        target = &rowsByProject[*found];
                        break;
                    }
                    if (candidate == u"/")
                        break;
                    const qsizetype slash = candidate.lastIndexOf(u'/');
                    candidate = slash <= 0 ? QStringView(u"/") : candidate.first(slash);
                }
            }
        }
        target->push_back(std::move(row));
    }

    std::vector<Group> groups;
    groups.reserve(ordered.size() + 1);
    // Project keys are unique; should one repeat, each of its groups shows the same rows.
    QHash<QString, std::size_t> groupByProject;
    for (const ProjectInput* project : ordered) {
        std::vector<Row> rows;
        if (const auto earlier = groupByProject.constFind(project->id); earlier != groupByProject.constEnd())
            rows = groups[*earlier].rows;
        else
            rows = sorted(std::move(rowsByProject[project->id]));
        groupByProject.insert(project->id, groups.size());
        groups.push_back(Group{.id = project->id, .project = *project, .rows = std::move(rows)});
    }
    if (!unassigned.empty())
        groups.push_back(Group{.id = QString(unassignedID), .project = std::nullopt, .rows = sorted(std::move(unassigned))});
    return groups;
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
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        return listRank(a.activity) < listRank(b.activity);
    });
    return rows;
}

} // namespace WorkList

} // namespace pelorin
