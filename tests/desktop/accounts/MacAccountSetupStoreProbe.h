/*
 * Forwards calls to the private steps of one MacAccountSetupStore and hands out references to its
 * private fields, so that a test can run a single step or start from a state that would otherwise
 * take a whole load to reach. The probe has no state of its own: what it reads or writes is the
 * store's. A write through one of the mutable accessors lands straight in the field, so the write
 * itself emits no change signal and checks nothing against the other fields.
 */
#pragma once

#include "desktop/accounts/MacAccountSetupStore.h"

namespace pelorin {

// Reaches the store's private steps and state, so that each step is tried on its own.
class MacAccountSetupStoreProbe {
public:
    using Admission = MacAccountSetupStore::Admission;
    using OperationClosure = MacAccountSetupStore::OperationClosure;

    // Keeps a reference and no ownership, so the store has to outlive the probe. A probe kept
    // across the store's replacement or reset would refer to a destroyed object; make a new one
    // instead.
    explicit MacAccountSetupStoreProbe(MacAccountSetupStore& store) : store_(store) {}

    std::shared_ptr<MacAccountSetupServing> live(const Admission& admission) const { return store_.live(admission); }
    bool matches(const AccountSetupReceipt& receipt, const MacAccountSetupPendingOperation& operation) const
    {
        return store_.matches(receipt, operation);
    }
    bool answers(const AccountSetupReceipt& receipt, const AccountSetupReceipt& other) const
    {
        return store_.answers(receipt, other);
    }
    void show(const AccountSetupOverview& overview) { store_.show(overview); }
    void follow(Admission admission, const QString& operationId) { store_.follow(admission, operationId); }
    QCoro::Task<> reload(Admission admission) { return store_.reload(admission); }
    // A plain function that returns the store's own task, not a coroutine itself. That is why a
    // temporary probe may start the step and be gone while the task is still suspended: the task
    // refers to the store, not to the probe.
    QCoro::Task<OperationClosure> closeOff(Admission admission, MacAccountSetupPendingOperation operation)
    {
        return store_.closeOff(admission, std::move(operation));
    }
    void finishPending(const AccountSetupReceipt& receipt, bool force) { store_.finishPending(receipt, force); }
    void adopt(const AccountSetupOverview& overview, Admission admission) { store_.adopt(overview, admission); }
    QCoro::Task<> recoverPending(Admission admission) { return store_.recoverPending(admission); }
    void markReadingStale(Admission admission) { store_.markReadingStale(admission); }
    static std::vector<MacAccountSetupOutstanding> including(const MacAccountSetupPendingOperation& operation,
                                                             const QString& explanation,
                                                             const std::vector<MacAccountSetupOutstanding>& list)
    {
        return MacAccountSetupStore::including(operation, explanation, list);
    }

    // Tells that a follow task is referenced, not that a read is out; a task asleep in its pause
    // counts as well.
    bool following() const { return store_.follower_.has_value(); }
    const std::optional<QString>& expectedHostID() const { return store_.expectedHostID_; }
    bool hasAccountsChanged() const { return static_cast<bool>(store_.onAccountsChanged_); }

    // State a test starts from.
    std::optional<AccountSetupOverview>& overview() { return store_.overview_; }
    std::optional<QString>& message() { return store_.message_; }
    std::optional<AccountSetupReceipt>& attempt() { return store_.attempt_; }
    std::optional<AccountSetupInstruction>& instruction() { return store_.instruction_; }
    bool& loading() { return store_.loading_; }
    bool& browserOpenFailed() { return store_.browserOpenFailed_; }
    bool& working() { return store_.working_; }
    std::optional<QString>& busyAccount() { return store_.busyAccount_; }
    std::map<QString, QString>& accountMessages() { return store_.accountMessages_; }
    std::map<QString, std::vector<AccountSetupAffectedWork>>& affectedWork() { return store_.affectedWork_; }
    std::optional<MacAccountSetupPendingOperation>& recovering() { return store_.recovering_; }
    std::optional<QString>& stall() { return store_.stall_; }
    std::vector<MacAccountSetupOutstanding>& outstanding() { return store_.outstanding_; }
    std::optional<QString>& pendingObstruction() { return store_.pendingObstruction_; }
    bool& pendingCanSetAside() { return store_.pendingCanSetAside_; }
    MacAccountUsage::Memory& usageMemory() { return store_.usageMemory_; }
    std::optional<MacAccountSetupStore::TimePoint>& readingDisconnectedAt() { return store_.readingDisconnectedAt_; }
    std::set<QString>& staleAccountIDs() { return store_.staleAccountIDs_; }

private:
    MacAccountSetupStore& store_;
};

} // namespace pelorin
