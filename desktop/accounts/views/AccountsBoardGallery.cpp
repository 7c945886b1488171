/*
 * Draws the accounts board, and its usage and fuel blocks on their own, from one sample reading.
 * The snapshot builder places its times relative to the `now` it is given. From the live snapshot,
 * usageBoard derives rows and fuel lines that become single blocks, while boardPicture turns a
 * whole snapshot into a board state. The stale, unreadable and empty boards use variants of the
 * same reading. States, rows and lines are captured by value, so the factories don't depend on the
 * gallery function's locals.
 */
#include "desktop/accounts/views/AccountsBoardGallery.h"

#include "design/PelorinDisclosure.h"
#include "desktop/accounts/views/MacAccountFuelBlock.h"
#include "desktop/accounts/views/MacAccountUsageBlock.h"
#include "desktop/accounts/views/MacAccountsBoard.h"

#include <QVBoxLayout>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

// Takes `now` as an argument so that a reading can be built for any moment. At the sample moment,
// 5400 gives 1800005400000 and -60 gives 1799999940000.
double boardMillis(const QDateTime& now, double secondsFromNow)
{
    return static_cast<double>(now.toMSecsSinceEpoch()) + secondsFromNow * 1000;
}

// `connected` sets both the state text and the flag, which keeps the two in agreement. The model
// list is given one element first, because front() needs one to fill in.
CodexAccount boardCodex(const QString& id, const QString& label, bool connected)
{
    CodexAccount account;
    account.accountId = id;
    account.label = label;
    account.state = connected ? u"connected"_s : u"signed-out"_s;
    account.connected = connected;
    account.models = {CodexModel{}};
    account.models.front().model = u"gpt-5"_s;
    account.models.front().displayName = u"GPT-5"_s;
    account.models.front().isDefault = true;
    account.models.front().defaultReasoningEffort = u"medium"_s;
    account.capabilities = CodexAccount::Capabilities{true, false, true};
    return account;
}

// A healthy baseline: installed, with a login checked a minute before `now`. The quota is unknown
// with null figures, which says that nothing was reported, not that nothing is left.
ProviderAccount boardProvider(const QDateTime& now, const QString& id, const QString& provider,
                              const QString& label)
{
    ProviderAccount account;
    account.id = id;
    account.provider = provider;
    account.label = label;
    account.installation = {u"installed"_s, u"1.4.2"_s};
    account.login = {u"ready"_s, boardMillis(now, -60)};
    account.funding = u"native-login"_s;
    account.execution = {u"available"_s, QString()};
    account.quota = {u"unknown"_s, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    return account;
}

// Starts as ok and without figures. The caller adds what suits the kind: a percentage and windows
// for the subscription, a balance for the metered lane, an error for the local one.
FuelLane boardLane(const QDateTime& now, const QString& id, const QString& label, FuelLaneKind kind)
{
    FuelLane lane;
    lane.id = id;
    lane.label = label;
    lane.kind = kind;
    lane.status = FuelLaneStatus::ok;
    lane.fetchedAt = boardMillis(now, -60);
    return lane;
}

// The state is made at once, with the `now` passed here. That may be later than the one the
// snapshot was built with, which is how the stale board gets its age.
GalleryState boardPicture(const QString& name, const MacAccountsSnapshot& snapshot, const QDateTime& now)
{
    const MacAccountsBoardState state = MacAccountsBoardState::make(snapshot, std::nullopt, now);
    return {name, [state] { return new MacAccountsBoard(state); }, 640};
}

// Blocks stand on the raised card the screen puts them on, with their details open in one.
GalleryState blockPicture(const QString& name, std::function<QWidget*()> block)
{
    return {name, [block] {
                auto* page = new QWidget;
                auto* column = new QVBoxLayout(page);
                // Without margins, the block can use the picture's full width of 560.
                column->setContentsMargins(0, 0, 0, 0);
                // The block arrives without a parent. Adding it to the page's layout makes the
                // page its parent, so deleting the page deletes the block too.
                column->addWidget(block());
                return page;
            },
            560};
}

} // namespace

QDateTime accountsBoardSampleNow()
{
    return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);
}

// `disconnected` adds one field and leaves the reading as it is: observed 60 s before `now`, with
// contact lost 30 s before it, so after the reading.
MacAccountsSnapshot accountsBoardSampleSnapshot(const QDateTime& now, bool disconnected)
{
    MacAccountsSnapshot snapshot;
    snapshot.host = Host{QUuid::fromString(u"{6f1c2b1e-8c1a-4f7e-9a51-2b0d3c4e5f60}"_s), u"Studio"_s,
                         u"https://studio.local:7443"_s};
    snapshot.runtimeHostID = u"host-studio"_s;
    snapshot.access = u"owner"_s;
    snapshot.codex = std::vector{boardCodex(u"acct-work"_s, u"Work (ChatGPT Pro)"_s, true),
                                 boardCodex(u"acct-laptop"_s, u"Laptop login"_s, false)};
    snapshot.zorevu = std::vector{ManagedLaunchOptions::Account{u"Team workspace"_s, std::nullopt}};

    ProviderCatalogResponse providers;
    providers.protocolVersion = 1;
    // Reads the id assigned above, so the snapshot's host id has to be set before this.
    providers.hostId = snapshot.runtimeHostID;
    providers.catalog = {ProviderCatalogEntry{u"codex"_s, u"Codex"_s, {}, u"existing"_s, {}, {}},
                         ProviderCatalogEntry{u"zorevu"_s, u"Zorevu Code"_s, {}, u"existing"_s, {}, {}},
                         ProviderCatalogEntry{u"qwen"_s, u"Qwen Code"_s, {}, u"acp-v1"_s, {}, {}},
                         ProviderCatalogEntry{u"kimi"_s, u"Kimi"_s, {}, u"catalog-only"_s, {}, {}}};
    ProviderAccount qwen = boardProvider(now, u"prov-qwen"_s, u"qwen"_s, u"Qwen at home"_s);
    qwen.funding = u"subscription"_s;
    // By position: status, amount, a time three hours ahead (10800 s), a time one minute back,
    // unit. Both times are plain milliseconds, so swapping them would still compile.
    qwen.quota = {u"known"_s, 120, boardMillis(now, 3 * 3600), boardMillis(now, -60), u"requests"_s};
    qwen.capabilities = {{u"images"_s, {u"available"_s, QString()}},
                         {u"web"_s, {u"unavailable"_s, u"Not enabled"_s}}};
    // Keeps the baseline's ready login while its installation is missing, so the two conditions
    // appear together. Its quota stays unknown, in contrast to the account above.
    ProviderAccount zai = boardProvider(now, u"prov-zai"_s, u"zai"_s, u"Z.AI key"_s);
    zai.funding = u"api-key"_s;
    zai.installation = {u"missing"_s, std::nullopt};
    providers.accounts = {qwen, zai};
    snapshot.providers = providers;

    FuelSnapshot fuel;
    fuel.generatedAt = boardMillis(now, -60);
    FuelLane plan = boardLane(now, u"codex-plan"_s, u"Codex plan"_s, FuelLaneKind::subscription);
    // Matches the 42 of the 5-hour window below, not the 18 of the weekly one; change them
    // together.
    plan.utilizationPct = 42;
    plan.windows = std::vector{FuelWindow{u"5-hour"_s, 42, boardMillis(now, 5400)},
                               FuelWindow{u"Weekly"_s, 18, boardMillis(now, 4 * 86400)}};
    FuelLane metered = boardLane(now, u"api"_s, u"API credits"_s, FuelLaneKind::metered);
    metered.balance = FuelBalance{18.5, u"USD"_s};
    FuelLane local = boardLane(now, u"local"_s, u"Local models"_s, FuelLaneKind::local);
    local.status = FuelLaneStatus::error;
    local.detail = u"The local runner did not answer."_s;
    fuel.lanes = {plan, metered, local};
    snapshot.fuel = fuel;

    snapshot.observedAt = now.addSecs(-60);
    if (disconnected)
        snapshot.disconnectedAt = now.addSecs(-30);
    return snapshot;
}

std::vector<GalleryEntry> accountsBoardGallery()
{
    const QDateTime now = accountsBoardSampleNow();
    const MacAccountsSnapshot live = accountsBoardSampleSnapshot(now);
    const MacAccountUsage::Board board = MacAccountsBoardState::usageBoard(live, std::nullopt, now);

    GalleryEntry blocks{u"MacAccountBlocks"_s, {}};
    // One block per kind of row: a connected Codex account, an API-billed one that cannot be
    // chosen, and a provider account with a reported allowance.
    for (const MacAccountUsage::Row& row : board.rows) {
        // Row ids are split at the bar: `a|b|c` becomes `b-c`. The second call has no end index,
        // so further bars would stay in the name.
        const QString name = row.id.section(u'|', 1, 1) + u'-' + row.id.section(u'|', 2);
        // `row` is a reference into `board`, but capturing it by value copies the Row, so the
        // factory still works once `board` is gone.
        blocks.states.push_back(blockPicture(u"usage."_s + name, [row] { return new MacAccountUsageBlock(row); }));
    }
    for (const MacAccountUsage::FuelLine& line : board.fuel) {
        blocks.states.push_back(
            blockPicture(u"fuel."_s + line.id.section(u'|', 2), [line] { return new MacAccountFuelBlock(line); }));
    }
    // front() needs at least one row, so the sample reading must keep producing one.
    MacAccountUsage::Row opened = board.rows.front();
    blocks.states.push_back(blockPicture(u"usage.detailsOpen"_s, [opened] {
        auto* block = new MacAccountUsageBlock(opened);
        // Done inside the factory, so a block built by it starts with its details open.
        block->details()->setOpen(true);
        return block;
    }));

    GalleryEntry boards{u"MacAccountsBoard"_s, {}};
    boards.states.push_back(boardPicture(u"live"_s, live, now));
    // Built for `now` but drawn 600 s later, so the reading is 660 s old and contact was lost 630
    // s ago.
    boards.states.push_back(boardPicture(u"stale"_s, accountsBoardSampleSnapshot(now, true), now.addSecs(600)));
    // Resetting the feeds leaves them without a value, which stands for not read. The `empty`
    // snapshot below has values with nothing in them, which stands for read and found empty.
    MacAccountsSnapshot failed = live;
    failed.codex.reset();
    failed.zorevu.reset();
    failed.providers.reset();
    failed.fuel.reset();
    failed.fuelNote = u"Usage limits couldn’t be read from this computer."_s;
    boards.states.push_back(boardPicture(u"unreadable"_s, failed, now));
    MacAccountsSnapshot empty = live;
    empty.codex = std::vector<CodexAccount>{};
    empty.zorevu = std::vector<ManagedLaunchOptions::Account>{};
    // Clears the accounts but keeps the catalogue, so the integrations are still listed.
    // `providers` must hold a value here, which it does because `empty` is copied from `live`.
    empty.providers->accounts.clear();
    // A usage reading without lanes but with its time, so it still counts as taken a minute ago.
    empty.fuel = FuelSnapshot{{}, boardMillis(now, -60)};
    boards.states.push_back(boardPicture(u"empty"_s, empty, now));
    return {blocks, boards};
}

} // namespace pelorin::gallery
