/*
 * Turns a snapshot of one computer's accounts, an optional setup overview and the current time
 * into the texts and notices the board draws. make() first builds the usage rows for all accounts,
 * then the card builders fetch their own row from that result by id. The row id functions are
 * therefore the link between the two passes and must agree with the ids the rows were given. A
 * missing list means the check failed and an empty one means nothing is configured, and the two
 * get different sentences. Nothing is kept between calls, and the time comes in as an argument, so
 * equal input gives equal output.
 */
#include "desktop/accounts/views/MacAccountsBoardState.h"

#include "client/models/ProviderNames.h"
#include "desktop/accounts/MacAccountPresentation.h"

#include <set>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString boardDot = QString::fromUtf16(u" \u00B7 ");

// Row ids join the runtime host id and the account's key without spaces.
QString boardRowID(const QString& hostID, const QString& kind, const QString& key)
{
    // Host "h1" with the Codex account "a7" gives "h1|codex|a7". The kind in the middle keeps a
    // Codex account and a provider account with the same key apart.
    return hostID + u'|' + kind + u'|' + key;
}

// Staleness changes only the status lines here, since the rows already come from the board. The
// lookup succeeds only if MacAccountUsage::codexRow gave its row the same id that codexRowID
// builds.
MacAccountsBoardState::AccountsCard codexCard(const MacAccountsSnapshot& snapshot,
                                              const MacAccountUsage::Board& board, bool stale)
{
    MacAccountsBoardState::AccountsCard card;
    card.title = u"Codex"_s;
    if (snapshot.codex) {
        if (snapshot.codex->empty())
            card.text = u"No Codex accounts configured yet."_s;
        for (const CodexAccount& account : *snapshot.codex)
            card.accounts.push_back({MacAccountsBoardState::codexLine(account, stale),
                                     board.row(MacAccountsBoardState::codexRowID(snapshot.runtimeHostID, account))});
    } else {
        card.text = u"Codex accounts couldn’t be checked."_s;
    }
    card.setup = {u"Codex"_s, MacAccountPresentation::setup(u"codex"_s) +
                                  u" Installation and funding are not independently reported here."_s};
    return card;
}

// The account's name serves twice: raw as the key of the row lookup, and through safeName as the
// title. Using the shown form for the lookup would miss the row whenever the two differ.
MacAccountsBoardState::AccountsCard zorevuCard(const MacAccountsSnapshot& snapshot,
                                               const MacAccountUsage::Board& board)
{
    MacAccountsBoardState::AccountsCard card;
    card.title = u"Zorevu Code"_s;
    if (snapshot.zorevu) {
        if (snapshot.zorevu->empty())
            card.text = u"No Zorevu accounts configured yet."_s;
        for (const ManagedLaunchOptions::Account& account : *snapshot.zorevu) {
            // Configured is all the computer says of these; there is no stale form.
            MacAccountsBoardState::AccountLine line{
                MacAccountsBoardState::safeName(account.name, u"Zorevu account"_s), u"Configured"_s,
                PelorinChip::Tone::neutral};
            card.accounts.push_back(
                {line, board.row(MacAccountsBoardState::zorevuRowID(snapshot.runtimeHostID, account))});
        }
    } else {
        card.text = u"Zorevu accounts couldn’t be checked."_s;
    }
    card.setup = {u"Zorevu Code"_s,
                  MacAccountPresentation::setup(u"zorevu"_s) +
                      u" Configuration alone does not verify installation, execution or funding."_s};
    return card;
}

MacAccountsBoardState::ProviderCard providerCard(const ProviderAccount& account, const QString& hostID,
                                                 const MacAccountUsage::Board& board, const QDateTime& now,
                                                 bool stale)
{
    MacAccountsBoardState::ProviderCard card;
    card.id = account.id;
    const QString providerName = ProviderNames::name(account.provider);
    // When neither name can be shown, the title still reads "Provider · Account".
    card.title = MacAccountsBoardState::safeName(providerName, u"Provider"_s) + boardDot +
                 MacAccountsBoardState::safeName(account.label, u"Account"_s);
    card.installedClient = MacAccountsBoardState::installationLabel(account);
    card.signIn = MacAccountPresentation::login(account, now, stale);
    // Must be set before the setup text below, which repeats this sentence at its end.
    card.session = MacAccountPresentation::session(account, now, stale);
    card.row = board.row(MacAccountsBoardState::providerRowID(hostID, account));
    // The name of a disclosure is read aloud, so it passes the same guard as every reported text.
    card.setup = {MacAccountsBoardState::safeName(providerName, u"Provider"_s),
                  MacAccountPresentation::setup(account.provider) +
                      u" A reported billing route does not verify subscription eligibility. "_s + card.session +
                      u"."_s};
    return card;
}

} // namespace

QString MacAccountsBoardState::SetupDetails::spokenLabel() const
{
    return u"Setup details for "_s + name;
}

// Returns the first text that safeDisplay accepts. The fallback passes the same check because it
// may be reported text too, as when providerRow passes the account's provider. If both are refused
// the result is "Unknown", so a caller gets a label in every case.
QString MacAccountsBoardState::safeName(const QString& text, const QString& fallback)
{
    if (auto shown = MacAccountUsage::safeDisplay(text))
        return *shown;
    if (auto shown = MacAccountUsage::safeDisplay(fallback))
        return *shown;
    return u"Unknown"_s;
}

// Keyed by the account id and not the label, so a changed label leaves the row id as it was.
QString MacAccountsBoardState::codexRowID(const QString& hostID, const CodexAccount& account)
{
    return boardRowID(hostID, u"codex"_s, account.accountId);
}

// These accounts are keyed by name, so a renamed account gets a new row id, and its usage block a
// new object name.
QString MacAccountsBoardState::zorevuRowID(const QString& hostID, const ManagedLaunchOptions::Account& account)
{
    return boardRowID(hostID, u"zorevu"_s, account.name);
}

QString MacAccountsBoardState::providerRowID(const QString& hostID, const ProviderAccount& account)
{
    return boardRowID(hostID, u"provider"_s, account.id);
}

// Matches whole, case-sensitive identifiers. An empty or unknown value falls through to "Funding
// not checked", so a new kind of funding is not presented as a subscription or as API billing.
QString MacAccountsBoardState::providerFunding(const QString& funding)
{
    if (funding == u"subscription"_s || funding == u"chatgpt-subscription"_s)
        return u"Subscription reported. Eligibility is separate."_s;
    if (funding == u"api-key"_s || funding == u"openai-api"_s)
        return u"API billing. Not selected automatically."_s;
    if (funding == u"native-login"_s)
        return u"Provider login. Subscription eligibility is not verified."_s;
    return u"Funding not checked"_s;
}

MacAccountUsage::Row MacAccountsBoardState::providerRow(const ProviderAccount& account, const QString& hostID,
                                                        bool connectionStale, const QDateTime& now)
{
    const MacAccountUsage::ProviderQuota quota = MacAccountUsage::providerQuota(account, now);
    // Takes the same time as the quota above, so both judge the account at one moment.
    const MacAccountUsage::Selection selection = MacAccountUsage::providerSelection(account, connectionStale, now);
    MacAccountUsage::Row row;
    row.id = providerRowID(hostID, account);
    // The fallback is the provider's raw identifier, so an account without a usable label is still
    // told apart by provider.
    row.title = safeName(account.label, account.provider);
    row.funding = providerFunding(account.funding);
    // This and the sign-in expiry below are fixed texts for provider accounts and do not depend on
    // what the account reports.
    row.requested = u"Not reported"_s;
    row.observed = u"No model reported yet. "_s + MacAccountUsage::providerCapabilities(account);
    row.windows = quota.windows;
    // The usage block draws this summary only when there are no windows; otherwise it draws the
    // windows themselves.
    row.allowanceSummary = quota.windows.empty() ? u"Not reported"_s : u"Reported in the windows below."_s;
    // Either cause is enough to mark the age as stale: a quota that is still current counts as
    // stale once the connection is lost.
    row.age = MacAccountUsage::agePhrase(quota.checkedAt, now, quota.stale || connectionStale);
    row.loginExpiry = u"Unknown"_s;
    row.availability = selection.availability;
    row.reason = selection.reason;
    row.attention = selection.attention;
    return row;
}

// Rows are appended in the order Codex, Zorevu, other providers. A list that could not be read
// adds no rows, and the others are still built.
MacAccountUsage::Board MacAccountsBoardState::usageBoard(const MacAccountsSnapshot& snapshot,
                                                         const std::optional<AccountSetupOverview>& overview,
                                                         const QDateTime& now)
{
    const QString& hostID = snapshot.runtimeHostID;
    const bool connectionStale = snapshot.disconnectedAt.has_value();
    std::set<QString> managedIDs;
    // The overview counts only when it describes the same computer as the snapshot. An account id
    // from another host could otherwise mark a local account as managed. Without a matching
    // overview the set stays empty and every Codex row is built as not managed.
    if (overview && overview->hostId == hostID) {
        for (const ManagedProviderAccount& account : overview->accounts)
            managedIDs.insert(account.accountId);
    }

    MacAccountUsage::Board board;
    if (snapshot.codex) {
        for (const CodexAccount& account : *snapshot.codex)
            board.rows.push_back(MacAccountUsage::codexRow(account, hostID, managedIDs.contains(account.accountId)));
    }
    if (snapshot.zorevu) {
        for (const ManagedLaunchOptions::Account& account : *snapshot.zorevu)
            board.rows.push_back(MacAccountUsage::zorevuRow(account, hostID));
    }
    if (snapshot.providers) {
        for (const ProviderAccount& account : snapshot.providers->accounts)
            board.rows.push_back(providerRow(account, hostID, connectionStale, now));
    }
    // The fuel reading is passed on even when it is absent, so fuelLines has to accept an empty
    // optional.
    board.fuel = MacAccountUsage::fuelLines(snapshot.fuel, hostID, connectionStale, now);
    return board;
}

// Installed with version "1.4.2" gives "Installed · 1.4.2", and without a version just
// "Installed". A version text that may not be shown gives "Installed · Version not reported". Any
// status other than installed or missing reads "Not checked".
QString MacAccountsBoardState::installationLabel(const ProviderAccount& account)
{
    if (account.installation.status == u"installed"_s) {
        if (!account.installation.version)
            return u"Installed"_s;
        return u"Installed"_s + boardDot + safeName(*account.installation.version, u"Version not reported"_s);
    }
    if (account.installation.status == u"missing"_s)
        return u"Not found"_s;
    return u"Not checked"_s;
}

QString MacAccountsBoardState::supportValue(const QString& adapter)
{
    if (adapter == u"existing"_s)
        return u"Supported integration"_s;
    if (adapter == u"acp-v1"_s)
        return u"Existing account setup"_s;
    if (adapter == u"catalog-only"_s)
        return u"Listed here, but not connected"_s;
    // An adapter name not listed above ends here, so a kind added later claims no support until it
    // gets its own sentence.
    return u"Not verified"_s;
}

MacAccountsBoardState::AccountLine MacAccountsBoardState::codexLine(const CodexAccount& account, bool stale)
{
    // The flag and the state must agree; a set flag with any other state counts as not connected.
    const bool connected = account.connected && account.state == u"connected"_s;
    AccountLine line;
    line.title = safeName(account.label, u"Codex account"_s);
    // Staleness is tested first and wins over both other words. An account last seen connected
    // then reads "Last reported connection" and, by the next line, loses its success tone.
    line.value = stale ? u"Last reported connection"_s : connected ? u"Connected"_s : u"Not connected"_s;
    line.tone = connected && !stale ? PelorinChip::Tone::success : PelorinChip::Tone::neutral;
    return line;
}

QString MacAccountsBoardState::supportHeading()
{
    return u"Provider support"_s;
}

QString MacAccountsBoardState::supportExplanation()
{
    return u"Available integrations. Account access is checked separately."_s;
}

QString MacAccountsBoardState::fuelHeading()
{
    return u"Usage limits"_s;
}

QString MacAccountsBoardState::fuelExplanation()
{
    return u"Usage limits reported by this computer's accounts."_s;
}

MacAccountsBoardState MacAccountsBoardState::make(const MacAccountsSnapshot& snapshot,
                                                  const std::optional<AccountSetupOverview>& overview,
                                                  const QDateTime& now)
{
    // Built once, before any card, because each card builder looks up its rows in it. One pass
    // with one time also keeps the cards and the usage limits consistent.
    const MacAccountUsage::Board board = usageBoard(snapshot, overview, now);
    MacAccountsBoardState state;
    // usageBoard derives the same condition from the same field, so the status lines and the usage
    // rows turn stale together.
    state.stale = snapshot.disconnectedAt.has_value();
    state.codex = codexCard(snapshot, board, state.stale);
    state.zorevu = zorevuCard(snapshot, board);

    // Accounts and catalog arrive in one reading. If it failed there are neither provider cards
    // nor a support list, only the warning below. If it succeeded without accounts, the notice is
    // informational and the support list is still shown.
    if (snapshot.providers) {
        if (snapshot.providers->accounts.empty())
            state.providersNotice = Notice{u"No additional provider accounts are configured yet."_s,
                                           PelorinNotice::Kind::info};
        for (const ProviderAccount& account : snapshot.providers->accounts)
            state.providers.push_back(providerCard(account, snapshot.runtimeHostID, board, now, state.stale));
        state.showsSupport = true;
        for (const ProviderCatalogEntry& entry : snapshot.providers->catalog) {
            // One checked name serves both the visible entry and the spoken setup title. The raw
            // id is kept for the object name and for finding the setup text.
            const QString name = safeName(entry.name, u"Provider"_s);
            state.support.push_back({entry.id, name, supportValue(entry.adapter),
                                     SetupDetails{name, MacAccountPresentation::setup(entry.id)}});
        }
    } else {
        state.providersNotice = Notice{u"Additional accounts couldn’t be checked. Refresh to try again."_s,
                                       PelorinNotice::Kind::warning};
    }

    // A note in the snapshot wins over the sentence about missing sources. That sentence needs a
    // reading that arrived and produced no lines; without a reading and without a note there is no
    // notice. The lines are copied below in each case.
    if (snapshot.fuelNote)
        state.fuelNotice = Notice{*snapshot.fuelNote, PelorinNotice::Kind::info};
    else if (snapshot.fuel && board.fuel.empty())
        state.fuelNotice = Notice{u"No usage sources on this computer yet"_s, PelorinNotice::Kind::info};
    state.fuel = board.fuel;
    return state;
}

} // namespace pelorin
