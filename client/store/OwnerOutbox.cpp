/*
 * Keeps one persisted document of drafts and owner requests for each scope and sends a scope's
 * requests one behind another. A text is staged as a saved entry; sending it queues it behind the
 * scope's tail, stores it as unconfirmed, dispatches it and records the outcome. Changes are made
 * on a copy of the document, which replaces the one in memory once it has been saved. A failed
 * load or save sets an error on the scope, and from then on its edits are refused and its sends
 * give nothing. Sending does not load a scope, so that has to have happened before.
 */
#include "client/store/OwnerOutbox.h"

#include "base/FaultPoints.h"
#include "client/models/CharacterText.h"
#include "client/networking/MainOwnerRequestSubmitting.h"
#include "client/networking/RavlinAPI.h"

#include <QDateTime>
#include <QPointer>
#include <QUuid>

namespace pelorin {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr double referenceOffset = 978307200.0;

template <class T>
Expected<T, OwnerOutboxError> refusal(OwnerOutboxError error)
{
    return Unexpected{error};
}

// A 404 is singled out because `performSend` answers it with another state than other failures. An
// error that is no API error, or an API error without an HTTP status, gives false.
bool isNotFound(const OwnerDispatchFailure& failure)
{
    const auto* api = std::get_if<RavlinAPIError>(&failure.error);
    if (!api)
        return false;
    const auto* http = std::get_if<RavlinAPIError::Http>(&api->reason);
    return http && http->status == 404;
}

// Only an entry that has served its purpose may make room: settled, and not held by the gateway
// after a restart.
bool prunable(const OwnerOutboxEntry& entry)
{
    return entry.settled() && !entry.heldAfterRestart();
}

QString storageSentence()
{
    return ownerOutboxErrorDescription(OwnerOutboxError::storage);
}

} // namespace

OwnerDispatch ownerDispatchThrough(const RavlinAPI& api)
{
    // The client is captured by copy, so the returned function does not depend on the reference
    // passed in.
    return [api](OwnerSubmitRequest request) -> QCoro::Task<Expected<OwnerRequestReceipt, OwnerDispatchFailure>> {
        return api.submitOwnerRequest<OwnerRequestResponse>(std::move(request));
    };
}

OwnerDispatch ownerDispatchThrough(std::shared_ptr<MainOwnerRequestSubmitting> requests)
{
    return [requests = std::move(requests)](
               OwnerSubmitRequest request) -> QCoro::Task<Expected<OwnerRequestReceipt, OwnerDispatchFailure>> {
        return requests->submitOwnerRequest(std::move(request), {});
    };
}

OwnerOutbox::OwnerOutbox(std::shared_ptr<OwnerOutboxPersisting> persistence, std::function<double()> now,
                         QObject* parent)
    : QObject(parent), persistence_(std::move(persistence)), now_(now ? std::move(now) : &OwnerOutbox::currentTime)
{
}

double OwnerOutbox::currentTime()
{
    // Milliseconds since 1970 become seconds since 2001: 978307201500 ms gives 1.5.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceOffset;
}

// Used for request ids as well as scopes: texts with the same canonical form share one document,
// one error and one queue.
QString OwnerOutbox::key(const QString& scope)
{
    return canonicalText(scope);
}

QString OwnerOutbox::newIdentifier() const
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void OwnerOutbox::load(const QString& scope)
{
    const QString k = key(scope);
    // A scope that already holds a document or an error is not read again, so repeated calls
    // neither touch the storage nor emit `changed`.
    if (documents_.contains(k) || errors_.contains(k))
        return;
    const auto loaded = persistence_->load(scope);
    // `acceptance` yields a value when it objects to the document, so an unreadable document and
    // an unacceptable one end the same way.
    if (!loaded || loaded->acceptance(scope)) {
        // The file is left as it is: a later version or a person may still read it.
        errors_[k] = storageSentence();
    } else {
        documents_[k] = *loaded;
    }
    emit changed();
}

std::vector<OwnerOutboxEntry> OwnerOutbox::entries(const QString& scope) const
{
    const auto* document = current(scope);
    return document ? document->entries : std::vector<OwnerOutboxEntry>{};
}

// Null until the scope has loaded successfully. The pointer leads to the stored document itself,
// which a later `persist` overwrites, so a caller that wants to edit copies it first.
const OwnerOutboxDocument* OwnerOutbox::current(const QString& scope) const
{
    const auto found = documents_.find(key(scope));
    return found == documents_.end() ? nullptr : &found->second;
}

// Loads the scope if needed and hands out a copy that the caller may change and then persist, or
// simply drop. `failure` is the error this caller reports when the scope is unusable.
Expected<OwnerOutboxDocument, OwnerOutboxError> OwnerOutbox::started(const QString& scope, OwnerOutboxError failure)
{
    load(scope);
    const auto* document = current(scope);
    // Both are checked because a failed save leaves the last saved document in memory beside the
    // error.
    if (errors_.contains(key(scope)) || !document)
        return Unexpected{failure};
    return *document;
}

void OwnerOutbox::fail(const QString& scope)
{
    errors_[key(scope)] = storageSentence();
    emit changed();
}

std::optional<OwnerOutboxError> OwnerOutbox::persist(const OwnerOutboxDocument& document)
{
    // `save` yields a value on failure. Memory follows only after a successful save, so it does
    // not show a state that storage refused.
    if (persistence_->save(document)) {
        fail(document.scope);
        return OwnerOutboxError::storage;
    }
    documents_[key(document.scope)] = document;
    emit changed();
    return std::nullopt;
}

// With fault points compiled in, a simulated crash during the save sets `crashed_`. `performSend`
// then stops at its next check, in whichever scope it runs, as if the process had ended there.
std::optional<OwnerOutboxError> OwnerOutbox::persistFromSend(const OwnerOutboxDocument& document)
{
    if constexpr (FaultPoints::compiledIn) {
        try {
            return persist(document);
        } catch (const SimulatedCrash&) {
            crashed_ = true;
            return OwnerOutboxError::storage;
        }
    }
    return persist(document);
}

Expected<OwnerComposition, OwnerOutboxError> OwnerOutbox::composition(const QString& scope, OwnerComposerKind kind,
                                                                      const QString& fallback)
{
    auto document = started(scope, OwnerOutboxError::storage);
    if (!document)
        return Unexpected{document.error()};
    const auto found = document->compositions.find(QString(rawString(kind)));
    if (found != document->compositions.end())
        return found->second;
    // The first read of a kind stores `fallback` as its draft, so this call can write. Later reads
    // return that draft and ignore `fallback`.
    return editComposition(scope, kind, fallback);
}

Expected<OwnerComposition, OwnerOutboxError> OwnerOutbox::editComposition(const QString& scope,
                                                                          OwnerComposerKind kind, const QString& text)
{
    auto document = started(scope, OwnerOutboxError::storage);
    if (!document)
        return Unexpected{document.error()};
    // The limit counts UTF-8 bytes, not characters: "é" takes two.
    if (text.toUtf8().size() > OwnerSubmitRequest::maximumTextBytes)
        return refusal<OwnerComposition>(OwnerOutboxError::invalidPayload);
    const QString kindKey(rawString(kind));
    const auto found = document->compositions.find(kindKey);
    // Unchanged text keeps its id and saves nothing. Changed text gets a new id, so an id stands
    // for one text, which `stage` relies on when it matches a draft to a request.
    if (found != document->compositions.end() && sameOwnerText(found->second.text, text))
        return found->second;
    const OwnerComposition draft{newIdentifier(), text};
    document->compositions[kindKey] = draft;
    if (auto failed = persist(*document))
        return Unexpected{*failed};
    return draft;
}

Expected<QString, OwnerOutboxError> OwnerOutbox::stage(const QString& scope, const QString& text,
                                                       std::vector<QString> attachmentUploadIds,
                                                       std::optional<QString> projectId,
                                                       const QString& clientRequestId)
{
    auto started_ = started(scope, OwnerOutboxError::storage);
    if (!started_)
        return Unexpected{started_.error()};
    OwnerOutboxDocument document = *std::move(started_);
    const OwnerSubmitRequest request{clientRequestId, text, std::move(attachmentUploadIds), std::move(projectId)};
    if (auto invalid = request.validate())
        return Unexpected{*invalid};
    // Staging the same request twice succeeds without a second entry. The same id with other
    // content is refused, as it would make the id ambiguous.
    if (const auto existing = document.indexOf(clientRequestId)) {
        if (document.entries[*existing].request.sameAs(request))
            return clientRequestId;
        return refusal<QString>(OwnerOutboxError::invalidPayload);
    }
    // New entries go to the back, so the first prunable one is the oldest. When none is prunable
    // the outbox is full. Pruning happens on the copy: a refusal further down leaves the stored
    // entries as they were.
    while (document.entries.size() >= OwnerOutboxDocument::maximumEntries) {
        const auto oldest = std::ranges::find_if(document.entries, prunable);
        if (oldest == document.entries.end())
            return refusal<QString>(OwnerOutboxError::full);
        document.entries.erase(oldest);
    }
    document.entries.push_back(OwnerOutboxEntry{request, now_(), OwnerOutboxEntry::State::saved, {}, {}, {}});
    // The draft that became this request is emptied under a new id in the same save as the new
    // entry, so the text is not stored as both draft and request. A draft with this id but another
    // text refuses the whole stage.
    for (auto& [kind, draft] : document.compositions) {
        if (!sameOwnerText(draft.id, clientRequestId))
            continue;
        if (!sameOwnerText(draft.text, text))
            return refusal<QString>(OwnerOutboxError::invalidPayload);
        draft = OwnerComposition{newIdentifier(), QString()};
    }
    if (auto failed = persist(document))
        return Unexpected{*failed};
    return clientRequestId;
}

// Gives the receipt once it has been stored, and nothing in every other case: already queued,
// unknown, already accepted, a scope with an error, or a failed dispatch.
QCoro::Task<std::optional<OwnerRequestReceipt>> OwnerOutbox::send(QString scope, QString id, OwnerDispatch dispatch)
{
    const QString k = key(scope);
    const QString idKey = key(id);
    if (pending_[k].contains(idKey))
        co_return std::nullopt;
    const auto* document = current(scope);
    const auto index = document ? document->indexOf(id) : std::nullopt;
    if (errors_.contains(k) || !index || document->entries[*index].state == OwnerOutboxEntry::State::accepted) {
        // The lookup above creates an empty set for an idle scope; it is removed again so that no
        // unused entry stays.
        if (pending_[k].empty())
            pending_.erase(k);
        co_return std::nullopt;
    }

    pending_[k].insert(idKey);
    // Only the send that turns an idle scope busy announces it; those queued behind it change
    // nothing observable here.
    if (active_.insert(k).second)
        emit changed();
    const auto previous = tails_.find(k);
    // Each send waits for the tail before it and becomes the new tail. With A in flight, B waits
    // for A and C for B, while other scopes go on independently.
    Tail tail(chained(previous == tails_.end() ? Tail() : previous->second, scope, id, std::move(dispatch)));
    tails_[k] = tail;
    tailIDs_[k] = idKey;

    QPointer<OwnerOutbox> self(this);
    std::optional<OwnerRequestReceipt> result = co_await tail;
    // The outbox may have been destroyed during the wait. The result is local and can still be
    // returned, but no member may be touched.
    if (!self)
        co_return result;
    auto& waiting = pending_[k];
    waiting.erase(idKey);
    if (waiting.empty()) {
        pending_.erase(k);
        active_.erase(k);
        emit changed();
    }
    // The tail is dropped only if it is still this send's. When A ends after B was queued, the id
    // found is B's, and B's tail must stay for C to wait on.
    if (tailIDs_[k] == idKey) {
        tails_.erase(k);
        tailIDs_.erase(k);
    }
    co_return result;
}

QCoro::Task<std::optional<OwnerRequestReceipt>> OwnerOutbox::chained(Tail previous, QString scope, QString id,
                                                                     OwnerDispatch dispatch)
{
    QPointer<OwnerOutbox> self(this);
    // The earlier result is discarded, so a failed request does not hold up the next. An invalid
    // tail means nothing is ahead.
    if (previous.isValid())
        static_cast<void>(co_await previous);
    if (!self)
        co_return std::nullopt;
    co_return co_await performSend(std::move(scope), std::move(id), std::move(dispatch));
}

QCoro::Task<std::optional<OwnerRequestReceipt>> OwnerOutbox::performSend(QString scope, QString id,
                                                                         OwnerDispatch dispatch)
{
    using State = OwnerOutboxEntry::State;
    // Checked again although `send` did so, because the wait in the queue may have brought an
    // error, an acceptance or the removal of the entry.
    if (crashed_ || errors_.contains(key(scope)))
        co_return std::nullopt;
    const auto* found = current(scope);
    const auto index = found ? found->indexOf(id) : std::nullopt;
    if (!index || found->entries[*index].state == State::accepted)
        co_return std::nullopt;

    // Saved before the dispatch, so that after any crash this request reads back as possibly sent.
    OwnerOutboxDocument document = *found;
    document.entries[*index].state = State::unconfirmed;
    // A request whose unconfirmed state could not be stored is not dispatched.
    if (persistFromSend(document) || crashed_)
        co_return std::nullopt;
    const OwnerSubmitRequest sent = document.entries[*index].request;

    QPointer<OwnerOutbox> self(this);
    auto outcome = co_await dispatch(sent);
    if (!self || crashed_)
        co_return std::nullopt;

    if (outcome) {
        const OwnerRequestReceipt receipt = *std::move(outcome);
        // The document is read anew, since drafts or entries may have been saved during the
        // dispatch and writing back the earlier copy would undo them. The receipt counts only if
        // it validates against what was sent and the entry still holds that same request.
        const auto* now = current(scope);
        const auto at = now ? now->indexOf(id) : std::nullopt;
        if (!receipt.validate(sent) && !errors_.contains(key(scope)) && at
            && now->entries[*at].request.sameAs(sent)) {
            OwnerOutboxDocument updated = *now;
            updated.entries[*at].state = State::accepted;
            updated.entries[*at].receipt = receipt;
            if (!persistFromSend(updated) && !crashed_)
                co_return receipt;
        }
        // A receipt that cannot be stored leaves the request unconfirmed, as any other failure.
        co_return std::nullopt;
    }

    // A 404 marks the entry `updateRequired`; other failures leave it unconfirmed. Either can be
    // sent again, as `send` turns away only accepted entries.
    if (isNotFound(outcome.error()) && !errors_.contains(key(scope))) {
        if (const auto* now = current(scope)) {
            if (const auto at = now->indexOf(id); at && now->entries[*at].state != State::accepted) {
                OwnerOutboxDocument updated = *now;
                updated.entries[*at].state = State::updateRequired;
                // The outcome needs no handling: a failed save has already set the scope's error,
                // and the send gives nothing either way.
                static_cast<void>(persistFromSend(updated));
            }
        }
    }
    co_return std::nullopt;
}

// Replaces the receipt of an accepted entry with a later reading of the same receipt. A scope that
// cannot be used is reported as `wrongReceipt` too.
std::optional<OwnerOutboxError> OwnerOutbox::updateReceipt(const QString& scope, const QString& id,
                                                           const OwnerRequestReceipt& receipt)
{
    auto document = started(scope, OwnerOutboxError::wrongReceipt);
    if (!document)
        return document.error();
    const auto index = document->indexOf(id);
    if (!index)
        return OwnerOutboxError::wrongReceipt;
    OwnerOutboxEntry& entry = document->entries[*index];
    if (entry.state != OwnerOutboxEntry::State::accepted || !entry.receipt || !sameOwnerText(entry.receipt->id, receipt.id))
        return OwnerOutboxError::wrongReceipt;
    if (auto invalid = receipt.validate(entry.request))
        return invalid;
    // With 20 held, 10 is refused and another 20 passes. If either time is missing, the order is
    // not checked.
    if (entry.receipt->updatedAt && receipt.updatedAt && *entry.receipt->updatedAt > *receipt.updatedAt)
        return OwnerOutboxError::wrongReceipt;
    entry.receipt = receipt;
    return persist(*document);
}

std::optional<OwnerOutboxError> OwnerOutbox::markForwarded(const QString& scope, const QString& id)
{
    return mark(scope, id, &OwnerOutboxEntry::forwarded);
}

std::optional<OwnerOutboxError> OwnerOutbox::markTurnRefused(const QString& scope, const QString& id)
{
    return mark(scope, id, &OwnerOutboxEntry::turnRefused);
}

// `flag` selects which member to set, so both markers share one set of conditions: the entry must
// exist, be accepted and hold a receipt.
std::optional<OwnerOutboxError> OwnerOutbox::mark(const QString& scope, const QString& id,
                                                  std::optional<bool> OwnerOutboxEntry::*flag)
{
    auto document = started(scope, OwnerOutboxError::storage);
    if (!document)
        return document.error();
    const auto index = document->indexOf(id);
    if (!index)
        return OwnerOutboxError::storage;
    OwnerOutboxEntry& entry = document->entries[*index];
    if (entry.state != OwnerOutboxEntry::State::accepted || !entry.receipt)
        return OwnerOutboxError::storage;
    // Marking twice succeeds without another save or signal. An unset flag counts as false.
    if ((entry.*flag).value_or(false))
        return std::nullopt;
    entry.*flag = true;
    return persist(*document);
}

} // namespace pelorin
