// The conversation store is read by the composer and the header on every change of the runtime
// store, and synchronized after every refresh pass, all on the UI thread. 2,000 runtime sessions of
// 20 computers and 1,000 saved lead messages; each read is held to 1 ms.

#include "BenchGoals.h"

#include "client/core/async/VirtualClock.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace pelorin {
namespace {

constexpr int computers = 20;
constexpr int sessions = 2000;
constexpr int savedMessages = 1000;

Host computer(int n)
{
    return Host{QUuid::fromString(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))),
                QStringLiteral("Computer %1").arg(n), QStringLiteral("https://computer-%1.example:7443").arg(n)};
}

RuntimeSession session(const QString& provider, const QString& nativeId, const char* metadata)
{
    RuntimeSession s;
    s.identity = RuntimeIdentity{QStringLiteral("gw"), provider, nativeId, QStringLiteral("1")};
    s.metadata = decodeJson<JSONValue>(QByteArray(metadata)).value();
    return s;
}

const char* leadMetadata = R"({"account":"acct","threadId":"t1","state":"running","sendEnabled":true,
                               "actions":["lead.send"],"title":"Lead"})";

class SavedMessages final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override
    {
        RuntimeSavedState state;
        for (int i = 0; i < savedMessages; ++i) {
            SavedRuntimeOperation op;
            op.hostID = computer(0).id;
            op.baseURL = computer(0).baseURL;
            op.request.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            op.request.target = session(QStringLiteral("ravlin-lead"), QStringLiteral("lead"), "{}").identity;
            op.request.action = QStringLiteral("lead.send");
            op.request.payload = JSONValue::objectOf({{QStringLiteral("text"), QStringLiteral("message %1").arg(i)}});
            RuntimeReceipt receipt;
            receipt.id = op.request.id;
            receipt.target = op.request.target;
            receipt.action = op.request.action;
            receipt.state = RuntimeOperationState::completed;
            op.receipt = receipt;
            state.operations.push_back(op);
        }
        return state;
    }
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }
};

struct Desk {
    Desk()
    {
        std::vector<HostedRuntimeSession> rows;
        for (int i = 0; i < sessions; ++i) {
            const Host host = computer(i % computers);
            if (i < computers)
                rows.push_back({host, session(QStringLiteral("ravlin-lead"), QStringLiteral("lead"), leadMetadata),
                                {}, false});
            else
                rows.push_back({host, session(QStringLiteral("ondrel-lead"), QStringLiteral("s%1").arg(i),
                                              R"({"state":"running","account":"a","conversationId":"c"})"),
                                {}, false});
        }
        RuntimeStoreTestSeam::setRows(runtime, std::move(rows));
        conversation.setHostSelection(computer(0).id);
        conversation.setDraft(QStringLiteral("The next message to the lead."));
        conversation.synchronize();
    }

    // The draft's deferred write ends before the runtime store goes.
    ~Desk()
    {
        flushed = runtime.flushPersistence();
        clock.settle();
    }

    VirtualClock clock;
    RuntimeStore runtime{std::make_shared<SavedMessages>(), [](const Host&) { return nullptr; }, clock.monotonic()};
    DecisionInboxStore inbox{runtime, [](const Host&) -> std::shared_ptr<AttentionServing> { return nullptr; },
                             clock.wall(), clock.continuous()};
    MultiHostStore inventory{[](const Host&) -> std::shared_ptr<AgentsServing> { return nullptr; }, nullptr,
                             [](const Host&) -> std::shared_ptr<InventoryServing> { return nullptr; }, clock.wall()};
    LeadConversationStore conversation{runtime, inbox, inventory, [] { return QDateTime::currentDateTimeUtc(); },
                                       [](const Host&) -> std::shared_ptr<LeadHistoryServing> { return nullptr; }};
    QCoro::Task<> flushed;
};

// Runs `read` once per iteration and reports the mean in milliseconds.
template <class Read>
void perCall(benchmark::State& state, Read read)
{
    Desk desk;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        read(desk);
    state.counters["ms_per_call"] = double(timer.nsecsElapsed()) / 1e6 / double(state.iterations());
}

void synchronizeUnchanged(benchmark::State& state)
{
    perCall(state, [](Desk& desk) { desk.conversation.synchronize(); });
}
BENCHMARK(synchronizeUnchanged)->Unit(benchmark::kMicrosecond);

void canSend(benchmark::State& state)
{
    perCall(state, [](Desk& desk) { benchmark::DoNotOptimize(desk.conversation.canSend()); });
}
BENCHMARK(canSend)->Unit(benchmark::kMicrosecond);

void sendUnavailableReason(benchmark::State& state)
{
    perCall(state, [](Desk& desk) { benchmark::DoNotOptimize(desk.conversation.sendUnavailableReason()); });
}
BENCHMARK(sendUnavailableReason)->Unit(benchmark::kMicrosecond);

void openDeliveries(benchmark::State& state)
{
    perCall(state, [](Desk& desk) { benchmark::DoNotOptimize(desk.conversation.openDeliveries().size()); });
}
BENCHMARK(openDeliveries)->Unit(benchmark::kMicrosecond);

const std::vector<Goal> goals = {
    Goal::below("synchronize() with nothing changed (ms)", "synchronizeUnchanged", "ms_per_call", 1),
    Goal::below("canSend (ms)", "canSend", "ms_per_call", 1),
    Goal::below("sendUnavailableReason (ms)", "sendUnavailableReason", "ms_per_call", 1),
    Goal::below("openDeliveries (ms)", "openDeliveries", "ms_per_call", 1),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
