#include "client/store/RuntimeStore.h"

#include "client/store/RuntimeActions.h"

#include <QPointer>
#include <QTimeZone>

#include <algorithm>

namespace pelorin {

namespace {

using namespace runtimeActions;

// Removes the earliest of the operations `selected` picks beyond the newest `keep` of them.
template <class Selected>
bool dropEarliest(RuntimeSavedState& state, int keep, Selected selected)
{
    const auto count = std::count_if(state.operations.cbegin(), state.operations.cend(), selected);
    qsizetype excess = count - std::max(keep, 0);
    if (excess <= 0)
        return false;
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

} // namespace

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
    changed = pruneSettledOthers(state, settledOthersKept) || changed;
    saved_ = std::move(state);
    if (changed) {
        // Directly, not through the writer: nothing else is writing yet.
        if (const auto error = persistence_->save(saved_))
            persistenceError_ = withDescription(writeErrorPrefix, *error);
    }
}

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

void RuntimeStore::setReadItemUnsaved(const std::optional<QString>& item, const QString& scope)
{
    if (item)
        saved_.readItems.insert(scope, *item);
    else
        saved_.readItems.remove(scope);
    emit changed();
}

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
    const QPointer self(this);
    // One at a time, from a snapshot: reconciling changes the list it would otherwise walk.
    const QList<SavedRuntimeOperation> operations = saved_.operations;
    for (const SavedRuntimeOperation& operation : operations) {
        if (operation.hostID != host.id || operation.baseURL != host.baseURL || !operation.needsReconciliation())
            continue;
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

bool RuntimeStore::pruneResolved(RuntimeSavedState& state, const QString& action, int keep)
{
    return dropEarliest(state, keep,
                        [&](const SavedRuntimeOperation& o) { return o.request.action == action && !o.unresolved(); });
}

bool RuntimeStore::pruneSettledOthers(RuntimeSavedState& state, int keep)
{
    return dropEarliest(state, keep, [](const SavedRuntimeOperation& o) {
        const QString& action = o.request.action;
        // Answers and stops stay: a later call finds the earlier one and reads it back instead of
        // sending it again.
        if (action == historyRead || action == turnSend || action == leadSend || action == attentionAnswer ||
            action == stopAction)
            return false;
        return !o.unresolved() && !o.needsReconciliation();
    });
}

void RuntimeStore::publishSaved(RuntimeSavedState state)
{
    saved_ = std::move(state);
    emit changed();
}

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

} // namespace pelorin
