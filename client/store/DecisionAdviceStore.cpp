/*
 * Keeps a journal of recommendation requests and brings each in line with what its computer
 * reports. A new request is saved before post() sends it, while reconcile() only reads a request
 * back by its id; both hand the reply to apply(), which accepts a receipt only if it matches the
 * record. Coroutines carry copies of records and look the live one up by id after a wait, since
 * the journal can change meanwhile. busy_ holds the ids with a call under way, verified_ those
 * whose receipt has been confirmed since the last refresh.
 */
#include "client/store/DecisionAdviceStore.h"

#include "base/FaultPoints.h"
#include "client/models/AttentionAnswer.h"
#include "client/networking/DecisionAdviceMessage.h"
#include "client/networking/RavlinEndpoints.h"

#include <QPointer>
#include <QUuid>

namespace pelorin {

namespace {

const QString notConfirmedDelivery =
    QStringLiteral("Recommendation delivery is not confirmed. Check this request's status before trying again.");
const QString notConfirmedRead =
    QStringLiteral("Could not confirm this recommendation. The original request is preserved.");

bool isSampleHost(const Host& host)
{
    return host.baseURL == Host::demo().baseURL;
}

// Both id and address must match, so a computer whose address has changed does not inherit
// requests made at the old one.
bool belongsTo(const SavedDecisionAdvice& record, const Host& host)
{
    return record.hostID == host.id && record.baseURL == host.baseURL;
}

// The revision is part of the match, so a revised question starts with no request of its own.
bool sameQuestion(const SavedDecisionAdvice& record, const Host& host, const QString& itemID, const QString& revision,
                  const QString& questionID)
{
    return belongsTo(record, host) && record.itemID == itemID && record.request.revision == revision &&
           record.request.questionId == questionID;
}

// The choice ids go into a set, so their order and repeats play no part when modes are compared.
DecisionAdviceMode modeOf(const AttentionQuestion& question)
{
    if (question.choices.empty())
        return DecisionAdviceMode::suggestedAnswers();
    std::set<QString> ids;
    for (const AttentionChoice& choice : question.choices)
        ids.insert(choice.id);
    return DecisionAdviceMode::existingChoices(std::move(ids));
}

} // namespace

// After a failed load the list stays empty and the error is set. request() and adoptPrepared()
// both stop on that error, so they do not save a near-empty list over the unreadable journal.
DecisionAdviceStore::DecisionAdviceStore(std::shared_ptr<DecisionAdvicePersisting> persistence, MakeAPI makeAPI,
                                         WallClock& clock, QObject* parent)
    : QObject(parent), persistence_(std::move(persistence)), makeAPI_(std::move(makeAPI)), clock_(clock)
{
    auto loaded = persistence_->load();
    if (loaded)
        requests_ = std::move(loaded).value();
    else
        persistenceError_ = QString::fromUtf8(unreadableJournal);
}

// Counting in microseconds before dividing keeps the fraction: 1500 microseconds become 1.5 ms.
double DecisionAdviceStore::nowMs() const
{
    using namespace std::chrono;
    return double(duration_cast<microseconds>(clock_.now().time_since_epoch()).count()) / 1000.0;
}

bool DecisionAdviceStore::modesAgree(const std::optional<DecisionAdviceMode>& recordMode,
                                     const DecisionAdviceMode& mode)
{
    if (!recordMode)  // journaled before modes were kept: a choice question of any choices
        return mode.kind == DecisionAdviceMode::Kind::existingChoices;
    // The match is exact, so a question whose choices have changed no longer agrees with its
    // record, which is then neither re-sent nor read back.
    return *recordMode == mode;
}

// Searches from the back because new records are appended there; the order of requests_ therefore
// decides which request counts as the latest. The result is a copy, so changing it does not change
// the journal.
std::optional<SavedDecisionAdvice> DecisionAdviceStore::latest(const Host& host, const QString& itemID,
                                                               const QString& revision,
                                                               const QString& questionID) const
{
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (sameQuestion(*it, host, itemID, revision, questionID))
            return *it;
    return std::nullopt;
}

// The pointer holds only until requests_ next grows, shrinks or is reordered, so look it up again
// after every wait.
SavedDecisionAdvice* DecisionAdviceStore::find(const QString& requestID)
{
    for (SavedDecisionAdvice& record : requests_)
        if (record.request.requestId == requestID)
            return &record;
    return nullptr;
}

// A failed save leaves the change in memory and sets the error that blocks new requests. A later
// successful save does not clear it here.
bool DecisionAdviceStore::persist()
{
    if (const auto failure = persistence_->save(requests_)) {
        persistenceError_ = QString::fromUtf8(unsavedJournal);
        emit changed();
        return false;
    }
    return true;
}

// Changes only the list in memory; callers follow it with persist() and stop if that fails.
void DecisionAdviceStore::append(SavedDecisionAdvice record)
{
    requests_.push_back(std::move(record));
    // Settled requests beyond the bound go first, so the journal never outgrows its file.
    pruneSettledAdvice(requests_);
    emit changed();
}

void DecisionAdviceStore::setMessage(const QString& requestID, const QString& message)
{
    SavedDecisionAdvice* record = find(requestID);
    if (!record)
        return;
    record->message = message;
    emit changed();
    persist();
}

// Sets the flag that lets request() post this record again under its original id. setMessage()
// leaves the flag alone, so an unclear outcome does not open the way to a second post.
void DecisionAdviceStore::permitRetry(const QString& requestID, const QString& message)
{
    SavedDecisionAdvice* record = find(requestID);
    if (!record)
        return;
    record->retryAllowed = true;
    record->message = message;
    emit changed();
    persist();
}

QCoro::Task<> DecisionAdviceStore::request(Host host, QString itemID, QString revision, QString questionID,
                                           DecisionAdviceMode mode)
{
    if (isSampleHost(host) || persistenceError_)
        co_return;
    if (mode.kind == DecisionAdviceMode::Kind::existingChoices && mode.choiceIds.empty())
        co_return;
    // An item id that cannot be one path segment is never journaled, so never sent in any form.
    if (!RavlinEndpoints::decisionAdviceRequest(itemID))
        co_return;
    // A record that is busy, prepared or of another mode takes the read-back path, where
    // reconcile() itself returns early if the modes differ or a call is already running.
    if (auto existing = latest(host, itemID, revision, questionID)) {
        // One request per question revision: asked again, it is read back, or re-sent under its
        // original id once the computer has said it never started it.
        if (existing->retryAllowed == true && existing->prepared != true && modesAgree(existing->mode, mode) &&
            !busy_.count(existing->id()))
            co_await post(std::move(*existing), std::move(host), std::move(mode));
        else
            co_await reconcile(std::move(*existing), std::move(host), std::move(mode));
        co_return;
    }
    SavedDecisionAdvice record;
    record.hostID = host.id;
    record.baseURL = host.baseURL;
    record.itemID = itemID;
    record.request = {revision, questionID, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()};
    record.message = QStringLiteral("Preparing a recommendation…");
    record.mode = mode;
    // The record must be on disk before anything is sent. If the program ends during the post, the
    // id survives and the request can be read back instead of being started twice.
    append(record);
    if (!persist())
        co_return;
    if (!faultPointPassed(pointJournaled))
        co_return;
    co_await post(std::move(record), std::move(host), std::move(mode));
}

QCoro::Task<> DecisionAdviceStore::post(SavedDecisionAdvice saved, Host host, DecisionAdviceMode mode)
{
    // The computer itself started a prepared request, so it can only be read back.
    if (saved.prepared == true)
        co_return;
    const QPointer self(this);
    const QString id = saved.id();
    busy_.insert(id);
    // The permission to retry is withdrawn and saved before sending. If the program ends before
    // the reply, the record then leads to a read-back first, not straight to another post.
    if (SavedDecisionAdvice* record = find(id))
        record->retryAllowed.reset();
    if (!persist()) {
        busy_.erase(id);
        co_return;
    }
    const std::shared_ptr<DecisionAdviceServing> api = makeAPI_(host);
    const QString itemID = saved.itemID;
    const DecisionAdviceRequest body = saved.request;
    auto reply = co_await api->requestDecisionAdvice(itemID, body);
    // The store may have been destroyed during the wait, so self is tested before any member is
    // touched.
    if (!self || !faultPointPassed(pointPosted))
        co_return;
    if (reply) {
        if (!apply(*reply, saved, mode))
            setMessage(id, notConfirmedDelivery);
    } else if (const auto* http = std::get_if<RavlinAPIError::Http>(&reply.error().reason);
               http && http->status >= 400 && http->status <= 499) {
        // The computer refused it, so nothing was started there.
        permitRetry(id, DecisionAdviceMessage::text(DecisionAdviceMessage::code(reply.error())));
    } else {
        // A lost connection or a 5xx status does not tell whether the request was started. After a
        // 409 the retry is allowed; after a 503 it is not, and the next request() reads the record
        // back.
        setMessage(id, notConfirmedDelivery);
    }
    busy_.erase(id);
    emit changed();
}

// Asks what became of a request without ever starting one. A record of another computer or another
// mode is left untouched.
QCoro::Task<> DecisionAdviceStore::reconcile(SavedDecisionAdvice saved, Host host, DecisionAdviceMode mode)
{
    const QPointer self(this);
    if (!belongsTo(saved, host) || !modesAgree(saved.mode, mode))
        co_return;
    const QString id = saved.id();
    // Erased before the busy check, so an earlier confirmation does not stand while a newer answer
    // is still awaited.
    verified_.erase(id);
    if (busy_.count(id))
        co_return;
    busy_.insert(id);
    emit changed();
    const std::shared_ptr<DecisionAdviceServing> api = makeAPI_(host);
    const QString itemID = saved.itemID;
    auto reply = co_await api->decisionAdvice(itemID, id);
    if (!self)
        co_return;
    if (reply) {
        if (!apply(*reply, saved, mode))
            setMessage(id, notConfirmedRead);
    } else if (const auto* http = std::get_if<RavlinAPIError::Http>(&reply.error().reason);
               http && http->status == 404 && saved.prepared != true) {
        // A 404 means the computer does not know this id, so posting it again cannot duplicate
        // work. A prepared record gets the unconfirmed message instead, because it must not be
        // posted from here.
        permitRetry(id, QStringLiteral("No recommendation was started. Try again will use this request's original ID."));
    } else {
        setMessage(id, notConfirmedRead);
    }
    busy_.erase(id);
    emit changed();
}

// Checks everything before writing, so a false result leaves the record as it was and the caller
// sets the message. Ids, revision, question, state and mode must all match, which keeps a reply to
// another request from landing on this one.
bool DecisionAdviceStore::apply(const DecisionAdviceReceipt& receipt, const SavedDecisionAdvice& saved,
                                const DecisionAdviceMode& mode)
{
    const bool known = receipt.state == u"preparing" || receipt.state == u"completed" || receipt.state == u"failed" ||
                       receipt.state == u"stale";
    SavedDecisionAdvice* record = find(saved.id());
    if (receipt.requestId != saved.id() || receipt.itemId != saved.itemID || receipt.revision != saved.request.revision ||
        receipt.questionId != saved.request.questionId || !known || !record || !receipt.isValid(mode) ||
        !modesAgree(record->mode, mode))
        return false;
    record->receipt = receipt;
    // A matching receipt proves the request exists on the computer, so sending it again is ruled
    // out.
    record->retryAllowed.reset();
    if (receipt.reason)
        record->message = DecisionAdviceMessage::text(receipt.reason);
    else
        record->message.reset();
    verified_.insert(saved.id());
    emit changed();
    // The result is ignored because the receipt is accepted either way; a failed save shows
    // through persistenceError_.
    persist();
    faultPointPassed(pointReceiptSaved);
    return true;
}

// Withdraws the confirmations of all this detail's questions first, then reads their requests back
// one after another. It posts nothing: a question without a record is skipped.
QCoro::Task<> DecisionAdviceStore::refreshForDetail(Host host, AttentionDetail detail)
{
    const QPointer self(this);
    const AttentionRow& item = detail.item;
    for (const AttentionQuestion& question : detail.questions)
        if (const auto saved = latest(host, item.id, item.revision, question.id))
            verified_.erase(saved->id());
    emit changed();

    if (isSavedProjectRequest(item) && item.direction && isValid(*item.direction, nowMs()) &&
        item.direction->status == u"required" && item.direction->adviceRequestId) {
        // A required direction that names a prepared request takes this path instead of the loop,
        // because its id may not be in the journal yet.
        co_await adoptPrepared(std::move(host), std::move(detail));
        co_return;
    }
    const std::vector<AttentionQuestion> questions = detail.questions;
    for (const AttentionQuestion& question : questions) {
        if (!self)
            co_return;
        if (question.recommendation || !canAdvise(detail, question, nowMs()))
            continue;
        // Looked up in each round, since the journal may have changed while the previous question
        // was being read back.
        auto saved = latest(host, item.id, item.revision, question.id);
        if (!saved)
            continue;
        DecisionAdviceMode mode = modeOf(question);
        co_await reconcile(std::move(*saved), host, std::move(mode));
    }
}

QCoro::Task<> DecisionAdviceStore::adoptPrepared(Host host, AttentionDetail detail)
{
    if (isSampleHost(host) || persistenceError_ || !RavlinEndpoints::decisionAdviceRequest(detail.item.id))
        co_return;
    const AttentionRow& item = detail.item;
    const double now = nowMs();
    // An expiry equal to now counts as passed. Written as a negated "greater than", the test also
    // turns away an expiry that is not a number.
    if (item.status != u"waiting" || item.kind == u"notice" || (item.expiresAt && !(*item.expiresAt > now)))
        co_return;
    if (!isSavedProjectRequest(item) || !item.direction || !isValid(*item.direction, now) ||
        item.direction->status != u"required")
        co_return;
    // A shortened detail is no ground for advice; an answerable one is transient, so that flag
    // cannot be what keeps a prepared recommendation out.
    if (detail.containsSecret || detail.truncated || detail.questions.size() != 1)
        co_return;
    const AttentionQuestion question = detail.questions.front();
    if (question.recommendation)
        co_return;
    auto mode = adviceMode(detail, question, now);
    if (!mode)
        co_return;
    const QString prepared = item.direction->adviceRequestId.value_or(QString());
    if (prepared.isEmpty())
        co_return;

    // Taken before the search changes or reorders anything, to tell whether the prepared request
    // is already the latest.
    const auto newest = latest(host, item.id, item.revision, question.id);
    std::optional<SavedDecisionAdvice> found;
    bool rewrite = false;
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (it->id() == prepared && sameQuestion(*it, host, item.id, item.revision, question.id)) {
            // Whoever journaled it first, the computer prepared it: it is never posted from here.
            rewrite = it->prepared != true || it->retryAllowed.has_value();
            it->prepared = true;
            it->retryAllowed.reset();
            // A copy, because the erase and push_back below would invalidate a pointer into the
            // list.
            found = *it;
            break;
        }
    if (found) {
        // With the prepared P before a later Q, the list P, Q becomes Q, P, and latest() then
        // returns P.
        if (!(newest && newest->id() == prepared)) {
            // A later request of the question came after it: the prepared one becomes the latest.
            std::erase_if(requests_, [&prepared](const SavedDecisionAdvice& r) { return r.id() == prepared; });
            requests_.push_back(*found);
            rewrite = true;
        }
        // The journal is written only if a flag or the order changed, so repeated refreshes of a
        // settled record cost no save at this point.
        if (rewrite) {
            emit changed();
            if (!persist())
                co_return;
        }
        co_await reconcile(std::move(*found), std::move(host), std::move(*mode));
        co_return;
    }
    // The loop above matched id and question together, while find() matches the id alone. A hit
    // here must belong to a different question, and a second record under that id would make
    // lookups by id ambiguous.
    if (find(prepared))
        co_return;  // the id is already another question's
    SavedDecisionAdvice record;
    record.hostID = host.id;
    record.baseURL = host.baseURL;
    record.itemID = item.id;
    record.request = {item.revision, question.id, prepared};
    record.message = QStringLiteral("Checking suggested responses…");
    record.mode = *mode;
    // Set before the first save, so even after a restart this record is read back and never
    // posted.
    record.prepared = true;
    append(record);
    if (!persist())
        co_return;
    co_await reconcile(std::move(record), std::move(host), std::move(*mode));
}

} // namespace pelorin
