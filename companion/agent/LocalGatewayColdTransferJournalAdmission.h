#pragma once

// Admitting a transfer operation and publishing the receipt of each of its steps.

#include "companion/agent/LocalGatewayColdTransferJournalPart.h"

namespace pelorin {

class LocalGatewayColdTransferJournalAdmission : public LocalGatewayColdTransferJournalPart {
public:
    using LocalGatewayColdTransferJournalPart::LocalGatewayColdTransferJournalPart;

    // Makes `intent` the live operation: "active.json", operations/<ID>/, "intent.json". The
    // identical intent again finishes or confirms an earlier admission.
    Result<Admission> admit(const Intent& intent) const;
    // Publishes the receipt of one step of the live operation of `intent`.
    Result<Done> record(const Receipt& receipt, const Intent& intent) const;
    // Removes a pending active copy that is not complete JSON; held for one that is.
    Result<Done> discardTornReservation(int root) const;
};

} // namespace pelorin
