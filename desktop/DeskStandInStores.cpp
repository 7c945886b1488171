/*
 * Supplies the coordinator with stores that mostly do nothing. Feeds with their own interface get
 * a small idle class, and plain stores are bare DeskStore objects. The owner outbox is the
 * exception, made as an OwnerOutbox over files. Live alerts and sockets come back as null, so
 * whoever asks for them must allow for that.
 */
#include "desktop/DeskStandInStores.h"

namespace pelorin {

namespace {

// A QCoro task starts running as soon as it is called, so these empty bodies have finished by the
// time the caller holds the task, and awaiting one does not wait. No change is signalled either.
class IdleRuntime : public DeskRuntimeFeed {
public:
    QCoro::Task<> refresh(std::vector<Host>, CancellationToken) override { co_return; }
    QCoro::Task<> refreshHost(Host, CancellationToken) override { co_return; }
};

class IdleInbox : public DeskQuestionFeed {
public:
    QCoro::Task<> refresh(std::vector<Host>, CancellationToken) override { co_return; }
    QCoro::Task<> refreshHost(Host, CancellationToken) override { co_return; }
};

// Health is empty for every host, which says that nothing is known, not that the host is down.
class IdleInventory : public DeskInventoryFeed {
public:
    QCoro::Task<> refreshHealth(std::vector<Host>, CancellationToken) override { co_return; }
    QCoro::Task<> refresh(std::vector<Host>, Feeds, CancellationToken) override { co_return; }
    std::optional<GatewayHealth> health(const QUuid&) const override { return std::nullopt; }
};

class IdleConversation : public DeskConversationFeed {
public:
    void synchronize() override {}
    QCoro::Task<> refreshLatest(bool, CancellationToken) override { co_return; }
};

class IdleTerminal : public DeskTerminalPresentation {
public:
    void presentationTeardown() override {}
};

// Reports routing it cannot read, so the routing pane stays away until routing lands.
class UnsupportedRouting : public DeskRoutingProbe {
public:
    // Keeps its own copy of the host, so the reference from host() stays valid as long as the
    // probe does.
    explicit UnsupportedRouting(Host host) : host_(std::move(host)) {}
    const Host& host() const override { return host_; }
    Support support() const override { return Support::unsupported; }
    // The callback is dropped: support() gives the same answer for the probe's whole life, so
    // there is no change to report.
    void setSupportChanged(std::function<void()>) override {}
    QCoro::Task<> probeIfDue(CancellationToken) override { co_return; }

private:
    Host host_;
};

} // namespace

std::unique_ptr<DeskRuntimeFeed> DeskStandInStores::makeRuntime(const DeskStorage&)
{
    return std::make_unique<IdleRuntime>();
}

std::unique_ptr<DeskQuestionFeed> DeskStandInStores::makeInbox(DeskRuntimeFeed&)
{
    return std::make_unique<IdleInbox>();
}

std::unique_ptr<DeskStore> DeskStandInStores::makeAdvice(const DeskStorage&)
{
    return std::make_unique<DeskStore>();
}

std::unique_ptr<DeskStore> DeskStandInStores::makeQuestions(DeskQuestionFeed&, DeskStore&)
{
    return std::make_unique<DeskStore>();
}

std::unique_ptr<DeskInventoryFeed> DeskStandInStores::makeInventory(DeskRuntimeFeed&)
{
    return std::make_unique<IdleInventory>();
}

// The folder matters here, unlike the storage and folder arguments of the other makers: it is
// where the outbox's files object is pointed.
std::unique_ptr<OwnerOutbox> DeskStandInStores::makeOwnerOutbox(const QString& folder)
{
    return std::make_unique<OwnerOutbox>(std::make_shared<OwnerOutboxFiles>(folder));
}

std::unique_ptr<DeskConversationFeed> DeskStandInStores::makeConversation(DeskRuntimeFeed&, DeskQuestionFeed&,
                                                                          DeskInventoryFeed&, OwnerOutbox&)
{
    return std::make_unique<IdleConversation>();
}

// Neither the folder nor the fixture flag makes a difference; the idle terminal has no state.
std::unique_ptr<DeskTerminalPresentation> DeskStandInStores::makeTerminal(const QString&, bool)
{
    return std::make_unique<IdleTerminal>();
}

std::unique_ptr<DeskStore> DeskStandInStores::makeDashboard()
{
    return std::make_unique<DeskStore>();
}

std::unique_ptr<DeskStore> DeskStandInStores::makeLocalGatewaySetup(SecretStore&)
{
    return std::make_unique<DeskStore>();
}

// Host and token are not kept, so clients made for different hosts are alike.
std::shared_ptr<DeskRoutingServing> DeskStandInStores::makeRoutingClient(const Host&, const QString&)
{
    return std::make_shared<DeskRoutingServing>();
}

// The client is not passed on; the probe keeps only the host, and this function's share in the
// client ends when it returns.
std::unique_ptr<DeskRoutingProbe> DeskStandInStores::makeRoutingStore(const Host& host,
                                                                      std::shared_ptr<DeskRoutingServing>)
{
    return std::make_unique<UnsupportedRouting>(host);
}

// The frontmost check is dropped without being called.
std::unique_ptr<DeskQuestionAlerts> DeskStandInStores::makeLiveAlerts(std::function<bool()>)
{
    return nullptr;
}

std::shared_ptr<RavlinSocketProtocol> DeskStandInStores::makeLiveSocket(const Host&)
{
    return nullptr;
}

} // namespace pelorin
