#pragma once

// The transfer journal's step rules: which receipts an operation may record, in which order, with
// which fields, and in which boot. They read nothing but what they are given.

#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace pelorin {

class LocalGatewayColdTransferJournalSteps {
public:
    using Journal = LocalGatewayColdTransferJournal;
    using Intent = Journal::Intent;
    using Kind = Journal::Kind;
    using ProcessSnapshot = Journal::ProcessSnapshot;
    using Receipt = Journal::Receipt;
    using Step = Journal::Step;

    // The steps that must be durable before `step` may be recorded for `intent`; nothing when the
    // intent's kind does not allow the step at all.
    static std::optional<std::vector<Step>> prerequisites(Step step, const Intent& intent);
    // The receipt's optional fields are present or absent exactly as its step requires.
    static bool validReceiptShape(const Receipt& receipt);
    // Whether the receipt may become durable beside the `durable` steps of its operation.
    static bool acceptable(const Receipt& receipt, const Intent& intent, std::string_view intentDigest,
                           const std::set<Step>& durable);
};

} // namespace pelorin
