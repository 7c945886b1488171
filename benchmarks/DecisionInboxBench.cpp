// The inbox merges each computer's full read into the rows of every computer, and its views are
// read by every screen that counts waiting questions. Four computers of 6,400 items each, with
// 2,000 saved answers in the runtime state.

#include "benchmarks/BenchGoals.h"
#include "client/core/async/VirtualClock.h"
#include "client/store/DecisionInboxStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

namespace pelorin {
namespace {

constexpr int computers = 4;
// With pageSize this makes 6,400 items a computer, 25,600 over the four. A goal title quotes the
// 6,400 as text.
constexpr int pagesPerRead = 32;
constexpr int pageSize = 200;
constexpr int savedAnswers = 2000;

// Everything follows from n, so the hosts, the saved answers and the feed lookup can each call
// this and get equal ids without sharing an object.
Host computer(int n)
{
    return Host{QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))),
                QStringLiteral("Computer %1").arg(n), QStringLiteral("https://computer-%1.example:7443").arg(n)};
}

// The gateway's name is separate from the Host's id. Feed rows and the targets of saved answers
// both carry it, so both must take it from here.
QString gatewayOf(int n)
{
    return QStringLiteral("gw-%1").arg(n);
}

// One computer's whole feed, answered at once.
class FullFeed final : public AttentionServing {
public:
    // Makes all 32 pages up front, so a timed read copies ready rows and does not build them.
    FullFeed(int n, double now)
    {
        for (int p = 0; p < pagesPerRead; ++p) {
            AttentionFeed page;
            page.protocolVersion = 1;
            page.hostId = gatewayOf(n);
            page.fetchedAt = now;
            page.completeSources = {QStringLiteral("managed"), QStringLiteral("codex")};
            // True for pages 0 to 30. Page 31 says there is no more and carries no cursor, which
            // marks the end of the feed.
            page.hasMore = p + 1 < pagesPerRead;
            if (page.hasMore)
                page.nextCursor = QStringLiteral("c%1").arg(p + 1);
            for (int i = 0; i < pageSize; ++i) {
                AttentionRow row;
                row.id = QStringLiteral("item-%1-%2").arg(p).arg(i);
                row.revision = QStringLiteral("r1");
                row.hostId = page.hostId;
                row.source = i % 2 ? QStringLiteral("managed") : QStringLiteral("codex");
                row.requestId = row.id;
                row.kind = QStringLiteral("question");
                row.status = QStringLiteral("waiting");
                row.title = QStringLiteral("Which migration should run first?");
                row.summary = row.title;
                // Each item is one millisecond older than the one before, across page ends too:
                // item 5 of page 1 is 205 ms before now, the last item 6,399 ms.
                row.createdAt = now - (p * pageSize + i);
                row.updatedAt = now;
                row.aliases = {row.id + QStringLiteral("-alias")};
                row.replyKind = QStringLiteral("managed");
                row.detailAvailable = true;
                row.provenance = AttentionProvenance{QStringLiteral("live-session"), now - 1000,
                                                     QStringLiteral("owned-provider-request")};
                page.items.push_back(std::move(row));
            }
            pages_.push_back(std::move(page));
        }
    }

    QCoro::Task<Expected<AttentionFeed, RavlinAPIError>> attention(std::optional<QString> cursor,
                                                                   CancellationToken) const override
    {
        // Undoes the cursor made in the constructor: c5 gives page 5, and no cursor gives page 0.
        // A cursor has to be one these pages handed out.
        const int index = cursor ? cursor->mid(1).toInt() : 0;
        co_return Expected<AttentionFeed, RavlinAPIError>(pages_[std::size_t(index)]);
    }
    QCoro::Task<Expected<AttentionDetail, RavlinAPIError>> attentionDetail(QString, QString,
                                                                           CancellationToken) const override
    {
        co_return Unexpected{RavlinAPIError::demoReadOnly()};
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> answerAttention(QString, AttentionAnswer,
                                                                          CancellationToken) const override
    {
        co_return Unexpected{RavlinAPIError::demoReadOnly()};
    }

private:
    std::vector<AttentionFeed> pages_;
};

// 2,000 answers across the computers, half of them still open.
class SavedAnswers final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override
    {
        RuntimeSavedState state;
        for (int i = 0; i < savedAnswers; ++i) {
            const int n = i % computers;
            SavedRuntimeOperation operation;
            operation.hostID = computer(n).id;
            operation.baseURL = computer(n).baseURL;
            operation.request.id = QStringLiteral("op-%1").arg(i);
            operation.request.action = QStringLiteral("attention.answer");
            operation.request.target = {gatewayOf(n), QStringLiteral("attention"), QString(), QStringLiteral("r1")};
            // The id has to match the form FullFeed gives its rows, revision included. For i =
            // 1234 this is item-6-34 on computer 2; the 2,000 answers fall on pages 0 to 9, with
            // no item named twice.
            operation.request.payload = JSONValue::objectOf(
                {{QStringLiteral("itemId"), QStringLiteral("item-%1-%2").arg(i / pageSize % pagesPerRead).arg(i % pageSize)},
                 {QStringLiteral("revision"), QStringLiteral("r1")}});
            // Odd answers get a completed receipt. As i % 4 picks the computer, these all land on
            // computers 1 and 3, 500 each, and the open ones on 0 and 2.
            if (i % 2) {
                RuntimeReceipt receipt;
                receipt.id = operation.request.id;
                receipt.state = RuntimeOperationState::completed;
                operation.receipt = receipt;
            }
            state.operations.push_back(operation);
        }
        return state;
    }
    // Reports success and keeps nothing, so no file writing enters the times.
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }
};

// Member order matters: members are built top to bottom, and feeds reads clock through now(),
// while inbox takes runtime and reaches feeds. At the end pending goes first, while everything its
// coroutine may use still exists.
struct Desk {
    Desk()
    {
        runtime.setWallClock(clock.wall());
        for (int n = 0; n < computers; ++n)
            hosts.push_back(computer(n));
        // All four computers are read before any loop starts, so the benchmarks work on a filled
        // inbox and this first read is not timed.
        read(inbox.refresh(hosts));
    }
    double now() const
    {
        return double(std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count());
    }
    void read(QCoro::Task<> task)
    {
        // A member holds the task so that it outlives this call; the next read replaces it.
        pending = std::move(task);
        clock.settle();
    }

    VirtualClock clock;
    RuntimeStore runtime{std::make_shared<SavedAnswers>(), [](const Host&) { return nullptr; }, clock.monotonic()};
    std::vector<std::shared_ptr<FullFeed>> feeds = [this] {
        std::vector<std::shared_ptr<FullFeed>> made;
        for (int n = 0; n < computers; ++n)
            made.push_back(std::make_shared<FullFeed>(n, now()));
        return made;
    }();
    DecisionInboxStore inbox{runtime,
                             [this](const Host& host) -> std::shared_ptr<AttentionServing> {
                                 // The position in feeds is the n of computer(n), so the feeds
                                 // have to be made in that order. An unknown host gets null.
                                 for (int n = 0; n < computers; ++n)
                                     if (host.id == computer(n).id)
                                         return feeds[std::size_t(n)];
                                 return nullptr;
                             },
                             clock.wall(), clock.continuous()};
    std::vector<Host> hosts;
    QCoro::Task<> pending;
};

void mergeOneComputersFullRead(benchmark::State& state)
{
    Desk desk;
    // Reads the same 32 pages of computer 1 again each time, into an inbox already filled from all
    // four.
    for (auto _ : state)
        desk.read(desk.inbox.refreshHost(desk.hosts[1]));
    state.counters["rows"] = double(desk.inbox.rows().size());
}
BENCHMARK(mergeOneComputersFullRead)->Unit(benchmark::kMillisecond);

void confirmedDecisions(benchmark::State& state)
{
    Desk desk;
    std::size_t count = 0;
    for (auto _ : state) {
        count = desk.inbox.confirmedDecisions().size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["confirmed"] = double(count);
}
BENCHMARK(confirmedDecisions)->Unit(benchmark::kMillisecond);

// What the desk's question list asks of every confirmed question: its saved answer.
void answerOfEachConfirmedQuestion(benchmark::State& state)
{
    Desk desk;
    std::size_t answered = 0;
    for (auto _ : state) {
        // Starts again each pass, so the counter reports one pass and not the sum over iterations.
        answered = 0;
        // The view is asked for once a pass and the saved answer once a row, so the goal's 5 ms
        // covers both.
        for (const HostedAttention& row : desk.inbox.confirmedDecisions())
            if (desk.inbox.operation(row))
                ++answered;
        benchmark::DoNotOptimize(answered);
    }
    state.counters["answered"] = double(answered);
}
BENCHMARK(answerOfEachConfirmedQuestion)->Unit(benchmark::kMillisecond);

void checking(benchmark::State& state)
{
    Desk desk;
    std::size_t count = 0;
    for (auto _ : state) {
        count = desk.inbox.checking().size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["checking"] = double(count);
}
BENCHMARK(checking)->Unit(benchmark::kMillisecond);

// These benchmarks keep no timer of their own, so the whole loop body counts in the library's
// time. The second argument must match the name of a registered function.
const std::vector<Goal> goals = {
    Goal::below("merging one computer's full read of 6,400 items into four (ms)", "mergeOneComputersFullRead",
                "real_ms", 50),
    Goal::below("confirmedDecisions over them, 2,000 saved answers (ms)", "confirmedDecisions", "real_ms", 5),
    Goal::below("the saved answer of each confirmed question (ms)", "answerOfEachConfirmedQuestion", "real_ms", 5),
    Goal::below("checking over them (ms)", "checking", "real_ms", 5),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
