#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/AccountSetupOverview.h"
#include "client/models/AccountSetupReceipt.h"
#include "client/models/ManagedProviderAccount.h"
#include "desktop/accounts/MacAccountSetupOutstanding.h"
#include "desktop/accounts/MacAccountSetupPendingOperation.h"
#include "desktop/accounts/MacAccountSetupPendingStore.h"
#include "desktop/accounts/MacAccountSetupRecords.h"
#include "desktop/accounts/MacAccountSetupServing.h"
#include "desktop/accounts/MacAccountUsage.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// The account setup of one computer's accounts screen: its overview, the sign-in attempt on screen
// and its instruction, the section's sentences, the account action in progress, the noted changes
// whose outcome is still open and the remembered usage readings.
//
// Every change is noted in the pending store before it is sent and never sent again; its outcome
// is learnt only by reading it back by its operation id. Each asynchronous operation carries an
// `Admission` (the generation when it started) and writes nothing once the store has been
// invalidated or bound anew. At most one follow task runs.
//
// Main thread only. Callers run the asynchronous operations in tasks of their own, taking a fresh
// admission when each starts; the store itself only starts its follow task.
class MacAccountSetupStore : public QObject {
    Q_OBJECT

public:
    struct Admission {
        QUuid generation;
        bool operator==(const Admission&) const = default;
    };

    // What closing an operation id off came to: `closed` when the computer has no record of it and
    // confirmed the id can never be used, else the sentence to show with the note.
    struct OperationClosure {
        bool closed = false;
        QString explanation;  // empty when closed

        static OperationClosure closedForGood() { return {true, {}}; }
        static OperationClosure explained(QString sentence) { return {false, std::move(sentence)}; }
        bool operator==(const OperationClosure&) const = default;
    };

    using IsCurrent = std::function<bool()>;
    // Opens a page in the owner's browser; false when the desktop refused.
    using Opener = std::function<bool(const QUrl&)>;
    using TimePoint = std::chrono::system_clock::time_point;

    // `now` dates notes, stale marks and usage readings; `pause` sleeps between receipt reads. The
    // clocks outlive the store. A negative poll limit counts as 0. Nothing is read here.
    MacAccountSetupStore(WallClock& now, ContinuousClock& pause, std::chrono::milliseconds pollInterval,
                         int pollLimit, std::shared_ptr<MacAccountSetupPendingStoring> pending, Opener open,
                         QObject* parent = nullptr);
    ~MacAccountSetupStore() override;

    // ---- Published state; every change is followed by changed() ----
    bool loading() const { return loading_; }
    const std::optional<AccountSetupOverview>& overview() const { return overview_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<AccountSetupReceipt>& attempt() const { return attempt_; }
    const std::optional<AccountSetupInstruction>& instruction() const { return instruction_; }
    bool browserOpenFailed() const { return browserOpenFailed_; }
    bool working() const { return working_; }
    const std::optional<QString>& busyAccount() const { return busyAccount_; }
    const std::map<QString, QString>& accountMessages() const { return accountMessages_; }
    const std::map<QString, std::vector<AccountSetupAffectedWork>>& affectedWork() const { return affectedWork_; }
    const std::optional<MacAccountSetupPendingOperation>& recovering() const { return recovering_; }
    const std::optional<QString>& stall() const { return stall_; }
    const std::vector<MacAccountSetupOutstanding>& outstanding() const { return outstanding_; }
    const std::optional<QString>& pendingObstruction() const { return pendingObstruction_; }
    bool pendingCanSetAside() const { return pendingCanSetAside_; }
    const MacAccountUsage::Memory& usageMemory() const { return usageMemory_; }
    const std::optional<TimePoint>& readingDisconnectedAt() const { return readingDisconnectedAt_; }
    const std::set<QString>& staleAccountIDs() const { return staleAccountIDs_; }

    // ---- Binding ----

    // Called after a confirmed change of the computer's accounts; survives invalidation.
    void setOnAccountsChanged(std::function<void()> notify);
    QUuid generation() const { return generation_; }
    Admission admission() const { return Admission{generation_}; }
    // Invalidates (dropping the usage memory only for another computer than the bound one), then
    // binds; answers the new generation's admission.
    Admission bind(std::shared_ptr<MacAccountSetupServing> api, QString hostID, IsCurrent isCurrent);
    // Forgets everything about the bound computer; the notes on disk stay for the next load.
    void invalidate(bool dropUsageMemory);

    // ---- Loading ----

    // Reads the overview once, shows it or marks the reading failed, takes an unfinished attempt
    // over, then reads every noted change of the computer back.
    QCoro::Task<> load(Admission admission);

    // ---- Starting an attempt ----

    QCoro::Task<> begin(Admission admission, MacAccountSetupBeginRequest request);
    QCoro::Task<> resumeFollowing(Admission admission);
    void stopFollowing();
    void reopenInstruction();
    // The one gate through which a sign-in address reaches the browser; the text unchanged, or none.
    static std::optional<QUrl> openableURL(const std::optional<QString>& text);

    // ---- Cancelling, reconciling and letting go ----

    QCoro::Task<> cancelAttempt(Admission admission);
    QCoro::Task<> reconcile(Admission admission, AccountSetupReceipt receipt);
    void dismissAttempt();
    QCoro::Task<> recheckOutstanding(Admission admission, MacAccountSetupPendingOperation operation);
    void stopCarrying(MacAccountSetupPendingOperation operation);
    void setAsideUnreadableRecord();

    // ---- Checking and disconnecting ----

    QCoro::Task<> check(Admission admission, QString accountId);
    QCoro::Task<> disconnect(Admission admission, ManagedProviderAccount account);
    // Whether evidence the computer reported is recent enough to trust, by the store's clock.
    bool fresh(const AccountSetupEvidence& evidence) const;

    // A receipt in one of the five final states.
    static bool settled(const AccountSetupReceipt& receipt);

signals:
    void changed();

private:
    friend class MacAccountSetupStoreProbe;  // tests reach the private steps through it

    // ---- Binding and answers ----
    // The bound client while the admission is current, the screen stands behind the binding and a
    // client is bound.
    std::shared_ptr<MacAccountSetupServing> live(const Admission& admission) const;
    bool generationMatches(const Admission& admission) const { return admission.generation == generation_; }
    // Whether a receipt answers a noted operation of the bound computer.
    bool matches(const AccountSetupReceipt& receipt, const MacAccountSetupPendingOperation& operation) const;
    // Whether two receipts concern the same attempt of the bound computer.
    bool answers(const AccountSetupReceipt& receipt, const AccountSetupReceipt& other) const;
    // Puts an accepted overview on screen.
    void show(const AccountSetupOverview& overview);
    QDateTime nowDate() const;
    void publish() { emit changed(); }

    // ---- Following ----
    // Starts the one follow task, cancelling the running one; returns at once.
    void follow(Admission admission, QString operationId);
    QCoro::Task<> followTask(QPointer<MacAccountSetupStore> self, Admission admission, QString operationId,
                             std::optional<MacAccountSetupPendingOperation> note, CancellationToken cancel);
    // Cancels and forgets the follow task, if any.
    void stopFollowTask();
    // Ends watching with a sentence, unless the task was cancelled or the store moved on.
    void giveUp(const Admission& admission, const CancellationToken& cancel, const QString& sentence);
    QCoro::Task<> reload(Admission admission);
    // Tells the owner when the accounts changed, then loads again. The owner may destroy the
    // store while it is told: callers check their own pointer afterwards.
    QCoro::Task<> reloadAfterSettling(Admission admission, bool accountsChanged);
    QCoro::Task<OperationClosure> closeOff(Admission admission, MacAccountSetupPendingOperation operation);
    // Lets the note of a final, fully resolved receipt go (any receipt when forced).
    void finishPending(const AccountSetupReceipt& receipt, bool force);

    // ---- Loading ----
    void adopt(const AccountSetupOverview& overview, Admission admission);
    QCoro::Task<> recoverPending(Admission admission);

    // ---- Stale readings and the outstanding list ----
    void markReadingStale(Admission admission);
    static std::vector<MacAccountSetupOutstanding> including(const MacAccountSetupPendingOperation& operation,
                                                             const QString& explanation,
                                                             const std::vector<MacAccountSetupOutstanding>& list);

    // ---- Checking and disconnecting ----
    QCoro::Task<> recoverDisconnect(Admission admission, MacAccountSetupPendingOperation operation);
    // One account record replaces its namesake in the overview.
    void replace(const ManagedProviderAccount& account);

    // Published.
    bool loading_ = false;
    std::optional<AccountSetupOverview> overview_;
    std::optional<QString> message_;
    std::optional<AccountSetupReceipt> attempt_;
    std::optional<AccountSetupInstruction> instruction_;
    bool browserOpenFailed_ = false;
    bool working_ = false;
    std::optional<QString> busyAccount_;
    std::map<QString, QString> accountMessages_;
    std::map<QString, std::vector<AccountSetupAffectedWork>> affectedWork_;
    std::optional<MacAccountSetupPendingOperation> recovering_;
    std::optional<QString> stall_;
    std::vector<MacAccountSetupOutstanding> outstanding_;
    std::optional<QString> pendingObstruction_;
    bool pendingCanSetAside_ = false;
    MacAccountUsage::Memory usageMemory_ = MacAccountUsage::Memory::empty();
    std::optional<TimePoint> readingDisconnectedAt_;
    std::set<QString> staleAccountIDs_;

    // Private.
    std::function<void()> onAccountsChanged_;
    QUuid generation_;
    std::shared_ptr<MacAccountSetupServing> api_;
    std::optional<QString> expectedHostID_;
    IsCurrent isCurrent_;
    // The follow task's cancellation; kept after the task ends by itself until it is replaced or
    // cleared, so that taking over at load counts it as running.
    std::optional<CancellationSource> follower_;
    WallClock& now_;
    ContinuousClock& pause_;
    std::chrono::milliseconds pollInterval_;
    int pollLimit_;
    std::shared_ptr<MacAccountSetupPendingStoring> pending_;
    Opener open_;
    TaskScope<MacAccountSetupStore> scope_{this};
};

} // namespace pelorin
