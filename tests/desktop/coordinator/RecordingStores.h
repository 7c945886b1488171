#pragma once

// Recording fakes of every store the coordinator owns, made by one recording factory. Each read
// is logged when it starts and when it ends (or is cancelled), with the virtual time, and takes
// as long as the journal says for its kind, sleeping on the virtual clock.

#include "client/core/async/VirtualClock.h"
#include "client/networking/BoundedSocketEvents.h"
#include "desktop/coordinator/DeskQuestionWorkspace.h"
#include "desktop/coordinator/DeskStoreFactory.h"
#include "desktop/coordinator/QuestionAlertsPermissionReading.h"
#include "tests/desktop/routing/UnreachableRouting.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::test {

struct Journal {
    struct Read {
        QString kind;  // "health", "sessions", "agents", "sessions+agents", "runtime", "questions", "conversation"
        std::vector<QUuid> hosts;
        std::chrono::nanoseconds startedAt{};
        std::optional<std::chrono::nanoseconds> endedAt;
        bool cancelled = false;
        // Asked through the one-computer entry rather than the list.
        bool single = false;
    };

    explicit Journal(VirtualClock& c) : clock(c) {}

    std::chrono::nanoseconds now() const { return clock.monotonic().now().time_since_epoch(); }
    std::chrono::milliseconds durationOf(const QString& kind) const
    {
        const auto found = durations.find(kind);
        return found == durations.end() ? std::chrono::milliseconds(0) : found->second;
    }

    // Reads of one kind that started, whatever became of them.
    std::vector<Read> of(const QString& kind) const;
    int count(const QString& kind) const { return static_cast<int>(of(kind).size()); }
    QStringList kinds() const;
    void clear() { reads.clear(); events.clear(); }

    VirtualClock& clock;
    std::map<QString, std::chrono::milliseconds> durations;
    std::vector<Read> reads;
    // Everything else the stores were asked, in order: "synchronize", "teardown", …
    QStringList events;
};

// One logged read, sleeping for the kind's duration. Ends quietly when the store is gone.
QCoro::Task<> loggedRead(QPointer<QObject> store, std::shared_ptr<Journal> journal, QString kind,
                         std::vector<Host> hosts, CancellationToken token, bool single = false);

class FakeRuntime : public DeskRuntimeFeed {
public:
    explicit FakeRuntime(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken token) override;
    QCoro::Task<> refreshHost(Host host, CancellationToken token) override;
    std::optional<QString> statusHostID(const Host& host) const override;
    std::uint64_t statusReadCount() const override { return statusReads; }
    void announce() { emit changed(); }

    // What each computer's runtime status reported as its host id.
    std::map<QUuid, QString> statusHostIDs;
    std::uint64_t statusReads = 0;

private:
    std::shared_ptr<Journal> journal_;
};

class FakeInventory : public DeskInventoryFeed {
public:
    explicit FakeInventory(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    QCoro::Task<> refreshHealth(std::vector<Host> hosts, CancellationToken token) override;
    QCoro::Task<> refresh(std::vector<Host> hosts, Feeds feeds, CancellationToken token) override;
    std::optional<GatewayHealth> health(const QUuid& host) const override;
    bool reportsOffline(const QUuid& host) const override { return offline.contains(host); }
    const std::vector<UnifiedSession>& unifiedSessions() const override { return sessions; }
    void announce() { emit changed(); }

    std::map<QUuid, GatewayHealth> healths;
    std::set<QUuid> offline;
    std::vector<UnifiedSession> sessions;

private:
    std::shared_ptr<Journal> journal_;
};

class FakeInbox : public DeskQuestionFeed {
public:
    explicit FakeInbox(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken token) override;
    QCoro::Task<> refreshHost(Host host, CancellationToken token) override;
    std::vector<DeskQuestion> rows() const override { return held; }
    std::vector<DeskQuestion> confirmedDecisions() const override { return confirmed; }
    bool hasIssues() const override { return issues; }
    bool hasRefreshed() const override { return refreshed; }
    bool isReadingAll() const override { return readingAll; }
    std::vector<DeskQuestionCoverage> coverage() const override { return covered; }
    void announce() { emit changed(); }

    std::vector<DeskQuestion> held;
    std::vector<DeskQuestion> confirmed;
    bool issues = false;
    bool refreshed = false;
    bool readingAll = false;
    std::vector<DeskQuestionCoverage> covered;

private:
    std::shared_ptr<Journal> journal_;
};

class FakeConversation : public DeskConversationFeed {
public:
    explicit FakeConversation(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    void synchronize() override { journal_->events << QStringLiteral("synchronize"); }
    QCoro::Task<> refreshLatest(bool force, CancellationToken token) override;
    std::optional<Host> resolvedHost() const override { return resolved; }
    void announce() { emit changed(); }

    std::optional<Host> resolved;

private:
    std::shared_ptr<Journal> journal_;
};

class FakeTerminal : public DeskTerminalPresentation {
public:
    explicit FakeTerminal(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
    void presentationTeardown() override { journal_->events << QStringLiteral("teardown"); }
    void announce() { emit changed(); }

private:
    std::shared_ptr<Journal> journal_;
};

class FakeStore : public DeskStore {
public:
    explicit FakeStore(QString role) : role(std::move(role)) {}
    void announce() { emit changed(); }
    const QString role;
};

class FakeQuestions : public DeskQuestionWorkspace {
public:
    bool sending() const override { return isSending; }
    void selectHandoff(const std::optional<QString>& key, std::optional<ProjectQuestionsDestination> project) override
    {
        selections.emplace_back(key, std::move(project));
    }
    void announce() { emit changed(); }

    bool isSending = false;
    std::vector<std::pair<std::optional<QString>, std::optional<ProjectQuestionsDestination>>> selections;
};

// An automation or cloud-runs store that logs each refresh as a read of its kind.
class FakeAutomation : public DeskAutomationStore {
public:
    FakeAutomation(std::shared_ptr<Journal> journal, QString kind, Host host)
        : journal_(std::move(journal)), kind_(std::move(kind)), host_(std::move(host))
    {
    }
    const Host& host() const override { return host_; }
    QCoro::Task<> refresh(std::optional<std::uint64_t> statusReadAfter, CancellationToken token) override;

    std::vector<std::optional<std::uint64_t>> statusReadAfters;

private:
    std::shared_ptr<Journal> journal_;
    QString kind_;
    Host host_;
};

class FakeRoutingClient : public UnreachableRouting {
public:
    FakeRoutingClient(Host h, QString t) : host(std::move(h)), token(std::move(t)) {}
    const Host host;
    const QString token;
};

class FakeRouting : public DeskRoutingProbe {
public:
    FakeRouting(Host host, std::shared_ptr<DeskRoutingServing> made) : client(std::move(made)), host_(std::move(host)) {}
    const Host& host() const override { return host_; }
    Support support() const override { return support_; }
    void setSupportChanged(std::function<void()> callback) override { supportChanged_ = std::move(callback); }
    QCoro::Task<> probeIfDue(CancellationToken) override
    {
        ++probes;
        co_return;
    }

    void setSupport(Support support)
    {
        support_ = support;
        if (supportChanged_)
            supportChanged_();
    }

    const std::shared_ptr<DeskRoutingServing> client;
    int probes = 0;

private:
    Host host_;
    Support support_ = Support::unknown;
    std::function<void()> supportChanged_;
};

class FakeAlerts : public DeskQuestionAlerts {
public:
    struct Update {
        std::vector<Waiting> waiting;
        std::optional<QSet<QString>> known;
        bool settled = false;
        std::set<QString> read;
    };

    explicit FakeAlerts(std::function<bool()> frontmost) : isFrontmost(std::move(frontmost)) {}
    void update(std::vector<Waiting> waiting, std::optional<QSet<QString>> known, bool settled,
                std::set<QString> read) override
    {
        updates.push_back({std::move(waiting), std::move(known), settled, std::move(read)});
    }

    const std::function<bool()> isFrontmost;
    std::vector<Update> updates;
};

class FakeSocket : public RavlinSocketProtocol {
public:
    std::shared_ptr<EventStream<SocketEvent>> events() const override { return nullptr; }
    void connect() override { ++connects; }
    void disconnect() override { ++disconnects; }
    int connects = 0;
    int disconnects = 0;
};

// A socket whose events the test pushes. Disconnecting ends the stream after what is queued,
// unless the socket is told to ignore it (a socket that goes on talking after it was replaced).
class ScriptedSocket : public RavlinSocketProtocol {
public:
    ScriptedSocket(ContinuousClock& clock, Host host) : host(std::move(host)), clock_(clock) {}
    std::shared_ptr<EventStream<SocketEvent>> events() const override { return stream_; }
    void connect() override;
    void disconnect() override;

    // Queues one event; false once the stream has ended.
    bool push(SocketEvent event) { return channel_ && channel_->tryPush(std::move(event), 0); }

    const Host host;
    int connects = 0;
    int disconnects = 0;
    bool ignoresDisconnect = false;

private:
    ContinuousClock& clock_;
    std::shared_ptr<BoundedSocketEvents<SocketEvent>> channel_;
    std::shared_ptr<EventStream<SocketEvent>> stream_;
};

// The newest of the sockets made that is a socket of `host`; a failure, and the first made, where
// there is none.
ScriptedSocket& newestSocketOf(const std::vector<std::shared_ptr<ScriptedSocket>>& made, const Host& host);

// Answers with a fixed status, optionally after a virtual delay.
class FakePermission : public QuestionAlertsPermissionReading {
public:
    // `answer` is the authorization status.
    FakePermission(VirtualClock& clock, qint64 answer) : status(answer), clock_(clock) {}
    QCoro::Task<NotificationPermission> currentPermission() override;

    qint64 status;
    std::chrono::milliseconds delay{0};
    int asked = 0;

private:
    VirtualClock& clock_;
};

// Makes the fakes above and keeps a pointer to each one it made, in the order it made them.
class RecordingStoreFactory : public DeskStoreFactory {
public:
    explicit RecordingStoreFactory(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}

    void prepare(Reach reach) override { reach_.emplace(std::move(reach)); }
    std::unique_ptr<DeskRuntimeFeed> makeRuntime(const DeskStorage& storage) override;
    DeskInboxHandout makeInbox(DeskRuntimeFeed& runtime) override;
    DeskAdviceHandout makeAdvice(const DeskStorage& storage) override;
    DeskQuestionsHandout makeQuestions(const DeskInboxHandout& inbox, const DeskAdviceHandout& advice) override;
    DeskInventoryHandout makeInventory(DeskRuntimeFeed& runtime) override;
    std::unique_ptr<OwnerOutbox> makeOwnerOutbox(const QString& folder) override;
    DeskConversationHandout makeConversation(DeskRuntimeFeed& runtime, const DeskInboxHandout& inbox,
                                             const DeskInventoryHandout& inventory, OwnerOutbox& ownerOutbox) override;
    DeskTerminalHandout makeTerminal(const QString& folder, bool fixture) override;
    std::unique_ptr<DashboardStore> makeDashboard() override;
    DeskSetupHandout makeLocalGatewaySetup(std::shared_ptr<SecretStore> secrets,
                                           std::shared_ptr<CompanionClient> companion) override;
    std::shared_ptr<DeskRoutingServing> makeRoutingClient(const Host& host, const QString& token) override;
    DeskRoutingHandout makeRoutingStore(const Host& host, std::shared_ptr<DeskRoutingServing> client) override;
    DeskDriverHandout makeDriver(const Host& host, DeskRuntimeFeed& runtime) override;
    DeskCloudRunsHandout makeCloudRuns(const Host& host) override;
    std::unique_ptr<DeskQuestionAlerts> makeLiveAlerts(std::function<bool()> isFrontmost) override;
    std::shared_ptr<RavlinSocketProtocol> makeLiveSocket(const Host& host) override;

    // "runtime", "inbox(runtime)", … with what each store was built on.
    QStringList made;
    std::optional<DeskStorage> storage;
    QString ownerOutboxFolder;
    QString terminalFolder;
    std::optional<bool> terminalFixture;
    SecretStore* localSetupSecrets = nullptr;
    CompanionClient* localSetupCompanion = nullptr;

    FakeRuntime* runtime = nullptr;
    FakeInbox* inbox = nullptr;
    FakeStore* advice = nullptr;
    FakeQuestions* questions = nullptr;
    FakeInventory* inventory = nullptr;
    OwnerOutbox* ownerOutbox = nullptr;
    FakeConversation* conversation = nullptr;
    FakeTerminal* terminal = nullptr;
    std::vector<FakeRouting*> routings;
    // Automation stores are made only when a test asks, so other tests see the passes alone.
    bool makesAutomation = false;
    std::vector<FakeAutomation*> drivers;
    std::vector<FakeAutomation*> cloudRuns;

private:
    std::shared_ptr<Journal> journal_;
    std::optional<Reach> reach_;
};

} // namespace pelorin::test
