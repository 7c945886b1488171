/*
 * Decides which history messages count as the owner's own words or the reply to them, and hides
 * those that look like owner classifications but cannot be proved. Proof needs a saved turn.send
 * that this very session acknowledged and a captured owner receipt that rebuilds its prompt. The
 * receipt comes from the outbox or, through hydrate(), from the computer, in which case just a
 * digest of the prompt is kept. Displaying a page takes one snapshot of target, saved turns and
 * outbox entries and tests each message against it, evidence first. rebind() forgets all that was
 * learned.
 */
#include "desktop/conversation/LeadConversationEvidence.h"

#include "client/networking/MainOwnerRequestSubmitting.h"
#include "client/store/OwnerOutbox.h"
#include "client/store/RuntimeStore.h"
#include "desktop/conversation/OwnerEvidenceText.h"

#include <QPointer>
#include <QSet>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString velkaMainProvider = u"velka-main"_s;
const QString turnSendAction = u"turn.send"_s;

// A saved turn known to have reached exactly this session: its prompt and the turn it became.
struct ProvenTurn {
    // Both pointers lead into the operation they were read from, so a ProvenTurn must not outlive
    // it.
    const QString* prompt;
    const QString* turnID;
};

// Gives null for a value that is not an object, a missing member and a member that is not a
// string, so callers need one test for all three.
const QString* stringMember(const JSONValue& value, const QString& key)
{
    const JSONValue* member = value.object() ? value.member(key) : nullptr;
    return member ? member->string() : nullptr;
}

std::optional<ProvenTurn> provenTurn(const SavedRuntimeOperation& op, const LeadTarget& target)
{
    if (op.hostID != target.host.id || op.baseURL != target.host.baseURL || op.request.action != turnSendAction ||
        !(op.request.target == target.session.identity))
        return std::nullopt;
    const auto& receipt = op.receipt;
    // The receipt must repeat the request's id, target and action, so a receipt that belongs to
    // another operation proves nothing even when it is acknowledged.
    if (!receipt || receipt->id != op.request.id || !(receipt->target == op.request.target) ||
        receipt->action != turnSendAction || !receipt->acknowledged())
        return std::nullopt;
    const QString* prompt = stringMember(op.request.payload, u"text"_s);
    const QString* turnID = stringMember(receipt->result, u"turnId"_s);
    if (!prompt || !turnID)
        return std::nullopt;
    return ProvenTurn{prompt, turnID};
}

// Whether one of the three prompt versions, built from this receipt, is exactly the text sent.
bool promptRebuilt(const QString& operationID, const OwnerRequestReceipt& receipt, const QString& prompt)
{
    // A receipt without attachment paths is treated like one with an empty list.
    const std::vector<QString> attachments = receipt.message.attachmentPaths.value_or(std::vector<QString>{});
    return MainOwnerClassification::prompt(operationID, receipt.message.text, receipt.projectId, attachments) ==
               prompt ||
           MainOwnerClassification::promptV3(operationID, receipt.message.text, receipt.projectId, attachments) ==
               prompt ||
           MainOwnerClassification::promptV2(operationID, receipt.message.text, receipt.projectId, attachments) ==
               prompt;
}

// The outbox proves a prompt when the first saved receipt of that id is a captured request and
// rebuilds it.
bool outboxProves(const SavedRuntimeOperation& op, const QString& prompt, const std::vector<OwnerOutboxEntry>& entries)
{
    for (const OwnerOutboxEntry& entry : entries) {
        if (!entry.receipt || entry.receipt->id != op.request.id)
            continue;
        // The first entry with this id settles the matter, even with false; a later entry with the
        // same id is not tried.
        return entry.receipt->origin == u"capture"_s && promptRebuilt(op.request.id, *entry.receipt, prompt);
    }
    return false;
}

// "Owner classification v<2|3|4>", a line feed, "Receipt: ", the operation's id, a line feed;
// read in place, since every saved turn is asked once per page.
bool startsAsClassification(const QString& prompt, const QString& operationID)
{
    static const QLatin1StringView head("Owner classification v");
    static const QLatin1StringView receipt("\nReceipt: ");
    QStringView rest(prompt);
    if (!rest.startsWith(head))
        return false;
    rest = rest.mid(head.size());
    if (rest.isEmpty() || (rest.front() != u'2' && rest.front() != u'3' && rest.front() != u'4'))
        return false;
    rest = rest.mid(1);
    if (!rest.startsWith(receipt))
        return false;
    rest = rest.mid(receipt.size());
    // The line feed after the id keeps a longer id from passing as this one: for operation "ab1",
    // a text that goes on with "ab1" and a line feed matches, while "ab12" fails because the next
    // character is '2'.
    return rest.startsWith(operationID) && rest.size() > operationID.size() && rest[operationID.size()] == u'\n';
}

std::optional<QString> messageTurnID(const LeadHistoryMessage& message, const LeadTarget& target)
{
    // For other providers there is no turn id to read from a message, so their replies can never
    // be tied to a saved turn; their user messages are still matched by text.
    if (target.session.identity.provider != velkaMainProvider)
        return std::nullopt;
    return OwnerEvidenceText::velkaHistoryTurnID(message.id);
}

bool userOrAssistant(const LeadHistoryMessage& message)
{
    return message.role == LeadMessageRole::user || message.role == LeadMessageRole::assistant;
}

std::set<QString> userTextsOf(const LeadHistoryResponse& page)
{
    std::set<QString> texts;
    for (const LeadHistoryMessage& message : page.messages)
        if (message.role == LeadMessageRole::user)
            texts.insert(message.text);
    return texts;
}

} // namespace

LeadConversationEvidence::LeadConversationEvidence(LeadConversationEvidenceSite& site, RuntimeStore& runtime,
                                                   OwnerOutbox* ownerOutbox, MakeOwnerRequestAPI makeOwnerRequestAPI)
    : site_(site), runtime_(runtime), ownerOutbox_(ownerOutbox), makeOwnerRequestAPI_(std::move(makeOwnerRequestAPI))
{
}

LeadConversationEvidence::~LeadConversationEvidence() = default;

void LeadConversationEvidence::rebind()
{
    verifiedOwnerPromptDigests_.clear();
    verifiedOwnerPromptOrder_.clear();
    verifiedOwnerMessageIDs_.clear();
}

void LeadConversationEvidence::keepOnly(const std::vector<LeadHistoryMessage>& messages)
{
    if (verifiedOwnerMessageIDs_.empty())
        return;
    // The ids go into a set first, so each verified id is looked up once instead of being searched
    // for in the whole message list.
    QSet<QString> ids;
    ids.reserve(qsizetype(messages.size()));
    for (const LeadHistoryMessage& message : messages)
        ids.insert(message.id);
    std::erase_if(verifiedOwnerMessageIDs_, [&](const QString& id) { return !ids.contains(id); });
}

std::optional<LeadConversationEvidence::EvidenceSources> LeadConversationEvidence::evidenceSources() const
{
    const LeadTargetResolution resolved = site_.evidenceResolution();
    const LeadTarget* target = resolved.resolved();
    if (!target)
        return std::nullopt;
    // The saved list is shared, not copied; the turns point into it.
    std::optional<EvidenceSources> sources(EvidenceSources{*target, runtime_.saved().operations, {}, std::nullopt});
    // Walks from the end of the list, so when several saved turns match a message the one saved
    // last is tried first. The const iterators matter: a non-const access could detach the shared
    // list.
    for (auto op = sources->operations.crbegin(); op != sources->operations.crend(); ++op) {
        // This filter is looser than provenTurn(): turns sent to another session on this host, or
        // without a receipt, are kept too. They cannot serve as evidence, but unverifiedFrom()
        // needs them to recognise a classification.
        if (op->hostID != target->host.id || op->baseURL != target->host.baseURL || op->request.action != turnSendAction)
            continue;
        const QString* prompt = stringMember(op->request.payload, u"text"_s);
        if (!prompt)
            continue;
        const QString* turnID = op->receipt ? stringMember(op->receipt->result, u"turnId"_s) : nullptr;
        sources->turns.push_back(SentPrompt{&*op, prompt, turnID, provenTurn(*op, *target).has_value(),
                                            startsAsClassification(*prompt, op->request.id), std::nullopt});
    }
    // Without a scope or an outbox the entries stay unset, which is not the same as an empty list:
    // evidenceFrom() then gives no evidence at all, while an empty list still lets a stored digest
    // prove a prompt.
    if (const auto scope = site_.evidenceScope(); scope && ownerOutbox_)
        sources->entries = ownerOutbox_->entries(*scope);
    return sources;
}

std::optional<MainOwnerDisplayEvidence> LeadConversationEvidence::ownerDisplayEvidence(
    const LeadHistoryMessage& message) const
{
    const auto sources = evidenceSources();
    return sources ? evidenceFrom(message, *sources) : std::nullopt;
}

bool LeadConversationEvidence::isUnverifiedOwnerClassification(const LeadHistoryMessage& message,
                                                            const std::set<QString>& userTexts) const
{
    const auto sources = evidenceSources();
    return sources && unverifiedFrom(message, userTexts, *sources);
}

LeadHistoryMessage LeadConversationEvidence::ownerDisplayed(const LeadHistoryMessage& message,
                                                         const std::set<QString>& userTexts)
{
    return displayedFrom(message, userTexts, evidenceSources());
}

std::optional<MainOwnerDisplayEvidence> LeadConversationEvidence::evidenceFrom(const LeadHistoryMessage& message,
                                                                            const EvidenceSources& sources) const
{
    const LeadTarget& target = sources.target;
    if (!userOrAssistant(message))
        return std::nullopt;
    const bool user = message.role == LeadMessageRole::user;
    const std::optional<QString> turn = messageTurnID(message, target);
    // A user message is matched by its text and needs no turn id; a reply can be matched by its
    // turn id alone.
    if ((!user && !turn) || !sources.entries)
        return std::nullopt;
    for (const SentPrompt& sent : sources.turns) {
        // From here on turnID is not null, because provenTurn() succeeds just for turns that have
        // one.
        if (!sent.reachedSession)
            continue;
        // The cheap match first: only a matching turn's proof is worth building prompts for.
        if (user ? message.text != *sent.prompt : *turn != *sent.turnID)
            continue;
        const SavedRuntimeOperation& op = *sent.op;
        // Kept in the snapshot, so the prompts of one turn are rebuilt once, however many messages
        // of the page match it.
        if (!sent.outboxProof)
            sent.outboxProof = outboxProves(op, *sent.prompt, *sources.entries);
        // A digest fetched earlier stands in for the outbox, provided it is the digest of this
        // same prompt; an equal operation id with another text does not count.
        if (!*sent.outboxProof) {
            const auto stored = verifiedOwnerPromptDigests_.find(op.request.id);
            if (stored == verifiedOwnerPromptDigests_.end() ||
                stored->second != OwnerEvidenceText::ownerPromptDigest(*sent.prompt))
                continue;
        }
        // The message's own turn id and the session's present generation go along with the saved
        // ones, so the display can compare the two sides.
        return MainOwnerDisplayEvidence{op.request.id,
                                        *sent.prompt,
                                        *sent.turnID,
                                        turn,
                                        op.request.target.generation,
                                        target.session.identity.generation};
    }
    return std::nullopt;
}

bool LeadConversationEvidence::unverifiedFrom(const LeadHistoryMessage& message, const std::set<QString>& userTexts,
                                           const EvidenceSources& sources) const
{
    const LeadTarget& target = sources.target;
    if (!userOrAssistant(message))
        return false;
    const bool user = message.role == LeadMessageRole::user;
    const std::optional<QString> turn = messageTurnID(message, target);
    for (const SentPrompt& sent : sources.turns) {
        if (!sent.classification)
            continue;
        if (user) {
            if (message.text == *sent.prompt)
                return true;
            continue;
        }
        if (!sent.turnID || !turn || *turn != *sent.turnID)
            continue;
        // A matching turn id alone is not enough when the turn was sent to another identity: then
        // its prompt must also be among the user texts given.
        if (sent.op->request.target == target.session.identity || userTexts.count(*sent.prompt))
            return true;
    }
    // From here the text itself is examined, which catches classifications that have no saved
    // operation here. This applies to the Velka main session only.
    if (target.session.identity.provider != velkaMainProvider)
        return false;
    if (user)
        return OwnerEvidenceText::classificationReceiptID(message.text).has_value();
    const auto receipt = OwnerEvidenceText::classificationReplyReceiptID(message.text);
    if (!receipt)
        return false;
    // A reply that names a receipt is held back only if a user text names the same one. `receipt`
    // is known to be set, so a text without a receipt id cannot match it.
    for (const QString& text : userTexts)
        if (OwnerEvidenceText::classificationReceiptID(text) == receipt)
            return true;
    return false;
}

LeadHistoryMessage LeadConversationEvidence::displayedFrom(const LeadHistoryMessage& message,
                                                        const std::set<QString>& userTexts,
                                                        const std::optional<EvidenceSources>& sources)
{
    const std::optional<MainOwnerDisplayEvidence> evidence =
        sources ? evidenceFrom(message, *sources) : std::nullopt;
    // Wrapped in a lambda so the second search runs only for messages without evidence.
    const auto unverified = [&] { return sources && unverifiedFrom(message, userTexts, *sources); };
    LeadHistoryMessage shown = message;
    if (message.role == LeadMessageRole::user) {
        // An earlier verification is withdrawn first, so a message that can no longer be proved
        // does not stay marked from a previous display.
        verifiedOwnerMessageIDs_.erase(message.id);
        if (evidence) {
            if (evidence->prompt == message.text)
                verifiedOwnerMessageIDs_.insert(message.id);
        } else if (unverified()) {
            shown.text = u"Saved owner message could not be verified. Retry history to show it."_s;
            return shown;
        }
    } else if (!evidence && unverified()) {
        // Only the text of the copy is replaced, and the early return keeps the notice from being
        // passed through display().
        shown.text = u"Saved owner reply could not be verified. Retry history to show it."_s;
        return shown;
    }
    shown.text = MainOwnerClassification::display(message.text, message.role, evidence);
    return shown;
}

LeadHistoryResponse LeadConversationEvidence::ownerDisplayedPage(const LeadHistoryResponse& page)
{
    const auto sources = evidenceSources();
    const std::optional<QString> provider =
        sources ? std::optional<QString>(sources->target.session.identity.provider) : std::nullopt;
    // With no resolved target the provider is unset and differs from both names, so the page is
    // returned as it came. Past this point the sources are known to be set.
    if (provider != velkaMainProvider && provider != u"ondrel-lead"_s)
        return page;
    // Collected before the loop overwrites any text: a reply is judged by the prompts as they were
    // sent, not by their displayed form.
    const std::set<QString> userTexts = userTextsOf(page);
    LeadHistoryResponse shown = page;
    for (LeadHistoryMessage& message : shown.messages)
        message = displayedFrom(message, userTexts, sources);
    return shown;
}

void LeadConversationEvidence::rememberPromptDigest(const QString& operationID, const QString& digest)
{
    // An id already known gets the new digest but keeps its place in the order, so the order holds
    // each id once and matches the map.
    const bool known = verifiedOwnerPromptDigests_.count(operationID) != 0;
    verifiedOwnerPromptDigests_[operationID] = digest;
    if (known)
        return;
    // The oldest id goes first. If the limit is reached with a, b and c, adding d erases a and
    // leaves b, c and d.
    if (verifiedOwnerPromptOrder_.size() >= ownerPromptDigestLimit) {
        verifiedOwnerPromptDigests_.erase(verifiedOwnerPromptOrder_.front());
        verifiedOwnerPromptOrder_.pop_front();
    }
    verifiedOwnerPromptOrder_.push_back(operationID);
}

// Fetches receipts for the page's proven turns that the outbox cannot prove. It alters no message;
// a digest stored here takes effect when the page is next displayed. The arguments are taken by
// value because the coroutine still uses them after it has suspended.
QCoro::Task<> LeadConversationEvidence::hydrate(LeadHistoryResponse page, LeadTarget target, QUuid ticket,
                                                CancellationToken token)
{
    if (target.session.identity.provider != velkaMainProvider || !makeOwnerRequestAPI_)
        co_return;
    const std::optional<QString> scope = site_.evidenceScope();
    if (!scope)
        co_return;
    const std::shared_ptr<MainOwnerRequestSubmitting> requests = makeOwnerRequestAPI_(target.host);
    if (!requests)
        co_return;
    std::vector<OwnerOutboxEntry> entries;
    // Without an outbox the entries stay empty, so each matching turn whose digest is not stored
    // yet becomes a candidate for a read.
    if (ownerOutbox_) {
        ownerOutbox_->load(*scope);
        entries = ownerOutbox_->entries(*scope);
    }
    const std::set<QString> userTexts = userTextsOf(page);
    std::set<QString> replyTurns;
    for (const LeadHistoryMessage& message : page.messages)
        if (message.role == LeadMessageRole::assistant)
            if (const auto turn = OwnerEvidenceText::velkaHistoryTurnID(message.id))
                replyTurns.insert(*turn);

    const QList<SavedRuntimeOperation> operations = runtime_.operations();
    const QPointer self(this);
    int reads = 0;
    for (qsizetype i = operations.size() - 1; i >= 0; --i) {
        const SavedRuntimeOperation& op = operations[i];
        const auto proven = provenTurn(op, target);
        // A turn is worth a read only when the page shows its prompt or a reply to it.
        if (!proven || (!userTexts.count(*proven->prompt) && !replyTurns.count(*proven->turnID)))
            continue;
        const QString prompt = *proven->prompt;
        const QString digest = OwnerEvidenceText::ownerPromptDigest(prompt);
        const auto stored = verifiedOwnerPromptDigests_.find(op.request.id);
        // Turns that are already proved are passed over before the counter, so they use up none of
        // the reads and a later pass gets further down the list.
        if ((stored != verifiedOwnerPromptDigests_.end() && stored->second == digest) ||
            outboxProves(op, prompt, entries))
            continue;
        if (reads == receiptReadsPerPass)
            co_return;
        // Counted before the wait, so failed reads use up the allowance too. Nothing is stored for
        // them, and a later pass can ask again.
        ++reads;
        const auto read = co_await requests->ownerRequestReceipt(op.request.id, token);
        if (!self)
            co_return;
        if (!read)
            continue;
        // Only the conversation this pass began for may learn from the answer.
        const LeadTargetResolution now = site_.evidenceResolution();
        const LeadTarget* current = now.resolved();
        // The host's name and base URL are compared too, so an answer is dropped if the host was
        // edited during the wait. This ends the whole pass, as the remaining turns belong to the
        // same former target.
        if (site_.evidenceEpoch() != ticket || token.isCancelled() || !current ||
            !(current->session.identity == target.session.identity) || current->host.id != target.host.id ||
            current->host.name != target.host.name || current->host.baseURL != target.host.baseURL)
            co_return;
        const OwnerRequestReceipt& receipt = *read;
        // The request is put together from the receipt's own fields, so validate() can test only
        // whether the receipt is consistent in itself. What ties it to this operation is the id
        // comparison and the rebuilt prompt below.
        const OwnerSubmitRequest request{receipt.clientRequestId, receipt.message.text,
                                         receipt.attachmentUploadIds.value_or(std::vector<QString>{}),
                                         receipt.projectId};
        if (receipt.validate(request) || receipt.id != op.request.id || receipt.origin != u"capture"_s)
            continue;
        // Only a receipt that reproduces the sent prompt exactly is remembered; for any other the
        // turn stays unproved.
        if (promptRebuilt(op.request.id, receipt, prompt))
            rememberPromptDigest(op.request.id, digest);
    }
}

} // namespace pelorin
