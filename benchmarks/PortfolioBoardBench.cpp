// What the Work place pays each time it builds its model with the portfolio board on the UI thread:
// the inputs from the snapshot, the ordered rows, and every row's tasks and owner items, for four
// computers with 100 projects of 50 cards each and 200 ledger decisions. Goal: under 10 ms.

#include "benchmarks/BenchGoals.h"
#include "desktop/portfolio/DeskPortfolioComposer.h"
#include "desktop/portfolio/DeskPortfolioSnapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace pelorin {
namespace {

// Builds one fixed scene in memory and times how long the composer takes to turn it into rows,
// tasks and owner items. benchSnapshot assembles the scene once from benchHost and benchCard, and
// composeBoard then composes it again in every iteration with a clock that moves on. Wall time
// comes from a timer, CPU time from the thread's own clock, and both go out as counters that the
// goals look up by benchmark name. The scene is made by index arithmetic without randomness, so
// runs are comparable.
constexpr int computers = 4;
constexpr int projectsPerComputer = 100;
constexpr int cardsPerProject = 50;
constexpr int decisionCount = 200;

// A fixed moment in place of the real clock: the ages of boards, decisions and inventory come out
// the same whenever the benchmark runs.
const QDateTime benchNow = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

// The index fills the last twelve digits of the id, padded with zeros, so index 3 ends in
// 000000000003. Equal indexes give equal ids, which is how the connections and inventory in
// composeBoard match the hosts in the snapshot.
Host benchHost(int index)
{
    return {QUuid(QStringLiteral("{0f4c1d2e-3a5b-4c6d-8e7f-%1}").arg(index, 12, 10, QLatin1Char('0'))),
            QStringLiteral("Computer %1").arg(index), QStringLiteral("https://computer-%1.example:8443").arg(index)};
}

// Derives each field from the index with a different modulus, so that statuses, priorities and
// lanes mix instead of moving in step. Card 33, for example, is needs_review, P1, in lane-5 and
// has a pull request.
WorkCard benchCard(int project, int index)
{
    static const char* const statuses[] = {"in_progress", "claimed", "ready", "needs_review", "done",
                                           "verified",    "blocked", "backlog", "cancelled",  "paused"};
    WorkCard card;
    card.taskId = QStringLiteral("task-%1-%2").arg(project).arg(index);
    card.title = QStringLiteral("Make the thing %1 of project %2 work with the other thing").arg(index).arg(project);
    card.taskStatus = QString::fromLatin1(statuses[index % 10]);
    card.priority = QStringLiteral("P%1").arg(index % 4);
    card.laneId = QStringLiteral("lane-%1").arg(index % 7);
    // Each text its own allocation, as the decoder leaves them.
    card.worker = QString::fromLatin1("worker");
    card.model = QString::fromLatin1("model-large");
    card.account = QString::fromLatin1("owner@example.com");
    card.pct = double(index * 2);
    card.heartbeatAgeSec = double(index * 17);
    if (index % 3 == 0)
        card.prUrl = QStringLiteral("https://git.example/org/repo/pull/%1").arg(index);
    // Must come after the test for 3, because it replaces that address: cards 0 and 33 meet both
    // conditions and end up with the http form.
    if (index % 11 == 0)
        card.prUrl = QStringLiteral("http://git.example/org/repo/pull/%1").arg(index);
    if (index % 5 == 0)
        card.blocker = QStringLiteral("  Waiting on the signing key  ");
    return card;
}

DeskPortfolioSnapshot benchSnapshot()
{
    DeskPortfolioSnapshot snapshot;
    for (int c = 0; c < computers; ++c) {
        const Host host = benchHost(c);
        WorkBoard board;
        board.generatedAt = double(benchNow.toMSecsSinceEpoch()) - 20'000;
        // Project ids repeat on every computer, since the computer's number goes into the name
        // alone. A row is therefore identified by host and project id together.
        for (int p = 0; p < projectsPerComputer; ++p) {
            WorkProject project;
            project.id = QStringLiteral("project-%1").arg(p);
            project.name = QStringLiteral("Project %1 of computer %2").arg(p).arg(c);
            project.weight = double(p % 5 + 1);
            // Projects 0, 9, 18 and so on up to 99 are disabled, 12 of the 100 on each computer.
            project.enabled = p % 9 != 0;
            for (int i = 0; i < cardsPerProject; ++i) {
                const WorkCard card = benchCard(p, i);
                // The lane follows the index modulo 4, independently of the card's status. Of 50
                // cards, 13 go in flight, 13 to blocked, 12 to ready and 12 to done today.
                switch (i % 4) {
                case 0: project.lanes.inFlight.push_back(card); break;
                case 1: project.lanes.blocked.push_back(card); break;
                case 2: project.lanes.ready.push_back(card); break;
                default: project.lanes.doneToday.push_back(card); break;
                }
            }
            board.projects.push_back(std::move(project));
        }
        snapshot.work.emplace(host.id, DeskHostWork{host, DeskPortfolioSnapshot::sharedBoard(std::move(board)),
                                                   benchNow.addSecs(-15)});
        DeskHostDecisions decisions{host, {}, benchNow.addSecs(-15)};
        // Each computer gets 50 of the 200 decisions. Every eighth one names a project past the
        // boards, such as project-108 for d = 8; the others name d * 2, which stays at 98 or
        // below.
        for (int d = 0; d < decisionCount / computers; ++d) {
            BrackwellDecision decision;
            decision.id = QStringLiteral("decision-%1-%2").arg(c).arg(d);
            // A few projects that no board holds, so that the last pass has rows to add.
            decision.project = QStringLiteral("project-%1").arg(d % 8 == 0 ? projectsPerComputer + d : d * 2);
            decision.q = QStringLiteral("Should the release wait for the migration?");
            decision.blocks = QStringLiteral("the release");
            // Times are milliseconds held in a double, and each decision was asked one minute
            // before the previous one.
            decision.askedAt = double(benchNow.toMSecsSinceEpoch()) - d * 60'000.0;
            decision.requiresOwnerDirection = d % 3 != 0;
            decision.answered = d % 7 == 0 ? std::optional(QStringLiteral("Yes")) : std::nullopt;
            decisions.decisions.push_back(std::move(decision));
        }
        snapshot.decisions.emplace(host.id, std::move(decisions));
    }
    BrackwellSummary summary;
    // Runs 20 projects past those on the boards, so project-100 to project-119 are known from the
    // summary but have no cards.
    for (int p = 0; p < projectsPerComputer + 20; ++p) {
        BrackwellProjectSummary project;
        project.id = QStringLiteral("project-%1").arg(p);
        project.name = QStringLiteral("Project %1").arg(p);
        for (int n = 0; n < 3; ++n)
            project.openOwnerNotes.push_back(
                {QStringLiteral("note-%1").arg(n), QStringLiteral("Check the budget"), {}});
        for (int t = 0; t < 5; ++t)
            project.topReadyTasks.push_back(
                {QStringLiteral("ready-%1").arg(t), QStringLiteral("Ready task"), {}, t == 2});
        summary.projects.push_back(std::move(project));
    }
    snapshot.summary = std::move(summary);
    snapshot.summaryHost = benchHost(0);
    snapshot.summaryReceivedAt = benchNow.addSecs(-15);
    return snapshot;
}

// Counts the CPU time of the calling thread alone, so waiting and work on other threads stay out.
// The starting point has no meaning; use the difference of two readings.
double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One model build: inputs, rows, and each row's tasks and owner items. With argument 1 the task rows
// are kept between builds a second apart, as the Work place keeps them.
void composeBoard(benchmark::State& state)
{
    const bool keepTasks = state.range(0) != 0;
    // Lives outside the loop, since what it keeps has to last from one build to the next.
    DeskPortfolioTaskMemo memo;
    int build = 0;
    // Built before the loop, so making the scene is not part of the measured time.
    const DeskPortfolioSnapshot snapshot = benchSnapshot();
    std::map<QUuid, HostInventoryConnection> connections;
    std::map<QUuid, QDateTime> inventory;
    for (int c = 0; c < computers; ++c) {
        connections.insert_or_assign(benchHost(c).id, HostInventoryConnection::connected());
        inventory.insert_or_assign(benchHost(c).id, benchNow.addSecs(-5));
    }
    IterationSamples samples;
    std::vector<double> cpuMs;
    double rowsMs = 0;
    double tasksMs = 0;
    size_t rowCount = 0;
    size_t taskCount = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        const double cpuBefore = threadCpuMilliseconds();
        timer.start();
        // Moves on by one second per build and wraps after 60: build 59 composes at 59 seconds,
        // build 60 at 0 again.
        const QDateTime now = benchNow.addSecs(build++ % 60);
        const DeskPortfolioInputs inputs = snapshot.inputs(connections, inventory);
        const std::vector<DeskPortfolioProject> rows = DeskPortfolioComposer::rows(inputs, now);
        const qint64 rowsDone = timer.nsecsElapsed();
        // Starts over in each build, so the check after the loop sees the tasks of one build and
        // not a running sum.
        taskCount = 0;
        for (const DeskPortfolioProject& row : rows) {
            const std::size_t tasks = keepTasks ? std::size_t(memo.tasks(row, inputs, now).size())
                                                : DeskPortfolioComposer::tasks(row, inputs, now).size();
            const auto items = DeskPortfolioComposer::ownerItems(row.host, row.projectId, inputs);
            taskCount += tasks;
            benchmark::DoNotOptimize(items);
        }
        // Runs after every row has asked for its tasks and before the last timer reading, so its
        // cost counts toward the build.
        if (keepTasks)
            memo.sweep();
        const qint64 done = timer.nsecsElapsed();
        rowsMs += double(rowsDone) / 1e6;
        tasksMs += double(done - rowsDone) / 1e6;
        samples.add(state, done);
        cpuMs.push_back(threadCpuMilliseconds() - cpuBefore);
        rowCount = rows.size();
    }
    samples.report(state);
    // On a shared machine the wall time also counts the turns other processes take.
    if (!cpuMs.empty()) {
        // Sorting puts the median in the middle; with an even number of samples the upper of the
        // two middle ones is taken, index 2 of 4.
        std::sort(cpuMs.begin(), cpuMs.end());
        state.counters["cpu_median_ms"] = cpuMs[cpuMs.size() / 2];
    }
    // Where the time goes: the inputs and ordered rows, then every row's tasks and owner items.
    state.counters["rows_ms"] = benchmark::Counter(rowsMs, benchmark::Counter::kAvgIterations);
    // Divided by the iterations, this is a mean, as is rows_ms. The two need not add up to the
    // median that the goals compare.
    state.counters["tasks_ms"] = benchmark::Counter(tasksMs, benchmark::Counter::kAvgIterations);
    state.counters["rows"] = double(rowCount);
    state.counters["tasks"] = double(taskCount);
    // Guards against a fast result from a scene that lost its content: at least 400 rows and
    // 20,000 tasks must have come out of the last build. Rows for projects without a board may
    // push the row count higher.
    if (rowCount < size_t(computers * projectsPerComputer) ||
        taskCount < size_t(computers * projectsPerComputer * cardsPerProject))
        state.SkipWithError("the board is smaller than the scene");
}
// The argument and the manual timing become part of the name, as in composeBoard/0/manual_time.
// The goals use those names, so a change here needs the same change there.
BENCHMARK(composeBoard)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::below("composing the board of 4 computers, 20,000 cards and 200 decisions (median ms)",
                "composeBoard/0/manual_time", "median_ms", 10),
    Goal::below("... the same in the main thread's CPU time (median ms)", "composeBoard/0/manual_time", "cpu_median_ms",
                10),
    Goal::below("... with the task rows kept between builds (median ms)", "composeBoard/1/manual_time", "median_ms",
                10),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
