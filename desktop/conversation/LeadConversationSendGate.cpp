/*
 * Decides whether the owner's draft can go to the bound conversation now, words the reason when it
 * cannot, and supplies the text shown around the composer. Answers resolve the target afresh and
 * read the saved operations, so they follow the newest report, and nothing is sent from here.
 * Drafts are found by a scope string, built from the computer and session, or from the chosen
 * offer while no conversation is running. canSend and sendUnavailableReason run largely the same
 * checks in parallel, so a new condition usually has to be added to both. Leads and other main
 * sessions take separate branches.
 */
#include "desktop/conversation/LeadConversationStore.h"

#include "client/models/LeadText.h"
#include "client/models/UuidText.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/MainSessionBinding.h"

#include <set>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Counted in UTF-8 bytes, not characters, and inclusive: 32768 bytes pass and 32769 do not.
// tooLong spells the number out in its text, so the two must change together.
constexpr qsizetype sendLimit = 32768;

bool isLead(const LeadTarget& target)
{
    return target.session.identity.provider == "ravlin-lead"_L1;
}

// Both the host id and the base URL must match, so an operation saved for the same computer under
// another address does not count as this session's.
bool sameTargetSession(const SavedRuntimeOperation& op, const LeadTarget& target)
{
    return op.hostID == target.host.id && op.baseURL == target.host.baseURL &&
           op.request.target.provider == target.session.identity.provider &&
           op.request.target.nativeId == target.session.identity.nativeId;
}

// A lead that may take a message now: running, sending enabled and "lead.send" advertised.
bool leadAccepts(const RuntimeSession& session)
{
    // Null when the metadata is not an object, which is refused just as an empty one is.
    const auto* metadata = session.metadata.object();
    if (!session.leadRunning() || !metadata || metadata->empty())
        return false;
    // Sending is opt-in: a missing flag, one that is not a boolean and one that is false all
    // refuse.
    const auto enabled = metadata->find(u"sendEnabled"_s);
    if (enabled == metadata->end() || !enabled->second.boolean() || !*enabled->second.boolean())
        return false;
    const auto actions = session.actions();
    return std::find(actions.begin(), actions.end(), u"lead.send"_s) != actions.end();
}

// A "lead.send" of the target's lead, whatever its generation: a restarted lead keeps its messages.
bool isLeadMessageTo(const SavedRuntimeOperation& op, const LeadTarget& target)
{
    // The identity's hostId is compared as well as the saved host's id and address, so a lead with
    // the same nativeId on another computer does not match.
    return op.request.action == "lead.send"_L1 && op.hostID == target.host.id && op.baseURL == target.host.baseURL &&
           op.request.target.hostId == target.session.identity.hostId &&
           op.request.target.provider == "ravlin-lead"_L1 &&
           op.request.target.nativeId == target.session.identity.nativeId;
}

// Read from the receipt as LeadDelivery reads it, without building one for every saved message.
bool blocks(const SavedRuntimeOperation& op)
{
    return !op.receipt || op.receipt->state == RuntimeOperationState::uncertain;
}

// Only a completed receipt counts. An accepted one is neither blocking nor acknowledged, so it
// stays in the open list without stopping the next message.
bool acknowledged(const SavedRuntimeOperation& op)
{
    return op.receipt && op.receipt->state == RuntimeOperationState::completed;
}

QString tooLong(qsizetype bytes)
{
    return u"This message is %1 bytes. The limit is 32768."_s.arg(bytes);
}

std::optional<QString> metadataText(const RuntimeSession& session, const QString& key)
{
    return session.leadTextPublic(key);
}

} // namespace

// A resolved conversation uses its own scope; otherwise the draft belongs to the start being
// offered. The two scopes differ, so text typed before a start is stored apart from the text of
// the running conversation.
std::optional<QString> LeadConversationStore::conversationScope() const
{
    const LeadTargetResolution resolved = resolution();
    if (const LeadTarget* target = resolved.resolved())
        return LeadConversationText::draftScope(target->host, target->session.identity.nativeId);
    return startDraftScope();
}

std::optional<QString> LeadConversationStore::ownerRequestScope() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    return target ? ownerRequestScope(*target) : std::nullopt;
}

// None for a lead, or while no main choice is made. The scope is derived from the draft scope of
// the same computer and session, so a change to that format moves the saved requests' scope too.
std::optional<QString> LeadConversationStore::ownerRequestScope(const LeadTarget& target) const
{
    if (!mainChoice_ || isLead(target))
        return std::nullopt;
    return LeadConversationText::ownerRequestScope(
        LeadConversationText::draftScope(target.host, target.session.identity.nativeId));
}

// The scope of a first message, typed before its conversation exists. It needs a main choice, an
// offer from the same provider, and a start action other than "lead.start"; otherwise there is
// nowhere to keep such a draft.
std::optional<QString> LeadConversationStore::startDraftScope() const
{
    if (resolution().resolved() || !mainChoice_)
        return std::nullopt;
    const auto offer = selectedOffer();
    if (!offer || offer->sessionProvider != mainChoice_->sessionProvider)
        return std::nullopt;
    if (!offer->startAction || *offer->startAction == "lead.start"_L1)
        return std::nullopt;
    QString hostPart;
    // For velka-main the offer's hostScope names the computer and the host selection plays no
    // part. For other providers the selected computer comes before the one in the offer, written
    // as upper-case UUID text so that the key has one spelling.
    if (offer->sessionProvider == "velka-main"_L1)
        hostPart = offer->hostScope;
    else
        hostPart = upperUuidText(hostSelection_.value_or(offer->hostID));
    // A missing account or model leaves an empty field, so there are five fields whatever is
    // chosen: account "a1" without a model on host H gives "main-start|H|velka-main|a1|". Choosing
    // another model therefore opens another draft.
    return QStringList{u"main-start"_s, hostPart, mainChoice_->sessionProvider, mainChoice_->accountID.value_or(QString()),
                       mainChoice_->modelID.value_or(QString())}
        .join(u'|');
}

// A ticket from an earlier epoch does not count, so a send still running for a conversation the
// owner has left does not block the one now bound.
bool LeadConversationStore::sending() const
{
    return sendingTicket_ && *sendingTicket_ == epoch_;
}

QString LeadConversationStore::draft() const
{
    const auto scope = conversationScope();
    return scope ? runtime_.draft(*scope) : QString();
}

// Without a scope the text is dropped, and draft() then reads back as empty. canType is true only
// where a scope can be found.
void LeadConversationStore::setDraft(const QString& text)
{
    if (const auto scope = conversationScope())
        runtime_.setDraft(text, *scope);
}

std::vector<LeadDelivery> LeadConversationStore::deliveries() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    std::vector<LeadDelivery> out;
    for (const SavedRuntimeOperation& op : runtime_.saved().operations)
        if (isLeadMessageTo(op, *target))
            out.emplace_back(op);
    return out;
}

// Walks from the end of the saved list so that the three acknowledged ones kept are the last
// three, then reverses again to return them in saved order. With five completed and two accepted
// messages, the result holds the two accepted and the last three completed.
std::vector<LeadDelivery> LeadConversationStore::openDeliveries() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return {};
    // Every one not yet acknowledged, and the last three acknowledged.
    const auto& operations = runtime_.saved().operations;
    std::vector<const SavedRuntimeOperation*> shown;
    int lastAcknowledged = 0;
    for (auto it = operations.rbegin(); it != operations.rend(); ++it) {
        if (!isLeadMessageTo(*it, *target))
            continue;
        // The counter advances only for acknowledged messages, because the left side
        // short-circuits for the others; open messages never use up the allowance of three.
        if (!acknowledged(*it) || lastAcknowledged++ < 3)
            shown.push_back(&*it);
    }
    std::vector<LeadDelivery> out;
    out.reserve(shown.size());
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        out.emplace_back(**it);
    return out;
}

std::optional<LeadDelivery> LeadConversationStore::blockingDelivery() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    return target ? blockingDeliveryTo(*target) : std::nullopt;
}

// Searches from the end, so when several messages are unsettled the one saved last is named to the
// owner.
std::optional<LeadDelivery> LeadConversationStore::blockingDeliveryTo(const LeadTarget& target) const
{
    const auto& operations = runtime_.saved().operations;
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        if (isLeadMessageTo(*it, target) && blocks(*it))
            return LeadDelivery(*it);
    return std::nullopt;
}

// The counterpart of blockingDeliveryTo for sessions that are not leads. Both action names are
// checked because such a session may have been sent to under either one.
std::optional<SavedRuntimeOperation> LeadConversationStore::blockingForeignTurnTo(const LeadTarget& target) const
{
    if (isLead(target))
        return std::nullopt;
    const auto& operations = runtime_.saved().operations;
    for (auto it = operations.rbegin(); it != operations.rend(); ++it)
        if (sameTargetSession(*it, target) &&
            (it->request.action == "turn.send"_L1 || it->request.action == "lead.send"_L1) && it->unresolved())
            return *it;
    return std::nullopt;
}

// A lead is identified by its account and thread, and without both there is no key. canSend
// refuses a target without a key.
std::optional<LeadConversationKey> LeadConversationStore::keyOf(const LeadTarget& target)
{
    const RuntimeSession& session = target.session;
    if (session.identity.provider != "ravlin-lead"_L1)
        return MainConversationIdentity::key(target.host, session);
    const auto account = session.leadTextPublic(u"account"_s);
    const auto thread = session.leadTextPublic(u"threadId"_s);
    if (!account || !thread)
        return std::nullopt;
    return LeadConversationKey{target.host.id, target.host.baseURL, *account, *thread};
}

QString LeadConversationStore::draftOf(const LeadTarget& target) const
{
    return runtime_.draft(LeadConversationText::draftScope(target.host, target.session.identity.nativeId));
}

// The cheap, general refusals come first, then those of the session's kind, and the text is judged
// last. A persistence error refuses as well, since an operation that cannot be saved could not
// later hold back a second send.
bool LeadConversationStore::canSend() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    if (!target || !keyOf(*target) || sending() || target->stale || runtime_.persistenceError() ||
        blockingDeliveryTo(*target))
        return false;
    const QString text = draftOf(*target);
    const RuntimeSession& session = target->session;
    if (isLead(*target)) {
        if (!leadAccepts(session))
            return false;
    } else {
        if (!MainTurn::sendAction(session) || blockingForeignTurnTo(*target))
            return false;
        // velka-main takes a message only between turns: it must report a turn id, be running, and
        // have no turn in progress. Text holding a NUL character is refused here too.
        if (session.identity.provider == "velka-main"_L1) {
            const auto* metadata = session.metadata.object();
            if (!session.turnId || text.contains(QChar(u'\0')) || session.value(u"state"_s) != u"running"_s ||
                session.value(u"turnState"_s) == u"inProgress"_s)
                return false;
            if (metadata) {
                // Only a non-empty array blocks. If the field is missing or is not an array, no
                // approval is taken to be waiting.
                const auto approvals = metadata->find(u"pendingApprovals"_s);
                if (approvals != metadata->end() && approvals->second.array() && !approvals->second.array()->empty())
                    return false;
            }
        }
    }
    return LeadText::isSendable(text);
}

// Looser than canSend: a stale report or an unsettled earlier message still lets the owner write,
// and only a send in progress or the lack of a scope stops it.
bool LeadConversationStore::canType() const
{
    return !sending() && (resolution().resolved() || startDraftScope());
}

// No value means there is no sentence to show, not that canSend holds: a send in progress refuses
// there but gives no reason here. The first matching condition wins, so the order decides which
// obstacle the owner reads about.
std::optional<QString> LeadConversationStore::sendUnavailableReason() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    // With a main choice made, an unresolved target also goes to the other wording, since the
    // texts below speak of the assistant and its checklist.
    if (mainChoice_ && (!target || !isLead(*target)))
        return foreignSendUnavailableReason(resolved);
    if (const auto* hosts = resolved.ambiguous())
        return u"%1 computers report an assistant. Choose one before sending; this app will not guess which "
               u"conversation you mean."_s.arg(hosts->size());
    if (!target) {
        if (hostSelection_)
            return u"That computer is not reporting an assistant right now."_s;
        if (assistantReadiness().canRun)
            return u"Your assistant isn't running yet. Start it, then send your message."_s;
        return u"No computer is set up to run the assistant yet. See the checklist to get started."_s;
    }
    const RuntimeSession& session = target->session;
    if (!keyOf(*target))
        return u"This assistant has no saved conversation yet, so there is nothing to send to."_s;
    if (const auto& error = runtime_.persistenceError())
        return *error;
    if (target->stale)
        return u"Waiting for this computer's next report before sending. If it stays stale, choose Verify this "
               u"connection in Settings."_s;
    if (!session.leadRunning()) {
        // A stated refusal comes before the general reason. "lead_not_running" is passed over
        // because the closing sentence already says so and tells the owner to start it.
        auto reason = metadataText(session, u"refusal"_s);
        if (!reason)
            reason = metadataText(session, u"sendUnavailableReason"_s);
        const QString title = metadataText(session, u"title"_s).value_or(u"Assistant"_s);
        if (reason && *reason != "lead_not_running"_L1)
            return u"%1 isn\u2019t available on %2. %3"_s.arg(title, target->host.displayName(),
                                                               LeadDelivery::explain(reason));
        return u"%1 isn\u2019t running on %2. Start it above, then send your message."_s.arg(
            title, target->host.displayName());
    }
    if (leadAccepts(session)) {
        if (const auto blocking = blockingDeliveryTo(*target))
            return u"An earlier message %1 has an unknown outcome. Check its status before sending another; it is "
                   u"never sent again on its own."_s.arg(blocking->shortName());
        // The length is checked only once nothing else stands in the way, so an overlong draft on
        // a stopped lead is told about the lead first.
        const qsizetype bytes = draftOf(*target).toUtf8().size();
        if (bytes > sendLimit)
            return tooLong(bytes);
        return std::nullopt;
    }
    return u"Sending is unavailable on %1. %2"_s.arg(
        target->host.name, LeadDelivery::explain(metadataText(session, u"sendUnavailableReason"_s)));
}

std::optional<QString> LeadConversationStore::foreignSendUnavailableReason(const LeadTargetResolution& resolved) const
{
    if (resolved.missing())
        return u"That conversation is not running. Start it, or attach one this computer is already reporting."_s;
    const LeadTarget* target = resolved.resolved();
    // Missing is already handled above, so an unresolved target here means several matches.
    if (!target)
        return u"More than one conversation matches. Choose a computer before sending."_s;
    if (!keyOf(*target))
        return u"This conversation has no identity to send to yet."_s;
    if (const auto& error = runtime_.persistenceError())
        return *error;
    if (target->stale)
        return u"Waiting for this computer's next report before sending. If it stays stale, choose Verify this "
               u"connection in Settings."_s;
    if (!MainTurn::sendAction(target->session))
        return u"Sending is not offered for this conversation right now."_s;
    if (blockingForeignTurnTo(*target))
        return u"An earlier message has an unknown outcome. It is never sent again on its own."_s;
    const qsizetype bytes = draftOf(*target).toUtf8().size();
    if (bytes > sendLimit)
        return tooLong(bytes);
    return std::nullopt;
}

// Gathers the display text from one resolution and one offer, so title, labels and help agree with
// each other within a single result.
MainConversationPresentation LeadConversationStore::presentation() const
{
    const LeadTargetResolution resolved = resolution();
    const LeadTarget* target = resolved.resolved();
    const auto offer = selectedOffer();
    // Points into the local offer, so it is valid only until this method returns.
    const MainOffer* offered = offer ? &*offer : nullptr;
    MainConversationPresentation p;
    p.title = MainConversationPresentation::titleOf(target, offered);
    p.identityLine = MainConversationPresentation::identityLineOf(target, offered);
    // "First message" appears only when nothing is running and the offer can start something other
    // than a lead; this is the case in which startDraftScope may supply a scope.
    p.composerLabel = !target && offer && offer->startAction && *offer->startAction != "lead.start"_L1
                          ? u"First message"_s
                          : u"Message to "_s + p.title;
    p.sendHelp = u"Send this message to "_s + p.title + u" (Ctrl+Return)"_s;
    p.assistantName = MainConversationPresentation::assistantNameOf(target);
    // The order matters: unavailable history hides the loading text, and loading hides "Not
    // started", so the owner is not told that nothing is running while a read is still under way.
    if (historyUnavailable_) {
        p.emptyTitle = u"No conversation here"_s;
        p.emptyMessage = u"Nothing to show yet."_s;
    } else if (loadingLatest_) {
        p.emptyTitle = u"Reading the conversation"_s;
        p.emptyMessage = u"Loading the latest messages from this computer."_s;
    } else if (!target && (mainChoice_ || offer)) {
        p.emptyTitle = u"Not started"_s;
        p.emptyMessage = u"Start when this computer offers it, or attach a conversation it is already reporting."_s;
    } else {
        p.emptyTitle = u"Nothing said yet"_s;
        p.emptyMessage = u"Say hello below, or wait for your assistant to write first."_s;
    }
    p.modelLine = MainConversationPresentation::modelLineOf(target, mainChoice_ ? &*mainChoice_ : nullptr);
    p.activityLine = activityLine();
    // One approval shows no number, three show "Approval pending · 3", and none leaves the line
    // unset.
    const int approvals = MainConversationPresentation::approvalCount(target ? &target->session : nullptr);
    if (approvals == 1)
        p.approvalLine = u"Approval pending"_s;
    else if (approvals > 1)
        p.approvalLine = u"Approval pending \u00b7 %1"_s.arg(approvals);
    return p;
}

} // namespace pelorin
