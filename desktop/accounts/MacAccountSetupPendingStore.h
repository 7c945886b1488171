#pragma once

#include "base/Expected.h"
#include "base/FileError.h"
#include "desktop/accounts/MacAccountSetupPendingOperation.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

class MacAccountSetupPendingDefaultsBacking;

// The durable notes of unfinished account-setup changes, as the account-setup store uses them.
// Main thread only; every call reads and writes synchronously before it returns.
class MacAccountSetupPendingStoring {
public:
    virtual ~MacAccountSetupPendingStoring() = default;

    // The computer's noted operations, earliest first. Empty when nothing can be read; the
    // reason then shows in `obstruction`.
    virtual std::vector<MacAccountSetupPendingOperation> operations(const QString& hostId) = 0;
    // True only once the note has been written and read back: nothing may be sent otherwise.
    [[nodiscard]] virtual bool record(const MacAccountSetupPendingOperation& operation) = 0;
    // Drops the note of one operation of one computer; a failure shows in `obstruction`.
    virtual void forget(const QString& operationId, const QString& hostId) = 0;
    // Why no new note can be made now, for the owner; none when nothing stands in the way.
    virtual std::optional<QString> obstruction() const = 0;
    // Moves an unusable record out of the way, keeping it; true when something moved.
    virtual bool setAsideUnreadable() = 0;
    // Whether setAsideUnreadable could help now.
    virtual bool canSetAside() const = 0;
};

// What a backing fails with: a fault where it knows the cause, otherwise the file error as the
// system gave it.
using MacAccountSetupPendingBackingError = std::variant<MacAccountSetupPendingFault, FileError>;

// Where the one document of notes is kept.
class MacAccountSetupPendingBacking {
public:
    virtual ~MacAccountSetupPendingBacking() = default;

    // The stored document, or none when there is no document.
    virtual Expected<std::optional<QByteArray>, MacAccountSetupPendingBackingError> load() = 0;
    // Replaces the stored document.
    virtual std::optional<MacAccountSetupPendingBackingError> save(const QByteArray& bytes) = 0;
    // Moves the stored document out of the way without deleting it.
    virtual std::optional<MacAccountSetupPendingBackingError> setAside() = 0;
};

// The notes as one JSON document in a backing. Nothing of the list is kept in memory: every call
// reads the backing afresh, so the backing is the only truth and two stores over one agree. A
// document it cannot read or trust is never written over; new notes are refused until the owner
// sets it aside. A note is never changed in place.
class MacAccountSetupPendingStore final : public MacAccountSetupPendingStoring {
public:
    using Fault = MacAccountSetupPendingFault;
    using Operation = MacAccountSetupPendingOperation;

    // A limit below 1 counts as 1. Reads once, so `fault` says at once what is wrong.
    MacAccountSetupPendingStore(std::shared_ptr<MacAccountSetupPendingBacking> backing,
                                std::shared_ptr<MacAccountSetupPendingDefaultsBacking> legacy, int limit,
                                qsizetype maximumBytes);

    std::vector<Operation> operations(const QString& hostId) override;
    [[nodiscard]] bool record(const Operation& operation) override;
    void forget(const QString& operationId, const QString& hostId) override;
    std::optional<QString> obstruction() const override;
    bool setAsideUnreadable() override;
    bool canSetAside() const override;

    // What the last read or change found wrong.
    std::optional<Fault> fault() const { return fault_; }
    // Set while taking over the earlier version's record failed; refuses every new note.
    std::optional<Fault> migrationBlock() const { return migrationBlock_; }
    int limit() const { return limit_; }

private:
    friend class MacAccountSetupPending;

    Expected<std::vector<Operation>, Fault> read();
    Expected<std::vector<Operation>, Fault> decode(const QByteArray& bytes) const;
    bool persist(const std::vector<Operation>& operations, const Operation& expected);

    std::shared_ptr<MacAccountSetupPendingBacking> backing_;
    std::shared_ptr<MacAccountSetupPendingDefaultsBacking> legacy_;
    int limit_;
    qsizetype maximumBytes_;
    std::optional<Fault> fault_;
    std::optional<Fault> migrationBlock_;
};

} // namespace pelorin
