// A generation comes into being whole: it is built under a hidden staging name, flushed, and
// renamed to its final name without replacing anything, so that a crash leaves either no
// generation or a complete one, and at most a staging folder that the next attempt empties.

#include "companion/agent/LocalGatewayColdTransferJournalStaging.h"

namespace pelorin {

namespace {

using TransferJournal = LocalGatewayColdTransferJournal;
using TransferStaging = LocalGatewayColdTransferJournalStaging;
using TransferFailure = LocalGatewayJournalFailure;

} // namespace

std::string TransferStaging::stagingName(const Uuid& generationID)
{
    return "." + generationID.upperText() + ".staging";
}

TransferJournal::Result<TransferJournal::Done> TransferStaging::stageGeneration(
    const Uuid& generationID, const std::function<Result<Done>(int folder)>& fill) const
{
    const auto walked = Chain::required(journal_.walkRoot(false, false));
    if (!walked)
        return Unexpected{walked.error()};
    const Chain& chain = *walked;
    return journal_.withLock(chain, false, [&]() -> Result<Done> {
        const auto generations = journal_.openMadeDirectory(chain.root(), std::string(Journal::generationsName));
        if (!generations)
            return Unexpected{generations.error()};
        const int folder = generations->get();
        const std::string name = generationID.upperText();
        const std::string staging = stagingName(generationID);

        const auto names = Journal::entries(folder, Journal::generationLimit);
        if (!names)
            return Unexpected{names.error()};
        if (names->contains(name))
            return Unexpected{TransferFailure::occupied};
        if (names->contains(staging)) {
            // Left by an attempt that never reached its rename: its contents count for nothing.
            const auto stale = Journal::openDirectory(folder, staging);
            if (!stale)
                return Unexpected{stale.error()};
            if (auto emptied = journal_.removeTree(stale->get()); !emptied)
                return emptied;
        }
        const auto built = journal_.openMadeDirectory(folder, staging);
        if (!built)
            return Unexpected{built.error()};

        if (auto filled = fill(built->get()); !filled)
            return filled;
        if (journal_.synchronize(built->get()) != 0)
            return Unexpected{TransferFailure::unavailable};
        if (auto renamed = Files::renameExclusive(folder, staging, folder, name); !renamed)
            return Unexpected{TransferFailure::unavailable};
        if (journal_.synchronize(folder) != 0)
            return Unexpected{TransferFailure::unavailable};
        if (auto reached = journal_.checkpoint(Checkpoint::stagingRenamed(name)); !reached)
            return reached;
        return chain.validate();
    });
}

} // namespace pelorin
