#pragma once

#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/models/HostedRuntimeSession.h"
#include "client/models/ManagedRuntimeRecords.h"
#include "client/models/RuntimeIdentity.h"
#include "client/models/RuntimeSession.h"
#include "client/models/SavedRuntimeOperation.h"
#include "client/models/SocketEvent.h"
#include "client/networking/ManagedRuntimeServing.h"
#include "client/store/ManagedTranscript.h"
#include "client/store/RuntimeStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// The core store of one managed Zorevu session of one computer: its runtime record as the shared
// runtime store reads it, the tool requests it waits on (read whole), its transcript page by
// page, and the owner's three writes (a message, an approval's answer, an interrupt). Each write
// is a runtime operation the runtime store saves before it sends it and never sends again; this
// store adds the checks that make it apply only to the state the owner saw, and never repeats a
// submit. A store that is retired, or whose owner no longer shows the session (`isCurrent`),
// drops every late result. UI thread only; emits changed() after every change.
class ManagedSessionStore : public QObject {
    Q_OBJECT

public:
    using IsCurrent = std::function<bool()>;

    static constexpr int maxExtraRefreshPasses = 3;

    // `runtime` and `api` must not be null: the client always comes from the desk's transport
    // hub, never from a default of the store's own. `clock` gives "now" for approval expiries.
    ManagedSessionStore(Host host, RuntimeIdentity target, std::shared_ptr<RuntimeStore> runtime,
                        std::shared_ptr<ManagedRuntimeServing> api, IsCurrent isCurrent, WallClock& clock,
                        QObject* parent = nullptr);

    const Host& host() const { return host_; }
    const RuntimeIdentity& target() const { return target_; }
    RuntimeStore& runtime() const { return *runtime_; }
    const std::shared_ptr<RuntimeStore>& sharedRuntime() const { return runtime_; }
    WallClock& clock() const { return clock_; }

    // ---- published ------------------------------------------------------------------------
    const std::optional<RuntimeSession>& current() const { return current_; }
    const std::vector<ManagedMessage>& messages() const { return transcript_.messages; }
    const std::vector<ManagedApprovalDetails>& approvals() const { return approvals_; }
    const std::optional<qint64>& nextCursor() const { return transcript_.nextCursor; }
    const std::optional<QString>& error() const { return error_; }
    // The refusal code of the last rejected write; present only while `error` is.
    const std::optional<QString>& errorReason() const { return errorReason_; }
    bool fresh() const { return fresh_; }
    bool busy() const { return busy_; }
    bool historyLoaded() const { return historyLoaded_; }
    bool retired() const { return retired_; }
    bool refreshing() const { return refreshing_; }
    bool loadingHistory() const { return loadingHistory_; }

    // Not retired and the owner still shows the session.
    bool live() const;

    // ---- gates ------------------------------------------------------------------------------
    // Fresh, the current record is this verified session with a turn, offers `action`, and the
    // runtime store's row for it is not stale and holds exactly that record.
    bool supports(const QString& action) const;
    bool canSend() const;
    bool canInterrupt() const;
    // The send that would be made now; none while busy or unable to send.
    std::optional<SessionSendIntent> captureSendIntent() const;
    // The runtime store's first row of this computer (id, name and address) and session.
    std::optional<HostedRuntimeSession> hostedRow() const;

    // ---- reading ----------------------------------------------------------------------------
    // One coalesced refresh: a call while one runs only asks it for another pass; at most four
    // passes per call.
    QCoro::Task<> refresh();
    // The newest page (false) or the page before `nextCursor` (true); a call while a page is
    // being read returns at once.
    QCoro::Task<> loadHistory(bool older);

    // ---- writes -----------------------------------------------------------------------------
    // Each returns the saved operation only when the runtime store took it and the store is
    // still live afterwards.
    QCoro::Task<std::optional<SavedRuntimeOperation>> submitSend(QString text, std::vector<QString> attachmentIDs,
                                                                 SessionSendIntent intent,
                                                                 std::optional<QString> operationID);
    // `decision` is "allow", "allowAlways" or "deny"; `answers` are keyed by question text.
    QCoro::Task<std::optional<SavedRuntimeOperation>> submitReply(ManagedApprovalDetails details, QString decision,
                                                                  std::map<QString, QString> answers);
    QCoro::Task<std::optional<SavedRuntimeOperation>> submitInterrupt(std::optional<QString> expectedTurnID);

    // The sentence for a write whose receipt is not acknowledged.
    static QString outcome(const SavedRuntimeOperation& operation);

    // Final: nothing started before changes the store afterwards but its own busy flags.
    void retire();

signals:
    void changed();

private:
    QCoro::Task<> refreshOnce();
    QCoro::Task<std::optional<SavedRuntimeOperation>> perform(QString action, JSONValue::Object payload,
                                                              std::optional<QString> turn,
                                                              std::optional<double> expiry,
                                                              std::optional<QString> operationID);
    void setError(std::optional<QString> error);
    // The session cannot be acted on: this record (if any), no requests, this sentence.
    void unavailable(std::optional<RuntimeSession> record, QString error);
    double nowMilliseconds() const;

    Host host_;
    RuntimeIdentity target_;
    std::shared_ptr<RuntimeStore> runtime_;
    std::shared_ptr<ManagedRuntimeServing> api_;
    IsCurrent isCurrent_;
    WallClock& clock_;

    std::optional<RuntimeSession> current_;
    ManagedTranscript transcript_;
    std::vector<ManagedApprovalDetails> approvals_;
    std::optional<QString> error_;
    std::optional<QString> errorReason_;
    bool fresh_ = false;
    bool busy_ = false;
    bool historyLoaded_ = false;
    bool retired_ = false;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    bool loadingHistory_ = false;
};

} // namespace pelorin
