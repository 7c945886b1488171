// Which receipts an operation may record, in which order, with which fields, and in which boot.
// A transfer runs disabled, prepared, then after a restart bootVerified, generationPreserved, an
// optional retainedGenerationRestored, prerequisitesReady and finished; before that restart it may
// be cancelled. A restore runs prepared, then after a restart bootVerified,
// nativeGenerationPreserved, priorGenerationRestored, fixedServiceEnabled unless the service was
// disabled before, fixedServiceSettled and finished; it cannot be cancelled.

#include "companion/agent/LocalGatewayColdTransferJournalSteps.h"

namespace pelorin {

namespace {

using StepKind = LocalGatewayColdTransferJournal::Kind;
using Step = LocalGatewayColdTransferJournal::Step;
using OverrideState = LocalGatewayColdTransferJournal::OverrideState;

// Which optional fields a receipt of a step carries.
enum class ReceiptShape {
    bare,  // none
    overrideState,  // overrideState only
    generation,  // generationID and a well-formed manifestDigest
    settled,  // overrideState and serviceLoaded
};

ReceiptShape shapeOf(Step step)
{
    switch (step) {
    case Step::prepared:
    case Step::bootVerified:
    case Step::prerequisitesReady:
    case Step::finished: return ReceiptShape::bare;
    case Step::disabled:
    case Step::cancelled:
    case Step::fixedServiceEnabled: return ReceiptShape::overrideState;
    case Step::generationPreserved:
    case Step::retainedGenerationRestored:
    case Step::nativeGenerationPreserved:
    case Step::priorGenerationRestored: return ReceiptShape::generation;
    case Step::fixedServiceSettled: return ReceiptShape::settled;
    }
    return ReceiptShape::bare;
}

std::optional<std::vector<Step>> transferPrerequisites(Step step, const LocalGatewayColdTransferJournal::Intent& intent)
{
    using Steps = std::vector<Step>;
    switch (step) {
    case Step::disabled: return Steps{};
    case Step::prepared: return Steps{Step::disabled};
    case Step::cancelled: return Steps{};
    case Step::bootVerified: return Steps{Step::prepared};
    case Step::generationPreserved: return Steps{Step::bootVerified};
    case Step::retainedGenerationRestored:
        if (!intent.retainedGeneration)
            return std::nullopt;
        return Steps{Step::generationPreserved};
    case Step::prerequisitesReady:
        return Steps{intent.retainedGeneration ? Step::retainedGenerationRestored : Step::generationPreserved};
    case Step::finished: return Steps{Step::prerequisitesReady};
    default: return std::nullopt;
    }
}

std::optional<std::vector<Step>> restorePrerequisites(Step step, const LocalGatewayColdTransferJournal::Intent& intent)
{
    using Steps = std::vector<Step>;
    switch (step) {
    case Step::prepared: return Steps{};
    case Step::bootVerified: return Steps{Step::prepared};
    case Step::nativeGenerationPreserved: return Steps{Step::bootVerified};
    case Step::priorGenerationRestored: return Steps{Step::nativeGenerationPreserved};
    case Step::fixedServiceEnabled:
        if (intent.originallyDisabled)
            return std::nullopt;
        return Steps{Step::priorGenerationRestored};
    case Step::fixedServiceSettled:
        return Steps{intent.originallyDisabled ? Step::priorGenerationRestored : Step::fixedServiceEnabled};
    case Step::finished: return Steps{Step::fixedServiceSettled};
    default: return std::nullopt;
    }
}

// The step's own rule, once everything common has held.
bool stepRuleHolds(const LocalGatewayColdTransferJournal::Receipt& receipt,
                   const LocalGatewayColdTransferJournal::Intent& intent, bool sameBoot)
{
    switch (receipt.step) {
    case Step::disabled: return sameBoot && receipt.overrideState == OverrideState::disabled;
    case Step::prepared: return sameBoot || intent.kind == StepKind::restore;
    case Step::bootVerified:
    case Step::prerequisitesReady:
    case Step::finished: return !sameBoot;
    case Step::generationPreserved:
    case Step::nativeGenerationPreserved: return !sameBoot && receipt.generationID == intent.operationID;
    case Step::retainedGenerationRestored: return !sameBoot && receipt.generationID == intent.retainedGeneration;
    case Step::priorGenerationRestored: return !sameBoot && receipt.generationID == intent.originalTransferID;
    case Step::fixedServiceEnabled: return !sameBoot && receipt.overrideState == OverrideState::enabled;
    case Step::fixedServiceSettled:
        if (sameBoot)
            return false;
        if (intent.originallyDisabled)
            return receipt.overrideState == OverrideState::disabled && receipt.serviceLoaded == false;
        return receipt.overrideState == OverrideState::enabled && receipt.serviceLoaded == true;
    case Step::cancelled: return false;  // decided before
    }
    return false;
}

} // namespace

std::optional<std::vector<Step>> LocalGatewayColdTransferJournalSteps::prerequisites(Step step, const Intent& intent)
{
    switch (intent.kind) {
    case Kind::transfer: return transferPrerequisites(step, intent);
    case Kind::restore: return restorePrerequisites(step, intent);
    }
    return std::nullopt;
}

bool LocalGatewayColdTransferJournalSteps::validReceiptShape(const Receipt& receipt)
{
    const bool generation = receipt.generationID.has_value();
    const bool manifest = receipt.manifestDigest.has_value();
    const bool overrideState = receipt.overrideState.has_value();
    const bool loaded = receipt.serviceLoaded.has_value();
    switch (shapeOf(receipt.step)) {
    case ReceiptShape::bare: return !generation && !manifest && !overrideState && !loaded;
    case ReceiptShape::overrideState: return !generation && !manifest && overrideState && !loaded;
    case ReceiptShape::generation:
        return generation && manifest && Journal::validDigest(*receipt.manifestDigest) && !overrideState && !loaded;
    case ReceiptShape::settled: return !generation && !manifest && overrideState && loaded;
    }
    return false;
}

bool LocalGatewayColdTransferJournalSteps::acceptable(const Receipt& receipt, const Intent& intent,
                                                      std::string_view intentDigest, const std::set<Step>& durable)
{
    if (receipt.schema != 1 || receipt.operationID != intent.operationID || receipt.intentDigest != intentDigest)
        return false;
    // Recorded by an agent of the intent's user, in the boot the receipt names.
    const ProcessSnapshot& helper = receipt.helper;
    if (helper.userID != intent.userID || helper.realUserID != helper.userID || helper.pid <= 0)
        return false;
    if (helper.bootID != receipt.bootID)
        return false;
    if (!validReceiptShape(receipt))
        return false;
    const auto needed = prerequisites(receipt.step, intent);
    if (!needed)
        return false;
    for (const Step step : *needed)
        if (!durable.contains(step))
            return false;

    const bool sameBoot = receipt.bootID == intent.bootID;
    if (receipt.step == Step::cancelled) {
        // Too late once the new boot was verified; and the service must be as it was before.
        if (durable.contains(Step::bootVerified))
            return false;
        const OverrideState before = intent.originallyDisabled ? OverrideState::disabled : OverrideState::enabled;
        if (receipt.overrideState != before)
            return false;
        // After a restart only a transfer that never became prepared may still be cancelled.
        return sameBoot || !durable.contains(Step::prepared);
    }
    if (durable.contains(Step::cancelled))
        return false;
    return stepRuleHolds(receipt, intent, sameBoot);
}

} // namespace pelorin
