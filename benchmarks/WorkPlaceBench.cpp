// One drawing of the Work place on the UI thread: the model from the desk's readings and the list
// as shown, for 1,000 sessions, 200 projects with 2,000 tasks and 100 terminals, with the folders
// of this computer's projects and terminals resolved on a real tree. Goal: under 10 ms. The same
// drawing with the task rows kept between drawings is measured beside it, and one of fifty
// computers' 10,200 sessions, the drawing a switch to Work makes at fifty: read in the inventory's
// shared list as the desk does, and beside it copied out of it first, as drawings did before; and
// that one again with the session entries kept between drawings, one computer's sessions changed
// before each, as they change at fifty busy computers.

#include "benchmarks/BenchGoals.h"
#include "client/models/UuidText.h"
#include "desktop/work/WorkPlaceModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace pelorin {
namespace {

constexpr int computers = 2;
constexpr int projectCount = 200;
constexpr int tasksPerProject = 10;
constexpr int sessionCount = 1000;
constexpr int fiftyComputers = 50;
constexpr int fiftySessions = 10'200;
constexpr int terminalCount = 100;
constexpr int questionCount = 60;

const QDateTime benchNow = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

Host benchHost(int index)
{
    return {QUuid(QStringLiteral("{7a4c1d2e-3a5b-4c6d-8e7f-%1}").arg(index, 12, 10, QLatin1Char('0'))),
            QStringLiteral("Computer %1").arg(index), QStringLiteral("https://computer-%1.example:8443").arg(index)};
}

QString slug(int project) { return QStringLiteral("project-%1").arg(project); }

WorkCard benchCard(int project, int index)
{
    static const char* const statuses[] = {"in_progress", "claimed", "ready", "needs_review", "blocked",
                                           "backlog",     "done",    "in_progress", "ready", "paused"};
    WorkCard card;
    card.taskId = QStringLiteral("task-%1-%2").arg(project).arg(index);
    card.title = QStringLiteral("Make the thing %1 of project %2 work with the other thing").arg(index).arg(project);
    card.taskStatus = QString::fromLatin1(statuses[index % 10]);
    card.priority = QStringLiteral("P%1").arg(index % 4);
    card.laneId = QStringLiteral("lane-%1-%2").arg(project).arg(index % 3);
    card.worker = QString::fromLatin1("zorevu");
    card.model = QString::fromLatin1("opus-5.5");
    card.account = QString::fromLatin1("owner@example.com");
    card.pct = double(index * 9);
    card.heartbeatAgeSec = double(index * 40);
    return card;
}

// Projects alternate between the computers; computer 0 is this one.
DeskPortfolioSnapshot benchSnapshot()
{
    DeskPortfolioSnapshot snapshot;
    std::vector<WorkBoard> boards(computers);
    for (WorkBoard& board : boards)
        board.generatedAt = double(benchNow.toMSecsSinceEpoch()) - 20'000;
    for (int p = 0; p < projectCount; ++p) {
        WorkProject project;
        project.id = slug(p);
        project.name = QStringLiteral("Project %1").arg(p);
        project.weight = double(p % 5 + 1);
        for (int i = 0; i < tasksPerProject; ++i) {
            const WorkCard card = benchCard(p, i);
            switch (i % 4) {
            case 0: project.lanes.inFlight.push_back(card); break;
            case 1: project.lanes.blocked.push_back(card); break;
            case 2: project.lanes.ready.push_back(card); break;
            default: project.lanes.doneToday.push_back(card); break;
            }
        }
        boards[p % computers].projects.push_back(std::move(project));
    }
    for (int c = 0; c < computers; ++c) {
        const Host host = benchHost(c);
        snapshot.work.emplace(host.id, DeskHostWork{host, DeskPortfolioSnapshot::sharedBoard(std::move(boards[c])),
                                                   benchNow.addSecs(-15)});
        snapshot.decisions.emplace(host.id, DeskHostDecisions{host, {}, benchNow.addSecs(-15)});
        snapshot.summaryAbsent.insert(host.id);
    }
    return snapshot;
}

// Beyond the two computers with projects, the sessions are spread over the rest of the hosts.
UnifiedSession benchSession(int index, int hosts)
{
    const int project = index % (projectCount + 20);  // some name no project
    UnifiedSession session;
    session.host = benchHost(hosts == computers ? project % computers : index % hosts);
    AgentRow agent;
    agent.id = QStringLiteral("agent-%1").arg(index);
    agent.kind = index % 4 == 0 ? AgentKind::zorevu : AgentKind::lane;
    agent.task = QStringLiteral("<task>Look at the failing build %1 and https://ci.example/%1 fix it</task>").arg(index);
    agent.project.slug = slug(project);
    agent.state = index % 3 == 0 ? AgentState::idle : AgentState::running;
    agent.worker = QStringLiteral("zorevu");
    agent.lastActivityAt = double(benchNow.toSecsSinceEpoch()) - index * 7;
    session.agents.push_back(std::move(agent));
    session.aliases.insert(QStringLiteral("lane-%1-%2").arg(project).arg(index % 3));
    session.aliases.insert(QStringLiteral("agent:%1").arg(index));
    session.lastUpdated = benchNow.addSecs(-5);
    return session;
}

struct Scene {
    QTemporaryDir root;
    DeskPortfolioSnapshot snapshot = benchSnapshot();
    WorkPlaceModel::Inputs inputs;
    // The inventory's list of every computer's sessions, as the store hands it out.
    std::shared_ptr<const std::vector<UnifiedSession>> sessions;

    // This computer's project folders: real folders, every fourth one reached through a link, the
    // terminals in them or in folders below them.
    explicit Scene(int sessions = sessionCount, int hosts = computers)
    {
        const QDir dir(root.path());
        dir.mkpath(QStringLiteral("src"));
        dir.mkpath(QStringLiteral("links"));
        inputs.localHostID = benchHost(0).id;
        for (int c = 0; c < hosts; ++c)
            inputs.pairedHosts.push_back(benchHost(c));
        for (int p = 0; p < projectCount; p += computers) {
            const QString real = root.filePath(QStringLiteral("src/") + slug(p));
            dir.mkpath(real + QStringLiteral("/app/lib"));
            QString path = real;
            if (p % 4 == 0) {
                path = root.filePath(QStringLiteral("links/") + slug(p));
                QFile::link(real, path);
            }
            Project project;
            project.slug = slug(p);
            project.name = slug(p);
            project.path = path + QStringLiteral("/");
            inputs.localProjects.emplace(project.slug, project);
        }
        for (int t = 0; t < terminalCount; ++t) {
            TerminalSessionRecord record;
            record.id = QUuid(QStringLiteral("{9e1a2b3c-4d5e-4f60-8a1b-%1}").arg(t, 12, 10, QLatin1Char('0')));
            record.title = QStringLiteral("Terminal %1").arg(t);
            const int p = (t * 2) % projectCount;
            // Most in a folder of their project, some at its top, a few in a folder since removed.
            const QString below = t % 10 == 0 ? QStringLiteral("/removed/../app") : t % 3 == 0 ? QString()
                                                                                             : QStringLiteral("/app/lib");
            record.workingDirectory = root.filePath(QStringLiteral("src/") + slug(p) + below);
            record.intent = t % 10 == 9 ? TerminalSessionIntent::failed : TerminalSessionIntent::confirmed;
            inputs.terminalSessions.push_back(record);
        }
        std::vector<UnifiedSession> listed;
        for (int s = 0; s < sessions; ++s)
            listed.push_back(benchSession(s, hosts));
        this->sessions = std::make_shared<const std::vector<UnifiedSession>>(std::move(listed));
        for (int q = 0; q < questionCount; ++q) {
            DeskQuestion question;
            question.host = benchHost(q % computers);
            question.item.id = QStringLiteral("question-%1").arg(q);
            question.item.hostId = upperUuidText(question.host.id);
            question.item.project = slug(q * 3 % projectCount);
            inputs.confirmedQuestions.push_back(question);
        }
        inputs.portfolio = &snapshot;
        for (int c = 0; c < hosts; ++c) {
            inputs.connections.insert_or_assign(benchHost(c).id, HostInventoryConnection::connected());
            inputs.inventoryUpdated.insert_or_assign(benchHost(c).id, benchNow.addSecs(-5));
        }
    }
};

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One drawing: the model, then the list as shown with every filter off. Drawings are a second
// apart, as the Work place's are at least every five.
void drawWorkPlace(benchmark::State& state)
{
    const bool keepTasks = state.range(0) != 0;
    const bool fifty = state.range(1) != 0;
    const bool shared = state.range(2) != 0;
    const bool keepEntries = state.range(3) != 0;
    const int sessionsShown = fifty ? fiftySessions : sessionCount;
    Scene scene(sessionsShown, fifty ? fiftyComputers : computers);
    DeskPortfolioTaskMemo memo;
    WorkTaskInputs taskInputs;
    WorkSessionEntries entries;
    std::map<QUuid, quint64> revisions;
    for (const Host& host : scene.inputs.pairedHosts)
        revisions.emplace(host.id, 1);
    std::vector<double> workedOut;
    IterationSamples samples;
    std::vector<double> cpuMs;
    size_t rows = 0;
    size_t tasks = 0;
    size_t sessions = 0;
    size_t terminals = 0;
    size_t copied = 0;
    int drawing = 0;
    for (auto _ : state) {
        WorkPlaceModel::Inputs inputs = scene.inputs;
        inputs.now = benchNow.addSecs(drawing++ % 60);
        inputs.taskMemo = keepTasks ? &memo : nullptr;
        inputs.taskInputs = keepTasks ? &taskInputs : nullptr;
        if (keepEntries) {
            // One computer in turn changed since the last drawing.
            ++revisions[scene.inputs.pairedHosts[std::size_t(drawing) % scene.inputs.pairedHosts.size()].id];
            inputs.sessionEntries = &entries;
            inputs.sessionRevisions = revisions;
        }
        const quint64 workedBefore = entries.workedOut();
        QElapsedTimer timer;
        const double cpuBefore = threadCpuMilliseconds();
        timer.start();
        if (shared)
            inputs.sharedSessions = scene.sessions;
        else
            inputs.unifiedSessions = *scene.sessions;
        const WorkPlaceModel model = WorkPlaceModel::make(std::move(inputs));
        const std::vector<WorkList::Group> shown = WorkList::filter(model.groups, WorkFilter::all, QString());
        samples.add(state, timer.nsecsElapsed());
        cpuMs.push_back(threadCpuMilliseconds() - cpuBefore);
        workedOut.push_back(double(keepEntries ? entries.workedOut() - workedBefore : model.sessions.size()));
        rows = 0;
        for (const WorkList::Group& group : shown)
            rows += group.rows.size();
        tasks = 0;
        for (const auto& entry : model.tasks)
            tasks += entry.second.size();
        sessions = model.sessions.size();
        copied = model.sessions.list() == scene.sessions ? 0 : sessions;
        terminals = model.terminals.size();
    }
    samples.report(state);
    if (!cpuMs.empty()) {
        std::sort(cpuMs.begin(), cpuMs.end());
        state.counters["cpu_median_ms"] = cpuMs[cpuMs.size() / 2];
    }
    state.counters["rows"] = double(rows);
    state.counters["tasks"] = double(tasks);
    state.counters["composed"] = double(memo.composed());
    state.counters["sessions_copied"] = double(copied);
    if (!workedOut.empty()) {
        std::sort(workedOut.begin(), workedOut.end());
        state.counters["entries_worked_out"] = workedOut[workedOut.size() / 2];
    }
    if (tasks < size_t(projectCount * tasksPerProject) || sessions < size_t(sessionsShown) ||
        terminals < size_t(terminalCount * 9 / 10))
        state.SkipWithError("the model is smaller than the scene");
}
BENCHMARK(drawWorkPlace)
    ->Args({0, 0, 1, 0})
    ->Args({1, 0, 1, 0})
    ->Args({1, 1, 1, 0})
    ->Args({1, 1, 0, 0})
    ->Args({1, 1, 1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::below("one Work place drawing: 1,000 sessions, 200 projects, 2,000 tasks, 100 terminals (median ms)",
                "drawWorkPlace/0/0/1/0/manual_time", "median_ms", 10),
    Goal::below("... the same in the main thread's CPU time (median ms)", "drawWorkPlace/0/0/1/0/manual_time",
                "cpu_median_ms", 10),
    Goal::below("... with the task rows kept between drawings (median ms)", "drawWorkPlace/1/0/1/0/manual_time",
                "median_ms", 10),
    Goal::below("... fifty computers' 10,200 sessions, the task rows kept (median ms)",
                "drawWorkPlace/1/1/1/0/manual_time", "median_ms", 10),
    Goal::below("... and the session entries kept, one computer changed before each drawing (median ms)",
                "drawWorkPlace/1/1/1/1/manual_time", "median_ms", 10),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
