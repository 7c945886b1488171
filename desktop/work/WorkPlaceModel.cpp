/*
 * Composes all that one drawing of the Work place needs from a set of gathered inputs. Portfolio
 * rows become projects with their tasks, owner items and question counts; sessions and live
 * terminals become list inputs; WorkList then joins them into groups. Memos and session entries
 * passed in by pointer are reused, and locals stand in for them where the caller gives none. List
 * inputs for tasks and sessions are handed on as pointers, so what owns them must stay unchanged
 * until the groups are made. The finished model then answers lookups from its own members.
 */
#include "desktop/work/WorkPlaceModel.h"

#include "client/models/UuidText.h"
#include "client/models/WorkBoard.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/portfolio/DeskPortfolioComposer.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/work/WorkTaskInputs.h"

#include <QHash>

#include <algorithm>

namespace pelorin {
namespace {

// Compares with Host's own equality, whereas the lookups further down match on host.id.
bool isPaired(const Host& host, const std::vector<Host>& pairedHosts)
{
    return std::find(pairedHosts.begin(), pairedHosts.end(), host) != pairedHosts.end();
}

// Each project's task rows, by its key, composed ahead side by side where the memo has none, and
// their list inputs made ahead the same way.
std::vector<WorkTaskInputs::Project> composeTasks(const std::vector<DeskPortfolioProject>& rows,
                                                  const DeskPortfolioInputs& portfolio, const QDateTime& now,
                                                  DeskPortfolioTaskMemo& taskRows, WorkTaskInputs& taskInputs)
{
    // Must come before the loop, which then asks for the same rows with the same portfolio and
    // time. The result keeps the order of rows, and make relies on that to pair the two by
    // position.
    taskRows.composeAhead(rows, portfolio, now);
    std::vector<WorkTaskInputs::Project> projectTasks;
    projectTasks.reserve(rows.size());
    for (const DeskPortfolioProject& row : rows)
        projectTasks.push_back({WorkPlaceModel::projectKey(row.host.id, row.projectId), taskRows.tasks(row, portfolio, now)});
    taskInputs.makeAhead(projectTasks);
    return projectTasks;
}

} // namespace

// Takes the inputs by value because it moves the projects and sessions out of them.
WorkPlaceModel WorkPlaceModel::make(Inputs inputs)
{
    WorkPlaceModel model;
    model.localHostID = inputs.localHostID;
    model.now = inputs.now;
    model.localProjects = std::move(inputs.localProjects);

    // Static so that the reference has something to bind to when no portfolio is given; the steps
    // below then run unchanged on an empty snapshot.
    static const DeskPortfolioSnapshot emptySnapshot;
    const DeskPortfolioSnapshot& snapshot = inputs.portfolio ? *inputs.portfolio : emptySnapshot;
    const DeskPortfolioInputs portfolio = snapshot.inputs(inputs.connections, inputs.inventoryUpdated);
    const std::vector<DeskPortfolioProject> rows = DeskPortfolioComposer::rows(portfolio, inputs.now);

    for (const DeskQuestion& question : inputs.confirmedQuestions) {
        if (isPaired(question.host, inputs.pairedHosts))
            model.questions.push_back(question);
    }

    // Each project's questions, counted once rather than once per project.
    QHash<QUuid, QHash<QString, qint64>> questionCounts;
    // Keyed by computer first, since two computers may use the same project id. Three questions
    // for "a" on one computer and one for "a" on another give 3 and 1, not 4. A question that
    // names no project is left out of the counts but stays in model.questions.
    for (const DeskQuestion& question : model.questions) {
        if (question.item.project)
            ++questionCounts[question.host.id][*question.item.project];
    }

    std::vector<WorkList::ProjectInput> projectInputs;
    std::vector<const WorkList::TaskInput*> taskInputs;
    // Kept for this drawing alone where the caller keeps none: what they give is the same.
    DeskPortfolioTaskMemo drawingAloneRows;
    DeskPortfolioTaskMemo& taskRows = inputs.taskMemo ? *inputs.taskMemo : drawingAloneRows;
    WorkTaskInputs drawingAloneInputs;
    WorkTaskInputs& keptTaskInputs = inputs.taskInputs ? *inputs.taskInputs : drawingAloneInputs;
    projectInputs.reserve(rows.size());
    std::vector<WorkTaskInputs::Project> projectTasks = composeTasks(rows, portfolio, inputs.now, taskRows, keptTaskInputs);
    for (std::size_t at = 0; at < rows.size(); ++at) {
        const DeskPortfolioProject& row = rows[at];
        const QString& key = projectTasks[at].key;
        // Not const, because the list is moved into the model at the end of this pass. The key is
        // left in place and stays readable throughout.
        QList<DeskPortfolioTask>& tasks = projectTasks[at].tasks;

        WorkList::ProjectInput project;
        project.id = key;
        project.hostID = row.host.id;
        project.slug = row.projectId;
        project.name = row.name;
        project.weight = row.weight;
        project.enabled = row.enabled;
        // localProject reads the model's localHostID and localProjects, which is why both are set
        // before this loop.
        if (const Project* local = model.localProject(row))
            project.localPath = local->path;
        // value() gives an empty hash or 0 where nothing was counted, so a project without
        // questions needs no check and adds no entry.
        project.questions = questionCounts.value(row.host.id).value(row.projectId);
        project.needsOwner = row.needsOwner;
        projectInputs.push_back(std::move(project));

        // Only addresses are stored, so keptTaskInputs has to keep these inputs in place until
        // makeFromEntries has run. This also has to read tasks before they are moved away below.
        for (const WorkList::TaskInput& input : keptTaskInputs.of(key, tasks))
            taskInputs.push_back(&input);

        model.owners[key] = DeskPortfolioComposer::ownerItems(row.host, row.projectId, portfolio);
        model.tasks[key] = std::move(tasks);
        model.projects[key] = row;
    }

    // No more task rows are asked of the memo in this drawing, and the model holds its own lists
    // by now.
    taskRows.sweep();

    // A shared list wins over unifiedSessions, which is wrapped only when the shared one is null.
    WorkSessions::SharedList list =
        inputs.sharedSessions
            ? std::move(inputs.sharedSessions)
            : std::make_shared<const std::vector<UnifiedSession>>(std::move(inputs.unifiedSessions));
    // Made without lanes, as it serves a single drawing. When entries keep no lanes, serving stays
    // empty and makeFromEntries finds each task's session from the listed ones.
    WorkSessionEntries drawingAlone(WorkSessionEntries::Lanes::none);
    WorkSessionEntries& entries = inputs.sessionEntries ? *inputs.sessionEntries : drawingAlone;
    const WorkSessionEntries::Listed listed =
        entries.list(*list, inputs.pairedHosts, inputs.sessionRevisions, inputs.now);
    std::vector<QString> ids;
    ids.reserve(listed.entries.size());
    // The ids are copied because the model does not hold on to the entries. They are in the order
    // of listed.entries, and the list is moved from only after entries.list has read it.
    for (const WorkList::SessionInput* entry : listed.entries)
        ids.push_back(entry->id);
    model.sessions.index(std::move(list), listed.taken, std::move(ids));

    std::vector<WorkList::TerminalInput> terminalInputs;
    // liveTerminals returns copies, so each record can be moved into the model once its list input
    // is made. The id is copied first, as the move would otherwise compete with reading the key.
    // Of two records with one id, the later stays in the map.
    for (TerminalSessionRecord& record : liveTerminals(inputs.terminalSessions)) {
        terminalInputs.push_back({record.id, record.title, record.workingDirectory});
        const QUuid id = record.id;
        model.terminals.insert_or_assign(id, std::move(record));
    }

    WorkList::Serving serving;
    // Captures entries by reference, so this function must not be kept beyond the call.
    if (entries.keepsLanes())
        serving = [&entries](const QString& lane) { return entries.serving(lane); };
    model.groups =
        WorkList::makeFromEntries(projectInputs, listed.entries, taskInputs, terminalInputs, {}, serving);
    // The task inputs are read until the groups are made.
    keptTaskInputs.sweep();
    drawingAlone.clear();
    return model;
}

// Run for what it leaves in the two memos; the returned lists are dropped. Nothing is swept here,
// so a later make given the same memos can find the work done.
void WorkPlaceModel::composeAhead(const Inputs& inputs)
{
    // Without both memos the work would be lost on return.
    if (!inputs.portfolio || !inputs.taskMemo || !inputs.taskInputs)
        return;
    const DeskPortfolioInputs portfolio = inputs.portfolio->inputs(inputs.connections, inputs.inventoryUpdated);
    composeTasks(DeskPortfolioComposer::rows(portfolio, inputs.now), portfolio, inputs.now, *inputs.taskMemo,
                 *inputs.taskInputs);
}

// Without a portfolio the questions, connections and terminals stay empty, while hosts, sessions
// and local projects are still gathered. The portfolio is held as a pointer to the store's own
// snapshot, so the inputs must not outlive it.
WorkPlaceModel::Inputs WorkPlaceModel::inputs(const DeskWorkModelSite& coordinator, std::optional<QUuid> localHostID,
                                               const DeskPortfolioStore* portfolio, const TerminalWorkspaceStore* terminal,
                                               const std::map<QString, Project>& localProjects, const QDateTime& now)
{
    Inputs inputs;
    inputs.localHostID = localHostID;
    inputs.pairedHosts = coordinator.pairedHosts();
    inputs.sharedSessions = coordinator.inventory().sharedSessions();
    if (portfolio) {
        inputs.confirmedQuestions = coordinator.inbox().confirmedDecisions();
        inputs.portfolio = &portfolio->snapshot();
        inputs.connections = coordinator.inventory().connectionStates();
        inputs.inventoryUpdated = coordinator.inventory().inventoryUpdated();
        if (terminal)
            inputs.terminalSessions = terminal->record().sessions;
    }
    inputs.localProjects = localProjects;
    inputs.now = now;
    inputs.sessionRevisions = sessionRevisions(coordinator, inputs.pairedHosts);
    return inputs;
}

// Passes no kept taskInputs, so the tasks' list inputs are made for this drawing alone even when a
// taskMemo is given.
WorkPlaceModel WorkPlaceModel::make(const DeskWorkModelSite& coordinator, std::optional<QUuid> localHostID,
                                    const DeskPortfolioStore& portfolio, const TerminalWorkspaceStore* terminal,
                                    const std::map<QString, Project>& localProjects, const QDateTime& now,
                                    DeskPortfolioTaskMemo* taskMemo, WorkSessionEntries* sessionEntries)
{
    Inputs gathered = inputs(coordinator, localHostID, &portfolio, terminal, localProjects, now);
    gathered.taskMemo = taskMemo;
    gathered.sessionEntries = sessionEntries;
    return make(std::move(gathered));
}

// A computer without a revision is left out of the map rather than entered as 0, so unknown and
// zero stay distinct.
std::map<QUuid, quint64> WorkPlaceModel::sessionRevisions(const DeskWorkModelSite& coordinator,
                                                          const std::vector<Host>& pairedHosts)
{
    std::map<QUuid, quint64> revisions;
    for (const Host& host : pairedHosts) {
        if (const std::optional<quint64> revision = coordinator.inventory().sessionsRevision(host.id))
            revisions.insert_or_assign(host.id, *revision);
    }
    return revisions;
}

// localProjects is keyed by the plain project id, so the computer is checked first; otherwise a
// project of the same id elsewhere would be given this computer's folder. The pointer leads into
// this model and lasts no longer than its map entry.
const Project* WorkPlaceModel::localProject(const DeskPortfolioProject& project) const
{
    if (!localHostID || *localHostID != project.host.id)
        return nullptr;
    const auto found = localProjects.find(project.projectId);
    return found == localProjects.end() ? nullptr : &found->second;
}

// A question belongs to the session when any one of its runtime records has the identity the
// question names. It is added once, however many records match, and a session without records has
// none.
std::vector<DeskQuestion> WorkPlaceModel::questionsFor(const UnifiedSession& session) const
{
    std::vector<DeskQuestion> found;
    if (session.runtimeRecords.empty())
        return found;
    for (const DeskQuestion& question : questions) {
        if (question.host.id != session.host.id || !question.item.session)
            continue;
        const RuntimeIdentity& named = *question.item.session;
        const bool matches = std::any_of(session.runtimeRecords.begin(), session.runtimeRecords.end(),
                                         [&](const RuntimeSession& record) { return record.identity == named; });
        if (matches)
            found.push_back(question);
    }
    return found;
}

// Takes the plain project id with its computer, not the joined project key.
std::vector<DeskQuestion> WorkPlaceModel::questionsFor(const QUuid& hostID, const QString& projectId) const
{
    std::vector<DeskQuestion> found;
    for (const DeskQuestion& question : questions) {
        if (question.host.id == hostID && question.item.project && *question.item.project == projectId)
            found.push_back(question);
    }
    return found;
}

// A failed terminal is left out even if it has no end time.
std::vector<TerminalSessionRecord> WorkPlaceModel::liveTerminals(const std::vector<TerminalSessionRecord>& sessions)
{
    std::vector<TerminalSessionRecord> live;
    std::copy_if(sessions.begin(), sessions.end(), std::back_inserter(live), [](const TerminalSessionRecord& record) {
        return !record.endedAt && record.intent != TerminalSessionIntent::failed;
    });
    return live;
}

std::vector<TerminalSessionRecord> WorkPlaceModel::liveTerminals(const TerminalWorkspaceStore& terminal)
{
    return liveTerminals(terminal.record().sessions);
}

// The one place here that forms the key, so the groups' ids and the model's owners, tasks and
// projects maps agree.
QString WorkPlaceModel::projectKey(const QUuid& hostID, const QString& projectId)
{
    return DeskPortfolioProject::rowKey(hostID, projectId);
}

} // namespace pelorin
