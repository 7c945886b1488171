#include "desktop/accounts/views/MacAccountsViewGallery.h"

#include "base/InMemoryFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/accounts/MacAccountSetupPending.h"
#include "desktop/accounts/views/AccountSetupSectionGallery.h"
#include "desktop/accounts/views/AccountsBoardGallery.h"
#include "desktop/accounts/views/MacAccountsView.h"
#include "platform/preferences/InMemoryPreferencesStore.h"

#include <QPushButton>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

// The screen's pictures share one clock, standing at the boards' sample moment.
VirtualClock& screenClock()
{
    // Left for the program's end: sleepers of the last picture may still hold it.
    static VirtualClock* clock = [] {
        auto* made = new VirtualClock;
        made->setWall(WallClock::time_point(std::chrono::milliseconds(accountsBoardSampleNow().toMSecsSinceEpoch())));
        return made;
    }();
    return *clock;
}

// The sample computer's feeds, answered at once; `reachable` false answers as a computer that
// cannot be reached.
class SampleAccounts final : public MacAccountsServing {
public:
    SampleAccounts(MacAccountsSnapshot sample, std::shared_ptr<bool> reachable)
        : sample_(std::move(sample)), reachable_(std::move(reachable))
    {
    }

    MacAccountsResult<DeviceAccessReceipt> access(CancellationToken) const override
    {
        DeviceAccessReceipt receipt{sample_.runtimeHostID, sample_.access, std::nullopt};
        if (sample_.access != u"owner"_s)
            receipt.device = PairedDevice{u"0f8fad5b-d9cb-469f-a165-70867728950e"_s, u"Travel laptop"_s,
                                          u"2026-11-02T09:00:00.000Z"_s, std::nullopt};
        co_return answer(receipt);
    }
    MacAccountsResult<RuntimeStatus> runtimeStatus(CancellationToken) const override
    {
        co_return answer(RuntimeStatus{true, 1, sample_.runtimeHostID, RuntimeStatus::Capabilities{true, true}});
    }
    MacAccountsResult<ProviderCatalogResponse> providers(CancellationToken) const override
    {
        co_return answer(sample_.providers.value_or(ProviderCatalogResponse{}));
    }
    MacAccountsResult<CodexAccountsResponse> codexAccounts(CancellationToken) const override
    {
        co_return answer(CodexAccountsResponse{1, sample_.runtimeHostID, sample_.codex.value_or(std::vector<CodexAccount>{})});
    }
    MacAccountsResult<ManagedLaunchOptions> managedOptions(CancellationToken) const override
    {
        ManagedLaunchOptions options;
        options.accounts = sample_.zorevu.value_or(std::vector<ManagedLaunchOptions::Account>{});
        co_return answer(options);
    }
    MacAccountsResult<FuelSnapshot> fuel(CancellationToken) const override
    {
        co_return answer(sample_.fuel.value_or(FuelSnapshot{}));
    }

private:
    template <class T>
    Expected<T, MacAccountsFailure> answer(T value) const
    {
        if (!*reachable_)
            return Unexpected{MacAccountsFailure{TransportError{UrlError{UrlErrorCode::cannotConnectToHost}}}};
        return value;
    }

    MacAccountsSnapshot sample_;
    std::shared_ptr<bool> reachable_;
};

// The setup overview of the sample computer; every change is refused, none is asked for.
class SampleSetup final : public MacAccountSetupServing {
public:
    explicit SampleSetup(QString hostID) : hostID_(std::move(hostID)) {}

    MacAccountSetupResult<AccountSetupOverview> overview() override
    {
        AccountSetupOverview overview =
            accountSetupSectionOverview({accountSetupSectionAccount(u"acct-1"_s, u"ChatGPT Plus"_s)});
        overview.hostId = hostID_;
        for (ManagedProviderAccount& account : overview.accounts)
            account.hostId = hostID_;
        co_return overview;
    }
    MacAccountSetupResult<AccountSetupReceiptResponse> receipt(QString) override { co_return refused(); }
    MacAccountSetupResult<AccountSetupBeginResponse> begin(MacAccountSetupBeginRequest) override { co_return refused(); }
    MacAccountSetupResult<AccountSetupReceiptResponse> cancel(QString, MacAccountSetupOperationIdentity) override
    {
        co_return refused();
    }
    MacAccountSetupResult<AccountSetupReceiptResponse> reconcile(QString, MacAccountSetupOperationIdentity) override
    {
        co_return refused();
    }
    MacAccountSetupResult<MacAccountSetupFenceResult> fence(QString, QString) override { co_return refused(); }
    MacAccountSetupResult<AccountSetupAccountResponse> check(QString) override { co_return refused(); }
    MacAccountSetupResult<AccountSetupReceiptResponse> disconnect(QString, MacAccountSetupDisconnectRequest) override
    {
        co_return refused();
    }

private:
    static Unexpected<MacAccountSetupFailure> refused() { return Unexpected{MacAccountSetupFailure{MacAccountSetupError::unavailable()}}; }

    QString hostID_;
};

// The sample computer's Codex accounts, each verified for scheduling.
class SampleIdentity final : public CodexIdentityServing {
public:
    explicit SampleIdentity(MacAccountsSnapshot sample) : sample_(std::move(sample)) {}

    CodexIdentityResult<CodexIdentityStatus> identity(QString) override
    {
        co_return CodexIdentityStatus{true, u"a"_s.repeated(32)};
    }
    CodexIdentityResult<CodexIdentityEnrollment> enroll(QString, std::optional<QString>) override
    {
        co_return Unexpected{CodexIdentityFailure::unavailable};
    }
    CodexIdentityResult<CodexIdentityStatus> clear(QString, QString) override
    {
        co_return Unexpected{CodexIdentityFailure::unavailable};
    }
    CodexIdentityResult<DeviceAccessReceipt> deviceAccess() override
    {
        co_return DeviceAccessReceipt{sample_.runtimeHostID, u"owner"_s, std::nullopt};
    }
    CodexIdentityResult<RuntimeStatus> runtimeStatus() override
    {
        co_return RuntimeStatus{true, 1, sample_.runtimeHostID, RuntimeStatus::Capabilities{true, true}};
    }
    CodexIdentityResult<DriverRuntimeOptions> runtimeOptions() override
    {
        DriverRuntimeOptions options;
        options.launcher = RuntimeIdentity{sample_.runtimeHostID, u"driver-control"_s, u"launcher-1"_s, u"gen-1"_s};
        for (const CodexAccount& account : sample_.codex.value_or(std::vector<CodexAccount>{})) {
            DriverAccountCapability capability;
            capability.label = account.label;
            capability.provider = u"codex"_s;
            capability.accountId = account.accountId;
            capability.connected = account.connected;
            capability.authMode = u"chatgpt"_s;
            options.accounts.push_back(capability);
        }
        options.release = u"1.0"_s;
        co_return options;
    }

private:
    MacAccountsSnapshot sample_;
};

// The board's sample reading under a runtime host id the accounts store accepts (a UUID text).
MacAccountsSnapshot sampleReading(const QDateTime& now, const QString& access = u"owner"_s)
{
    MacAccountsSnapshot sample = accountsBoardSampleSnapshot(now);
    const QString hostID = u"3F2C9A4E-5B6D-4E7F-8A9B-0C1D2E3F4A5B"_s;
    sample.runtimeHostID = hostID;
    sample.access = access;
    if (sample.providers) {
        sample.providers->hostId = hostID;
        sample.providers->protocolVersion = 1;
        // Every provider account names a provider of the catalogue, as the store requires.
        sample.providers->catalog.push_back(ProviderCatalogEntry{u"zai"_s, u"Z.AI"_s, {}, u"existing"_s, {}, {}});
        sample.providers->launcher = RuntimeIdentity{hostID, u"acp-launcher"_s, u"acp"_s, u"boot-1"_s};
    }
    if (sample.codex) {
        for (CodexAccount& account : *sample.codex)
            account.launcher = RuntimeIdentity{hostID, u"codex-account"_s, account.accountId, u"session-1"_s};
    }
    return sample;
}

struct Screen {
    MacAccountsSnapshot sample;
    bool fixture = false;
    std::shared_ptr<bool> reachable = std::make_shared<bool>(true);
};

MacAccountsView* screen(const Screen& made)
{
    VirtualClock& clock = screenClock();
    static InMemoryPreferencesStore defaults;
    // Notes go to a folder of memory, never the owner's.
    static InMemoryFileSystem files;
    const Host host = made.sample.host;
    MacAccountsView::Desk desk;
    desk.read.fixture = made.fixture;
    desk.read.selectedHost = [host] { return std::optional(host); };
    desk.read.connectionRevision = [] { return qint64(1); };
    desk.read.token = [](const Host&) { return std::optional(u"sample-token"_s); };
    // Every client is answered from memory; the transport is never used.
    static MacGatewayTransportHub hub(clock.monotonic());
    desk.read.transport = [](const Host& computer) { return hub.dataTransport(computer); };
    desk.pairedHosts = [host] { return std::vector{host}; };
    desk.selectedHostId = [host] { return std::optional(host.id); };
    desk.select = [](const Host&) {};
    desk.localHostID = [host] { return std::optional(host.id); };
    desk.wall = &clock.wall();

    MacAccountsView::Options options;
    options.setupStore = std::make_unique<MacAccountSetupStore>(
        clock.wall(), clock.continuous(), std::chrono::seconds(2), 300,
        MacAccountSetupPending::standard(defaults, QString(), u"/home/owner"_s, clock.wall(), files), [](const QUrl&) { return false; });
    if (!made.fixture) {
        const MacAccountsSnapshot sample = made.sample;
        const std::shared_ptr<bool> reachable = made.reachable;
        options.makeAPI = [sample, reachable](const Host&, const QString&) -> std::shared_ptr<const MacAccountsServing> {
            return std::make_shared<SampleAccounts>(sample, reachable);
        };
        options.makeSetupAPI = [sample](const Host&, const QString&) -> std::shared_ptr<MacAccountSetupServing> {
            return std::make_shared<SampleSetup>(sample.runtimeHostID);
        };
        options.makeIdentityAPI = [sample](const Host&, const QString&) -> std::shared_ptr<CodexIdentityServing> {
            return std::make_shared<SampleIdentity>(sample);
        };
    }
    auto* view = new MacAccountsView(std::move(desk), std::move(options));
    view->setMinimumHeight(2400);
    return view;
}

// Lets the screen's reads end on the virtual clock and draws what they left.
void settle(QWidget* content)
{
    screenClock().settle();
    if (auto* view = qobject_cast<MacAccountsView*>(content))
        view->render();
}

GalleryState picture(const QString& name, Screen made, std::function<void(QWidget*)> after = {})
{
    return GalleryState{name, [made] { return screen(made); }, 960, [made, after](QWidget* content) {
                            settle(content);
                            if (after)
                                after(content);
                        }};
}

} // namespace

std::vector<GalleryEntry> macAccountsViewGallery()
{
    const QDateTime now = accountsBoardSampleNow();
    GalleryEntry entry{u"MacAccountsView"_s, {}};
    entry.states.push_back(picture(u"live"_s, Screen{sampleReading(now)}));
    Screen dropped{sampleReading(now)};
    entry.states.push_back(picture(u"stale"_s, dropped, [reachable = dropped.reachable](QWidget* content) {
        *reachable = false;
        if (auto* view = qobject_cast<MacAccountsView*>(content))
            view->refreshButton()->click();
        settle(content);
    }));
    entry.states.push_back(picture(u"deviceConnection"_s, Screen{sampleReading(now, u"device"_s)}));
    entry.states.push_back(picture(u"fixture"_s, Screen{sampleReading(now), true}));
    return {entry};
}

} // namespace pelorin::gallery
