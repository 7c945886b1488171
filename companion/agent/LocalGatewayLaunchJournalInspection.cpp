/*
 * Reads the journal from disk and sorts it into one of four states: missing, pristine, original or
 * retiring. inspect() walks to the root without creating it, answers Missing when there is none or
 * it was never prepared, and otherwise runs inspectRoot under the inspection lock. The active
 * record comes first: its intent and digest are the reference against which the operation
 * directory, its records and the archive are then checked. Contradictions end in an error, not in
 * a partial result. The two accessors on OriginalInspection derive the rotation state from what
 * was gathered.
 */
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalArchive.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"
#include "companion/agent/LocalGatewayLaunchJournalRotation.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalLayout.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"

#include "base/UniqueFd.h"

#include <array>
#include <fcntl.h>
#include <utility>

namespace pelorin {

namespace {

using Failure = LocalGatewayLaunchJournal::Failure;
using InspectedKind = LocalGatewayLaunchJournal::PendingRecord;

// A record's final file, or else its pending form; which of the two it was.
struct InspectedBytes {
    // Empty when neither form exists; published is then false as well, so bytes must be tested
    // first.
    std::optional<std::string> bytes;
    bool published = false;
};

// The pending form is looked for only when the final file is absent. Where both exist it would go
// unnoticed, so callers run the layout checks, which refuse such a pair, before they read.
LocalGatewayLaunchJournal::Result<InspectedBytes> readInspected(int directory, std::string_view name)
{
    const auto published = LocalGatewayLaunchJournal::read(directory, std::string(name));
    if (!published)
        return Unexpected{published.error()};
    if (*published)
        return InspectedBytes{std::move(*published), true};
    auto pending = LocalGatewayLaunchJournal::read(directory, LocalGatewayLaunchJournal::pendingName(name));
    if (!pending)
        return Unexpected{pending.error()};
    return InspectedBytes{std::move(*pending), false};
}

// The kinds of an operation directory whose pending form the listing holds.
std::set<InspectedKind> pendingKinds(const std::set<std::string>& names)
{
    // These kinds have one fixed file name in the operation directory, which is why recordFileName
    // can be dereferenced below. The active record is left out because it lives in the root, and
    // rotations because their names depend on a sequence number.
    static constexpr std::array<InspectedKind, 8> named{
        InspectedKind::intent,        InspectedKind::custody,       InspectedKind::spawnAttempt,
        InspectedKind::preparedChild, InspectedKind::executionGate, InspectedKind::nodeReady,
        InspectedKind::childExit,     InspectedKind::retirement,
    };
    std::set<InspectedKind> found;
    for (const InspectedKind kind : named)
        if (names.count(LocalGatewayLaunchJournal::pendingName(*recordFileName(kind))))
            found.insert(kind);
    // Rotations share one kind: a pending started record of sequence 2 and a pending confirmation
    // of sequence 1 would both add the same single entry.
    for (std::int64_t n = 1; n <= LocalGatewayLaunchJournal::CredentialRotation::lastSequence; ++n)
        for (const std::string& name : {LocalGatewayLaunchJournal::CredentialRotation::startedName(n),
                                        LocalGatewayLaunchJournal::CredentialRotation::confirmedName(n)})
            if (names.count(LocalGatewayLaunchJournal::pendingName(name)))
                found.insert(InspectedKind::credentialRotation);
    return found;
}

LocalGatewayLaunchJournal::Inspection inspectionOf(LocalGatewayLaunchJournal::OriginalInspection original)
{
    return {std::move(original)};
}

// A root that a first preparation cut off before it made "operations": nothing was ever admitted
// there, so it reads as no journal, and the next preparation completes it.
bool unpreparedRoot(const LocalGatewayLaunchJournal::Chain& chain)
{
    // A listing that fails answers false, so the inspection goes on and reports an error instead
    // of calling the journal missing.
    const auto names = LocalGatewayLaunchJournal::entries(chain.root(), LocalGatewayLaunchJournal::rootEntryLimit);
    if (!names)
        return false;
    // An empty root, or one with just the lock file, is unprepared. With any other entry,
    // "operations" included, the full inspection decides.
    return names->empty()
        || (names->size() == 1 && names->count(std::string(LocalGatewayJournalLock::fileName)) == 1);
}

// Everything below the root, under the inspection lock.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Inspection> inspectRoot(int root)
{
    // The layout check that follows needs this folder open, and it guarantees at most one
    // operation directory, on which the steps below rely.
    const auto operations =
        LocalGatewayJournalFiles::openFolder(root, std::string(LocalGatewayLaunchJournalLayout::operations));
    if (!operations)
        return Unexpected{operations.error()};
    const int ops = operations->fd.get();
    if (auto layout = LocalGatewayLaunchJournalLayout::validateLayout(root, ops); !layout)
        return Unexpected{layout.error()};

    // Both forms at once were refused by the layout check.
    const auto activeBytes = readInspected(root, LocalGatewayLaunchJournal::Active::fileName);
    if (!activeBytes)
        return Unexpected{activeBytes.error()};
    const auto launches = LocalGatewayLaunchJournal::entries(ops, LocalGatewayLaunchJournal::rootEntryLimit);
    if (!launches)
        return Unexpected{launches.error()};
    // With no active record in either form, an operation directory has nothing that claims it and
    // is refused. Launches retired earlier may still lie in the archive; the root is pristine all
    // the same.
    if (!activeBytes->bytes) {
        if (!launches->empty())
            return Unexpected{Failure::held};
        return LocalGatewayLaunchJournal::Inspection{LocalGatewayLaunchJournal::Inspection::Pristine{}};
    }
    auto active = LocalGatewayLaunchJournalLayout::decodeActive(*activeBytes->bytes);
    if (!active)
        return Unexpected{active.error()};

    LocalGatewayLaunchJournal::OriginalInspection found;
    found.intent = active->intent;
    found.intentDigest = active->intentDigest;
    if (!activeBytes->published)
        found.pending.insert(InspectedKind::active);

    const std::string id = found.intent.operationID.upperText();
    // The lone operation directory must be the active launch's. After this loop the listing is
    // either empty or holds exactly that id.
    for (const std::string& name : *launches)
        if (name != id)
            return Unexpected{Failure::held};

    // Looked up before the operation directory is opened, because the answer gives an empty
    // "operations" its meaning: archived means the launch is retiring and just its pointer
    // remains; not archived means the active record was written but the directory is not there,
    // and the launch is reported as original with no records.
    const auto archived = LocalGatewayLaunchJournalArchive::archivedRetirement(root, found.intent);
    if (!archived)
        return Unexpected{archived.error()};
    if (launches->empty()) {
        if (*archived)
            return LocalGatewayLaunchJournal::Inspection{LocalGatewayLaunchJournal::RetiringInspection{
                std::move(found.intent), std::move(found.intentDigest), **archived}};
        return inspectionOf(std::move(found));
    }
    // Archiving moves the directory; a copy on both sides is never the journal's.
    if (*archived)
        return Unexpected{Failure::held};

    const auto directory = LocalGatewayJournalFiles::openFolder(ops, id);
    if (!directory)
        return Unexpected{directory.error()};
    const int operation = directory->fd.get();
    if (auto layout = LocalGatewayLaunchJournalLayout::validateOperation(operation); !layout)
        return Unexpected{layout.error()};
    const auto names = LocalGatewayLaunchJournal::entries(operation, LocalGatewayLaunchJournal::operationEntryLimit);
    if (!names)
        return Unexpected{names.error()};

    const auto intentBytes = readInspected(operation, LocalGatewayLaunchJournal::Intent::fileName);
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    // An empty directory passes as one made before its intent was written. Any entry at all is too
    // much without an intent, even a lifetime lock file alone.
    if (!intentBytes->bytes) {
        // Records with no intent to belong to are never accepted.
        if (!names->empty())
            return Unexpected{Failure::held};
    } else {
        // The digest is taken over the file's bytes, while the active record's digest was matched
        // to the canonical encoding. A file with equal fields in another spelling therefore fails,
        // though the decoded intents compare equal. A pending intent is held to the same rule.
        const auto recorded = LocalGatewayLaunchJournal::decode<LocalGatewayLaunchJournal::Intent>(*intentBytes->bytes);
        if (!recorded || *recorded != found.intent ||
            LocalGatewayLaunchJournal::digest(*intentBytes->bytes) != found.intentDigest)
            return Unexpected{Failure::held};
    }
    const std::set<InspectedKind> pending = pendingKinds(*names);
    // Added to the set, not assigned, since it may already hold the active kind from the root.
    found.pending.insert(pending.begin(), pending.end());

    const auto custodyBytes = readInspected(operation, LocalGatewayLaunchJournal::Custody::fileName);
    if (!custodyBytes)
        return Unexpected{custodyBytes.error()};
    if (custodyBytes->bytes) {
        const auto custody = LocalGatewayLaunchJournal::decodeCustody(*custodyBytes->bytes, found.intent);
        if (!custody)
            return Unexpected{custody.error()};
        // Decoding ties custody to the intent; this step compares its snapshot with the lifetime
        // file really in the directory, so the snapshot is stored only after both.
        if (auto lifetime = LocalGatewayLaunchJournalAdmission::verifyLifetime(custody->snapshot, operation); !lifetime)
            return Unexpected{lifetime.error()};
        found.custody = custody->snapshot;
    }

    auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, found.intent);
    if (!records)
        return Unexpected{records.error()};
    found.records = std::move(*records);

    const auto retirementBytes = readInspected(operation, LocalGatewayLaunchJournal::Retirement::fileName);
    if (!retirementBytes)
        return Unexpected{retirementBytes.error()};
    // A retirement found here was recorded, but its directory has not moved to the archive. The
    // launch is still reported as original, with retirement set, and not as retiring.
    if (retirementBytes->bytes) {
        auto retirement = LocalGatewayLaunchJournalArchive::decodeRetirement(*retirementBytes->bytes, found.intent);
        if (!retirement)
            return Unexpected{retirement.error()};
        found.retirement = std::move(*retirement);
    }

    auto rotations = LocalGatewayLaunchJournalRotation::rotationRecords(operation, found.intent);
    if (!rotations)
        return Unexpected{rotations.error()};
    found.rotations = std::move(*rotations);

    // A directory swapped meanwhile by someone who ignores the lock is not reported as this launch.
    if (auto named = LocalGatewayLaunchJournal::verifyPath(ops, id, directory->identity); !named)
        return Unexpected{named.error()};
    // The same check ran before the reads; repeating it refuses a root that gained a foreign name
    // or a second launch in the meantime.
    if (auto layout = LocalGatewayLaunchJournalLayout::validateLayout(root, ops); !layout)
        return Unexpected{layout.error()};

    // Set only on this path. An original returned earlier, for want of a directory, keeps all
    // three flags false.
    found.operationDirectoryPresent = true;
    found.intentPublished = intentBytes->published;
    found.lifetimeFilePresent = names->count(std::string(LocalGatewayLaunchJournalLayout::lifetimeLock)) != 0;
    return inspectionOf(std::move(found));
}

} // namespace

// Looking at the last entry is enough, as the rotations are in sequence order. With sequence 1
// confirmed and 2 only started, it returns the started record of 2.
std::optional<LocalGatewayLaunchJournal::CredentialRotation>
LocalGatewayLaunchJournal::OriginalInspection::unfinishedRotation() const
{
    if (rotations.empty() || rotations.back().confirmed)
        return std::nullopt;
    return rotations.back().started;
}

// Walks back from the newest rotation and passes over those without a confirmation or whose
// confirmation has no revision. If 1 confirmed "r1", 2 confirmed without a revision and 3 only
// started, the result is "r1".
std::string LocalGatewayLaunchJournal::OriginalInspection::effectiveRevision() const
{
    for (auto entry = rotations.rbegin(); entry != rotations.rend(); ++entry)
        if (entry->confirmed && entry->confirmed->revision)
            return *entry->confirmed->revision;
    return intent.configRevision;
}

std::string_view rawValue(LocalGatewayLaunchJournal::Inspection::Kind kind)
{
    switch (kind) {
    case LocalGatewayLaunchJournal::Inspection::Kind::original: return "original";
    case LocalGatewayLaunchJournal::Inspection::Kind::retiring: return "retiring";
    case LocalGatewayLaunchJournal::Inspection::Kind::missing: return "missing";
    case LocalGatewayLaunchJournal::Inspection::Kind::pristine: return "pristine";
    }
    // Reached just for a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new kind is left out.
    return "unknown";
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Inspection>
LocalGatewayLaunchJournalInspection::inspect() const
{
    // A missing root is allowed here and comes back as an empty optional. It must be tested before
    // unpreparedRoot, which needs a chain to list.
    auto walked = journal_.walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    // Without a root no lock is taken: there is nothing to hold it over.
    if (!*walked || unpreparedRoot(**walked))
        return LocalGatewayLaunchJournal::Inspection{LocalGatewayLaunchJournal::Inspection::Missing{}};
    const LocalGatewayLaunchJournal::Chain& chain = **walked;
    return LocalGatewayLaunchJournalLock::withInspectionLock(
        chain, [&]() -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Inspection> {
            return inspectRoot(chain.root());
        });
}

} // namespace pelorin
