/*
 * Records owner operations, posts them and follows each by its id until a receipt tells its
 * outcome. A submission passes its checks, then record(), saveRecorded() and the post;
 * applyPosted() and apply() store the receipt, and reconcile() reads it back later. All of this
 * edits saved_, one in-memory document that writeBack_ takes to disk, and changed() announces the
 * edits. Other work can run at a co_await, so coroutines test a QPointer to the store afterwards
 * and look operations up by id again. A failed load or write sets persistenceError_, after which
 * new operations are refused.
 */
#include "client/store/RuntimeStore.h"

#include "base/FaultPoints.h"
#include "client/core/Enumeration.h"
#include "client/core/JsonNumber.h"
#include "client/core/async/RealClock.h"
#include "client/models/LeadDelivery.h"
#include "client/models/LeadText.h"
#include "client/models/UuidText.h"
#include "client/store/RuntimeActions.h"

#include <QPointer>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

using namespace runtimeActions;

// Removes the earliest of the operations `selected` picks beyond the newest `keep` of them.
template <class Selected>
bool dropEarliest(RuntimeSavedState& state, int keep, Selected selected)
{
    // The matches are counted first because removal has to start at the front, where the earliest
    // records are: record() appends. With five matches and a keep of 3 the excess is 2, so the
    // first two go; a negative keep counts as 0.
    const auto count = std::count_if(state.operations.cbegin(), state.operations.cend(), selected);
    qsizetype excess = count - std::max(keep, 0);
    if (excess <= 0)
        return false;
    // The lambda shares `excess` by reference and counts it down as it removes, so matches after
    // the surplus stay, as does each operation `selected` does not pick.
    state.operations.removeIf([&](const SavedRuntimeOperation& operation) {
        if (excess > 0 && selected(operation)) {
            --excess;
            return true;
        }
        return false;
    });
    return true;
}

QString withDescription(const char* prefix, const FileError& error)
{
    return QString::fromUtf8(prefix) + QString::fromStdString(error.description());
}


using OperationResult = RuntimeStore::OperationResult;

// The lifetime of an operation whose caller names no expiry. It also caps an attention answer,
// even when the item itself can be answered for longer.
constexpr double twoMinutesMs = 120'000;
constexpr double largestExactMs = 9'007'199'254'740'991.0;  // 2^53 - 1
// Leaves room for a computer whose clock runs behind the desk's.
constexpr double unpostedSettleAfterMs = 10 * 60 * 1000;

// The steps of a post, named for the crash tests: each is reached in plain code, never thrown
// through a coroutine (faultPointPassed).
constexpr auto pointRecorded = "runtime-operation.recorded";
// Lies between the forced write and the post: stopping here leaves an operation on disk of which
// nothing was sent.
constexpr auto pointSaved = "runtime-operation.saved";
// Comes directly before the request is handed over, as pointPosted comes directly after the reply.
// When either does not pass, the coroutine ends as interrupted and the record stays without a
// receipt.
constexpr auto pointPosting = "runtime-operation.posting";
constexpr auto pointPosted = "runtime-operation.posted";
constexpr auto pointSettled = "runtime-operation.settled";

const QString waitingMessage = QStringLiteral("Waiting for the computer to confirm.");
// Ends in a space because the failure's description is appended directly.
const QString postFailedPrefix = QStringLiteral("Outcome uncertain. Check this operation's status before sending again. ");
const QString recheckFailedPrefix =
    QStringLiteral("Status is still unconfirmed. The original operation ID is preserved. ");
const QString historyUnconfirmed = QStringLiteral("History read outcome unconfirmed. Original operation ID preserved.");
const QString leadWaiting = QStringLiteral("Waiting for this computer to report what happened to this message.");
const QString leadUnknown = QStringLiteral(
    "Outcome unknown. Check this message's status before sending another; it is never sent again on its own.");
const QString stopWaiting = QStringLiteral("Waiting for stop acknowledgement.");
const QString stopUnconfirmed = QStringLiteral("Stop is unconfirmed. Check the status before trying again.");
const QString answerSending = QStringLiteral("Sending your answer…");
const QString answerUnconfirmed = QStringLiteral("Delivery is not confirmed. Check the status before sending again.");
const QString unpostedSettled = QStringLiteral(
    "The computer never recorded this operation and it has expired, so it can no longer take effect. It was not "
    "sent again.");

const QString invalidOperationID = QStringLiteral("The saved operation ID is invalid.");
const QString operationIDTaken =
    QStringLiteral("This operation ID already belongs to a different request. Review the original receipt.");
const QString targetBusy = QStringLiteral("Another action for this session is still being confirmed. Its original "
                                          "request was checked; review its delivery status before sending another "
                                          "action.");
const QString invalidMessageID = QStringLiteral("The saved message ID is invalid.");
const QString messageIDTaken =
    QStringLiteral("This message ID already belongs to a different message. Review its original receipt.");
const QString messageNotSendable = QStringLiteral("Write a message of at most 32768 bytes before sending.");
const QString answerHasNul = QStringLiteral("Your answer contains an unsupported character. Remove it before sending.");
const QString answerTooLong = QStringLiteral("Your answer is too long. Shorten it before sending.");
// Counted in UTF-8 bytes, not characters: 2001 letters of two bytes each make 4002 and are too
// long.
constexpr qsizetype answerTextLimit = 4000;

// Returns the error still wrapped as Unexpected, so that coroutines with different success types
// can return it.
Unexpected<RuntimeOperationError> refused(RuntimeClientError error)
{
    return Unexpected{RuntimeOperationError(std::move(error))};
}

// Says nothing about whether an operation took effect. It is returned when the store was destroyed
// during a wait, when a fault point did not pass, and when a readiness check was cancelled.
Unexpected<RuntimeOperationError> interrupted()
{
    return Unexpected{RuntimeOperationError(RuntimeOperationError::Interrupted{})};
}

// Start actions take only lower-case id text and compare it exactly. Other actions accept what
// uuidFromText() parses and compare the parsed value.
bool isStartAction(const QString& action)
{
    return action == u"lead.start" || action == u"ondrel.start";
}

// Control targets and launchers outlive a generation of the session they steer.
bool matchesAnyGeneration(const QString& provider)
{
    return provider.endsWith(u"-launcher") || provider == u"velka-main-control" || provider == u"project-workspace" ||
           provider == u"driver-control" || provider == u"away-control";
}

bool contains(const std::vector<QString>& list, const QString& value)
{
    return std::find(list.cbegin(), list.cend(), value) != list.cend();
}

// Null stands for both a missing member and one that is not text, so callers need a single test.
const QString* textMember(const JSONValue& object, const QString& key)
{
    const JSONValue* member = object.member(key);
    return member ? member->string() : nullptr;
}

// The approval the answer is for, still pending in the session's metadata for this turn.
bool approvalIsPending(const RuntimeSession& session, const JSONValue& payload, const QString& turnID, double nowMs)
{
    const QString* approvalId = textMember(payload, QStringLiteral("approvalId"));
    const JSONValue* agentId = payload.member(QStringLiteral("agentId"));
    const QString* decision = textMember(payload, QStringLiteral("decision"));
    // A decision other than allow or deny is refused before the pending list is looked at, so a
    // malformed payload cannot match an entry.
    if (!payload.object() || !approvalId || !agentId || !decision || (*decision != u"allow" && *decision != u"deny"))
        return false;
    const JSONValue* pending = session.metadata.member(QStringLiteral("pendingApprovals"));
    if (!pending || !pending->array())
        return false;
    for (const JSONValue& entry : *pending->array()) {
        if (!entry.object())
            continue;
        const QString* entryApproval = textMember(entry, QStringLiteral("approvalId"));
        const JSONValue* entryAgent = entry.member(QStringLiteral("agentId"));
        const QString* entryTurn = textMember(entry, QStringLiteral("turnId"));
        const JSONValue* expires = entry.member(QStringLiteral("expiresAt"));
        // A missing or non-numeric expiry becomes 0, which fails the comparison with the current
        // time below. An entry without an expiry therefore never counts as pending.
        const double expiresAt = expires && expires->number() ? *expires->number() : 0;
        const QString* toolName = textMember(entry, QStringLiteral("toolName"));
        // All of approval, agent and turn must match. The agent is compared as a JSON value, so it
        // need not be text. An entry that expires exactly at `nowMs` is already too late, since
        // the comparison is strict.
        if (!entryApproval || *entryApproval != *approvalId || !entryAgent || !(*entryAgent == *agentId) ||
            !entryTurn || *entryTurn != turnID || !(expiresAt > nowMs))
            continue;
        // A pending question can be denied through this path but not allowed; the loop goes on in
        // case another entry matches.
        if (*decision == u"allow" && toolName && *toolName == u"AskUserQuestion")
            continue;
        return true;
    }
    return false;
}

bool runtimeIsUsable(const RuntimeStatus& status)
{
    // The protocol version must be exactly 1, so a higher one is refused as well.
    // ensureAnswerReadiness() reports a false result as unsupported.
    return status.ready && status.protocolVersion == 1 && status.capabilities.durableOperations &&
           status.capabilities.eventReplay;
}

// Open: no receipt yet, or one that says the outcome is uncertain.
bool leadMessageIsOpen(const SavedRuntimeOperation& operation, const Host& host, const RuntimeIdentity& target)
{
    // Of the target only nativeId is compared, unlike operations(), which compares more. A message
    // to an identity that differs in another field thus still holds a new one back, provided
    // computer and address are the same.
    return operation.request.action == leadSend && operation.hostID == host.id && operation.baseURL == host.baseURL &&
           operation.request.target.nativeId == target.nativeId &&
           (!operation.receipt || operation.receipt->state == RuntimeOperationState::uncertain);
}

QString earlierMessageRefusal(const SavedRuntimeOperation& operation)
{
    return QStringLiteral("An earlier message ") + LeadDelivery(operation).shortName() +
           QStringLiteral(" has an unknown outcome. Check it before sending another; it is never sent again on its "
                          "own.");
}

// The expiry of a new operation: given or two minutes from now, rounded down; nothing when it is
// not a finite time ahead that a JSON number holds exactly.
std::optional<double> expiryOf(std::optional<double> given, double nowMs)
{
    // With the time at 1,000,000 and nothing given the result is 1,120,000. A given 1,000,000.9 is
    // rounded down to 1,000,000, which is not ahead of now, and gives nothing; NaN and infinity
    // fail the finite test.
    const double value = std::floor(given.value_or(nowMs + twoMinutesMs));
    if (!std::isfinite(value) || value > largestExactMs || !(value > nowMs))
        return std::nullopt;
    return value;
}

// The computer refused the connection itself, before any byte of the request left.
bool wasNeverSent(const RuntimeOperationError& error)
{
    // Each step gives null when the error is of another kind, so anything but this one code
    // returns false. That is the careful direction: postRecorded() forgets the operation on true,
    // which would invite a second delivery if the request had gone out.
    const RavlinAPIError* gateway = error.gatewayError();
    const auto* transport = gateway ? std::get_if<RavlinAPIError::Transport>(&gateway->reason) : nullptr;
    const auto* url = transport ? std::get_if<UrlError>(&transport->error) : nullptr;
    return url && url->code == UrlErrorCode::cannotConnectToHost;
}

bool isGone(const RavlinAPIError& error)
{
    // A 404 alone does not settle an operation: reconcile() also requires that it has no receipt
    // and expired long enough ago.
    const auto* http = std::get_if<RavlinAPIError::Http>(&error.reason);
    return http && http->status == 404;
}

} // namespace

// The outer lambda runs when a write needs its content and copies saved_; the inner one holds that
// copy and its own share of the persistence. The save can thus run without touching the store
// while the UI goes on editing saved_.
RuntimeStore::RuntimeStore(std::shared_ptr<RuntimePersisting> persistence, MakeAPI makeAPI, MonotonicClock& clock,
                           QObject* parent)
    : RuntimeRefreshing(parent), persistence_(std::move(persistence)), makeAPI_(std::move(makeAPI)),
      writeBack_([this] { return [persistence = persistence_, state = saved_] { return persistence->save(state); }; },
                 clock)
{
    Q_ASSERT(persistence_);
    connect(&writeBack_, &PersistenceWriteBack::failed, this, &RuntimeStore::recordWriteFailure);
    load();
}

// The write-back member cancels its deferred write and waits for the write under way.
RuntimeStore::~RuntimeStore() = default;

// Runs once, from the constructor. A failed read leaves saved_ empty and sets persistenceError_,
// which is what refuses new operations later.
void RuntimeStore::load()
{
    auto loaded = persistence_->load();
    if (!loaded) {
        // The document may hold operations sent but never confirmed: nothing new is recorded or
        // sent until a launch reads it, and the persistence keeps it from being overwritten.
        persistenceError_ = withDescription(readErrorPrefix, loaded.error());
        return;
    }
    RuntimeSavedState state = std::move(loaded).value();
    bool changed = sanitizeSavedHistory(state, historyReadsKept);
    // The call stands left of `||` so that it runs even when the history was already changed; the
    // other way round it would be skipped. The same order is used in the other pruning code.
    changed = pruneSettledOthers(state, settledOthersKept) || changed;
    saved_ = std::move(state);
    // saved_ already holds the pruned state, so a failed write leaves memory and disk different
    // and only sets the error.
    if (changed) {
        // Directly, not through the writer: nothing else is writing yet.
        if (const auto error = persistence_->save(saved_))
            persistenceError_ = withDescription(writeErrorPrefix, *error);
    }
}

// A failed load and a failed write both end here, because an operation has to reach the disk
// before it is posted. stopUncertainMain() and answerAttention() test persistenceError_ themselves
// and report wrongIdentity instead of this text.
std::optional<RuntimeClientError> RuntimeStore::operationRefusal() const
{
    if (persistenceError_)
        return RuntimeClientError::unavailable(*persistenceError_);
    return std::nullopt;
}

QString RuntimeStore::draft(const QString& scope) const
{
    return saved_.drafts.value(scope);
}

void RuntimeStore::setDraft(const QString& text, const QString& scope)
{
    saved_.drafts.insert(scope, text);
    emit changed();
    persist();
}

void RuntimeStore::setReadItem(const std::optional<QString>& item, const QString& scope)
{
    setReadItemUnsaved(item, scope);
    persist();
}

// Does everything but the write, for callers that see to it themselves. No item removes the
// scope's entry instead of storing an empty one.
void RuntimeStore::setReadItemUnsaved(const std::optional<QString>& item, const QString& scope)
{
    if (item)
        saved_.readItems.insert(scope, *item);
    else
        saved_.readItems.remove(scope);
    emit changed();
}

// Hands a failed write back as its value. Receipts and new operations pass `force` and wait for
// the result, whereas drafts, read items and message texts use persist(), which does not wait.
QCoro::Task<std::optional<FileError>> RuntimeStore::persistThrowing(bool force)
{
    // The write-back reports a failure through failed(), which records it here.
    co_return co_await writeBack_.persist(force);
}

void RuntimeStore::persist()
{
    writeBack_.persistLater();
}

QCoro::Task<> RuntimeStore::flushPersistence()
{
    co_await writeBack_.flush();
}

void RuntimeStore::flushPersistenceBeforeTermination()
{
    writeBack_.flushBeforeTermination();
}

// The key contains the address and the computer's own id as well as the saved host, so events read
// under another address are not mixed in. Without a buffer the list is empty.
std::vector<RuntimeReplayItem> RuntimeStore::replayItems(const Host& host, const RuntimeIdentity& target) const
{
    const auto buffer = saved_.replay.constFind(RuntimeReplayState::key(host.id, host.baseURL, target.hostId));
    if (buffer == saved_.replay.constEnd())
        return {};
    return buffer->items(target);
}

QCoro::Task<std::optional<FileError>> RuntimeStore::saveReplayBuffers(bool changed)
{
    // An unchanged buffer is written only while an earlier write of it has not succeeded.
    co_return co_await writeBack_.persist(false, changed);
}

QCoro::Task<> RuntimeStore::reconcileOpenOperations(Host host)
{
    // Turns null when the store is destroyed during a wait. The coroutine's own locals stay usable
    // then, but no member may be touched, so each wait is followed by a test before the next
    // member access.
    const QPointer self(this);
    // One at a time, from a snapshot: reconciling changes the list it would otherwise walk.
    const QList<SavedRuntimeOperation> operations = saved_.operations;
    for (const SavedRuntimeOperation& operation : operations) {
        if (operation.hostID != host.id || operation.baseURL != host.baseURL || !operation.needsReconciliation())
            continue;
        // reconcile() looks the id up again, so an operation in the snapshot that was pruned
        // during an earlier turn of the loop is passed over without a request.
        co_await reconcile(operation.id(), host);
        if (!self)
            co_return;
    }
}

QDateTime RuntimeStore::refreshNow() const
{
    return QDateTime::fromMSecsSinceEpoch(qint64(nowMilliseconds()), QTimeZone::utc());
}

void RuntimeStore::recordWriteFailure(const FileError& error)
{
    persistenceError_ = withDescription(writeErrorPrefix, error);
    emit changed();
}

// Reduces saved history reads to the fact that they happened: result, reason and message go, while
// request and receipt state stay. The return value tells whether a write is needed, so state
// already reduced and within the limit returns false.
bool RuntimeStore::sanitizeSavedHistory(RuntimeSavedState& state, int keep)
{
    bool changed = false;
    for (SavedRuntimeOperation& operation : state.operations) {
        if (operation.request.action != historyRead)
            continue;
        if (operation.receipt && (operation.receipt->reason || !operation.receipt->result.isNull())) {
            operation.receipt->reason.reset();
            operation.receipt->result = JSONValue();
            changed = true;
        }
        if (operation.message) {
            operation.message.reset();
            changed = true;
        }
    }
    const auto isHistoryRead = [](const SavedRuntimeOperation& o) { return o.request.action == historyRead; };
    return dropEarliest(state, keep, isHistoryRead) || changed;
}

// Unresolved operations are neither removed nor counted towards `keep`, so the list can stay
// longer than `keep` while outcomes are open.
bool RuntimeStore::pruneResolved(RuntimeSavedState& state, const QString& action, int keep)
{
    return dropEarliest(state, keep,
                        [&](const SavedRuntimeOperation& o) { return o.request.action == action && !o.unresolved(); });
}

bool RuntimeStore::pruneSettledOthers(RuntimeSavedState& state, int keep)
{
    return dropEarliest(state, keep, [](const SavedRuntimeOperation& o) {
        // History reads, turn sends and lead messages are excluded because they are pruned under
        // limits of their own.
        const QString& action = o.request.action;
        // Answers and stops stay: a later call finds the earlier one and reads it back instead of
        // sending it again.
        if (action == historyRead || action == turnSend || action == leadSend || action == attentionAnswer ||
            action == stopAction)
            return false;
        // Both tests have to hold, so a record that reconcileOpenOperations() would still read
        // back is not removed from under it.
        return !o.unresolved() && !o.needsReconciliation();
    });
}

// Replaces the whole document, so pointers and iterators into saved_.operations taken before the
// call must not be used after it.
void RuntimeStore::publishSaved(RuntimeSavedState state)
{
    saved_ = std::move(state);
    emit changed();
}

// Works on a copy and announces a change only when something was dropped. It does not write: in
// submitLeadMessage() the forced write of the new operation takes the pruning to disk.
bool RuntimeStore::pruneResolvedTurnSends(int keep)
{
    RuntimeSavedState state = saved_;
    if (!pruneResolved(state, turnSend, keep))
        return false;
    publishSaved(std::move(state));
    return true;
}

bool RuntimeStore::pruneResolvedLeadMessages(int keep)
{
    RuntimeSavedState state = saved_;
    if (!pruneResolved(state, leadSend, keep))
        return false;
    publishSaved(std::move(state));
    return true;
}

// Applies the limits to one copy and publishes it at most once, so observers hear a single change.
// Lead messages are not pruned here; submitLeadMessage() does that before it records.
void RuntimeStore::retainAfterRecording(const QString& action)
{
    RuntimeSavedState state = saved_;
    bool changed = false;
    if (action == historyRead)
        changed = sanitizeSavedHistory(state, historyReadsKept);
    changed = pruneResolved(state, turnSend, resolvedTurnSendsKept) || changed;
    changed = pruneSettledOthers(state, settledOthersKept) || changed;
    if (changed)
        publishSaved(std::move(state));
}

// ---- Owner operations ----------------------------------------------------------------------------
// Submission, lead messages, stops and attention answers, and reading their receipts back.
//
// After each good pass the refresh has open receipts read again (reconcileOpenOperations): one
// reconcile() per recorded operation of the computer whose needsReconciliation() holds, one at a
// time. It never posts and never fails; a failure only changes the operation's message.
//
// Every path keeps one promise: an operation is recorded and forced to disk before it is posted,
// posted at most once, and afterwards only read back by its id. The check that a target is free
// and the recording of the new operation are one step on the UI thread, with no wait between
// them, so of two submissions to one target the second always finds the first.
//
// An operation recorded but never posted (its forced write failed and a later write flushed it
// anyway, the address changed before the post, the app stopped before it) would hold its target
// back forever, since the computer has no receipt to give. It is settled here, never resent, once
// the computer answers "no such operation" for its id and the operation's own expiry lies more
// than unpostedSettleAfterMs behind: past its expiry the computer refuses the operation, so it can
// no longer take effect wherever it is.

// ---- lookups ------------------------------------------------------------------------------------

std::optional<QString> RuntimeStore::leadOperationID(const QString& text)
{
    // The text is returned unchanged or not at all. An upper-case id is refused instead of
    // converted, because start actions and lead messages compare ids as exact text.
    if (!isLowerUuidText(text))
        return std::nullopt;
    return text;
}

// History reads are left out here and in the overload below, so a running one does not make its
// target look busy to hasUnresolved().
QList<SavedRuntimeOperation> RuntimeStore::operations() const
{
    QList<SavedRuntimeOperation> out;
    for (const SavedRuntimeOperation& operation : saved_.operations) {
        if (operation.request.action != historyRead)
            out.append(operation);
    }
    return out;
}

QList<SavedRuntimeOperation> RuntimeStore::operations(const Host& host, const RuntimeIdentity& target) const
{
    // Decides what counts as the same target for the busy check and for stops. For a launcher or
    // control target an open operation sent to an earlier generation still counts; for other
    // providers the full identity has to be equal.
    const bool anyGeneration = matchesAnyGeneration(target.provider);
    QList<SavedRuntimeOperation> out;
    for (const SavedRuntimeOperation& operation : saved_.operations) {
        if (operation.request.action == historyRead || operation.hostID != host.id || operation.baseURL != host.baseURL)
            continue;
        const RuntimeIdentity& other = operation.request.target;
        const bool same = anyGeneration ? other.hostId == target.hostId && other.provider == target.provider &&
                                              other.nativeId == target.nativeId
                                        : other == target;
        if (same)
            out.append(operation);
    }
    return out;
}

bool RuntimeStore::hasUnresolved(const Host& host, const RuntimeIdentity& target) const
{
    const auto list = operations(host, target);
    return std::any_of(list.cbegin(), list.cend(), [](const SavedRuntimeOperation& o) { return o.unresolved(); });
}

// Also serves velka-main targets. A stale row counts as no session, so actions that depend on it
// are refused after a failed pass. The copy stays usable when the rows are replaced.
std::optional<RuntimeSession> RuntimeStore::currentOndrelSession(const Host& host, const RuntimeIdentity& target) const
{
    for (const HostedRuntimeSession& row : rows()) {
        if (row.host.id == host.id && row.host.baseURL == host.baseURL && row.session->identity == target && !row.stale)
            return *row.session;
    }
    return std::nullopt;
}

// Changes memory only; the caller has to force the write before it posts. There is no wait inside,
// which lets callers make their last check and the record one step.
SavedRuntimeOperation RuntimeStore::record(const Host& host, RuntimeOperation request, QString message, bool retain)
{
    SavedRuntimeOperation operation;
    operation.hostID = host.id;
    operation.baseURL = host.baseURL;
    operation.request = std::move(request);
    operation.message = std::move(message);
    saved_.operations.append(operation);
    // For a history read this already strips the message just stored, while the returned copy
    // keeps it. A lead message passes false because its pruning was done before.
    if (retain)
        retainAfterRecording(operation.request.action);
    emit changed();
    return operation;
}

// The pointer leads into saved_.operations and is good only until the list is next edited or the
// caller waits. Ids are compared as exact text.
const SavedRuntimeOperation* RuntimeStore::recorded(const QString& id) const
{
    for (const SavedRuntimeOperation& operation : saved_.operations) {
        if (operation.request.id == id)
            return &operation;
    }
    return nullptr;
}

// Used after waits: the record may have gained a receipt or a message meanwhile, or been pruned,
// in which case the caller's older copy is returned.
SavedRuntimeOperation RuntimeStore::recordedOr(const QString& id, const SavedRuntimeOperation& fallback) const
{
    const SavedRuntimeOperation* found = recorded(id);
    return found ? *found : fallback;
}

// Whole milliseconds since the epoch in a double, the type that expiries have, so the two compare
// directly. The real clock serves when no wallClock_ is set.
double RuntimeStore::nowMilliseconds() const
{
    static RealWallClock system;
    const WallClock& clock = wallClock_ ? *wallClock_ : system;
    const auto since = clock.now().time_since_epoch();
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Changes the text only and leaves a receipt as it is. An id no longer recorded is ignored without
// a change signal. The write may wait, since the message does not decide whether something is sent
// again.
void RuntimeStore::updateMessage(const QString& id, const QString& message)
{
    for (SavedRuntimeOperation& operation : saved_.operations) {
        if (operation.request.id == id) {
            operation.message = message;
            emit changed();
            persist();
            return;
        }
    }
}

// Yields a value only for status 400 with a JSON body whose "error" text is one of the known
// refusals. Everything else gives nothing, which answerAttention() treats as an unknown outcome,
// so an unfamiliar code never permits a second delivery.
std::optional<AttentionPreflightRefusal> RuntimeStore::attentionPreflightRefusal(const RuntimeOperationError& error)
{
    const RavlinAPIError* gateway = error.gatewayError();
    const auto* http = gateway ? std::get_if<RavlinAPIError::Http>(&gateway->reason) : nullptr;
    if (!http || http->status != 400)
        return std::nullopt;
    const auto code = jsonStringMember(http->body.toUtf8(), QLatin1StringView("error"));
    if (!code)
        return std::nullopt;
    return enumFromRaw<AttentionPreflightRefusal>(*code);
}

// ---- receipts -----------------------------------------------------------------------------------

QCoro::Task<OperationResult> RuntimeStore::apply(RuntimeReceipt receipt, QString id)
{
    const QPointer self(this);
    auto found = std::find_if(saved_.operations.begin(), saved_.operations.end(),
                              [&](const SavedRuntimeOperation& o) { return o.request.id == id; });
    // A receipt for another id, target or action changes nothing, and neither does one whose
    // record has gone. Without this test a wrong reply could close an operation that is still
    // open.
    if (found == saved_.operations.end() || receipt.id != id || receipt.target != found->request.target ||
        receipt.action != found->request.action)
        co_return refused(RuntimeClientError::wrongIdentity());

    // Two copies part here: `result` carries the full receipt to the caller, while the saved
    // record of a history read is stripped below.
    SavedRuntimeOperation result = *found;
    result.receipt = receipt;
    result.message = receipt.reason;
    const QString action = found->request.action;
    if (action == historyRead) {
        // The history itself reaches the caller only; it is never written to disk.
        RuntimeReceipt kept = receipt;
        kept.result = JSONValue();
        kept.reason.reset();
        found->receipt = std::move(kept);
        found->message.reset();
    } else {
        found->receipt = receipt;
        found->message = receipt.reason;
    }
    // Has to follow the last use of `found`, because pruning may replace the list the iterator
    // points into, or drop this very record.
    retainAfterRecording(action);
    emit changed();

    // The receipt is already in memory, so a failed write returns an error although the operation
    // now shows its outcome until the app ends.
    const std::optional<FileError> error = co_await persistThrowing(true);
    if (!self)
        co_return interrupted();
    if (error)
        co_return Unexpected{RuntimeOperationError(*error)};
    co_return result;
}

QCoro::Task<> RuntimeStore::reconcile(QString id, Host host)
{
    const QPointer self(this);
    // Address, id and owner are checked silently: callers look at the record afterwards and see it
    // unchanged. An operation recorded under another address is not asked about here.
    if (!refresh_.endpointIsCurrent(host))
        co_return;
    const SavedRuntimeOperation* operation = recorded(id);
    if (!operation || operation->hostID != host.id || operation->baseURL != host.baseURL)
        co_return;
    // Copied now because `operation` points into the list and must not be read after the wait
    // below.
    const bool isHistory = operation->request.action == historyRead;
    const std::shared_ptr<RuntimeServing> api = makeAPI_(host);
    const auto read = co_await api->runtimeReceipt(id);
    if (!self)
        co_return;

    std::optional<RuntimeOperationError> failure;
    if (read) {
        const auto applied = co_await apply(*read, id);
        if (!self)
            co_return;
        // Also covers a reply that was read well but did not match the record or could not be
        // written.
        if (!applied)
            failure = applied.error();
    } else {
        failure = RuntimeOperationError(read.error());
        const SavedRuntimeOperation* now = recorded(id);
        // Looked up again because a receipt may have arrived during the read, and that one must
        // not be overwritten. With an expiry of 1,000,000 and the margin of 600,000, a 404 at
        // 1,600,000 still leaves the operation open; at 1,600,001 it is settled.
        if (now && !now->receipt && isGone(read.error()) &&
            now->request.expiresAt + unpostedSettleAfterMs < nowMilliseconds()) {
            // Never reached the computer, and past its expiry it never can: settled, not resent.
            const double settledAt = nowMilliseconds();
            const QString action = now->request.action;
            // This receipt is built here, not read from the computer. The rejected state matters
            // to later calls: stopUncertainMain() and answerAttention() pass over rejected
            // operations and may then create a new one.
            const RuntimeReceipt settled{id, now->request.target, action, RuntimeOperationState::rejected,
                                         QStringLiteral("expired"), JSONValue(), settledAt, settledAt};
            for (SavedRuntimeOperation& kept : saved_.operations) {
                if (kept.request.id == id) {
                    kept.receipt = settled;
                    kept.message = isHistory ? std::nullopt : std::optional(unpostedSettled);
                    break;
                }
            }
            retainAfterRecording(action);
            emit changed();
            const std::optional<FileError> written = co_await persistThrowing(true);
            Q_UNUSED(written);  // already in persistenceError(); the settlement stays in memory
            co_return;
        }
    }
    // A history read gets a fixed text without the failure's description; other operations show
    // why the check failed.
    if (failure)
        updateMessage(id, isHistory ? historyUnconfirmed : recheckFailedPrefix + failure->description());
}

// ---- posting ------------------------------------------------------------------------------------

QCoro::Task<std::optional<RuntimeOperationError>> RuntimeStore::saveRecorded(QString id, bool forgetOnFailure)
{
    // First half of each send: returns nothing when the record is on disk and posting may go on,
    // otherwise the reason to stop. The caller still has to test that the store exists before it
    // uses a member.
    const QPointer self(this);
    if (!faultPointPassed(pointRecorded))
        co_return RuntimeOperationError(RuntimeOperationError::Interrupted{});
    const std::optional<FileError> error = co_await persistThrowing(true);
    if (!self)
        co_return RuntimeOperationError(RuntimeOperationError::Interrupted{});
    if (error) {
        // Set for lead messages, so that one whose write failed does not hold back the next.
        // Otherwise the record stays in memory, blocks its target and is later settled by
        // reconcile().
        if (forgetOnFailure) {
            saved_.operations.removeIf([&](const SavedRuntimeOperation& o) { return o.request.id == id; });
            emit changed();
        }
        co_return RuntimeOperationError(*error);
    }
    if (!faultPointPassed(pointSaved))
        co_return RuntimeOperationError(RuntimeOperationError::Interrupted{});
    co_return std::nullopt;
}

// Requires that the operation is already on disk and that the caller has just checked the address.
// `onFailure` selects the message for an uncertain outcome, and whether a settled result is
// replaced by the current record.
QCoro::Task<OperationResult> RuntimeStore::postRecorded(SavedRuntimeOperation operation,
                                                        std::shared_ptr<RuntimeServing> api, PostFailure onFailure)
{
    const QPointer self(this);
    const QString id = operation.request.id;
    if (!faultPointPassed(pointPosting))
        co_return interrupted();
    const RuntimeOperation request = operation.request;
    const auto posted = co_await api->runtimeSubmit(request);
    if (!self || !faultPointPassed(pointPosted))
        co_return interrupted();

    // Exactly one of `settled` and `failure` is filled: `settled` holds the final result, which
    // may itself be an interruption, and `failure` means the outcome still has to be found out.
    PostOutcome outcome = co_await applyPosted(posted, id);
    if (outcome.settled) {
        OperationResult settled = std::move(*outcome.settled);
        // The forced write after the receipt let other work run (a re-check, a message): the
        // caller gets the operation as it stands now. A history read keeps its copy, the only one
        // that carries the history.
        if (settled && self && onFailure != PostFailure::described)
            co_return recordedOr(id, *settled);
        co_return settled;
    }
    if (!self)
        co_return interrupted();
    const std::optional<RuntimeOperationError> failure = std::move(outcome.failure);
    // A refused connection provably carried no byte of the request: the operation is not sent, and
    // goes, so that the owner can send it again (it is never sent again on its own).
    if (failure && wasNeverSent(*failure)) {
        // The deferred write suffices: if the app ends before it, the record loaded again has no
        // receipt and is settled after its expiry.
        saved_.operations.removeIf([&](const SavedRuntimeOperation& o) { return o.request.id == id; });
        emit changed();
        persist();
        co_return Unexpected{*failure};
    }
    // Whatever else failed, the operation is never posted again: only its receipt is read back.
    switch (onFailure) {
    case PostFailure::described:
        updateMessage(id, operation.request.action == historyRead ? historyUnconfirmed
                                                                  : postFailedPrefix + failure->description());
        break;
    case PostFailure::leadMessage:
        updateMessage(id, leadUnknown);
        break;
    case PostFailure::stop:
        updateMessage(id, stopUnconfirmed);
        break;
    }
    // An uncertain outcome is returned as a value and not as an error, so a caller has to look at
    // the operation's receipt and message to know whether it was confirmed.
    co_return recordedOr(id, operation);
}

// Second half shared by lead messages and stops: save, check again, post. submitCore() has its own
// version because it may use an API bound by the caller and tests the exact scope.
QCoro::Task<OperationResult> RuntimeStore::saveThenPost(Host host, SavedRuntimeOperation operation,
                                                        bool forgetOnFailure, PostFailure onFailure,
                                                        CancellationToken cancel)
{
    const QPointer self(this);
    const QString id = operation.request.id;
    if (auto failure = co_await saveRecorded(id, forgetOnFailure))
        co_return Unexpected{std::move(*failure)};
    if (!self)
        co_return interrupted();
    // A caller that gave up during the write gets nothing posted; the record is read back later.
    if (!refresh_.endpointIsCurrent(host) || cancel.isCancelled())
        co_return refused(RuntimeClientError::wrongIdentity());
    // Taken from the list again, since the forced write let other work run; the original copy
    // serves if the record was pruned.
    const SavedRuntimeOperation toPost = recordedOr(id, operation);
    const std::shared_ptr<RuntimeServing> api = makeAPI_(host);
    co_return co_await postRecorded(toPost, api, onFailure);
}

QCoro::Task<RuntimeStore::PostOutcome> RuntimeStore::applyPosted(Expected<RuntimeReceipt, RavlinAPIError> posted,
                                                                  QString id)
{
    const QPointer self(this);
    PostOutcome outcome;
    if (!posted) {
        outcome.failure = RuntimeOperationError(posted.error());
        co_return outcome;
    }
    // A reply does not settle the operation by itself. If it does not match the record or its
    // write fails, apply() returns an error that lands in `failure`, and the operation is read
    // back later like one with no reply.
    const RuntimeReceipt receipt = *posted;
    auto applied = co_await apply(receipt, id);
    if (!self)
        outcome.settled = interrupted();
    else if (!applied)
        outcome.failure = applied.error();
    else if (!faultPointPassed(pointSettled))
        outcome.settled = interrupted();
    else
        outcome.settled = std::move(applied).value();
    co_return outcome;
}

// ---- submit -------------------------------------------------------------------------------------

QCoro::Task<OperationResult> RuntimeStore::submit(Submission submission)
{
    const QPointer self(this);
    // Only history reads are shared between callers; other actions change something and go through
    // the busy check one by one.
    if (submission.action != historyRead)
        co_return co_await submitCore(std::move(submission));

    const auto encoded = encodeJson(submission.payload);  // object keys come out sorted
    if (!encoded)
        co_return Unexpected{RuntimeOperationError::encoding(encoded.error())};
    // The key leaves out operation id, expiry, bound API and cancellation. Two reads that differ
    // only in these become one, and the second caller receives the operation recorded under the
    // first one's id.
    HistoryReadKey key{submission.host.id, submission.host.baseURL, submission.target, submission.expectedTurnID,
                       *encoded};
    if (const auto running = historyReads_.find(key); running != historyReads_.end()) {
        // Copied out of the map before waiting, because the first caller erases the entry when the
        // read ends.
        const SharedTask<OperationResult> joined = running->second;
        co_return co_await joined;
    }
    // Not tied to the caller: the first caller going away stops nobody's read.
    const SharedTask<OperationResult> task(submitCore(std::move(submission)));
    historyReads_.emplace(key, task);
    OperationResult result = co_await task;
    // Removed once finished, so that the next identical read asks the computer again instead of
    // getting the old result.
    if (self)
        historyReads_.erase(key);
    co_return result;
}

QCoro::Task<OperationResult> RuntimeStore::submitCore(Submission s)
{
    const QPointer self(this);
    const Host host = s.host;
    const RuntimeIdentity target = s.target;
    const QString action = s.action;
    // One reading of the clock serves the approval check, the busy check and the expiry. It does
    // not grow old, because each path that waits before the record also returns without recording.
    const double nowMs = nowMilliseconds();

    if (host.baseURL == Host::demo().baseURL)
        co_return Unexpected{RuntimeOperationError(RavlinAPIError::demoReadOnly())};
    if (const auto refusal = operationRefusal())
        co_return refused(*refusal);
    // Kept for the check after the forced write, which demands that the computer is still bound to
    // this very scope.
    const QString scope = scopeOf(host);
    if (!refresh_.endpointIsCurrent(host))
        co_return refused(RuntimeClientError::wrongIdentity());

    if (target.provider == u"ondrel-lead") {
        if (action == u"approval.respond" || action == u"turn.send") {
            const auto session = currentOndrelSession(host, target);
            // The turn has to be the one the owner saw: a row that is stale, has moved to another
            // turn or no longer offers the action refuses the request before anything is recorded.
            if (!s.expectedTurnID || !session || session->turnId != s.expectedTurnID ||
                !contains(session->actions(), action))
                co_return refused(RuntimeClientError::wrongIdentity());
            if (action == u"approval.respond") {
                const auto account = session->value(QStringLiteral("account"));
                // An approval must in addition come from the expected account and still be pending
                // and unexpired. A session that states no account is refused.
                if (!s.expectedAccount || !account || *account != *s.expectedAccount ||
                    !approvalIsPending(*session, s.payload, *s.expectedTurnID, nowMs))
                    co_return refused(RuntimeClientError::wrongIdentity());
            }
        } else if (action == u"effort.set") {
            // This action depends on no turn, so only a fresh row that offers it is required.
            const auto session = currentOndrelSession(host, target);
            if (!session || !contains(session->actions(), action))
                co_return refused(RuntimeClientError::wrongIdentity());
        }
    } else if (target.provider == u"velka-main" &&
               (action == historyRead || action == u"turn.send" || action == u"approval.respond")) {
        const auto session = currentOndrelSession(host, target);
        if (!session || !contains(session->actions(), action))
            co_return refused(RuntimeClientError::wrongIdentity());
        // A history read is exempt from the turn check; for the other two a session without a turn
        // is refused as well.
        if (action != historyRead && (!s.expectedTurnID || !session->turnId || *session->turnId != *s.expectedTurnID))
            co_return refused(RuntimeClientError::wrongIdentity());
    }

    const bool start = isStartAction(action);
    std::optional<QString> givenID;
    if (s.operationID) {
        givenID = start ? leadOperationID(*s.operationID)
                        : (uuidFromText(*s.operationID) ? std::optional(*s.operationID) : std::nullopt);
        if (!givenID)
            co_return refused(RuntimeClientError::unavailable(invalidOperationID));
        const auto givenUuid = uuidFromText(*givenID);
        const SavedRuntimeOperation* earlier = nullptr;
        for (const SavedRuntimeOperation& operation : saved_.operations) {
            // Comparing parsed values makes an upper-case and a lower-case spelling of one UUID
            // the same operation, so a change of spelling cannot send it twice.
            const bool same = start ? operation.request.id == *givenID
                                    : uuidFromText(operation.request.id) == givenUuid;
            if (same) {
                earlier = &operation;
                break;
            }
        }
        if (earlier) {
            const RuntimeOperation& request = earlier->request;
            // The recorded expiry was rounded down, so a given one is rounded the same way: 5000.7
            // matches a stored 5000. No given expiry matches whatever was recorded.
            const bool sameRequest = earlier->hostID == host.id && earlier->baseURL == host.baseURL &&
                                     request.target == target && request.action == action &&
                                     request.expectedTurnId == s.expectedTurnID && request.payload == s.payload &&
                                     (!s.expiresAt || request.expiresAt == std::floor(*s.expiresAt));
            if (!sameRequest)
                co_return refused(RuntimeClientError::unavailable(operationIDTaken));
            if (!refresh_.endpointIsCurrent(host))
                co_return refused(RuntimeClientError::wrongIdentity());
            // Copied because `earlier` points into the list and the wait may change it. The
            // repeated request is read back and not posted, whatever the read finds.
            const SavedRuntimeOperation before = *earlier;
            co_await reconcile(before.request.id, host);
            if (!self)
                co_return interrupted();
            co_return recordedOr(before.request.id, before);
        }
    }

    // From here to the record nothing waits, unless an open operation is found (and then nothing
    // is recorded): no second submission can slip in between the check and the record.
    const auto status = statuses().find(host.id);
    // A failed pass removes the computer's status, so nothing is submitted until one is known
    // again. The id comparison catches a target that belongs to another computer answering at this
    // address.
    if (status == statuses().end() || status->second.hostId != target.hostId)
        co_return refused(RuntimeClientError::wrongIdentity());

    if (action != historyRead) {
        const auto list = operations(host, target);
        // Walked from the newest, so the latest open operation is the one read back. History reads
        // skip this check and can run beside an open action.
        for (auto it = list.crbegin(); it != list.crend(); ++it) {
            if (it->request.action == historyRead || !it->unresolved())
                continue;
            // An expired account refresh does not hold back a new one, even while its outcome is
            // open. With the time at 2000, one that expires at 2000 is passed over and one at 2001
            // still blocks.
            if (action == u"account.refresh" && it->request.action == u"account.refresh" &&
                !(it->request.expiresAt > nowMs))
                continue;
            // The request is refused even if this read settles the open operation; the caller has
            // to submit again, and the target is then found free if the outcome is known.
            const QString openID = it->request.id;
            co_await reconcile(openID, host);
            if (!self)
                co_return interrupted();
            co_return refused(RuntimeClientError::unavailable(targetBusy));
        }
    }

    if (!refresh_.endpointIsCurrent(host))
        co_return refused(RuntimeClientError::wrongIdentity());
    const auto expiresAt = expiryOf(s.expiresAt, nowMs);
    if (!expiresAt)
        co_return refused(RuntimeClientError::expired());
    QString id = givenID.value_or(QString());
    if (!givenID) {
        const QUuid fresh = QUuid::createUuid();
        // A start id must be lower case because leadOperationID() would refuse it otherwise when
        // the caller hands it in again to read the operation back.
        id = start ? fresh.toString(QUuid::WithoutBraces).toLower() : upperUuidText(fresh);
    }

    const SavedRuntimeOperation operation =
        record(host, RuntimeOperation{id, target, action, s.expectedTurnID, *expiresAt, s.payload}, waitingMessage);

    // Durable before sent.
    if (auto failure = co_await saveRecorded(id, false))
        co_return Unexpected{std::move(*failure)};
    if (!self)
        co_return interrupted();
    // The write was the first wait since the record: the address may have moved meanwhile.
    if (!refresh_.isBoundTo(host, scope) || s.cancel.isCancelled())
        co_return refused(RuntimeClientError::wrongIdentity());
    // A bound API is used for this post only; reading the receipt back later makes a client from
    // the host.
    const std::shared_ptr<RuntimeServing> api = s.boundAPI ? s.boundAPI : makeAPI_(host);
    const SavedRuntimeOperation toPost = recordedOr(id, operation);
    co_return co_await postRecorded(toPost, api, PostFailure::described);
}

// ---- lead messages and stops --------------------------------------------------------------------

QCoro::Task<OperationResult> RuntimeStore::submitLeadMessage(Host host, RuntimeIdentity target, QString text,
                                                             std::optional<QString> operationID,
                                                             std::optional<double> expiresAt,
                                                             CancellationToken cancel)
{
    const QPointer self(this);
    if (host.baseURL == Host::demo().baseURL)
        co_return Unexpected{RuntimeOperationError(RavlinAPIError::demoReadOnly())};
    if (const auto refusal = operationRefusal())
        co_return refused(*refusal);
    if (!refresh_.endpointIsCurrent(host) || target.provider != u"ravlin-lead")
        co_return refused(RuntimeClientError::wrongIdentity());
    if (!LeadText::isSendable(text))
        co_return refused(RuntimeClientError::unavailable(messageNotSendable));
    if (operationID && !leadOperationID(*operationID))
        co_return refused(RuntimeClientError::unavailable(invalidMessageID));
    // Built once and used both to compare with an earlier record and to record the new one, so
    // equal texts give equal payloads.
    const JSONValue payload = JSONValue::objectOf({{QStringLiteral("text"), text}});

    // A kept id already recorded: the same message is only read back, another one refused.
    // Called again after every wait, since another call may have recorded the id meanwhile.
    const auto keptIDOutcome = [&]() -> std::optional<OperationResult> {
        if (!operationID)
            return std::nullopt;
        const SavedRuntimeOperation* earlier = recorded(*operationID);
        if (!earlier)
            return std::nullopt;
        // Unlike submitCore(), this ignores the expiry: the same text to the same target under a
        // kept id is the same message, even if the caller now gives another expiry.
        if (earlier->hostID != host.id || earlier->baseURL != host.baseURL || earlier->request.target != target ||
            earlier->request.action != leadSend || !earlier->request.payload.object() ||
            !(earlier->request.payload == payload))
            return OperationResult(refused(RuntimeClientError::unavailable(messageIDTaken)));
        return OperationResult(*earlier);
    };
    // No value means the id is free and the send goes on; an error means another message owns the
    // id; an operation means this message is already recorded and is only read back.
    if (auto kept = keptIDOutcome()) {
        if (!*kept)
            co_return std::move(*kept);
        const SavedRuntimeOperation before = **kept;
        co_await reconcile(before.request.id, host);
        if (!self)
            co_return interrupted();
        co_return recordedOr(before.request.id, before);
    }

    const auto hostIsReady = [&] {
        const auto status = statuses().find(host.id);
        return refresh_.endpointIsCurrent(host) && status != statuses().end() && status->second.hostId == target.hostId;
    };
    const auto openMessage = [&]() -> const SavedRuntimeOperation* {
        for (auto it = saved_.operations.crbegin(); it != saved_.operations.crend(); ++it) {
            if (leadMessageIsOpen(*it, host, target))
                return &*it;
        }
        return nullptr;
    };
    if (!hostIsReady())
        co_return refused(RuntimeClientError::wrongIdentity());
    if (const SavedRuntimeOperation* open = openMessage()) {
        // The id is copied because `open` is not valid after the wait.
        const QString openID = open->request.id;
        // Only this message holds the new one back: open messages older than it are left out of
        // the check after the wait as well.
        std::set<QString> olderOpen;
        for (auto it = saved_.operations.crbegin(); it != saved_.operations.crend(); ++it) {
            // The list is stored contiguously in recording order, so a lower address means an
            // earlier record. With A, B and C open, C is read back and A and B are noted;
            // afterwards C or a new D refuses the message, while A and B do not.
            if (it->request.id != openID && &*it < open && leadMessageIsOpen(*it, host, target))
                olderOpen.insert(it->request.id);
        }
        co_await reconcile(openID, host);
        if (!self)
            co_return interrupted();
        // The wait let other work run: everything checked before it is checked again here, in
        // the same step as the record, so no second message can be recorded beside the open one
        // or one recorded during the wait.
        if (const auto refusal = operationRefusal())
            co_return refused(*refusal);
        // An id recorded during the wait belongs to another call that is already sending it, so
        // its record is returned as it stands without a second read.
        if (auto kept = keptIDOutcome())
            co_return std::move(*kept);
        if (!hostIsReady())
            co_return refused(RuntimeClientError::wrongIdentity());
        for (auto it = saved_.operations.crbegin(); it != saved_.operations.crend(); ++it) {
            if (olderOpen.count(it->request.id) == 0 && leadMessageIsOpen(*it, host, target))
                co_return refused(RuntimeClientError::unavailable(earlierMessageRefusal(*it)));
        }
    }

    // Read only after the possible wait, so the two minutes count from the moment the message is
    // recorded.
    const double nowMs = nowMilliseconds();
    const auto expiry = expiryOf(expiresAt, nowMs);
    if (!expiry)
        co_return refused(RuntimeClientError::expired());
    const QString id = operationID ? *operationID : QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    pruneResolvedLeadMessages(resolvedLeadMessagesKept);
    pruneResolvedTurnSends(resolvedTurnSendsKept);

    // Lead messages and turn sends were pruned just above.
    const SavedRuntimeOperation operation =
        record(host, RuntimeOperation{id, target, leadSend, std::nullopt, *expiry, payload}, leadWaiting, false);

    // A message whose write failed is forgotten again: it was never sent.
    co_return co_await saveThenPost(host, operation, true, PostFailure::leadMessage, cancel);
}

QCoro::Task<OperationResult> RuntimeStore::stopUncertainMain(Host host, RuntimeIdentity target,
                                                             CancellationToken cancel)
{
    const QPointer self(this);
    // Each unmet condition gives the same wrongIdentity, a storage error included, so the caller
    // cannot tell them apart.
    if (host.baseURL == Host::demo().baseURL || persistenceError_ || !refresh_.endpointIsCurrent(host) ||
        (target.provider != u"ondrel-lead" && target.provider != u"velka-main"))
        co_return refused(RuntimeClientError::wrongIdentity());
    const auto status = statuses().find(host.id);
    if (status == statuses().end() || status->second.hostId != target.hostId)
        co_return refused(RuntimeClientError::wrongIdentity());
    const auto session = currentOndrelSession(host, target);
    // Needs a row that is not stale and offers the stop, so nothing is sent on the strength of an
    // old view of the session.
    if (!session || !contains(session->actions(), stopAction))
        co_return refused(RuntimeClientError::wrongIdentity());

    const auto list = operations(host, target);
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        // Looks for the newest stop that was not rejected. A resolved one is returned unchanged,
        // an unresolved one is read back first; only when all earlier stops were rejected, or none
        // exist, is a new one recorded.
        if (it->request.action != stopAction ||
            (it->receipt && it->receipt->state == RuntimeOperationState::rejected))
            continue;
        // A stop on its way is read back, never sent twice.
        const SavedRuntimeOperation before = *it;
        if (before.unresolved()) {
            co_await reconcile(before.request.id, host);
            if (!self)
                co_return interrupted();
        }
        co_return recordedOr(before.request.id, before);
    }

    // The stop carries no turn and an empty payload, so it names its target alone.
    const QString id = upperUuidText(QUuid::createUuid());
    const SavedRuntimeOperation operation =
        record(host,
               RuntimeOperation{id, target, stopAction, std::nullopt, std::floor(nowMilliseconds() + twoMinutesMs),
                                JSONValue::objectOf({})},
               stopWaiting);

    co_return co_await saveThenPost(host, operation, false, PostFailure::stop, cancel);
}

// ---- attention answers --------------------------------------------------------------------------

QCoro::Task<Expected<RuntimeStatus, RuntimeOperationError>>
RuntimeStore::ensureAnswerReadiness(Host host, QString expectedHostId, CancellationToken cancel)
{
    const QPointer self(this);
    if (host.baseURL == Host::demo().baseURL)
        co_return Unexpected{RuntimeOperationError(RavlinAPIError::demoReadOnly())};
    if (const auto refusal = operationRefusal())
        co_return refused(*refusal);
    if (!refresh_.endpointIsCurrent(host))
        co_return refused(RuntimeClientError::wrongIdentity());
    // Done before the read so that the status kept below belongs to this address.
    refresh_.bind(host);

    const std::shared_ptr<RuntimeServing> api = makeAPI_(host);
    // The read itself is not given the cancellation; it is tested afterwards, together with the
    // address, which may have changed during the wait.
    const auto status = co_await api->runtimeStatus();
    if (!self)
        co_return interrupted();
    if (!status)
        co_return Unexpected{RuntimeOperationError(status.error())};
    if (!refresh_.endpointIsCurrent(host))
        co_return refused(RuntimeClientError::wrongIdentity());
    if (cancel.isCancelled())
        co_return interrupted();
    if (!runtimeIsUsable(*status))
        co_return refused(RuntimeClientError::unsupported());
    if (status->hostId != expectedHostId)
        co_return refused(RuntimeClientError::wrongIdentity());
    // Stored only after each check has passed, because answerAttention() takes its decision from
    // statuses(). keepStatus() announces nothing, so the signal follows here.
    refresh_.keepStatus(host.id, *status);
    emit changed();
    co_return *status;
}

QCoro::Task<OperationResult> RuntimeStore::answerAttention(Host host, AttentionDetail detail,
                                                           std::vector<AttentionAnswer::Answer> answers,
                                                           AttentionSend send, CancellationToken cancel)
{
    const QPointer self(this);
    // Checked before anything is recorded, so a refused text leaves no open operation behind.
    // Answers without text are passed over.
    for (const AttentionAnswer::Answer& answer : answers) {
        if (!answer.text)
            continue;
        if (answer.text->contains(QChar(u'\0')))
            co_return refused(RuntimeClientError::unavailable(answerHasNul));
        if (answer.text->toUtf8().size() > answerTextLimit)
            co_return refused(RuntimeClientError::unavailable(answerTooLong));
    }

    const double nowMs = nowMilliseconds();
    const auto status = statuses().find(host.id);
    // Relies on a status already in statuses(), such as the one ensureAnswerReadiness() keeps, and
    // does not read one itself.
    if (host.baseURL == Host::demo().baseURL || persistenceError_ || !canAnswer(detail, nowMs) ||
        !detail.reply.target || !detail.reply.expiresAt || status == statuses().end() ||
        status->second.hostId != detail.item.hostId)
        co_return refused(RuntimeClientError::wrongIdentity());
    // The earlier limit wins. With the time at 1,000,000, an item open until 1,050,000.5 gives
    // 1,050,000, and one open until 2,000,000 gives 1,120,000.
    const double expiresAt = std::floor(std::min(nowMs + twoMinutesMs, *detail.reply.expiresAt));

    // An earlier answer to this item and revision that was not rejected is only read back.
    const SavedRuntimeOperation* earlier = nullptr;
    // The loop runs to the end on purpose: later records overwrite `earlier`, so the newest answer
    // decides. A new revision of the item matches none of the old ones and may be answered afresh.
    for (const SavedRuntimeOperation& operation : saved_.operations) {
        const JSONValue& payload = operation.request.payload;
        const QString* itemId = textMember(payload, QStringLiteral("itemId"));
        const QString* revision = textMember(payload, QStringLiteral("revision"));
        if (operation.hostID == host.id && operation.baseURL == host.baseURL &&
            operation.request.action == attentionAnswer && itemId && *itemId == detail.item.id && revision &&
            *revision == detail.item.revision)
            earlier = &operation;
    }
    if (earlier && !(earlier->receipt && earlier->receipt->state == RuntimeOperationState::rejected)) {
        const SavedRuntimeOperation before = *earlier;
        co_await reconcile(before.request.id, host);
        if (!self)
            co_return interrupted();
        co_return recordedOr(before.request.id, before);
    }

    const QString id = upperUuidText(QUuid::createUuid());
    // The record names the item and its revision, which is all the search above needs. The answer
    // texts are not put into it; they travel only in the body built below.
    const SavedRuntimeOperation operation = record(
        host,
        RuntimeOperation{id, *detail.reply.target, attentionAnswer, detail.item.turnId, expiresAt,
                         JSONValue::objectOf({{QStringLiteral("itemId"), detail.item.id},
                                              {QStringLiteral("revision"), detail.item.revision}})},
        answerSending);

    if (auto failure = co_await saveRecorded(id, false))
        co_return Unexpected{std::move(*failure)};
    if (!self)
        co_return interrupted();
    // A caller that gave up during the write sends nothing; the record is read back later.
    if (cancel.isCancelled())
        co_return refused(RuntimeClientError::wrongIdentity());

    // Carries the same id and expiry as the record, so the receipt that comes back can pass the
    // identity check in apply().
    const AttentionAnswer body{id, detail.item.hostId, detail.item.revision, expiresAt, std::move(answers)};
    if (!faultPointPassed(pointPosting))
        co_return interrupted();
    // Goes through the function the caller supplied instead of runtimeSubmit(), but its reply is
    // handled by the same applyPosted().
    const auto sent = co_await send(body);
    if (!self || !faultPointPassed(pointPosted))
        co_return interrupted();
    PostOutcome outcome = co_await applyPosted(sent, id);
    if (outcome.settled) {
        OperationResult settled = std::move(*outcome.settled);
        // As it stands after the receipt's write, which let other work change it.
        if (settled && self)
            co_return recordedOr(id, *settled);
        co_return settled;
    }
    if (!self)
        co_return interrupted();
    const std::optional<RuntimeOperationError> failure = std::move(outcome.failure);

    // `failure` is filled whenever `settled` is not, so it can be read without a test.
    const auto refusal = attentionPreflightRefusal(*failure);
    if (!refusal) {
        // Unknown outcome: kept open and read back later, never sent again.
        updateMessage(id, answerUnconfirmed);
        co_return recordedOr(id, operation);
    }
    // Refused before delivery: nothing reached the agent, so the answer may be given again.
    saved_.operations.removeIf([&](const SavedRuntimeOperation& o) { return o.request.id == id; });
    emit changed();
    // Forced, so that a restart does not bring the refused answer back as an open one. Other work
    // may have run meanwhile, hence the test of the store before returning.
    const std::optional<FileError> written = co_await persistThrowing(true);
    Q_UNUSED(written);  // already in persistenceError()
    if (!self)
        co_return interrupted();
    co_return refused(RuntimeClientError::attentionPreflightRefused(*refusal));
}

} // namespace pelorin
