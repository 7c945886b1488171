#pragma once

#include "client/models/Host.h"
#include "client/models/ManagedRuntimeRecords.h"
#include "client/models/RuntimeIdentity.h"
#include "client/models/SavedRuntimeOperation.h"
#include "client/store/ManagedSessionStore.h"
#include "client/store/RuntimeStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// The store behind the window of one managed session. It owns the session's core store and adds
// what the window needs: the composer draft kept in the runtime state, a message sent at most
// once behind a marker saved before it is sent (so a restart never sends it again), answers,
// an interrupt and the end of the session after the owner confirmed, Check Status for open
// outcomes, and one sentence of feedback per action. Every action waits while another runs, while
// an earlier operation of the session is still open, or while the runtime state cannot be saved.
// UI thread only; emits changed() after its own changes and the core store's.
class MacManagedSessionStore : public QObject {
    Q_OBJECT

public:
    enum class Action { send, answer, interrupt, end };

    static constexpr QLatin1StringView sendMarkerPrefix{"mac-managed-send-operation|"};

    // Makes the core store with the same computer, session, runtime, client, check and clock; the
    // window store reads "now" from it (session().clock()).
    MacManagedSessionStore(Host host, RuntimeIdentity target, std::shared_ptr<RuntimeStore> runtime,
                           std::shared_ptr<ManagedRuntimeServing> api, ManagedSessionStore::IsCurrent isCurrent,
                           WallClock& clock, QObject* parent = nullptr);

    const Host& host() const { return host_; }
    const RuntimeIdentity& target() const { return target_; }
    RuntimeStore& runtime() const { return *runtime_; }
    ManagedSessionStore& session() const { return *session_; }

    // ---- published ------------------------------------------------------------------------
    bool retired() const { return retired_; }
    bool acting() const { return acting_; }
    bool checking() const { return checking_; }
    const std::optional<QString>& feedback() const { return feedback_; }
    // Written by the interrupt and end controls while their confirmation shows.
    const std::optional<QString>& interruptTurn() const { return interruptTurn_; }
    void setInterruptTurn(std::optional<QString> turn);
    bool endRequested() const { return endRequested_; }
    void setEndRequested(bool requested);

    // ---- derived ----------------------------------------------------------------------------
    // This session's saved operations whose outcome is open, in the runtime store's order.
    std::vector<SavedRuntimeOperation> unresolved() const;
    bool blocked() const;
    bool idle() const;
    bool canSendDraft() const;
    bool offersEnd() const;
    // The answer to `details` still awaiting confirmation.
    std::optional<SavedRuntimeOperation> pendingAnswer(const ManagedApprovalDetails& details) const;
    // The model this desk asked for when it started the session; "Account default" when it named
    // none.
    std::optional<QString> requestedModel() const;
    // The sentence for the core store's error.
    std::optional<QString> notice() const;

    // ---- runtime keys -----------------------------------------------------------------------
    // Host id (upper-case UUID) | base URL | the session's identity key.
    QString draftScope() const;
    QString sendMarkerKey() const;
    QString draft() const;
    void setDraft(const QString& text);

    // ---- actions (started by the window and the controls as tasks) --------------------------
    QCoro::Task<> sendDraft();
    QCoro::Task<> checkStatus();
    QCoro::Task<> answer(ManagedApprovalDetails details, QString decision, std::map<QString, QString> answers);
    QCoro::Task<> interrupt(QString confirmedTurn);
    QCoro::Task<> end();
    // Clears the send marker once its outcome is known, and the composer only when the message was
    // delivered and the composer still holds it; the window calls it after each poll with false.
    void settleSentDraft(bool submissionFinished);
    void retire();

    // ---- wording ----------------------------------------------------------------------------
    static QString explanation(const std::optional<QString>& code, const std::optional<QString>& state);
    static QString describe(const std::optional<SavedRuntimeOperation>& operation, Action action,
                            const std::optional<QString>& state);
    static QString pendingDescription(const SavedRuntimeOperation& operation);

signals:
    void changed();

private:
    bool current() const;
    std::optional<QString> stateWord() const;
    void finishAction();
    void finishChecking();

    Host host_;
    RuntimeIdentity target_;
    std::shared_ptr<RuntimeStore> runtime_;
    ManagedSessionStore::IsCurrent isCurrent_;
    std::unique_ptr<ManagedSessionStore> session_;

    bool retired_ = false;
    bool acting_ = false;
    bool checking_ = false;
    std::optional<QString> feedback_;
    std::optional<QString> interruptTurn_;
    bool endRequested_ = false;
};

} // namespace pelorin
