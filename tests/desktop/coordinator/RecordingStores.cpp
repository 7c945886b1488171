#include "tests/desktop/coordinator/RecordingStores.h"

#include "client/models/UuidText.h"
#include "desktop/setup/LocalGatewaySetupModel.h"

#include <gmock/gmock.h>

namespace pelorin::test {

std::vector<Journal::Read> Journal::of(const QString& kind) const
{
    std::vector<Read> found;
    for (const Read& read : reads) {
        if (read.kind == kind)
            found.push_back(read);
    }
    return found;
}

QStringList Journal::kinds() const
{
    QStringList out;
    for (const Read& read : reads)
        out << read.kind;
    return out;
}

// A free coroutine that takes everything by value, so a read can outlast the store it belongs to.
// It watches the store only through the QPointer.
QCoro::Task<> loggedRead(QPointer<QObject> store, std::shared_ptr<Journal> journal, QString kind,
                         std::vector<Host> hosts, CancellationToken token, bool single)
{
    std::vector<QUuid> ids;
    for (const Host& host : hosts)
        ids.push_back(host.id);
    // The entry is found again by index, since other reads may grow the vector during the sleep
    // and move its elements. It is written at the start, with no end time, so a read still running
    // is visible in the journal.
    const std::size_t index = journal->reads.size();
    journal->reads.push_back({kind, ids, journal->now(), std::nullopt, false, single});
    const auto span = journal->durationOf(kind);
    Slept slept = Slept::elapsed;
    // A kind with no duration never suspends here: its entry is already complete when the call
    // returns.
    if (span.count() > 0)
        slept = co_await journal->clock.monotonic().sleepFor(span, token);
    // After the sleep the store may be gone or the journal shortened; the entry, if it still
    // exists, then stays without an end time.
    if (!store || index >= journal->reads.size())
        co_return;
    Journal::Read& read = journal->reads[index];
    read.endedAt = journal->now();
    // The token is checked as well because a read without a sleep keeps slept at elapsed:
    // cancelled beforehand, it still ends with cancelled true.
    read.cancelled = slept == Slept::cancelled || token.isCancelled();
}

QCoro::Task<> FakeRuntime::refresh(std::vector<Host> hosts, CancellationToken token)
{
    return loggedRead(QPointer<QObject>(this), journal_, QStringLiteral("runtime"), std::move(hosts), std::move(token));
}

QCoro::Task<> FakeRuntime::refreshHost(Host host, CancellationToken token)
{
    // The final true marks the entry as single, which tells this call from a refresh whose list
    // happens to hold one host.
    return loggedRead(QPointer<QObject>(this), journal_, QStringLiteral("runtime"), {std::move(host)},
                      std::move(token), true);
}

std::optional<QString> FakeRuntime::statusHostID(const Host& host) const
{
    const auto found = statusHostIDs.find(host.id);
    return found == statusHostIDs.end() ? std::nullopt : std::optional<QString>(found->second);
}

QCoro::Task<> FakeAutomation::refresh(std::optional<std::uint64_t> statusReadAfter, CancellationToken token)
{
    statusReadAfters.push_back(statusReadAfter);
    return loggedRead(QPointer<QObject>(this), journal_, kind_, {host_}, std::move(token));
}

void ScriptedSocket::connect()
{
    ++connects;
    // A repeated call is counted but keeps the open channel and its stream; only a finished
    // channel is replaced by a new one.
    if (channel_ && !channel_->isEnded())
        return;
    channel_ = BoundedSocketEvents<SocketEvent>::make(64, 1024, clock_);
    stream_ = channel_->stream<SocketEvent>([](SocketEvent event) { return std::vector<SocketEvent>{event}; }, [] {});
}

void ScriptedSocket::disconnect()
{
    ++disconnects;
    // With ignoresDisconnect the channel stays open, so events can still arrive after a
    // disconnect, and a later connect() keeps that same channel.
    if (!ignoresDisconnect && channel_)
        channel_->finish();
}

ScriptedSocket& newestSocketOf(const std::vector<std::shared_ptr<ScriptedSocket>>& made, const Host& host)
{
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        if ((*it)->host == host)
            return **it;
    }
    ADD_FAILURE() << "no socket for " << host.name.toStdString();
    // ADD_FAILURE marks the test as failed without leaving the function, so some reference has to
    // be returned; made must not be empty.
    return *made.front();
}

QCoro::Task<> FakeInventory::refreshHealth(std::vector<Host> hosts, CancellationToken token)
{
    return loggedRead(QPointer<QObject>(this), journal_, QStringLiteral("health"), std::move(hosts), std::move(token));
}

QCoro::Task<> FakeInventory::refresh(std::vector<Host> hosts, Feeds feeds, CancellationToken token)
{
    // One call gives one entry even for both feeds: sessions and agents together are logged as
    // sessions+agents, not as two reads.
    QString kind = feeds.sessions && feeds.agents ? QStringLiteral("sessions+agents")
                   : feeds.sessions               ? QStringLiteral("sessions")
                                                  : QStringLiteral("agents");
    return loggedRead(QPointer<QObject>(this), journal_, std::move(kind), std::move(hosts), std::move(token));
}

std::optional<GatewayHealth> FakeInventory::health(const QUuid& host) const
{
    const auto found = healths.find(host);
    return found == healths.end() ? std::nullopt : std::optional<GatewayHealth>(found->second);
}

QCoro::Task<> FakeInbox::refresh(std::vector<Host> hosts, CancellationToken token)
{
    return loggedRead(QPointer<QObject>(this), journal_, QStringLiteral("questions"), std::move(hosts),
                      std::move(token));
}

QCoro::Task<> FakeInbox::refreshHost(Host host, CancellationToken token)
{
    return loggedRead(QPointer<QObject>(this), journal_, QStringLiteral("questions"), {std::move(host)},
                      std::move(token), true);
}

QCoro::Task<> FakeConversation::refreshLatest(bool force, CancellationToken token)
{
    // A forced read has its own kind, with an exclamation mark, so asking the journal for
    // "conversation" leaves it out. The host list is empty.
    return loggedRead(QPointer<QObject>(this), journal_,
                      force ? QStringLiteral("conversation!") : QStringLiteral("conversation"), {}, std::move(token));
}

QCoro::Task<NotificationPermission> FakePermission::currentPermission()
{
    ++asked;
    // The answer is fixed before the delay, so a status changed during the sleep shows only in a
    // later call.
    const NotificationPermission answer{status};
    if (delay.count() > 0) {
        const CancellationToken never;
        const Slept slept = co_await clock_.monotonic().sleepFor(delay, never);
        static_cast<void>(slept);
    }
    co_return answer;
}

std::unique_ptr<DeskRuntimeFeed> RecordingStoreFactory::makeRuntime(const DeskStorage& built)
{
    made << QStringLiteral("runtime");
    storage = built;
    auto store = std::make_unique<FakeRuntime>(journal_);
    runtime = store.get();
    return store;
}

DeskInboxHandout RecordingStoreFactory::makeInbox(DeskRuntimeFeed& on)
{
    made << (&on == runtime ? QStringLiteral("inbox(runtime)") : QStringLiteral("inbox(?)"));
    auto store = std::make_unique<FakeInbox>(journal_);
    inbox = store.get();
    return store;
}

DeskAdviceHandout RecordingStoreFactory::makeAdvice(const DeskStorage& built)
{
    made << (storage == built ? QStringLiteral("advice") : QStringLiteral("advice(other storage)"));
    auto store = std::make_unique<FakeStore>(QStringLiteral("advice"));
    advice = store.get();
    return store;
}

DeskQuestionsHandout RecordingStoreFactory::makeQuestions(const DeskInboxHandout& onInbox,
                                                          const DeskAdviceHandout& onAdvice)
{
    made << (onInbox.get() == inbox && onAdvice.get() == advice ? QStringLiteral("questions(inbox,advice)")
                                                      : QStringLiteral("questions(?)"));
    auto store = std::make_unique<FakeQuestions>();
    questions = store.get();
    return store;
}

DeskInventoryHandout RecordingStoreFactory::makeInventory(DeskRuntimeFeed& on)
{
    made << (&on == runtime ? QStringLiteral("inventory(runtime)") : QStringLiteral("inventory(?)"));
    auto store = std::make_unique<FakeInventory>(journal_);
    inventory = store.get();
    return store;
}

std::unique_ptr<OwnerOutbox> RecordingStoreFactory::makeOwnerOutbox(const QString& folder)
{
    made << QStringLiteral("outbox");
    ownerOutboxFolder = folder;
    // A real outbox on files in the given folder, not a fake.
    auto store = std::make_unique<OwnerOutbox>(std::make_shared<OwnerOutboxFiles>(folder));
    ownerOutbox = store.get();
    return store;
}

DeskConversationHandout RecordingStoreFactory::makeConversation(DeskRuntimeFeed& onRuntime,
                                                                const DeskInboxHandout& onInbox,
                                                                const DeskInventoryHandout& onInventory,
                                                                OwnerOutbox& onOutbox)
{
    // All four must be the very objects handed out earlier; one that differs gives
    // conversation(?), without saying which.
    const bool wired = &onRuntime == runtime && onInbox.get() == inbox && onInventory.get() == inventory &&
                       &onOutbox == ownerOutbox;
    made << (wired ? QStringLiteral("conversation(runtime,inbox,inventory,outbox)") : QStringLiteral("conversation(?)"));
    auto store = std::make_unique<FakeConversation>(journal_);
    conversation = store.get();
    return store;
}

DeskTerminalHandout RecordingStoreFactory::makeTerminal(const QString& folder, bool fixture)
{
    made << QStringLiteral("terminal");
    terminalFolder = folder;
    terminalFixture = fixture;
    auto store = std::make_unique<FakeTerminal>(journal_);
    terminal = store.get();
    return store;
}

std::unique_ptr<DashboardStore> RecordingStoreFactory::makeDashboard()
{
    made << QStringLiteral("dashboard");
    // A real store on the clocks of reach_, which has to be set before this call.
    return std::make_unique<DashboardStore>(reach_->wall, reach_->continuous);
}

DeskSetupHandout RecordingStoreFactory::makeLocalGatewaySetup(
    std::shared_ptr<SecretStore> secrets, std::shared_ptr<CompanionClient> companion)
{
    made << QStringLiteral("localGatewaySetup");
    // The pointers are read before the std::move below, which may leave both shared pointers
    // empty. They keep nothing alive.
    localSetupSecrets = secrets.get();
    localSetupCompanion = companion.get();
    return std::make_unique<LocalGatewaySetupModel>(
        LocalGatewaySetupModel::live(std::move(companion), std::move(secrets), reach_->monotonic));
}

std::shared_ptr<DeskRoutingServing> RecordingStoreFactory::makeRoutingClient(const Host& host, const QString& token)
{
    made << QStringLiteral("routingClient(") + host.name + QLatin1Char(')');
    return std::make_shared<FakeRoutingClient>(host, token);
}

DeskRoutingHandout RecordingStoreFactory::makeRoutingStore(const Host& host,
                                                           std::shared_ptr<DeskRoutingServing> client)
{
    made << QStringLiteral("routing(") + host.name + QLatin1Char(')');
    auto store = std::make_unique<FakeRouting>(host, std::move(client));
    // A list in order of creation, since this can be called for several hosts, unlike the single
    // runtime pointer.
    routings.push_back(store.get());
    return store;
}

DeskDriverHandout RecordingStoreFactory::makeDriver(const Host& host, DeskRuntimeFeed&)
{
    // With makesAutomation off the caller gets null and nothing is recorded. When it is on, the
    // store appears in drivers but, unlike the routing stores, not in made.
    if (!makesAutomation)
        return nullptr;
    auto store = std::make_unique<FakeAutomation>(journal_, QStringLiteral("driver"), host);
    drivers.push_back(store.get());
    return store;
}

DeskCloudRunsHandout RecordingStoreFactory::makeCloudRuns(const Host& host)
{
    if (!makesAutomation)
        return nullptr;
    // Shares FakeAutomation with the driver; the kind cloudRuns is what separates their reads in
    // the journal.
    auto store = std::make_unique<FakeAutomation>(journal_, QStringLiteral("cloudRuns"), host);
    cloudRuns.push_back(store.get());
    return store;
}

std::unique_ptr<DeskQuestionAlerts> RecordingStoreFactory::makeLiveAlerts(std::function<bool()> isFrontmost)
{
    made << QStringLiteral("liveAlerts");
    return std::make_unique<FakeAlerts>(std::move(isFrontmost));
}

std::shared_ptr<RavlinSocketProtocol> RecordingStoreFactory::makeLiveSocket(const Host& host)
{
    // The name in made is the only trace of the host, as FakeSocket is built without it.
    made << QStringLiteral("liveSocket(") + host.name + QLatin1Char(')');
    return std::make_shared<FakeSocket>();
}

} // namespace pelorin::test
