#pragma once

#include "client/models/AliasSet.h"
#include "client/models/UnifiedSession.h"
#include "desktop/portfolio/DeskPortfolioRows.h"
#include "desktop/work/WorkItem.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// The Work list: one group per project in project order, holding its sessions, tasks and
// terminals, and last the items that belong to no project. Pure functions of their inputs.
namespace WorkList {

inline constexpr QLatin1StringView unassignedID{"workplace.unassigned"};
inline constexpr QLatin1StringView unassignedTitle{"Not in a project"};

struct ProjectInput {
    // The project key: unique across computers; the group's id.
    QString id;
    QUuid hostID;
    // The project's id on its computer; sessions name their project by it.
    QString slug;
    QString name;
    std::optional<qint64> weight;
    bool enabled = true;
    // The project's folder on this computer, if known.
    std::optional<QString> localPath;
    qint64 questions = 0;
    qint64 needsOwner = 0;
    bool operator==(const ProjectInput&) const = default;
};

struct SessionInput {
    QString id;
    QUuid hostID;
    std::optional<QString> projectSlug;
    QString title;
    QString detail;
    SessionTone tone = SessionTone::idle;
    bool isDetectedProcess = false;
    // One sorted array, as the session's own names: ten thousand sessions' trees of a handful of
    // names each were a good part of working out their entries.
    AliasSet laneIDs;
    double lastActivity = 0;
    bool operator==(const SessionInput&) const = default;
};

struct TaskInput {
    QString projectID;
    QString taskID;
    QString title;
    DeskTaskMotion motion = DeskTaskMotion::queued;
    std::optional<double> percent;
    std::optional<QString> laneID;
    QString detail;
    bool operator==(const TaskInput&) const = default;
};

struct TerminalInput {
    QUuid id;
    QString title;
    // As stored: shown unchanged, resolved for matching.
    QString folder;
    bool operator==(const TerminalInput&) const = default;
};

enum class RowKind { session, task, terminal };

struct Row {
    WorkItemID id;
    RowKind kind = RowKind::session;
    QString title;
    QString detail;
    WorkActivity activity = WorkActivity::idle;
    // False when the desk can only watch the item (a detected process).
    bool canControl = true;
    std::optional<double> percent;
    // For a task: the session serving its lane, if one is found.
    std::optional<QString> sessionID;
    // Every member; a text shared with the other row's is the same without comparing its letters
    // (a row made again from kept session entries holds their very texts).
    bool operator==(const Row& other) const;
};

struct Group {
    // The project's key, or unassignedID.
    QString id;
    // None only for the group without a project.
    std::optional<ProjectInput> project;
    std::vector<Row> rows;

    // Counted from the rows on every read.
    int running() const;
    int stalled() const;
    int upNext() const;
    // The project's questions and owner items, plus its rows that need the owner.
    qint64 needsYou() const;

    bool operator==(const Group&) const = default;
};

using Resolve = std::function<std::optional<QString>(const QString&)>;
// The session serving a lane: the first given that the desk controls and that names it, or none.
using Serving = std::function<const SessionInput*(const QString& lane)>;

// `resolve` turns a folder into its canonical form, called for several folders at once from other
// threads; absent: WorkFolderPath::resolve.
std::vector<Group> make(const std::vector<ProjectInput>& projects, const std::vector<SessionInput>& sessions,
                        const std::vector<TaskInput>& tasks, const std::vector<TerminalInput>& terminals,
                        const Resolve& resolve = {});
// The same, the sessions and tasks read where they lie; with `serving`, a task's session is the one
// it answers for the task's lane, which must be the one the given sessions have serve it.
std::vector<Group> makeFromEntries(const std::vector<ProjectInput>& projects,
                                   const std::vector<const SessionInput*>& sessions,
                                   const std::vector<const TaskInput*>& tasks,
                                   const std::vector<TerminalInput>& terminals,
                                   const Resolve& resolve = {}, const Serving& serving = {});

// The groups as the list shows them for a filter and a search text.
std::vector<Group> filter(const std::vector<Group>& groups, WorkFilter filter, const QString& query);
// Whether the filter and search text show every group and row as they are: the groups need no filtering.
bool showsAll(WorkFilter filter, const QString& query);

// The same id, a session's id text seen shared before its letters are compared.
bool sameID(const WorkItemID& a, const WorkItemID& b);

// The first row with this id; none for a project (headers are not rows) or an item not listed.
const Row* row(const WorkItemID& id, const std::vector<Group>& groups);

// A group's row order: kind, then the activity's list rank, then position.
std::vector<Row> sorted(std::vector<Row> rows);

} // namespace WorkList

} // namespace pelorin
