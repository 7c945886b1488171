// The conversation store is read by the composer and the header on every change of the runtime
// store, and synchronized after every refresh pass, all on the UI thread. 2,000 runtime sessions of
// 20 computers and 1,000 saved lead messages; each read is held to 1 ms.

#include "BenchGoals.h"

#include "client/core/IsoDateTime.h"
#include "client/core/async/VirtualClock.h"
#include "client/models/RuntimeReplayState.h"
#include "client/store/DecisionInboxStore.h"
#include "client/store/MultiHostStore.h"
#include "client/store/OwnerOutbox.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/conversation/MainOwnerClassification.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/desktop/conversation/LeadConversationTimelineSeam.h"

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

// Each desk is built once for the whole program: its set-up costs far more than the reads measured,
// and every benchmark and repetition reads the same one. Released before the application goes.
template <class D>
std::unique_ptr<D>& keptDesk()
{
    static std::unique_ptr<D> desk;
    return desk;
}

template <class D>
D& sharedDesk()
{
    std::unique_ptr<D>& desk = keptDesk<D>();
    if (!desk)
        desk = std::make_unique<D>();
    return *desk;
}

// Runs `read` once per iteration and reports the mean in milliseconds.
template <class Read>
void perCall(benchmark::State& state, Read read)
{
    Desk& desk = sharedDesk<Desk>();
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
    perCall(state, [](Desk& desk) { benchmark::DoNotOptimize(desk.conversation.sender().canSend()); });
}
BENCHMARK(canSend)->Unit(benchmark::kMicrosecond);

void sendUnavailableReason(benchmark::State& state)
{
    perCall(state, [](Desk& desk) { benchmark::DoNotOptimize(desk.conversation.sender().sendUnavailableReason()); });
}
BENCHMARK(sendUnavailableReason)->Unit(benchmark::kMicrosecond);

void openDeliveries(benchmark::State& state)
{
    perCall(state, [](Desk& desk) { benchmark::DoNotOptimize(desk.conversation.sender().openDeliveries().size()); });
}
BENCHMARK(openDeliveries)->Unit(benchmark::kMicrosecond);

// The timeline of a main conversation with activity shown: 2,000 messages, 500 tool rows and 1,000
// replay items, every row dated, rebuilt and sorted on each read.
class TimelineReplay final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override
    {
        RuntimeSavedState state;
        const RuntimeIdentity identity = mainSession().identity;
        RuntimeReplayState replay = RuntimeReplayState::started(identity.hostId);
        for (int i = 1; i <= 1000; ++i) {
            RuntimeEvent event;
            event.hostId = identity.hostId;
            event.seq = i;
            event.session = identity;
            event.kind = QStringLiteral("ondrel.turn.bound");
            event.at = 1'700'000'000'000.0 + i * 7'000.0;
            event.payload = JSONValue::objectOf({});
            replay.recent.push_back(event);
        }
        replay.cursor = 1000;
        state.replay.insert(RuntimeReplayState::key(computer(0).id, computer(0).baseURL, identity.hostId), replay);
        return state;
    }
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }

    static RuntimeSession mainSession()
    {
        return session(QStringLiteral("ondrel-lead"), QStringLiteral("main"),
                       R"({"state":"running","account":"a","conversationId":"c","actions":["turn.send"]})");
    }
};

struct TimelineDesk {
    TimelineDesk()
    {
        RuntimeStoreTestSeam::setRows(runtime, {{computer(0), TimelineReplay::mainSession(), {}, false}});
        conversation.setHostSelection(computer(0).id);
        conversation.setMainChoice(MainChoice{QStringLiteral("ondrel-lead"), {}, {}, {}, {}, {}});
        const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
        std::vector<LeadHistoryMessage> messages;
        for (int i = 0; i < 2000; ++i) {
            LeadHistoryMessage m;
            m.id = QStringLiteral("message-%1").arg(i);
            m.ordinal = i;
            m.role = i % 2 ? LeadMessageRole::assistant : LeadMessageRole::user;
            m.text = QStringLiteral("Message %1 of the conversation.").arg(i);
            m.at = isoDateTimeText(start.addMSecs(qint64(i) * 3'500 + (i % 4) * 250));
            messages.push_back(m);
        }
        std::vector<LeadActivityEvent> tools;
        for (int i = 0; i < 500; ++i) {
            LeadActivityEvent e;
            e.kind = QStringLiteral("tool");
            e.id = QStringLiteral("tool-%1").arg(i);
            e.at = isoDateTimeText(start.addMSecs(qint64(i) * 14'000 + 100));
            e.tool = QStringLiteral("read");
            e.phase = QStringLiteral("completed");
            tools.push_back(e);
        }
        LeadConversationTimelineSeam::setMessages(conversation, std::move(messages));
        LeadConversationTimelineSeam::setActivity(conversation, true, std::move(tools));
    }

    VirtualClock clock;
    RuntimeStore runtime{std::make_shared<TimelineReplay>(), [](const Host&) { return nullptr; }, clock.monotonic()};
    DecisionInboxStore inbox{runtime, [](const Host&) -> std::shared_ptr<AttentionServing> { return nullptr; },
                             clock.wall(), clock.continuous()};
    MultiHostStore inventory{[](const Host&) -> std::shared_ptr<AgentsServing> { return nullptr; }, nullptr,
                             [](const Host&) -> std::shared_ptr<InventoryServing> { return nullptr; }, clock.wall()};
    LeadConversationStore conversation{runtime, inbox, inventory, [] { return QDateTime::currentDateTimeUtc(); },
                                       [](const Host&) -> std::shared_ptr<LeadHistoryServing> { return nullptr; }};
};

void timeline(benchmark::State& state)
{
    TimelineDesk& desk = sharedDesk<TimelineDesk>();
    if (desk.conversation.timeline().size() != 3500)
        state.SkipWithError("the timeline does not hold every row");
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(desk.conversation.timeline().size());
    state.counters["ms_per_call"] = double(timer.nsecsElapsed()) / 1e6 / double(state.iterations());
}
BENCHMARK(timeline)->Unit(benchmark::kMicrosecond);

// The display decision of one page of the Velka main conversation: 50 messages against 1,000
// saved turns and 100 outbox entries. Prompts the outbox proves, their replies, and owner
// messages that match nothing, so every saved turn is walked.
constexpr int displayedTurns = 1000;
constexpr int outboxEntries = 100;

RuntimeSession velkaSession()
{
    return session(QStringLiteral("velka-main"), QStringLiteral("main"),
                   R"({"state":"running","threadId":"vt","account":"va","providerGeneration":"p1",
                       "actions":["turn.send","history.read"]})");
}

OwnerRequestReceipt capturedReceipt(int i)
{
    OwnerRequestReceipt r;
    r.id = QUuid::fromString(QStringLiteral("00000000-0000-4000-9000-%1").arg(i, 12, 10, QLatin1Char('0')))
               .toString(QUuid::WithoutBraces);
    r.clientRequestId = r.id.toUpper();
    r.origin = QStringLiteral("capture");
    r.tracking = QStringLiteral("pending-classification");
    r.message.seq = i;
    r.message.role = QStringLiteral("owner");
    r.message.text = QStringLiteral("Owner request %1: look at the importer again.").arg(i);
    r.message.createdAt = 1'700'000'000'000.0;
    return r;
}

QString promptOf(int i)
{
    const OwnerRequestReceipt r = capturedReceipt(i);
    return MainOwnerClassification::prompt(r.id, r.message.text, r.projectId, {});
}

class DisplayedTurns final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override
    {
        RuntimeSavedState state;
        for (int i = 0; i < displayedTurns; ++i) {
            SavedRuntimeOperation op;
            op.hostID = computer(0).id;
            op.baseURL = computer(0).baseURL;
            op.request.id = capturedReceipt(i).id;
            op.request.target = velkaSession().identity;
            op.request.action = QStringLiteral("turn.send");
            op.request.payload = JSONValue::objectOf({{QStringLiteral("text"), promptOf(i)}});
            RuntimeReceipt receipt;
            receipt.id = op.request.id;
            receipt.target = op.request.target;
            receipt.action = op.request.action;
            receipt.state = RuntimeOperationState::completed;
            receipt.result = JSONValue::objectOf({{QStringLiteral("turnId"), QStringLiteral("turn-%1").arg(i)}});
            op.receipt = receipt;
            state.operations.push_back(op);
        }
        return state;
    }
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }
};

class SavedOutbox final : public OwnerOutboxPersisting {
public:
    Expected<OwnerOutboxDocument, OwnerOutboxStorageFailure> load(const QString& scope) override
    {
        OwnerOutboxDocument document = OwnerOutboxDocument::empty(scope);
        for (int i = displayedTurns - outboxEntries; i < displayedTurns; ++i) {
            OwnerOutboxEntry entry;
            const OwnerRequestReceipt receipt = capturedReceipt(i);
            entry.request = OwnerSubmitRequest{receipt.clientRequestId, receipt.message.text, {}, std::nullopt};
            entry.state = OwnerOutboxEntry::State::accepted;
            entry.receipt = receipt;
            entry.forwarded = true;
            document.entries.push_back(entry);
        }
        return document;
    }
    std::optional<OwnerOutboxStorageFailure> save(const OwnerOutboxDocument&) override { return std::nullopt; }
};

struct DisplayDesk {
    DisplayDesk()
    {
        RuntimeStoreTestSeam::setRows(runtime, {{computer(0), velkaSession(), {}, false}});
        conversation.setHostSelection(computer(0).id);
        conversation.setMainChoice(MainChoice{QStringLiteral("velka-main"), {}, {}, {}, {}, {}});
        conversation.synchronize();
        for (int k = 0; k < 20; ++k) {
            const int i = displayedTurns - 1 - k * 5;
            LeadHistoryMessage prompt;
            prompt.id = QStringLiteral("velka|turn-%1|0").arg(i);
            prompt.role = LeadMessageRole::user;
            prompt.text = promptOf(i);
            page.messages.push_back(prompt);
            LeadHistoryMessage reply;
            reply.id = QStringLiteral("velka|turn-%1|1").arg(i);
            reply.role = LeadMessageRole::assistant;
            reply.text = QStringLiteral(R"({"receiptId":"%1","reply":"Noted."})").arg(capturedReceipt(i).id);
            page.messages.push_back(reply);
        }
        for (int k = 0; k < 10; ++k) {
            LeadHistoryMessage plain;
            plain.id = QStringLiteral("velka|plain-%1|0").arg(k);
            plain.role = LeadMessageRole::user;
            plain.text = QStringLiteral("A message typed straight into the session, number %1.").arg(k);
            page.messages.push_back(plain);
        }
    }

    VirtualClock clock;
    RuntimeStore runtime{std::make_shared<DisplayedTurns>(), [](const Host&) { return nullptr; }, clock.monotonic()};
    DecisionInboxStore inbox{runtime, [](const Host&) -> std::shared_ptr<AttentionServing> { return nullptr; },
                             clock.wall(), clock.continuous()};
    MultiHostStore inventory{[](const Host&) -> std::shared_ptr<AgentsServing> { return nullptr; }, nullptr,
                             [](const Host&) -> std::shared_ptr<InventoryServing> { return nullptr; }, clock.wall()};
    OwnerOutbox outbox{std::make_shared<SavedOutbox>()};
    LeadConversationStore conversation{runtime, inbox, inventory, [] { return QDateTime::currentDateTimeUtc(); },
                                       [](const Host&) -> std::shared_ptr<LeadHistoryServing> { return nullptr; },
                                       &outbox};
    LeadHistoryResponse page;
};

void ownerDisplayDecision(benchmark::State& state)
{
    DisplayDesk& desk = sharedDesk<DisplayDesk>();
    if (desk.conversation.ownerDisplayedPage(desk.page).messages.front().text != capturedReceipt(displayedTurns - 1).message.text)
        state.SkipWithError("the outbox does not prove the newest prompt");
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(desk.conversation.ownerDisplayedPage(desk.page).messages.size());
    state.counters["ms_per_call"] = double(timer.nsecsElapsed()) / 1e6 / double(state.iterations());
}
BENCHMARK(ownerDisplayDecision)->Unit(benchmark::kMicrosecond);

void releaseDesks()
{
    keptDesk<DisplayDesk>().reset();
    keptDesk<TimelineDesk>().reset();
    keptDesk<Desk>().reset();
}

const std::vector<Goal> goals = {
    Goal::below("synchronize() with nothing changed (ms)", "synchronizeUnchanged", "ms_per_call", 1),
    Goal::below("canSend (ms)", "canSend", "ms_per_call", 1),
    Goal::below("sendUnavailableReason (ms)", "sendUnavailableReason", "ms_per_call", 1),
    Goal::below("openDeliveries (ms)", "openDeliveries", "ms_per_call", 1),
    Goal::below("timeline of 3,500 rows (ms)", "timeline", "ms_per_call", 5),
    Goal::below("display decision of a 50-message page (ms)", "ownerDisplayDecision", "ms_per_call", 5),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int code = pelorin::runWithGoals(argc, argv, pelorin::goals);
    pelorin::releaseDesks();
    return code;
}
