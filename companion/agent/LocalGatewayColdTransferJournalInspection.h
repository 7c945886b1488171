#pragma once

// The reading side of the transfer journal: what its tree holds, read under its lock; the reading
// rules of an operation's files are shared with admission and settlement. Nothing here writes.

#include "companion/agent/LocalGatewayColdTransferJournalPart.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

class LocalGatewayColdTransferJournalInspection : public LocalGatewayColdTransferJournalPart {
public:
    using LocalGatewayColdTransferJournalPart::LocalGatewayColdTransferJournalPart;

    // The journal as it is on disk; reads only.
    Result<State> inspect() const;
    // The operation archived last; nothing without one.
    Result<std::optional<Latest>> latest() const;
    // An ended operation by its id; nothing when the archive does not hold it.
    Result<std::optional<Inspection>> archived(const Uuid& operationID) const;
    // The complete generations (those holding "manifest.json"), in ascending order of their names.
    Result<std::vector<Uuid>> generations() const;
    // True while a transfer or restore is live or being archived, and after a finished restore.
    Result<bool> blocksNativeLaunch() const;

    // The active record's bytes: "active.json", or a pending copy that is complete JSON.
    static Result<std::optional<std::string>> reservation(int root);
    // An active record decoded strictly and checked against the intent it carries.
    static Result<Active> decodeActive(std::string_view bytes);
    // One operation directory read against its active record.
    static Result<Inspection> inspectOperation(int directory, const Active& active);
    // archive/<ID> read against its own intent; nothing when it is not there.
    static Result<std::optional<Inspection>> archivedOperation(int root, const Uuid& operationID);
    static Result<ReceiptFiles> receiptFiles(int directory);
    // The live operation's directory for exactly this intent, under the caller's lock.
    static Result<UniqueFd> liveOperation(const Chain& chain, const Intent& intent);
};

} // namespace pelorin
