/*
 * Resolves a selected id in the Work place to a project, session, task or terminal, and derives
 * the texts of its detail pane. `resolve` comes first and looks the id up in the `WorkPlaceModel`;
 * the item's methods then branch on the kind it found. Methods that need live data take the model
 * again as an argument, so they answer from whichever model the caller passes. Tasks borrow from
 * their project for questions, while sessions ask for their own and terminals have none. The tab
 * functions at the end turn the question count into visible and spoken labels.
 */
#include "desktop/work/WorkDetailItem.h"

#include "design/PelorinSessionTitle.h"
#include "desktop/work/WorkDetailCopy.h"
#include "desktop/work/WorkList.h"
#include "desktop/work/WorkPlaceModel.h"

#include <QStringList>

#include <algorithm>

namespace pelorin {
namespace {

const QString& detailSeparator()
{
    static const QString separator = QStringLiteral(" \u00B7 ");
    return separator;
}

// Skips empty strings as well as missing ones, so the joined line never shows two separators in a
// row.
void appendPresent(QStringList& parts, const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        parts.append(*value);
}

// Uses git details only when the model knows the project locally and has git data for it;
// otherwise the freshness label stands in. With branch main and 3 changes it gives "main · 3
// uncommitted", plus the last commit when its message is not empty.
QString projectSubtitle(const DeskPortfolioProject& project, const WorkPlaceModel& model)
{
    const Project* local = model.localProject(project);
    if (!local || !local->git)
        return project.freshness.label();
    const ProjectGit& git = *local->git;
    QStringList parts{git.branch, QString::number(git.dirty) + QStringLiteral(" uncommitted")};
    if (git.lastCommitMsg && !git.lastCommitMsg->isEmpty())
        parts.append(QStringLiteral("last commit \u201C") + *git.lastCommitMsg + QStringLiteral("\u201D"));
    return parts.join(detailSeparator());
}

QString sessionSubtitle(const UnifiedSession& session, const WorkPlaceModel& model)
{
    QString subtitle = session.state(model.now);
    double lastActivity = session.lastActivity();
    // Zero or less is treated as no known activity, and the subtitle is then the state alone.
    if (lastActivity > 0) {
        // Some feeds report milliseconds: no second count reaches this for thousands of years.
        if (lastActivity > 1e12)
            lastActivity /= 1000;
        // Both sides are in seconds by now: a feed value of 1,797,501,600,000 was divided down to
        // 1,797,501,600. A feed clock ahead of this one gives a negative age, which `age` words as
        // "under a minute".
        const double seconds = double(model.now.toMSecsSinceEpoch()) / 1000.0 - lastActivity;
        subtitle += detailSeparator() + QStringLiteral("last activity ") + WorkDetailCopy::age(seconds) +
                    QStringLiteral(" ago");
    }
    return subtitle;
}

} // namespace

// Returns nothing when the model no longer holds the id, so a selection can outlive its row and
// callers must handle the empty result.
std::optional<WorkDetailItem> WorkDetailItem::resolve(const WorkItemID& id, const WorkPlaceModel& model)
{
    if (const auto* project = id.as<WorkItemID::Project>()) {
        const auto found = model.projects.find(project->key);
        if (found != model.projects.end())
            return WorkDetailItem(Project{found->second});
    } else if (const auto* session = id.as<WorkItemID::Session>()) {
        const auto found = model.sessions.find(session->id);
        if (found != model.sessions.end())
            return WorkDetailItem(Session{found->second});
    } else if (const auto* task = id.as<WorkItemID::Task>()) {
        const auto owner = model.projects.find(task->project);
        const auto tasks = model.tasks.find(task->project);
        // A task needs both its project and that project's task list; if either is missing, it
        // does not resolve.
        if (owner != model.projects.end() && tasks != model.tasks.end()) {
            const auto found = std::find_if(tasks->second.begin(), tasks->second.end(),
                                            [&](const DeskPortfolioTask& t) { return t.taskId == task->task; });
            if (found != tasks->second.end())
                return WorkDetailItem(Task{owner->second, *found});
        }
    } else if (const auto* terminal = id.as<WorkItemID::Terminal>()) {
        const auto found = model.terminals.find(terminal->id);
        if (found != model.terminals.end())
            return WorkDetailItem(Terminal{found->second});
    }
    return std::nullopt;
}

// Answers for projects and tasks alike, which is how the question methods below treat the two the
// same. Sessions and terminals give null.
const DeskPortfolioProject* WorkDetailItem::project() const
{
    if (const auto* project = as<Project>())
        return &project->project;
    if (const auto* task = as<Task>())
        return &task->project;
    return nullptr;
}

QString WorkDetailItem::eyebrow() const
{
    QStringList parts;
    if (const auto* item = as<Project>()) {
        parts.append(QStringLiteral("Project"));
        // The priority is shown only when a weight is set and is not the default, so ordinary
        // projects carry no priority text.
        if (item->project.weight && !item->project.weightIsDefault)
            parts.append(QStringLiteral("priority ") + QString::number(*item->project.weight));
        parts.append(item->project.host.displayName());
    } else if (const auto* session = as<Session>()) {
        parts.append(QStringLiteral("Session"));
        appendPresent(parts, session->session.project());
        appendPresent(parts, session->session.provider());
        appendPresent(parts, session->session.model());
        appendPresent(parts, session->session.account());
    } else if (const auto* task = as<Task>()) {
        parts.append(QStringLiteral("Task"));
        parts.append(task->project.name);
    } else {
        parts.append(QStringLiteral("Terminal on this computer"));
    }
    return parts.join(detailSeparator());
}

QString WorkDetailItem::title() const
{
    if (const auto* item = as<Project>())
        return item->project.name;
    if (const auto* item = as<Session>())
        return PelorinSessionTitle::clean(item->session.title(), item->session.provider(), item->session.project());
    if (const auto* item = as<Task>())
        return item->task.title;
    // The last kind is assumed rather than tested. A fifth kind would make `std::get` throw here
    // and in `subtitle`, so it would need its own branch in both.
    return std::get<Terminal>(kind_).record.title;
}

std::optional<QString> WorkDetailItem::subtitle(const WorkPlaceModel& model) const
{
    if (const auto* item = as<Project>())
        return projectSubtitle(item->project, model);
    if (const auto* item = as<Session>())
        return sessionSubtitle(item->session, model);
    // A task's subtitle is its motion only; the model is not consulted.
    if (const auto* item = as<Task>())
        return WorkDetailCopy::motionLabel(item->task.motion);
    return std::get<Terminal>(kind_).record.workingDirectory;
}

// For a task this gives the questions of its whole project, not just those about the task. The
// Questions tab count is the size of this result.
std::vector<DeskQuestion> WorkDetailItem::questions(const WorkPlaceModel& model) const
{
    if (const DeskPortfolioProject* owner = project())
        return model.questionsFor(owner->host.id, owner->projectId);
    if (const auto* item = as<Session>())
        return model.questionsFor(item->session);
    return {};
}

// Empty for sessions and terminals, which have no owning project to open.
std::optional<ProjectQuestionsDestination> WorkDetailItem::questionsDestination() const
{
    if (const DeskPortfolioProject* owner = project())
        return ProjectQuestionsDestination{owner->host, owner->projectId};
    return std::nullopt;
}

QString WorkDetailItem::questionsEmptyMessage() const
{
    // A task also gets the project wording, matching the project-wide list from `questions`.
    if (project())
        return QStringLiteral("No questions waiting on this project.");
    if (as<Session>())
        return QStringLiteral("This session isn\u2019t waiting on you.");
    return QStringLiteral("Terminals don\u2019t ask questions.");
}

// No note means that the model has a local project and terminals can be looked for. The two notes
// separate a project on this computer whose folder is unknown from one on another computer. When
// this computer's own id is unknown, the second wording is used.
std::optional<QString> WorkDetailItem::projectTerminalNote(const DeskPortfolioProject& project,
                                                           const WorkPlaceModel& model)
{
    if (model.localProject(project))
        return std::nullopt;
    if (model.localHostID && *model.localHostID == project.host.id)
        return QStringLiteral(
            "This computer hasn\u2019t said which folder this project is in, so its terminals can\u2019t be found yet.");
    return QStringLiteral("This project is on ") + project.host.displayName() +
           QStringLiteral(". Terminals here run on this computer only.");
}

QString WorkDetailItem::taskTerminalNote(bool hasSession)
{
    return hasSession ? QStringLiteral("This task runs in a session. Its terminal is on the session.")
                      : QStringLiteral("No session is reported for this task yet.");
}

QString WorkDetailItem::sessionTerminalNote(const UnifiedSession& session)
{
    return session.isDetectedProcess()
               ? QStringLiteral("A running process was observed. Desk can\u2019t read or control it.")
               : QStringLiteral("To reply to this session, open its original app. Its text can\u2019t be read from here.");
}

// The path belongs to the session's own computer, so it is passed on only when that is known to be
// this one. On another computer the same path could name a different folder or none.
std::optional<QString> WorkDetailItem::sessionLocalFolder(const UnifiedSession& session, const WorkPlaceModel& model)
{
    if (!model.localHostID || *model.localHostID != session.host.id)
        return std::nullopt;
    return session.path();
}

// Joins two sources: counts made here from the portfolio's tasks, and the local project's own
// counts. Zero counts of the first kind are left out, but the local counts appear whole, zeros
// included. One running, one blocked and one needing a check give "1 running · 2 stalled".
std::optional<QString> WorkDetailItem::projectCounts(const DeskPortfolioProject& project, const WorkPlaceModel& model)
{
    qint64 running = 0;
    qint64 stalled = 0;
    qint64 upNext = 0;
    const auto tasks = model.tasks.find(WorkPlaceModel::projectKey(project.host.id, project.projectId));
    // A project without a task list is not an error; its three counts stay at zero.
    if (tasks != model.tasks.end()) {
        for (const DeskPortfolioTask& task : tasks->second) {
            switch (task.motion) {
            case DeskTaskMotion::running: ++running; break;
            case DeskTaskMotion::blocked:
            case DeskTaskMotion::needsChecking: ++stalled; break;
            case DeskTaskMotion::queued: ++upNext; break;
            // Tasks in review, done, verified, cancelled or last known are in none of the three
            // counts.
            default: break;
            }
        }
    }
    QStringList parts;
    if (running > 0)
        parts.append(QString::number(running) + QStringLiteral(" running"));
    if (stalled > 0)
        parts.append(QString::number(stalled) + QStringLiteral(" stalled"));
    if (upNext > 0)
        parts.append(QString::number(upNext) + QStringLiteral(" up next"));
    // Qualified because inside this class plain `Project` names the item kind, not the model's
    // project type.
    if (const pelorin::Project* local = model.localProject(project)) {
        const TaskCounts& counts = local->taskCounts;
        parts.append(QStringLiteral("tasks: %1 todo, %2 doing, %3 done, %4 tested")
                         .arg(counts.todo)
                         .arg(counts.doing)
                         .arg(counts.done)
                         .arg(counts.tested));
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(detailSeparator());
}

// Goes through the task's row in the work list, since that row carries the session id. Null when
// the task has no row, its row has no session, or the session is not in the model. The result
// points into `model.sessions`, so it must not be kept after that map changes.
const UnifiedSession* WorkDetailItem::taskSession(const DeskPortfolioProject& project, const DeskPortfolioTask& task,
                                                  const WorkPlaceModel& model)
{
    const WorkItemID id = WorkItemID::task(WorkPlaceModel::projectKey(project.host.id, project.projectId), task.taskId);
    const WorkList::Row* row = WorkList::row(id, model.groups);
    if (!row || !row->sessionID)
        return nullptr;
    const auto found = model.sessions.find(*row->sessionID);
    return found == model.sessions.end() ? nullptr : &found->second;
}

namespace WorkDetailTabBar {

QString title(WorkDetailTab tab)
{
    switch (tab) {
    case WorkDetailTab::progress: return QStringLiteral("Progress");
    case WorkDetailTab::history: return QStringLiteral("History");
    // The label differs from the enum name: the terminal tab reads "Sessions".
    case WorkDetailTab::terminal: return QStringLiteral("Sessions");
    case WorkDetailTab::questions: return QStringLiteral("Questions");
    }
    return {};
}

qsizetype count(WorkDetailTab tab, const WorkDetailItem& item, const WorkPlaceModel& model)
{
    // Only the Questions tab has a count; the others give 0, which `text` and `accessibleLabel`
    // take as no number to show.
    return tab == WorkDetailTab::questions ? qsizetype(item.questions(model).size()) : 0;
}

QString text(WorkDetailTab tab, qsizetype count)
{
    return count >= 1 ? title(tab) + QLatin1Char(' ') + QString::number(count) : title(tab);
}

// Adds the word "waiting", since a bare number says little when read aloud: a count of 2 gives
// "Questions, 2 waiting", where `text` gives "Questions 2".
QString accessibleLabel(WorkDetailTab tab, qsizetype count)
{
    return count >= 1 ? title(tab) + QStringLiteral(", ") + QString::number(count) + QStringLiteral(" waiting")
                      : title(tab);
}

} // namespace WorkDetailTabBar

} // namespace pelorin
