#pragma once

#include "base/FileError.h"
#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/models/HostedRuntimeSession.h"
#include "client/models/RuntimeClientError.h"
#include "client/models/RuntimeSavedState.h"
#include "client/models/RuntimeStatus.h"
#include "client/core/async/Cancellation.h"
#include "client/core/async/SharedTask.h"
#include "client/core/async/TaskScope.h"
#include "client/models/RuntimeEvents.h"
#include "client/models/AttentionAnswer.h"
#include "client/store/PersistenceWriteBack.h"
#include "client/store/RuntimeRefresh.h"
#include "client/store/RuntimeRefreshing.h"
#include "client/store/RuntimeOperationError.h"
#include "client/store/RuntimeServing.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// The desk's client of every saved computer's runtime service, and the owner of the runtime state
// kept across launches (replay buffers, recorded operations, drafts, read markers, the selection).
// One per app, on the UI thread.
//
// The saved state is loaded once, at construction, and written back through one serial writer:
// ordinary changes at most once a second, a recorded operation or receipt at once, and the last
// state at quit. While the saved state could not be read or written (persistenceError()), every
// new owner operation is refused before anything is recorded or sent. What it reads of each
// computer is its part RuntimeRefresh's.
class RuntimeStore : public RuntimeRefreshing, private RuntimeRefreshSite {
    Q_OBJECT

public:
    using MakeAPI = std::function<std::shared_ptr<RuntimeServing>(const Host&)>;

    // Retention of the saved operations, counted from the newest of each group.
    static constexpr int historyReadsKept = 20;
    static constexpr int resolvedTurnSendsKept = 1000;
    static constexpr int resolvedLeadMessagesKept = 200;
    // Settled operations of every other action but attention answers and stops, which are kept
    // whatever their number: a later answer or stop finds the earlier one there and reads it back
    // instead of sending a second. Without a bound the rest would grow until the document passed
    // the file limit and no save, the operations' own included, succeeded.
    static constexpr int settledOthersKept = 500;

    static constexpr auto readErrorPrefix = "Saved session state could not be read. Operations are disabled: ";
    static constexpr auto writeErrorPrefix = "Session state could not be saved. Controls are disabled: ";

    // Loads the saved state at once; never fails (see persistenceError()). `persistence` must not
    // be null; `clock` must outlive the store.
    RuntimeStore(std::shared_ptr<RuntimePersisting> persistence, MakeAPI makeAPI, MonotonicClock& clock,
                 QObject* parent = nullptr);
    ~RuntimeStore() override;

    const std::vector<HostedRuntimeSession>& rows() const override { return refresh_.rows(); }
    quint64 rowsRevision(const QUuid& hostID) const override { return refresh_.rowsRevision(hostID); }
    const std::map<QUuid, RuntimeStatus>& statuses() const { return refresh_.statuses(); }
    const std::map<QUuid, QString>& issues() const { return refresh_.issues(); }
    const RuntimeSavedState& saved() const { return saved_; }
    // Set when the saved state could not be read or written; stays set for the life of the store,
    // a later failure replacing the text.
    const std::optional<QString>& persistenceError() const { return persistenceError_; }
    // The refusal of a new owner operation: `unavailable` with the persistence error while one stands.
    std::optional<RuntimeClientError> operationRefusal() const;
    // The runtime client of one computer.
    std::shared_ptr<RuntimeServing> api(const Host& host) const { return makeAPI_(host); }

    qint64 persistenceRevision() const { return writeBack_.revision(); }
    bool deferredWritePending() const { return writeBack_.deferredWritePending(); }

    // Drafts and read markers, each under a scope key of the caller's choosing.
    QString draft(const QString& scope) const;
    // Written even when unchanged; an empty text stays stored as an empty draft.
    void setDraft(const QString& text, const QString& scope);
    // No item removes the marker.
    void setReadItem(const std::optional<QString>& item, const QString& scope);
    // The same without scheduling the deferred write, for a caller that writes the state itself
    // right away (persistThrowing) and must know that write carried the item.
    void setReadItemUnsaved(const std::optional<QString>& item, const QString& scope);

    // One write attempt of the current state; forced right after an operation or a receipt was
    // recorded. Gives the error of a failed save, which is also in persistenceError().
    QCoro::Task<std::optional<FileError>> persistThrowing(bool force);
    // An unforced attempt left to run on its own.
    void persist();
    // Writes the current state whatever the interval; a failure only reaches persistenceError().
    QCoro::Task<> flushPersistence();
    // For quitting: blocks until the last state is written, turning no event loop.
    void flushPersistenceBeforeTermination();

    // Retention. Each removes the earliest beyond its count, keeps the order of the rest and says
    // whether anything changed. "history.read" operations also lose their bulky result, reason and
    // message, whether resolved or not.
    static bool sanitizeSavedHistory(RuntimeSavedState& state, int keep);
    static bool pruneResolved(RuntimeSavedState& state, const QString& action, int keep);
    // Settled operations (nothing left to read back) of actions no other rule bounds; answers and
    // stops are never removed.
    static bool pruneSettledOthers(RuntimeSavedState& state, int keep);
    bool pruneResolvedTurnSends(int keep);
    bool pruneResolvedLeadMessages(int keep);
    // The rules that follow appending an operation or storing a receipt, before the forced write.
    void retainAfterRecording(const QString& action);

    // ---- Refresh and replay ---------------------------------------------------------------------
    // The reading of every followed computer; see RuntimeRefresh.
    const RuntimeRefresh& reading() const { return refresh_; }
    static QString scopeOf(const Host& host) { return RuntimeRefresh::scopeOf(host); }
    QCoro::Task<> refresh(std::vector<Host> hosts) override { return refresh_.refresh(std::move(hosts)); }
    QCoro::Task<> refresh(Host host, CancellationToken caller = {})
    {
        return refresh_.refresh(std::move(host), std::move(caller));
    }
    qint64 statusReadCount() const { return refresh_.statusReadCount(); }
    // One session's timeline from its computer's saved buffer: every gap marker, and the events of
    // exactly that session.
    std::vector<RuntimeReplayItem> replayItems(const Host& host, const RuntimeIdentity& target) const;
    qint64 refreshGeneration(const QUuid& hostID) const { return refresh_.refreshGeneration(hostID); }
    bool refreshRunning(const QString& scope) const { return refresh_.refreshRunning(scope); }

    // ---- Operations ------------------------------------------------------------------------------
    // Every owner operation is recorded and forced to disk before it is posted, posted at most
    // once, and afterwards only ever read back by its id. An error means nothing was posted by
    // this call; an operation returned without a receipt has an outcome not yet known.
    using OperationResult = Expected<SavedRuntimeOperation, RuntimeOperationError>;
    struct Submission {
        Host host;
        RuntimeIdentity target;
        QString action;
        std::optional<QString> expectedTurnID;
        JSONValue payload;
        std::optional<double> expiresAt;        // epoch milliseconds; two minutes from now when absent
        std::optional<QString> operationID;     // kept from an earlier attempt
        std::optional<QString> expectedAccount; // approval answers to the lead only
        std::shared_ptr<RuntimeServing> boundAPI;  // posts with this instead of makeAPI (never reads back)
        // Once cancelled, a recorded operation is not posted (wrongIdentity; it stays recorded).
        CancellationToken cancel = {};
    };
    QCoro::Task<OperationResult> submit(Submission submission);
    // Re-reads the receipt of the recorded operation with exactly this id and stores it; never
    // posts. A failure only changes the operation's message. The refresh calls it for every
    // operation of the computer that needs it.
    QCoro::Task<> reconcile(QString id, Host host);
    QCoro::Task<OperationResult> submitLeadMessage(Host host, RuntimeIdentity target, QString text,
                                                   std::optional<QString> operationID = std::nullopt,
                                                   std::optional<double> expiresAt = std::nullopt,
                                                   CancellationToken cancel = {});
    QCoro::Task<OperationResult> stopUncertainMain(Host host, RuntimeIdentity target, CancellationToken cancel = {});
    // Reads and records the computer's runtime status before an answer is prepared; gives it. A
    // cancellation during the read ends it as interrupted, with nothing stored.
    QCoro::Task<Expected<RuntimeStatus, RuntimeOperationError>>
    ensureAnswerReadiness(Host host, QString expectedHostId, CancellationToken cancel = {});
    // Posts one answer; used only during the call. Lead messages, stops and answers whose `cancel`
    // fired during the forced write are not sent (wrongIdentity) and stay recorded.
    using AttentionSend = std::function<QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>>(AttentionAnswer)>;
    QCoro::Task<OperationResult> answerAttention(Host host, AttentionDetail detail,
                                                 std::vector<AttentionAnswer::Answer> answers, AttentionSend send,
                                                 CancellationToken cancel = {});
    // The gateway's refusal of an answer before delivery: a 400 whose JSON body names a known code.
    static std::optional<AttentionPreflightRefusal> attentionPreflightRefusal(const RuntimeOperationError& error);

    // Recorded operations but history reads, in recorded order.
    QList<SavedRuntimeOperation> operations() const;
    // Those of one computer and target; for launchers and control targets any generation counts.
    QList<SavedRuntimeOperation> operations(const Host& host, const RuntimeIdentity& target) const;
    bool hasUnresolved(const Host& host, const RuntimeIdentity& target) const;
    // The text itself when it is a UUID in canonical lower-case form.
    static std::optional<QString> leadOperationID(const QString& text);
    // Wall time for expiries; the running system's unless a test sets its own (which must outlive
    // the store).
    void setWallClock(WallClock& clock) { wallClock_ = &clock; }

private:
    void load();
    void publishSaved(RuntimeSavedState state);
    void recordWriteFailure(const FileError& error);

    RuntimeSavedState saved_;
    std::optional<QString> persistenceError_;
    std::shared_ptr<RuntimePersisting> persistence_;
    MakeAPI makeAPI_;
    PersistenceWriteBack writeBack_;

    // ---- Operations ------------------------------------------------------------------------------
    struct HistoryReadKey {
        QUuid hostID;
        QString baseURL;
        RuntimeIdentity target;
        std::optional<QString> turnID;
        QByteArray payload;  // JSON, keys sorted

        auto operator<=>(const HistoryReadKey& other) const
        {
            return std::tie(hostID, baseURL, target.hostId, target.provider, target.nativeId, target.generation,
                            turnID, payload) <=> std::tie(other.hostID, other.baseURL, other.target.hostId,
                                                         other.target.provider, other.target.nativeId,
                                                         other.target.generation, other.turnID, other.payload);
        }
        bool operator==(const HistoryReadKey&) const = default;
    };
    QCoro::Task<OperationResult> submitHistoryRead(Submission submission, HistoryReadKey key);
    QCoro::Task<OperationResult> submitCore(Submission submission);
    // Forces the just-recorded operation to disk; the error ends the submission unsent.
    QCoro::Task<std::optional<RuntimeOperationError>> saveRecorded(QString id, bool forgetOnFailure);
    // What a failed post or receipt leaves in the operation's message.
    enum class PostFailure { described, leadMessage, stop };
    // Posts once and stores the receipt; a failure is only written into the message.
    QCoro::Task<OperationResult> postRecorded(SavedRuntimeOperation operation, std::shared_ptr<RuntimeServing> api,
                                              PostFailure onFailure);
    // Writes the just-recorded operation through, then posts it once, while the computer's address
    // is still the one it was recorded for.
    QCoro::Task<OperationResult> saveThenPost(Host host, SavedRuntimeOperation operation, bool forgetOnFailure,
                                              PostFailure onFailure, CancellationToken cancel);
    QCoro::Task<OperationResult> apply(RuntimeReceipt receipt, QString id);
    // A post's reply put on record: the settled operation (or an interruption), else why it did not
    // settle, the post's own failure or its receipt's.
    struct PostOutcome {
        std::optional<OperationResult> settled;
        std::optional<RuntimeOperationError> failure;
    };
    QCoro::Task<PostOutcome> applyPosted(Expected<RuntimeReceipt, RavlinAPIError> posted, QString id);
    void updateMessage(const QString& id, const QString& message);
    std::optional<RuntimeSession> currentOndrelSession(const Host& host, const RuntimeIdentity& target) const;
    // Appends a new operation of `host` and announces it, after the retention rules when `retain`.
    SavedRuntimeOperation record(const Host& host, RuntimeOperation request, QString message, bool retain = true);
    const SavedRuntimeOperation* recorded(const QString& id) const;
    SavedRuntimeOperation recordedOr(const QString& id, const SavedRuntimeOperation& fallback) const;
    double nowMilliseconds() const;

    std::map<HistoryReadKey, SharedTask<OperationResult>> historyReads_;
    WallClock* wallClock_ = nullptr;
    // Tests put read sessions in place without a refresh.
    friend struct RuntimeStoreTestSeam;

    // The refresh's site.
    std::shared_ptr<RuntimeServing> refreshAPI(const Host& host) const override { return makeAPI_(host); }
    QMap<QString, RuntimeReplayState>& replayBuffers() override { return saved_.replay; }
    QCoro::Task<std::optional<FileError>> saveReplayBuffers(bool changed) override;
    void replayBuffersDropped() override { persist(); }
    QCoro::Task<> reconcileOpenOperations(Host host) override;
    QDateTime refreshNow() const override;
    void refreshChanged() override { emit changed(); }

    // Declared last: goes first, its passes cancelled while the rest of the store still stands.
    RuntimeRefresh refresh_{*this};
};

} // namespace pelorin
