/*
 * Builds the account rows and decides what each account's availability, reason and attention say.
 * managedRow picks between live usage and the remembered reading, takes the verdict from
 * managedSelection and merges the notes of both. The rows for coding clients and configured names
 * carry no windows and claim neither a sign-in nor an allowance, so managedSelection is the one
 * place that can answer Availability::available. Both selection functions are ordered rule lists
 * in which the first match wins, so moving a rule changes results. Shown texts from the computer
 * pass rowShown, while row ids are built from the raw values.
 */
#include "desktop/accounts/MacAccountUsage.h"

#include "client/models/CharacterText.h"

#include <QStringList>

#include <algorithm>

namespace pelorin::MacAccountUsage {

namespace {

// A text from the computer when it may be shown, else the fixed text. Every fixed text here passes
// the guard itself, so the last resort never shows.
QString rowShown(const QString& value, const QString& fallback)
{
    if (auto shown = safeDisplay(value))
        return *shown;
    return safeDisplay(fallback).value_or(QStringLiteral("Unknown"));
}

// Callers join first and guard the result, so one unfit name, or a list that grows past 240
// characters, replaces the whole list with the fallback instead of shortening it.
QString rowJoined(const std::vector<QString>& texts, const QString& separator)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const QString& text : texts)
        list.append(text);
    return list.join(separator);
}

const QString& rowNotSelected()
{
    static const QString text = QStringLiteral("This account is not selected.");
    return text;
}

const QString& rowSharedUsageNote()
{
    static const QString text =
        QStringLiteral("Usage, when it is listed, is a shared figure. It is not this account's remaining.");
    return text;
}

// Shared by managedSelection and providerSelection, so both give the same reason for API billing;
// only their attention texts differ.
const QString& rowApiBillingReason()
{
    static const QString text = QStringLiteral("API billing is reported. It is not selected. Subscription accounts "
                                               "are used first, and this screen does not start an API route.");
    return text;
}

} // namespace

QString availabilityWord(Availability availability)
{
    switch (availability) {
    case Availability::busy:
        return QStringLiteral("Busy");
    case Availability::available:
        return QStringLiteral("Available");
    case Availability::unavailable:
        return QStringLiteral("Unavailable");
    case Availability::notProbed:
        break;
    }
    // An account that was not probed reads as "Not selected": the word tells the owner the
    // outcome, not that a check is absent.
    return QStringLiteral("Not selected");
}

// Keeps the enumerator's own spelling, so notProbed stays distinct here from the wording of
// availabilityWord.
QString availabilityRaw(Availability availability)
{
    switch (availability) {
    case Availability::busy:
        return QStringLiteral("busy");
    case Availability::available:
        return QStringLiteral("available");
    case Availability::unavailable:
        return QStringLiteral("unavailable");
    case Availability::notProbed:
        break;
    }
    return QStringLiteral("notProbed");
}

Selection managedSelection(const ManagedProviderAccount& account, bool busy, bool connectionStale,
                           const QDateTime& now)
{
    // Comes first because a change under way makes every other field provisional: a signed-out
    // account with a change running reads Busy, not Unavailable.
    if (busy || account.state == u"retiring")
        return {Availability::busy,
                QStringLiteral("A change is in progress on this account. Its result is not assumed."),
                QStringLiteral("Wait for this change to finish. Refresh does not start another one.")};
    // Tested before the login status, so a "ready" left over from before the sign-out cannot make
    // the account available.
    if (account.state == u"disconnected")
        return {Availability::unavailable,
                rowShown(account.signOut.reason,
                         QStringLiteral("Signed out on this computer. Last known allowance is not a current reading.")),
                rowNotSelected()};
    // Also ahead of the login rules: an API account that is signed in with fresh evidence still
    // stops here and does not become available.
    if (account.funding == u"openai-api" || account.funding == u"api-key")
        return {Availability::unavailable, rowApiBillingReason(),
                QStringLiteral("API billing stays unselected until you choose it elsewhere. Nothing here starts it.")};
    // The age of the evidence is not asked for here or in the next rule, so an old "required"
    // still makes the account unavailable. providerSelection differs and wants a fresh check.
    if (account.login.status == u"required")
        return {Availability::unavailable, QStringLiteral("Sign-in is required on this computer."), rowNotSelected()};
    if (account.login.status == u"error")
        return {Availability::unavailable, QStringLiteral("Sign-in could not be checked."), rowNotSelected()};

    const bool ready = account.login.status == u"ready";
    const bool evidenceFresh = loginFresh(account.login.evidence, now);
    // The only way to Availability::available, and every condition must hold. An account that
    // meets them all except that connectionStale is set falls to the next rule and is reported as
    // stale evidence.
    if (account.funding == u"chatgpt-subscription" && account.state == u"verified" &&
        account.execution.status == u"eligible" && ready && evidenceFresh && !connectionStale)
        return {Availability::available,
                QStringLiteral("Subscription account. It can be chosen for work. This screen does not start it."),
                std::nullopt};
    // Any ready account whose evidence is old, whatever its funding; a fresh one that missed the
    // rule above goes on.
    if (ready && (!evidenceFresh || connectionStale))
        return {Availability::unavailable,
                QStringLiteral(
                    "Sign-in was reported earlier. That evidence is stale, so this account is not selected."),
                QStringLiteral("Check status before treating the allowance as current.")};
    // A ready account gets this far only with fresh evidence and a live connection, so the reason
    // given for not using it is not hidden by a staleness message.
    if (account.execution.status == u"ineligible")
        return {Availability::unavailable,
                rowShown(account.execution.reason, QStringLiteral("This account is not used for work.")),
                rowNotSelected()};
    // Takes the subscription accounts that are left, for example one that is ready and fresh but
    // whose state is not "verified".
    if (account.funding == u"chatgpt-subscription")
        return {Availability::notProbed,
                QStringLiteral("Sign-in or allowance has not been checked, so this account is not selected."),
                std::nullopt};
    // Every other funding value ends here, a provider login included, even when it is ready, fresh
    // and eligible.
    return {Availability::notProbed, QStringLiteral("Funding has not been checked, so this account is not selected."),
            std::nullopt};
}

// Matches exact spellings, and an unknown value reads as not checked. The two API spellings are
// the ones managedSelection tests, so a new one has to be added in both places.
QString fundingSentence(const QString& funding)
{
    if (funding == u"chatgpt-subscription")
        return QStringLiteral("ChatGPT subscription");
    if (funding == u"openai-api" || funding == u"api-key")
        return QStringLiteral("API billing. Not selected automatically.");
    if (funding == u"native-login")
        return QStringLiteral("Provider login. Subscription eligibility is not verified.");
    return QStringLiteral("Funding not checked");
}

// Absent capabilities and capabilities that are all false are different answers: the first was not
// checked, the second was reported and holds nothing. With image generation and web search set the
// text is "Reported capabilities: image generation, web search."
QString codexCapabilities(const std::optional<CodexAccount::Capabilities>& capabilities)
{
    if (!capabilities)
        return QStringLiteral("Capabilities not checked.");
    QStringList names;
    if (capabilities->namespaceTools)
        names.append(QStringLiteral("namespace tools"));
    if (capabilities->imageGeneration)
        names.append(QStringLiteral("image generation"));
    if (capabilities->webSearch)
        names.append(QStringLiteral("web search"));
    if (names.isEmpty())
        return QStringLiteral("No extra capabilities reported.");
    return QStringLiteral("Reported capabilities: ") + names.join(QStringLiteral(", ")) + u'.';
}

Row managedRow(const ManagedProviderAccount& account, const Memory& memory, bool busy, bool connectionStale,
               const QDateTime& now)
{
    const std::optional<Memory::Reading> remembered = memory.reading(account.hostId, account.accountId);
    const std::optional<LiveUsage> live = liveUsage(account, now);

    // Live usage wins; the remembered reading stands in only when nothing usable is reported now.
    const bool usesMemory = !live && remembered;
    std::vector<AccountSetupUsageWindow> windows;
    std::optional<double> checkedAt;
    if (live) {
        windows = live->windows;
        checkedAt = live->checkedAt;
    } else if (remembered) {
        windows = remembered->windows;
        checkedAt = remembered->checkedAt;
    }

    // No value means that nobody reported models; an empty list is a report. Both end in "No model
    // reported yet", but a current empty report keeps the remembered models from being used.
    std::optional<std::vector<QString>> ids;
    // The remembered models stand in only together with the remembered usage. With live usage and
    // an unknown model list the row says that no model was reported, even if the memory holds
    // some.
    if (account.models.status == u"known" && Time::notInFuture(account.models.evidence.checkedAt, now))
        ids = account.models.ids;
    else if (usesMemory)
        ids = remembered->modelIDs;

    const QString noModel = QStringLiteral("No model reported yet");
    QString observed = noModel;
    if (ids && !ids->empty())
        observed = rowShown(rowJoined(*ids, QStringLiteral(", ")), noModel) +
                   QStringLiteral(". Advertised by this account. Not confirmed in use.");

    const Selection selection = managedSelection(account, busy, connectionStale, now);

    // The expiry in the current evidence wins, even when the allowance itself comes from memory.
    std::optional<double> expiry = account.login.evidence.expiresAt;
    if (!expiry && usesMemory)
        expiry = remembered->loginExpiresAt;

    std::optional<QString> memoryNote;
    if (usesMemory)
        memoryNote = QStringLiteral("Allowance is the last reading, kept after it stopped being reported.");

    // A remembered reading is forced stale whatever its age, so one taken 60 s ago is not passed
    // off as current. Without a check time there is nothing to mark.
    const bool forceStale = checkedAt && (usesMemory || connectionStale || account.state == u"disconnected" ||
                                          !Time::fresh(checkedAt, now));

    Row row;
    row.id = account.hostId + QStringLiteral("|managed|") + account.accountId;
    row.title = rowShown(account.label, QStringLiteral("Account"));
    row.funding = fundingSentence(account.funding);
    row.requested = QStringLiteral("Not reported");
    row.observed = observed;
    // The account id is the prefix, so window ids of different accounts do not meet; the first
    // window gets "<account id>|0|<window id>".
    row.windows = windowLines(windows, account.accountId, now);
    // Looks at the lines that were built, not at the reported windows, so the summary does not
    // point to windows that are not shown.
    row.allowanceSummary =
        row.windows.empty() ? QStringLiteral("Not reported") : QStringLiteral("Reported in the windows below.");
    row.age = agePhrase(checkedAt, now, forceStale);
    row.loginExpiry = expirySentence(expiry, now);
    row.availability = selection.availability;
    row.reason = selection.reason;
    // The memory note goes first because it explains the figures, and the selection's own advice
    // follows. A signed-out account with a remembered reading shows both sentences; with neither
    // present, attention stays unset.
    if (memoryNote && selection.attention)
        row.attention = *memoryNote + u' ' + *selection.attention;
    else if (memoryNote)
        row.attention = memoryNote;
    else
        row.attention = selection.attention;
    return row;
}

// A stale connection hides every status, "required" included, since none of them can be confirmed.
// evidenceFresh comes from the caller and matters only for "ready".
QString signInLabel(const ManagedProviderAccount& account, bool evidenceFresh, bool connectionStale)
{
    if (connectionStale)
        return QStringLiteral("Not verified \u2014 check status");
    const QString& status = account.login.status;
    if (status == u"ready")
        return evidenceFresh ? QStringLiteral("Signed in") : QStringLiteral("Signed in earlier \u2014 check status");
    if (status == u"required")
        return QStringLiteral("Signed out on this computer");
    if (status == u"error")
        return QStringLiteral("Could not be checked");
    return QStringLiteral("Not checked");
}

Row codexRow(const CodexAccount& account, const QString& hostID, bool managedElsewhere)
{
    // The coding client only names the account: nothing here counts as a sign-in or an allowance.
    const QString capabilities = codexCapabilities(account.capabilities);
    Row row;
    // Has to be settled first: the other branch falls back to models.front(), which is undefined
    // on an empty list.
    if (account.models.empty()) {
        row.observed = QStringLiteral("No model reported yet. ") + capabilities;
    } else {
        // Takes the first model flagged as default, or the first in the list when none is flagged.
        const auto isDefault = std::find_if(account.models.begin(), account.models.end(),
                                            [](const CodexModel& model) { return model.isDefault; });
        const CodexModel& model = isDefault != account.models.end() ? *isDefault : account.models.front();
        // Tries the display name, then the model's own name, and only then "Unknown"; a display
        // name that the guard refuses counts as missing.
        QString name = rowShown(model.displayName, rowShown(model.model, QStringLiteral("Unknown")));
        row.observed = QStringLiteral("Advertised default ") + name + QStringLiteral(". Advertised effort ") +
                       rowShown(model.defaultReasoningEffort, QStringLiteral("not checked")) +
                       QStringLiteral(". Not confirmed in use. ") + capabilities;
    }

    // An error code makes the account unavailable even if its text may not be shown; the reason
    // then says "an error".
    if (account.errorCode) {
        row.availability = Availability::unavailable;
        row.reason = QStringLiteral("The coding client reported ") +
                     rowShown(*account.errorCode, QStringLiteral("an error")) +
                     QStringLiteral(". This account is not selected.");
    } else {
        row.availability = Availability::notProbed;
        row.reason = QStringLiteral("Connected only names the coding client. Sign-in, model and allowance for this "
                                    "account have not been checked, so it is not selected.");
    }

    row.id = hostID + QStringLiteral("|codex|") + account.accountId;
    row.title = rowShown(account.label, QStringLiteral("Codex"));
    row.funding = QStringLiteral("Not reported for this connection");
    row.requested = QStringLiteral("Not reported");
    // managedElsewhere changes only this sentence. It points the owner to the other card and
    // leaves the availability alone.
    row.allowanceSummary =
        managedElsewhere
            ? QStringLiteral("Allowance for this account is on its setup card. This connection does not include it.")
            : QStringLiteral("Not reported. This connection does not include allowance.");
    row.age = QStringLiteral("Unknown");
    row.loginExpiry = QStringLiteral("Unknown");
    row.attention = rowSharedUsageNote();
    return row;
}

Row zorevuRow(const ManagedLaunchOptions::Account& account, const QString& hostID)
{
    // A configured account is only a name.
    Row row;
    // Three different cases: no list was sent, a list was sent but is empty, and a list with
    // names. Merging the first two would present silence as a report.
    if (!account.models)
        row.observed = QStringLiteral("No model reported yet. This computer did not send a model list.");
    else if (account.models->empty())
        row.observed = QStringLiteral("This account advertises no selectable model. Nothing was observed in use.");
    else
        row.observed = QStringLiteral("Advertised models: ") +
                       rowShown(rowJoined(*account.models, QStringLiteral(", ")), QStringLiteral("not checked")) +
                       QStringLiteral(". Not confirmed in use.");

    // Uses the raw name, not the guarded title, so two names that both fall back to the same title
    // still get different ids.
    row.id = hostID + QStringLiteral("|zorevu|") + account.name;
    row.title = rowShown(account.name, QStringLiteral("Zorevu"));
    row.funding = QStringLiteral("Not reported for this configuration");
    row.requested = QStringLiteral("Not reported");
    row.allowanceSummary = QStringLiteral("Not reported");
    row.age = QStringLiteral("Unknown");
    row.loginExpiry = QStringLiteral("Unknown");
    row.availability = Availability::notProbed;
    row.reason = QStringLiteral(
        "A configured name is not a sign-in, a model observation, or an allowance. This account is not selected.");
    row.attention = rowSharedUsageNote();
    return row;
}

Selection providerSelection(const ProviderAccount& account, bool connectionStale, const QDateTime& now)
{
    // Never `available`: a catalogue account reports a session, not an allowance.
    if (connectionStale)
        return {Availability::notProbed,
                QStringLiteral("This computer could not be refreshed. Sign-in and selection are not verified."),
                QStringLiteral("These are the last account readings, not a current status.")};
    // Follows the stale-connection rule, so behind a stale connection even an API account is
    // reported as not probed.
    if (account.funding == u"api-key")
        return {Availability::unavailable, rowApiBillingReason(),
                QStringLiteral("API billing stays unselected. Nothing here starts it.")};
    // Counts only while the check is fresh. An older "required" falls through to the execution
    // rule and, failing that, to the not-probed answer at the end.
    if (account.login.status == u"required" && Time::fresh(account.login.checkedAt, now))
        return {Availability::unavailable, QStringLiteral("Sign-in is required on this computer."), rowNotSelected()};
    if (account.execution.status == u"unavailable")
        return {Availability::unavailable,
                rowShown(account.execution.reason, QStringLiteral("This account is not available for work.")),
                rowNotSelected()};
    // A signed-in session ends here too, because nothing in a catalogue account proves that its
    // subscription may be used.
    return {Availability::notProbed,
            QStringLiteral("Subscription eligibility has not been verified, so this account is not selected."),
            QStringLiteral("A reported session is not an allowance and is not a selection.")};
}

QString providerCapabilities(const ProviderAccount& account)
{
    if (account.capabilities.empty())
        return QStringLiteral("Capabilities not checked.");

    // Ordered by character, composed forms compared, so the order does not depend on how a name
    // happens to be encoded; the map's own order breaks ties.
    struct Named {
        // Whole code points, not UTF-16 units: U+1F600 sorts after U+FF5E, although its first
        // surrogate, D83D, is the smaller unit.
        QList<uint> order;
        // Both pointers lead into the account's own map, so entries are valid only while that map
        // is unchanged; they do not outlive this call.
        const QString* name;
        const ProviderAccount::Capability* capability;
    };
    std::vector<Named> named;
    named.reserve(account.capabilities.size());
    for (const auto& [name, capability] : account.capabilities)
        named.push_back({canonicalText(name).toUcs4(), &name, &capability});
    // Compares element by element, so a name that is the beginning of another comes first. The
    // stable sort is what keeps the map's order between equal keys.
    std::stable_sort(named.begin(), named.end(),
                     [](const Named& a, const Named& b) { return a.order < b.order; });

    QStringList items;
    for (const Named& entry : named) {
        // A name that may not be shown reads "capability" but keeps its place and its status. With
        // "web search" available and "images" unavailable the result is "images not offered. web
        // search offered."
        QString item = rowShown(*entry.name, QStringLiteral("capability"));
        if (entry.capability->status == u"available")
            item += QStringLiteral(" offered");
        else if (entry.capability->status == u"unavailable")
            item += QStringLiteral(" not offered");
        else
            item += QStringLiteral(" not checked");
        items.append(item);
    }
    return items.join(QStringLiteral(". ")) + u'.';
}

QString Row::spokenLabel() const
{
    QStringList parts{title,
                      availabilityWord(availability),
                      reason,
                      QStringLiteral("Checked: ") + age,
                      QStringLiteral("Sign-in expires: ") + loginExpiry};
    // The summary is spoken only when there are no windows. Otherwise it would say "Reported in
    // the windows below." to a listener who hears those windows next anyway.
    if (windows.empty()) {
        parts.append(QStringLiteral("Allowance: ") + allowanceSummary);
    } else {
        QStringList lines;
        for (const WindowLine& line : windows)
            lines.append(line.label + QStringLiteral(": ") + line.text);
        parts.append(lines.join(QStringLiteral(". ")));
    }
    if (attention)
        parts.append(*attention);
    return parts.join(QStringLiteral(". "));
}

// Returns a copy, so the result stays valid when the board is replaced. The search runs in list
// order and compares whole ids, host part included; an unknown id gives no value.
std::optional<Row> Board::row(const QString& id) const
{
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.id == id; });
    if (found == rows.end())
        return std::nullopt;
    return *found;
}

} // namespace pelorin::MacAccountUsage
