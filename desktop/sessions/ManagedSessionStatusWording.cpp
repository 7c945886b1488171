/*
 * Words the managed session window's status from a snapshot of facts. gather() reads the stores
 * once, and the wording functions then work from that snapshot alone, so texts built from one
 * snapshot agree with each other. The longer texts are ordered checks in which the first match
 * wins, so moving a check changes what the owner reads.
 */
#include "desktop/sessions/ManagedSessionStatusWording.h"

#include "desktop/sessions/MacManagedSessionStore.h"

namespace pelorin {

using namespace Qt::StringLiterals;

// The host comes from the store rather than from the row, and the clock is passed in so that ages
// in the texts are measured from one moment.
ManagedSessionStatusFacts ManagedSessionStatusFacts::gather(const UnifiedSession& row,
                                                            const MacManagedSessionStore& store, const QDateTime& now)
{
    const ManagedSessionStore& session = store.session();
    ManagedSessionStatusFacts facts;
    facts.row = row;
    facts.host = store.host();
    facts.session = ManagedSessionReading::of(session);
    facts.historyLoaded = session.historyLoaded();
    facts.canSend = session.canSend();
    facts.requestedModel = store.requestedModel();
    facts.hasUnresolved = !store.unresolved().empty();
    facts.acting = store.acting();
    facts.persistenceFailed = store.runtime().persistenceError().has_value();
    facts.now = now;
    return facts;
}

namespace ManagedSessionStatusWording {

namespace {

// Gives none both when there is no current session and when the session lacks the key, so callers
// need not tell the two apart.
std::optional<QString> metadata(const ManagedSessionStatusFacts& facts, const QString& key)
{
    return facts.session.current ? facts.session.current->value(key) : std::nullopt;
}

// Either sign is enough: a recorded parent, or a kind of "worker" even when no parent was
// reported.
bool childSession(const RuntimeSession& current)
{
    return current.parent.has_value() || current.value(u"kind"_s) == u"worker"_s;
}

const QString childSentence = u"This session runs inside another Zorevu session. Answer its requests here; "
                              u"send instructions to the session that started it."_s;
const QString notControlledHint = u"Your draft is saved on this computer. Sending is available when this computer "
                                  u"controls the session and Zorevu is ready."_s;

} // namespace

QString statusWord(bool fresh, const std::optional<QString>& state)
{
    // A state that is not fresh is hidden completely: a stale "working" reads "Reconnecting".
    if (!fresh)
        return u"Reconnecting"_s;
    // A missing state goes through the table as "unknown" and so reads "Unknown".
    const QString word = state.value_or(u"unknown"_s);
    static const std::pair<QLatin1StringView, QLatin1StringView> known[] = {
        {"initializing"_L1, "Starting"_L1}, {"working"_L1, "Working"_L1}, {"waiting-on-user"_L1, "Waiting for you"_L1},
        {"idle"_L1, "Idle"_L1},             {"ended"_L1, "Ended"_L1},     {"unknown"_L1, "Unknown"_L1}};
    for (const auto& [raw, shown] : known)
        if (word == raw)
            return shown;
    // Fallback for states outside the table: hyphens become spaces, each word gets a capital and
    // the rest is lowered. For example, "paused-by-HOST" becomes "Paused By Host".
    QString spaced = word;
    spaced.replace(u'-', u' ');
    QString result;
    result.reserve(spaced.size());
    bool startOfWord = true;
    for (const QChar c : spaced) {
        result += startOfWord ? c.toUpper() : c.toLower();
        startOfWord = c == u' ';
    }
    return result;
}

SessionActivityCopy activityFacts(const ManagedSessionStatusFacts& facts)
{
    return SessionActivityCopy::managed(facts.row, facts.host, facts.session, facts.requestedModel, facts.now);
}

QString summaryLine(const ManagedSessionStatusFacts& facts)
{
    const SessionActivityCopy copy = activityFacts(facts);
    // The model that ran is preferred; the requested one stands in only when no served model is
    // known.
    const QStringList parts{statusWord(facts.session.fresh, metadata(facts, u"state"_s)), u"Zorevu"_s, copy.account,
                            copy.project, copy.servedModel.value_or(copy.requestedModel)};
    QStringList shown;
    // Compares with the exact placeholders that SessionActivityCopy fills in, so a new placeholder
    // there must be added here or it will show up in the line.
    for (const QString& part : parts)
        if (part != SessionActivityCopy::notReported && part != SessionActivityCopy::notRecorded)
            shown << part;
    return shown.join(u" · "_s);
}

QString controlSummary(const ManagedSessionStatusFacts& facts)
{
    const std::optional<RuntimeSession>& current = facts.session.current;
    // Without a current session there is no metadata to judge, so only the history decides between
    // saved conversation and still checking. Everything below may dereference current.
    if (!current) {
        return facts.historyLoaded
                   ? u"Showing the saved conversation. This computer is not reporting the session right now."_s
                   : u"Checking this session on the computer…"_s;
    }
    // Comes before the freshness check, so a child session keeps its own sentence even while the
    // computer reconnects.
    if (childSession(*current))
        return childSentence;
    if (!facts.session.fresh)
        return u"Showing the saved conversation while this computer reconnects. Controls return once it reports this "
               u"session again."_s;
    // Ended is tested before the unsupported reasons and verification, because a record can still
    // be verified after its session ended and would otherwise read as controlled.
    if (current->value(u"state"_s) == u"ended"_s)
        return u"This session has ended or is no longer controlled. Its conversation stays readable."_s;
    const std::optional<QString> unsupported = current->value(u"unsupportedReason"_s);
    if (unsupported == u"native_session_unverified"_s)
        return u"This computer has not verified the session yet, so it is read-only for now."_s;
    if (unsupported == u"managed_controller_unavailable"_s)
        return u"This computer lost control of this session, and it may still be running there. Its conversation "
               u"stays readable here."_s;
    if (current->managedVerified())
        return u"Controlled by this computer."_s;
    return u"Read-only: this computer does not control this session."_s;
}

ControlSymbol controlSymbol(const ManagedSessionStatusFacts& facts)
{
    const std::optional<RuntimeSession>& current = facts.session.current;
    // Verification counts only while the report is fresh; during a reconnect the symbol falls back
    // to watching even if the last record was verified.
    return facts.session.fresh && current && current->managedVerified() ? ControlSymbol::controlled
                                                                        : ControlSymbol::watching;
}

QString controlSymbolName(const ManagedSessionStatusFacts& facts)
{
    return controlSymbol(facts) == ControlSymbol::controlled ? u"checkmark.seal"_s : u"eye"_s;
}

QString composerHint(const ManagedSessionStatusFacts& facts)
{
    const std::optional<RuntimeSession>& current = facts.session.current;
    // The blocking conditions come first. An unsaved state, an open earlier request or a running
    // action each hides the ready sentence, even when canSend is true.
    if (facts.persistenceFailed)
        return u"Sending is paused until this computer can save session state."_s;
    if (facts.hasUnresolved)
        return u"Check the earlier request’s status before sending another."_s;
    if (facts.acting)
        return u"Sending…"_s;
    if (facts.canSend)
        return u"Zorevu is ready for your next message. Press Ctrl+Return to send."_s;
    if (current && childSession(*current))
        return u"Workers take instructions through their parent session."_s;
    // Reached only when sending is not possible, so an idle session here is not ready for another
    // reason. Without this check a verified idle session would be told that Zorevu is working.
    if (facts.session.fresh && current && current->value(u"state"_s) == u"idle"_s)
        return notControlledHint;
    // An ended session is still verified, but nothing works in it any more.
    if (facts.session.fresh && current && current->managedVerified() && current->value(u"state"_s) != u"ended"_s)
        return u"Zorevu is working. You can send when this turn finishes; your draft is saved on this computer."_s;
    return notControlledHint;
}

} // namespace ManagedSessionStatusWording

} // namespace pelorin
