#pragma once

#include "base/FileError.h"
#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/models/HostedRuntimeSession.h"
#include "client/models/RuntimeClientError.h"
#include "client/models/RuntimeSavedState.h"
#include "client/models/RuntimeStatus.h"
#include "client/store/PersistenceWriteBack.h"
#include "client/store/RuntimeServing.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// The desk's client of every saved computer's runtime service, and the owner of the runtime state
// kept across launches (replay buffers, recorded operations, drafts, read markers, the selection).
// One per app, on the UI thread.
//
// The saved state is loaded once, at construction, and written back through one serial writer:
// ordinary changes at most once a second, a recorded operation or receipt at once, and the last
// state at quit. While the saved state could not be read or written (persistenceError()), every
// new owner operation is refused before anything is recorded or sent.
class RuntimeStore : public QObject {
    Q_OBJECT

public:
    using MakeAPI = std::function<std::shared_ptr<RuntimeServing>(const Host&)>;

    // Retention of the saved operations, counted from the newest of each group.
    static constexpr int historyReadsKept = 20;
    static constexpr int resolvedTurnSendsKept = 1000;
    static constexpr int resolvedLeadMessagesKept = 200;
    // Settled operations of every other action. Without a bound they would grow until the
    // document passed the file limit and no save, the operations' own included, succeeded.
    static constexpr int settledOthersKept = 500;

    static constexpr auto readErrorPrefix = "Saved session state could not be read. Operations are disabled: ";
    static constexpr auto writeErrorPrefix = "Session state could not be saved. Controls are disabled: ";

    // Loads the saved state at once; never fails (see persistenceError()). `persistence` must not
    // be null; `clock` must outlive the store.
    RuntimeStore(std::shared_ptr<RuntimePersisting> persistence, MakeAPI makeAPI, MonotonicClock& clock,
                 QObject* parent = nullptr);
    ~RuntimeStore() override;

    const std::vector<HostedRuntimeSession>& rows() const { return rows_; }
    const std::map<QUuid, RuntimeStatus>& statuses() const { return statuses_; }
    const std::map<QUuid, QString>& issues() const { return issues_; }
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
    // Settled operations (nothing left to read back) of actions no other rule bounds.
    static bool pruneSettledOthers(RuntimeSavedState& state, int keep);
    bool pruneResolvedTurnSends(int keep);
    bool pruneResolvedLeadMessages(int keep);
    // The rules that follow appending an operation or storing a receipt, before the forced write.
    void retainAfterRecording(const QString& action);

signals:
    // After any observable field changed.
    void changed();

private:
    void load();
    void publishSaved(RuntimeSavedState state);
    void recordWriteFailure(const FileError& error);

    std::vector<HostedRuntimeSession> rows_;
    std::map<QUuid, RuntimeStatus> statuses_;
    std::map<QUuid, QString> issues_;
    RuntimeSavedState saved_;
    std::optional<QString> persistenceError_;
    std::shared_ptr<RuntimePersisting> persistence_;
    MakeAPI makeAPI_;
    PersistenceWriteBack writeBack_;
};

} // namespace pelorin
