/*
 * Builds the gallery pictures of the machine sections from a computer held in memory. A shared
 * MachineSampleComputer stands behind the reader factory and the clients it makes, so a flag
 * flipped after a page is built shows in the next read. In each state the first function builds a
 * page with its own store and the second drives the virtual clock and adjusts the page before the
 * picture is taken. The desks and the clock are borrowed and must outlive the returned entries,
 * because a page is built only when its state is run.
 */
#include "desktop/machines/views/DashboardMachineSectionsGallery.h"

#include "client/store/HostStore.h"
#include "design/PelorinDisclosure.h"

#include <QVBoxLayout>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Answers for one host from the shared computer. It keeps no answers of its own: each call looks
// at the computer when its body runs, so one client can succeed on one read and fail on the next.
class MachineSampleClient : public DashboardServing {
public:
    MachineSampleClient(Host host, std::shared_ptr<MachineSampleComputer> computer)
        : host_(std::move(host)), computer_(std::move(computer))
    {
    }

    // Only this call looks at `holding` and `failing`. The five section reads below answer
    // straight from `reading`, whatever the flags say.
    DashboardResult<DeviceAccessReceipt> access(CancellationToken cancel) const override
    {
        // The coroutine takes its own share of the computer and its own id text before it can
        // suspend. What follows the wait uses only these, so it does not depend on this client
        // still being there.
        const std::shared_ptr<MachineSampleComputer> computer = computer_;
        const QString id = host_.id.toString(QUuid::WithoutBraces).toUpper();
        // Counted before the wait and before the refusal, so held and refused reads count as well.
        ++computer->reads;
        // `holding` needs a clock to wait on. With `clock` left null the flag has no effect and
        // the read goes on at once.
        if (computer->holding && computer->clock) {
            // Longer than any read may take: the read's deadline or its cancellation ends it.
            const Slept slept = co_await computer->clock->sleepFor(24h, cancel);
            // How the sleep ended makes no difference here: the read goes on to the `failing` test
            // either way.
            Q_UNUSED(slept);
        }
        // Tested after the wait, so setting `failing` while a read is held decides that same read.
        if (computer->failing)
            co_return Unexpected{DashboardFailure(DashboardReadError::unavailable)};
        co_return DeviceAccessReceipt{id, u"owner"_s, std::nullopt};
    }
    DashboardResult<DashboardOverview> overview(CancellationToken) const override
    {
        co_return section(computer_->reading.overview);
    }
    DashboardResult<DashboardCapacityResponse> capacity(CancellationToken) const override
    {
        co_return section(computer_->reading.capacity);
    }
    DashboardResult<ProviderCatalogResponse> providers(CancellationToken) const override
    {
        co_return section(computer_->reading.providers);
    }
    DashboardResult<CodexAccountsResponse> codex(CancellationToken) const override
    {
        co_return section(computer_->reading.codex);
    }
    DashboardResult<ManagedLaunchOptions> zorevu(CancellationToken) const override
    {
        co_return section(computer_->reading.zorevu);
    }

private:
    // Turns an absent section into `notFound`, a different failure from the `unavailable` that
    // access gives when the computer refuses. The value is copied out, so the same reading can
    // answer again.
    template <class T>
    static Expected<T, DashboardFailure> section(const std::optional<T>& value)
    {
        if (!value)
            return Unexpected{DashboardFailure(DashboardReadError::notFound)};
        return *value;
    }

    Host host_;
    std::shared_ptr<MachineSampleComputer> computer_;
};

// Milliseconds since the epoch for the moment `before` ahead of `now`, with any smaller fraction
// dropped. If `now` is 1000 s after the epoch, a `before` of 20s gives 980'000. For a later moment
// the callers add to `now` instead.
double sampleMs(WallClock::time_point now, std::chrono::seconds before = 0s)
{
    return double(std::chrono::duration_cast<std::chrono::milliseconds>((now - before).time_since_epoch()).count());
}

// Fills what the sample accounts have in common. `remaining` and `credentialExpiresAt` stay unset,
// and the caller adds them where an account should have them.
DashboardCapacityAccount sampleCapacity(const QString& provider, const QString& id, double observedAt,
                                        const QString& state, const QString& reason)
{
    DashboardCapacityAccount account;
    account.provider = provider;
    account.accountId = id;
    account.observedAt = observedAt;
    account.state = state;
    account.reason = reason;
    account.authMode = u"subscription"_s;
    account.connected = true;
    return account;
}

// The quota starts as unknown; a caller that wants a known one replaces it afterwards.
ProviderAccount sampleCatalogueAccount(const QString& provider, const QString& id, const QString& label,
                                       const QString& funding, const QString& login)
{
    ProviderAccount account;
    account.id = id;
    account.provider = provider;
    account.label = label;
    account.funding = funding;
    account.login.status = login;
    account.quota.status = u"unknown"_s;
    return account;
}

// A frame as Settings shows it, over a store of its own that goes with it.
QWidget* sampleFrame(DeskMachinesSite& desk, std::shared_ptr<MachineSampleComputer> computer,
                     DashboardMachineSectionFactory computers, bool withAPI = true)
{
    // The page has no parent, so whoever runs the state owns it. The store and the frame are its
    // children and go when it goes.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 24, 32, 24);
    auto* store = new DashboardStore(desk.wall(), desk.continuous(), page);
    DashboardMachineSections::Options options;
    // Without an API the frame gets no sample reader, and `computer` is dropped unread when this
    // function returns.
    if (withAPI)
        options.makeAPI = machineSampleAPI(std::move(computer));
    options.computers = std::move(computers);
    std::vector<DashboardMachineSections::Part> parts(DashboardMachineSections::allParts.begin(),
                                                      DashboardMachineSections::allParts.end());
    auto* frame = new DashboardMachineSections(desk, std::move(parts), *store, std::move(options), page);
    layout->addWidget(frame);
    layout->addStretch(1);
    return page;
}

} // namespace

// Each call of the returned factory notes the host in `made` and hands back a new client. The
// factory holds a share of the computer, so the caller may let go of its own. `computer` must not
// be null, because the factory writes to it without a test.
MakeDashboardAPI machineSampleAPI(std::shared_ptr<MachineSampleComputer> computer)
{
    return [computer](const Host& host, const QString&) -> std::shared_ptr<const DashboardServing> {
        computer->made.push_back(host);
        return std::make_shared<MachineSampleClient>(host, computer);
    };
}

// All times are taken from `now`, so a clock that stands still gives the same picture each time.
// The snapshot's own host is left unset; `hostId` goes into the provider and Codex sections only.
DashboardStore::Snapshot machineSampleReading(const QString& hostId, WallClock::time_point now)
{
    DashboardStore::Snapshot reading;

    DashboardOverview overview;
    overview.schemaVersion = 1;
    overview.generatedAt = sampleMs(now);
    DashboardOverview::Spend& spend = overview.spend;
    spend.schemaVersion = 1;
    spend.status = u"available"_s;
    spend.window = {sampleMs(now, 17 * 24h), sampleMs(now)};
    spend.currency = u"USD"_s;
    spend.source = u"usage-log"_s;
    spend.sourceObservedAt = sampleMs(now, 2min);
    spend.estimatedUsd = 41.37;
    spend.tokensIn = 1'284'500;
    spend.tokensOut = 96'210;
    // The two breakdowns add up to the totals above, and a change to one needs a change to the
    // others: 28.12 + 13.25 = 41.37, 903'000 + 381'500 = 1'284'500 and 61'400 + 34'810 = 96'210.
    spend.byProvider = {{u"anthropic"_s, {std::nullopt, 28.12, 903'000, 61'400}},
                        {u"openai-api"_s, {std::nullopt, 13.25, 381'500, 34'810}}};
    // The keys here join provider and account, each part led by its length and a colon:
    // `anthropic` has 9 letters and `personal` has 8, which gives `9:anthropic8:personal`.
    spend.byAccount = {{u"9:anthropic8:personal"_s, {std::nullopt, 28.12, 903'000, 61'400}},
                       {u"10:openai-api4:work"_s, {std::nullopt, 13.25, 381'500, 34'810}}};
    DashboardOverview::System system;
    system.sampleAt = sampleMs(now, 20s);
    system.scope = u"host"_s;
    system.cpuCores = 16;
    system.cpuModel = u"AMD Ryzen 9 7950X"_s;
    system.architecture = u"x86_64"_s;
    system.os = u"linux"_s;
    system.osVersion = u"Debian 12"_s;
    system.cpuUtilizationPercent = 23.5;
    // Memory is 21 of 64 GiB, about 33 percent in use; storage below comes to about 41 percent.
    system.memoryTotalBytes = 68'719'476'736.0;
    system.memoryUsedBytes = 22'548'578'304.0;
    system.storageTotalBytes = 1'000'204'886'016.0;
    system.storageUsedBytes = 412'316'860'416.0;
    overview.system = system;
    overview.computers.status = u"available"_s;
    reading.overview = overview;

    DashboardCapacityResponse capacity;
    capacity.schemaVersion = 1;
    capacity.generatedAt = sampleMs(now);
    // The three capacity accounts differ in state and in age: available and read 40 seconds ago,
    // exhausted and read 20 minutes ago, deferred and read 10 seconds ago.
    DashboardCapacityAccount work =
        sampleCapacity(u"codex"_s, u"acct-work"_s, sampleMs(now, 40s), u"available"_s, u"account_capacity_known"_s);
    work.remaining = {{u"5h"_s, 62, u"percent_remaining"_s, sampleMs(now + 3h + 20min)},
                      {u"7d"_s, 35, u"percent_remaining"_s, sampleMs(now + 4 * 24h)}};
    work.credentialExpiresAt = sampleMs(now + 9 * 24h);
    DashboardCapacityAccount personal = sampleCapacity(u"anthropic"_s, u"personal"_s, sampleMs(now, 20min),
                                                       u"exhausted"_s, u"account_usage_exhausted"_s);
    personal.remaining = {{u"7d"_s, 0, u"percent_remaining"_s, sampleMs(now + 26h)}};
    // This account gets no `remaining` entries, so the picture also covers an account without any
    // figures.
    DashboardCapacityAccount team =
        sampleCapacity(u"zorevu"_s, u"team"_s, sampleMs(now, 10s), u"deferred"_s, u"account_busy"_s);
    capacity.accounts = {work, personal, team};
    reading.capacity = capacity;

    ProviderCatalogResponse providers;
    providers.protocolVersion = 1;
    providers.hostId = hostId;
    providers.launcher = {hostId, u"acp-launcher"_s, u"launcher"_s, u"g1"_s};
    // The sections overlap only in part. `acct-work` and `personal` appear in both capacity and
    // this catalogue, `team` in capacity and the launch options, and the `openai-api` account here
    // and in the spend breakdown.
    providers.accounts = {
        sampleCatalogueAccount(u"codex"_s, u"acct-work"_s, u"Work"_s, u"subscription"_s, u"ready"_s),
        sampleCatalogueAccount(u"anthropic"_s, u"personal"_s, u"Personal"_s, u"native-login"_s, u"required"_s),
        sampleCatalogueAccount(u"openai-api"_s, u"work"_s, u"Platform key"_s, u"api-key"_s, u"ready"_s),
    };
    // Index 2 is the `openai-api` account, so the order of the list above matters.
    providers.accounts[2].quota = {u"known"_s, 1250, std::nullopt, sampleMs(now, 1min), u"credits"_s};
    reading.providers = providers;

    CodexAccountsResponse codex;
    codex.protocolVersion = 1;
    codex.hostId = hostId;
    // A disconnected account that appears in no other section of the reading.
    CodexAccount home;
    home.accountId = u"acct-home"_s;
    home.label = u"Home"_s;
    home.connected = false;
    codex.accounts = {home};
    reading.codex = codex;

    ManagedLaunchOptions zorevu;
    ManagedLaunchOptions::Account teamAccount;
    teamAccount.name = u"team"_s;
    zorevu.accounts = {teamAccount};
    reading.zorevu = zorevu;
    return reading;
}

std::vector<GalleryEntry> dashboardMachineSectionsGallery(DeskMachinesSite& desk, DeskMachinesSite& fixtureDesk,
                                                          VirtualClock& clock, DashboardMachineSectionFactory computers)
{
    // The states below capture with `[=]`, which would copy the object behind a reference.
    // Pointers make them share the caller's desks and clock.
    VirtualClock* time = &clock;
    DeskMachinesSite* live = &desk;
    DeskMachinesSite* fixture = &fixtureDesk;
    // Called inside the build functions, so each page gets a computer of its own, with the
    // selected host and the time as they are when the page is built.
    const auto computer = [time, live](bool failing, bool holding) {
        auto made = std::make_shared<MachineSampleComputer>();
        made->clock = &time->continuous();
        const QString hostId = live->hosts().selectedHost().id.toString(QUuid::WithoutBraces).toUpper();
        made->reading = machineSampleReading(hostId, time->wall().now());
        made->failing = failing;
        made->holding = holding;
        return made;
    };
    const auto settle = [time](QWidget*) { time->settle(); };
    constexpr int width = 720;

    std::vector<GalleryState> states;
    // With the groups open, so the picture shows what is inside them.
    states.push_back({u"reading"_s, [=] { return sampleFrame(*live, computer(false, false), computers); }, width,
                      [time](QWidget* page) {
                          // The first settle lets the sections be read and drawn, since the search
                          // below finds only groups that already exist. The second one, after the
                          // loop, lets the page finish what opening them started.
                          time->settle();
                          for (PelorinDisclosure* group : page->findChildren<PelorinDisclosure*>()) {
                              const QString name = group->parentWidget() ? group->parentWidget()->objectName() : QString();
                              if (name != u"dashboard.account.4:codex4:acct-home"_s)
                                  group->setOpen(true);
                          }
                          time->settle();
                      }});
    // Read once, then the computer stopped answering: the older reading stays, marked stale.
    states.push_back({u"stale"_s,
                      [=] {
                          auto answering = computer(false, false);
                          QWidget* page = sampleFrame(*live, answering, computers);
                          // The property carries a bare pointer without a share. It is good only
                          // as long as the reader factory given to the frame keeps the computer
                          // alive.
                          page->setProperty("sampleComputer", QVariant::fromValue(static_cast<void*>(answering.get())));
                          return page;
                      },
                      width,
                      [time](QWidget* page) {
                          // The order matters: the first settle stores a good reading, then the
                          // computer starts to refuse, then a refresh runs into the refusal.
                          // Refusing from the start would leave no older reading to keep, as in
                          // the error state.
                          time->settle();
                          auto* answering = static_cast<MachineSampleComputer*>(
                              page->property("sampleComputer").value<void*>());
                          answering->failing = true;
                          if (auto* frame = page->findChild<DashboardMachineSections*>())
                              frame->startRefresh();
                          time->settle();
                      }});
    states.push_back({u"error"_s, [=] { return sampleFrame(*live, computer(true, false), computers); }, width,
                      settle});
    states.push_back({u"loading"_s, [=] { return sampleFrame(*live, computer(false, true), computers); }, width,
                      settle});
    // Runs on the fixture desk without an API, so the sample computer made here is never asked.
    states.push_back({u"fixture"_s, [=] { return sampleFrame(*fixture, computer(false, false), computers, false); },
                      width, settle});
    return {GalleryEntry{u"DashboardMachineSections"_s, std::move(states)}};
}

} // namespace pelorin::gallery
