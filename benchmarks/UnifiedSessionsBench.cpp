// The list of unified sessions is read on the UI thread by every view, and rebuilt at the first
// read after any feed changed: every computer's inventory rows, agent rows and runtime records
// merged by alias and ordered, each computer on its own. Ten computers with 300 records in each
// feed, then four times as many.

#include "benchmarks/BenchGoals.h"
#include "client/core/async/VirtualClock.h"
#include "client/store/MultiHostStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace pelorin {
namespace {

constexpr int computers = 10;

QString numbered(const char* prefix, int host, int row)
{
    return QStringLiteral("%1-%2-%3").arg(QLatin1StringView(prefix)).arg(host).arg(row);
}

QString processKey(int row)
{
    return QStringLiteral("process:codex:%1:1775000000").arg(40000 + row);
}

// One busy computer: most inventory sessions have an agent row naming them and a runtime record
// naming that agent, so they join in chains across the three feeds; every tenth is a bare Codex
// process that both the inventory and the agent list report.
struct ComputerFeeds {
    InventorySnapshot inventory;
    std::vector<AgentRow> agents;
    std::vector<RuntimeSession> runtime;
};

ComputerFeeds feedsOf(int host, int perFeed)
{
    ComputerFeeds feeds;
    for (int row = 0; row < perFeed; ++row) {
        const bool process = row % 10 == 0;
        InventorySession session;
        session.id = numbered("inv", host, row);
        session.kind = process ? InventoryKind::detectedProcess : InventoryKind::zorevuCLI;
        session.engine = {process ? EngineId::codex : EngineId::zorevu, QStringLiteral("Engine"),
                          QStringLiteral("model-large")};
        session.title = QStringLiteral("Refactor the billing module, part %1").arg(row);
        session.project = InventoryProject{QStringLiteral("billing"), QStringLiteral("/Users/owner/src/billing")};
        session.startedTs = 1775000000;
        session.lastActivityTs = 1775000600000.0 + row;
        session.pid = 40000 + row;
        session.state = row % 7 == 0 ? InventoryState::waitingOnUser : InventoryState::working;
        session.observation = process ? SessionObservation::unresolved : SessionObservation::live;
        session.aliases = std::vector<QString>{process ? processKey(row) : numbered("native", host, row)};
        feeds.inventory.sessions.push_back(session);

        AgentRow agent;
        agent.id = numbered("agent", host, row);
        agent.kind = process ? AgentKind::codex : AgentKind::zorevu;
        agent.state = process ? AgentState::unknown : AgentState::running;
        agent.observation = process ? SessionObservation::unresolved : SessionObservation::live;
        agent.project = {QStringLiteral("billing"), QStringLiteral("/Users/owner/src/billing")};
        agent.worker = QStringLiteral("zorevu");
        agent.startedAt = 1775000000;
        agent.lastActivityAt = 1775000600000.0 + row;
        if (process) {
            agent.pid = 40000 + row;
            agent.aliases = std::vector<QString>{processKey(row)};
        } else {
            agent.aliases = std::vector<QString>{session.id};
        }
        feeds.agents.push_back(agent);

        RuntimeSession record;
        record.identity = {QStringLiteral("gateway-%1").arg(host), QStringLiteral("managed-zorevu"),
                           numbered("native", host, row), QStringLiteral("g1")};
        record.metadata = JSONValue::objectOf({
            {QStringLiteral("aliases"), JSONValue(JSONValue::Array{JSONValue(process ? numbered("own", host, row)
                                                                                     : agent.id)})},
            {QStringLiteral("state"), "working"},
            {QStringLiteral("title"), "A managed session"},
            {QStringLiteral("actions"), JSONValue(JSONValue::Array{JSONValue("turn.send")})},
        });
        record.createdAt = 1775000000000;
        record.updatedAt = 1775000600000.0 + row;
        record.active = true;
        feeds.runtime.push_back(record);
    }
    return feeds;
}

class Computer : public InventoryServing, public AgentsServing {
public:
    explicit Computer(ComputerFeeds feeds) : feeds_(std::move(feeds)) {}

    QCoro::Task<Expected<InventorySnapshot, GatewayFailure>> sessionInventory(CancellationToken) override
    {
        co_return InventorySnapshot(feeds_.inventory);
    }
    QCoro::Task<Expected<GatewayHealth, GatewayFailure>> gatewayHealth(CancellationToken) override
    {
        GatewayHealth health;
        health.ok = true;
        co_return health;
    }
    QCoro::Task<Expected<std::vector<AgentRow>, GatewayFailure>> agents(CancellationToken) override
    {
        co_return std::vector<AgentRow>(feeds_.agents);
    }

private:
    ComputerFeeds feeds_;
};

class Runtime : public RuntimeRefreshing {
public:
    QCoro::Task<> refresh(std::vector<Host>) override { co_return; }
    const std::vector<HostedRuntimeSession>& rows() const override { return held; }

    std::vector<HostedRuntimeSession> held;
};

QCoro::Task<> readAll(MultiHostStore* store, std::vector<Host> hosts, std::shared_ptr<bool> done)
{
    co_await store->refresh(std::move(hosts), MultiHostStore::Feed::inventory | MultiHostStore::Feed::agents);
    *done = true;
}

// The feed store with every computer read, and its runtime beside it.
class Desk {
public:
    explicit Desk(int perFeed)
    {
        for (int host = 0; host < computers; ++host) {
            const Host computer{QUuid::createUuid(), QStringLiteral("Computer %1").arg(host),
                                QStringLiteral("https://computer-%1.example").arg(host)};
            hosts_.push_back(computer);
            ComputerFeeds feeds = feedsOf(host, perFeed);
            for (RuntimeSession& record : feeds.runtime)
                runtime->held.push_back({computer, std::move(record), QDateTime::currentDateTimeUtc(), false});
            served_.emplace(computer.id, std::make_shared<Computer>(std::move(feeds)));
        }
        const auto done = std::make_shared<bool>(false);
        readAll(&store, hosts_, done);
        while (!*done)
            QCoreApplication::processEvents();
        read = store.sessions().size() == std::size_t(computers * perFeed) &&
               store.agents().size() == std::size_t(computers * perFeed);
    }

    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
    VirtualClock clock;
    std::vector<Host> hosts_;
    std::map<QUuid, std::shared_ptr<Computer>> served_;
    MultiHostStore store{[this](const Host& host) -> std::shared_ptr<AgentsServing> { return served_.at(host.id); },
                         runtime,
                         [this](const Host& host) -> std::shared_ptr<InventoryServing> { return served_.at(host.id); },
                         clock.wall()};
    bool read = false;
};

void count(benchmark::State& state, int perFeed, std::size_t listed)
{
    state.SetItemsProcessed(state.iterations() * 3 * computers * perFeed);
    state.counters["records"] = 3.0 * computers * perFeed;
    state.counters["sessions"] = static_cast<double>(listed);
}

enum class Change { none, heard, oneComputer, oneSessionSaidMore, everyComputerReadAgain };

// A view reading the list: while nothing changed; first after word of a change of any feed; first
// after one computer's runtime records changed, when that computer is merged again; or first after
// one session of one computer said more (its activity moved on), when it joins as it did; or first
// after every computer's runtime records were read again as they were, only at a later time.
void unifiedSessions(benchmark::State& state, Change change)
{
    const int perFeed = static_cast<int>(state.range(0));
    Desk desk(perFeed);
    if (!desk.read) {
        state.SkipWithError("the feeds were not read whole");
        return;
    }
    // The list as a view last read it: else the first timed read builds it from nothing, and that
    // one build, spread over fewer iterations the more records there are, skews the 4x ratio.
    std::size_t listed = desk.store.unifiedSessions().size();
    for (auto _ : state) {
        if (change == Change::oneComputer)
            desk.runtime->held.front().stale = !desk.runtime->held.front().stale;
        if (change == Change::oneSessionSaidMore)
            desk.runtime->held.front().session.edit().updatedAt += 1000;
        if (change == Change::everyComputerReadAgain)
            for (HostedRuntimeSession& row : desk.runtime->held)
                row.updated = row.updated.addSecs(30);
        if (change != Change::none)
            emit desk.runtime->changed();
        const auto& sessions = desk.store.unifiedSessions();
        listed = sessions.size();
        benchmark::DoNotOptimize(listed);
    }
    count(state, perFeed, listed);
}
BENCHMARK_CAPTURE(unifiedSessions, unchanged, Change::none)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unifiedSessions, afterAChange, Change::heard)->Arg(300)->Arg(1200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unifiedSessions, afterOneComputerChanged, Change::oneComputer)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unifiedSessions, afterOneSessionSaidMore, Change::oneSessionSaidMore)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(unifiedSessions, afterEveryComputerReadAgain, Change::everyComputerReadAgain)
    ->Arg(300)
    ->Arg(1200)
    ->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::below("unifiedSessions over 10 computers x 300 records per feed, nothing changed (ms)",
                "unifiedSessions/unchanged/300", "real_ms", 5),
    Goal::below("... the first read after a change (ms)", "unifiedSessions/afterAChange/300", "real_ms", 5),
    Goal::ratioAtMost("... 4x the records, against 1x (ratio of times)", "unifiedSessions/afterAChange/1200",
                      "unifiedSessions/afterAChange/300", "real_ms", 5),
    Goal::below("... the first read after one computer's runtime records changed (ms)",
                "unifiedSessions/afterOneComputerChanged/300", "real_ms", 5),
    Goal::below("... the first read after one session of one computer said more (ms)",
                "unifiedSessions/afterOneSessionSaidMore/300", "real_ms", 5),
    Goal::below("... the first read after every computer's runtime records were read again as they were (ms)",
                "unifiedSessions/afterEveryComputerReadAgain/300", "real_ms", 5),
    // As many records as fifty busy computers hold, read again at each pass over them: half a frame.
    Goal::below("... the same with 4x the records (ms)", "unifiedSessions/afterEveryComputerReadAgain/1200", "real_ms",
                8),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
