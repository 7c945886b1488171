#pragma once

// What the agent holds of a launch it spawned: the child's handle, whose pidfd names that very
// process until it is reaped; the copies of the descriptors it handed the child; and which of the
// child's exits it wrote to the journal or could not write yet. The launch owner's operations take
// it by reference, in the owner's turn; nothing here waits, locks or reads the journal.

#include "companion/agent/LocalGatewayChildProcess.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayLifetimeLock.h"
#include "companion/protocol/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace pelorin {

class LocalGatewayLaunchCustody {
public:
    // The agent's copies of what it handed to the child: the listening socket (closed by
    // `closeSocket`, under the binding's own lock) and the lifetime lock.
    struct Descriptors {
        Uuid operationID;
        std::function<void()> closeSocket;
        std::shared_ptr<LocalGatewayLifetimeLock> lifetime;

        // A second call does nothing.
        void close();
    };

    LocalGatewayLaunchCustody() = default;
    // Closes the copies still held; the child runs on.
    ~LocalGatewayLaunchCustody();
    LocalGatewayLaunchCustody(const LocalGatewayLaunchCustody&) = delete;
    LocalGatewayLaunchCustody& operator=(const LocalGatewayLaunchCustody&) = delete;

    // The child spawned for `operationID` and still held; null otherwise.
    std::shared_ptr<LocalGatewayChildProcess> heldChild(const Uuid& operationID) const;
    // The held child of `operationID` has exited or was killed, as its handle's wait saw it.
    bool actualChildExited(const Uuid& operationID) const;
    // The pid of the held child, of whichever launch, only while nobody has reaped it: once it is
    // reaped the number may name any other process.
    std::optional<std::int32_t> unreapedChild() const;
    bool holdsDescriptors(const Uuid& operationID) const;
    // The held child's exit was written, or was seen and could not be written yet.
    bool exitConfirmed(const Uuid& operationID) const;
    bool exitUnconfirmed(const Uuid& operationID) const;

    // The held child's exit as the journal records it, once the handle's wait has seen it.
    std::optional<LocalGatewayLaunchJournal::ChildExit>
    exitRecord(const LocalGatewayLaunchJournal::Intent& intent, std::string attemptDigest) const;

    // Keeps the spawned child of `operationID`, in place of any other.
    void holdChild(const Uuid& operationID, std::shared_ptr<LocalGatewayChildProcess> process);
    // Keeps the copies a start is about to hand over, closing those of another launch.
    void holdDescriptors(Descriptors descriptors);
    // Closes whatever copies are held.
    void dropDescriptors();
    void closeParentCopies(const Uuid& operationID);
    void confirmExit(const Uuid& operationID);
    // An exit seen that could not be written yet; the next stop, resume or retirement writes it.
    void rememberUnwrittenExit(const Uuid& operationID);
    // A retired launch: its copies, its child and its exits.
    void forgetRetiredOperation(const Uuid& operationID);

private:
    struct Child {
        Uuid operationID;
        std::shared_ptr<LocalGatewayChildProcess> process;
    };

    std::optional<Child> child_;
    std::optional<Descriptors> descriptors_;
    std::set<Uuid> confirmedExits_;
    std::set<Uuid> unconfirmedExits_;
};

} // namespace pelorin
