#pragma once

#include "client/core/async/Cancellation.h"
#include "desktop/accounts/CodexIdentityServing.h"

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

// The verification of each connected Codex account of one computer for scheduling: rows read
// through the bound client, one change at a time, and every change whose reply was not seen held
// as unconfirmed: read back, never sent again, and blocking its account until the owner reviews
// it. Before every load and change the store proves that it talks to the computer's owner
// connection, a ready runtime and the expected driver launcher.
//
// Confined to the UI thread. It starts no tasks of its own: callers run each operation in one.
// Results of an operation whose binding went away (invalidate, a new binding, isCurrent false,
// the caller's task cancelled) are dropped silently.
class CodexIdentityStore : public QObject {
    Q_OBJECT

public:
    struct Row {
        DriverAccountCapability capability;
        std::optional<CodexIdentityStatus> status;
        bool unavailable = false;  // the gateway offers no verification for this account
        std::optional<QString> message;
        bool uncertain = false;     // an earlier change was not acknowledged: only a review is allowed
        bool needsRefresh = false;  // the connected account must be refreshed before scheduling uses it

        const QString& id() const { return capability.accountId; }
        bool operator==(const Row&) const = default;
    };

    // A change that was sent.
    struct PendingMutation {
        QString hostID;
        QString accountID;
        bool remove = false;
        std::optional<QString> expectedRevision;

        bool operator==(const PendingMutation&) const = default;
    };

    using IsCurrent = std::function<bool()>;
    // Refreshes one connected account for scheduling, given the account and the driver's
    // launcher; true when refreshed. Never fails.
    using RefreshAccount = std::function<QCoro::Task<bool>(DriverAccountCapability, RuntimeIdentity)>;

    explicit CodexIdentityStore(QObject* parent = nullptr);
    ~CodexIdentityStore() override;

    const std::vector<Row>& rows() const { return rows_; }
    bool loading() const { return loading_; }
    const std::optional<QString>& working() const { return working_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& hostID() const { return hostID_; }
    const std::map<QString, PendingMutation>& pendingUncertain() const { return pendingUncertain_; }
    const std::map<QString, PendingMutation>& inFlight() const { return inFlight_; }

    // Binds the store to one computer and loads it. Unconfirmed and in-flight changes are carried
    // over only to the same host id (exact text); another host starts with none.
    //
    // Every operation takes the token of the task that runs it: once it is cancelled, the
    // operation's later results are dropped, though it still frees loading or working.
    QCoro::Task<> bind(std::shared_ptr<CodexIdentityServing> api, QString hostID, IsCurrent isCurrent,
                       RefreshAccount refreshAccount, CancellationToken cancel = {});
    QCoro::Task<> load(CancellationToken cancel = {});
    // Enrolls (remove false) or clears (remove true) one account's verification.
    QCoro::Task<> change(QString accountID, bool remove, CancellationToken cancel = {});
    // The only way to release an unconfirmed account: reads its binding back.
    QCoro::Task<> reviewUncertain(QString accountID, CancellationToken cancel = {});
    QCoro::Task<> refreshConnectedAccount(QString accountID, CancellationToken cancel = {});
    // Unbinds: a new generation, everything published cleared, both change maps emptied.
    void invalidate();

signals:
    // Any of rows, loading, working or message changed.
    void changed();

private:
    // The three readings that prove the connection.
    struct Proof {
        DeviceAccessReceipt receipt;
        RuntimeStatus status;
        DriverRuntimeOptions options;
    };
    // How a change run ended: the failure to word, if any, and the change if one was sent.
    struct ChangeEnd {
        std::optional<CodexIdentityFailure> failure;
        std::optional<PendingMutation> pending;
    };

    // Whether results of the operation that took `ticket` may still be applied.
    bool current(const QUuid& ticket, const CancellationToken& cancel) const;
    // Index of the first row of the account, or -1.
    int rowIndex(const QString& accountID) const;
    // Frees loading (a load) or working (anything else) unless a newer binding owns them.
    void exitRule(const QUuid& ticket, bool load);

    // Owner connection, runtime status and driver launcher; `launcher` is the one a change
    // started with, absent for a load.
    QCoro::Task<Expected<Proof, CodexIdentityFailure>> proveConnection(std::shared_ptr<CodexIdentityServing> api,
                                                                       QString hostID, QUuid ticket,
                                                                       std::optional<RuntimeIdentity> launcher,
                                                                       CancellationToken cancel);
    // Everything a load does between its start and its exit rule; false when it failed.
    QCoro::Task<bool> loadRun(std::shared_ptr<CodexIdentityServing> api, QString hostID, QUuid ticket,
                              CancellationToken cancel);
    QCoro::Task<ChangeEnd> changeRun(std::shared_ptr<CodexIdentityServing> api, QString hostID,
                                     RuntimeIdentity launcher, QString accountID, bool remove, QUuid ticket,
                                     CancellationToken cancel);
    QCoro::Task<> readBack(QString accountID, QUuid ticket, CancellationToken cancel);

    std::vector<Row> rows_;
    bool loading_ = false;
    std::optional<QString> working_;
    std::optional<QString> message_;
    QUuid generation_;
    std::shared_ptr<CodexIdentityServing> api_;
    std::optional<QString> hostID_;
    std::optional<RuntimeIdentity> launcher_;
    IsCurrent isCurrent_;
    RefreshAccount refreshAccount_;
    std::map<QString, PendingMutation> pendingUncertain_;
    std::map<QString, PendingMutation> inFlight_;
};

} // namespace pelorin
