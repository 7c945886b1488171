/*
 * Ends a launch in two calls that must come in order: recordRetirement checks the caller's record
 * against what the operation directory holds and publishes it, and archiveRetiredOriginal moves
 * the directory only if that published record equals the one it is given. readRetirement hands the
 * record back after a restart, so that the same one can be passed on. Recording and reading work
 * inside the operation directory through withOperationDirectory, while archiving opens the root
 * itself and holds the journal lock across its changes to operations/, archive/ and active.json.
 * Of the failures chosen here, conflict means arguments and records disagree, held a state that
 * does not allow the step, and unavailable a failed system call.
 */
#include "companion/agent/LocalGatewayLaunchJournalRetirement.h"

// Retiring an ended launch: its retirement record beside the other records, then the move of the
// whole operation directory into archive/ and the removal of active.json, which frees the journal
// for the next admission. Each change is one atomic step, so a crash leaves a state that the same
// call with the same record finishes.

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalArchive.h"
#include "companion/agent/LocalGatewayLaunchJournalLayout.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include "base/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Failure = LocalGatewayLaunchJournal::Failure;

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> retirementDone()
{
    return LocalGatewayLaunchJournal::Done{};
}

// archive/, made on first use. Only a missing one is made; anything else at the name is refused.
LocalGatewayLaunchJournal::Result<LocalGatewayJournalFiles::Folder>
openArchiveFolder(const LocalGatewayLaunchJournal& journal, int root)
{
    const std::string name(LocalGatewayLaunchJournalLayout::archive);
    // With O_NOFOLLOW and O_DIRECTORY a symbolic link or a plain file at the name fails with an
    // error other than ENOENT, so it takes the unsafeStorage branch and is not replaced.
    UniqueFd probe(::openat(root, name.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
    if (!probe) {
        if (errno != ENOENT)
            return Unexpected{Failure::unsafeStorage};
        // EEXIST means that something appeared between the probe and this call; openFolder below
        // then judges what is there.
        if (::mkdirat(root, name.c_str(), 0700) != 0 && errno != EEXIST)
            return Unexpected{Failure::unavailable};
        // The new name is an entry of root, so root is what has to be flushed for it to survive a
        // crash.
        if (journal.synchronize(root) != 0)
            return Unexpected{Failure::unavailable};
    }
    // The probe only answered whether the folder exists. The result comes from openFolder, which
    // also gives the identity that the archive call compares at its end.
    probe.reset();
    return LocalGatewayJournalFiles::openFolder(root, name);
}

} // namespace

// Everything before the final publish only compares, so a refused record is not written. A repeat
// with the same record passes through the same checks and publishes the same bytes again.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalRetirement::recordRetirement(const LocalGatewayLaunchJournal::Retirement& retirement,
                                                      const LocalGatewayLaunchJournal::Intent& intent) const
{
    // Encoded once: the bytes that are test-decoded next are the very ones published at the end.
    const auto bytes = LocalGatewayLaunchJournal::encode(retirement);
    if (!bytes)
        return Unexpected{bytes.error()};
    // A record that would not read back is refused before anything is touched.
    if (auto readable = LocalGatewayLaunchJournalArchive::decodeRetirement(*bytes, intent); !readable)
        return Unexpected{readable.error()};
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};

    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal_, intent, [&](int operation) -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> {
            // The attempt and the exit in this set are both optional. With an attempt on socket A,
            // a retirement that names socket B or none is a conflict, and so is one that names a
            // socket when there was no attempt.
            const auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, intent);
            if (!records)
                return Unexpected{records.error()};
            // Without an attempt nothing was ever spawned, and no socket handed to a child.
            if (records->attempt ? !retirement.socket || records->attempt->socket != *retirement.socket
                                 : retirement.socket.has_value())
                return Unexpected{Failure::conflict};

            // Once the snapshot on disk equals the one in the retirement, checking the first
            // against the lifetime files below covers the second too.
            const auto custody = LocalGatewayLaunchJournal::readCustody(operation, intent);
            if (!custody)
                return Unexpected{custody.error()};
            // The devices too: the record's own check cannot compare them with the files.
            if (custody->snapshot != retirement.custody)
                return Unexpected{Failure::conflict};
            // Whether a process still holds the lifetime lock is the owner's to find out first.
            if (auto lifetime = LocalGatewayLaunchJournalAdmission::verifyLifetime(custody->snapshot, operation);
                !lifetime)
                return lifetime;

            // A recorded exit is cited; without one, the owner has taken the lifetime lock first.
            if (retirement.disposition == LocalGatewayLaunchJournal::Retirement::Disposition::childExit) {
                // Both must be present or both absent: a digest without an exit record cites
                // nothing, and an exit record without a digest would go unmentioned. This check
                // also makes the dereference of exitDigest below valid.
                if (records->exit.has_value() != retirement.exitDigest.has_value())
                    return Unexpected{Failure::conflict};
                if (records->exit) {
                    const auto exitDigest = LocalGatewayLaunchJournal::digestOf(*records->exit);
                    if (!exitDigest)
                        return Unexpected{exitDigest.error()};
                    // The digest ties the retirement to the contents of the exit record, not just
                    // to its existence.
                    if (*exitDigest != *retirement.exitDigest)
                        return Unexpected{Failure::conflict};
                }
            }
            return journal_.publish(*bytes, operation, std::string(LocalGatewayLaunchJournal::Retirement::fileName));
        });
}

// Two names decide the answer: the final one alone is decoded and returned, the pending one alone
// is published first, neither gives an empty success, and both give held. The call can therefore
// write, in spite of its name.
LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Retirement>>
LocalGatewayLaunchJournalRetirement::readRetirement(const LocalGatewayLaunchJournal::Intent& intent) const
{
    using Found = std::optional<LocalGatewayLaunchJournal::Retirement>;
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};

    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal_, intent, [&](int operation) -> LocalGatewayLaunchJournal::Result<Found> {
            const std::string name(LocalGatewayLaunchJournal::Retirement::fileName);
            const std::string pending = LocalGatewayLaunchJournal::pendingName(name);
            // An error and a missing file are kept apart: only a missing file may count towards
            // the answer that nothing was recorded.
            const auto published = LocalGatewayLaunchJournal::read(operation, name);
            if (!published)
                return Unexpected{published.error()};
            const auto interrupted = LocalGatewayLaunchJournal::read(operation, pending);
            if (!interrupted)
                return Unexpected{interrupted.error()};

            // Refused even if the two files hold equal bytes; no attempt is made to choose between
            // them.
            if (*published && *interrupted)
                return Unexpected{Failure::held};
            if (*published) {
                auto record = LocalGatewayLaunchJournalArchive::decodeRetirement(**published, intent);
                if (!record)
                    return Unexpected{record.error()};
                return Found{std::move(*record)};
            }
            if (!*interrupted)
                return Found{};

            // A crash stopped the publication: the pending bytes, once valid, are the record.
            auto record = LocalGatewayLaunchJournalArchive::decodeRetirement(**interrupted, intent);
            // Pending bytes that do not decode stop here, before publish could bring them to the
            // final name.
            if (!record)
                return Unexpected{record.error()};
            // The bytes read are published as they are, not encoded anew, so the comparison below
            // can be byte for byte.
            if (auto finished = journal_.publish(**interrupted, operation, name); !finished)
                return Unexpected{finished.error()};
            const auto again = LocalGatewayLaunchJournal::read(operation, name);
            if (!again)
                return Unexpected{again.error()};
            const auto left = LocalGatewayLaunchJournal::read(operation, pending);
            if (!left)
                return Unexpected{left.error()};
            // Success needs the final name to hold those bytes and the pending name to be gone.
            // With both left, the next call would answer held.
            if (!*again || **again != **interrupted || *left)
                return Unexpected{Failure::held};
            return Found{std::move(*record)};
        });
}

// Each step first looks at what is already there, which is what lets a repeat resume. After a
// crash right behind the rename, the id is no longer in operations/, so the move is skipped and
// the call goes on with the flushes and the removal of active.json. That removal comes late on
// purpose of order: the archived record must have been flushed and read back before the pointer
// goes.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalRetirement::archiveRetiredOriginal(const LocalGatewayLaunchJournal::Retirement& retirement,
                                                            const LocalGatewayLaunchJournal::Intent& intent) const
{
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    const auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};
    // The digest binds the retirement to the whole intent: one with the same operation id but
    // other contents is a conflict.
    if (retirement.operationID != intent.operationID || retirement.intentDigest != *intentDigest)
        return Unexpected{Failure::conflict};

    const auto walked = LocalGatewayLaunchJournal::Chain::required(journal_.walkRoot(false, false));
    if (!walked)
        return Unexpected{walked.error()};
    const LocalGatewayLaunchJournal::Chain& chain = *walked;
    // A plain descriptor taken from the chain; walked stays in scope until the locked work below
    // has returned.
    const int root = chain.root();
    const std::string id = intent.operationID.upperText();

    return LocalGatewayLaunchJournalLock::withLock(
        journal_, chain, false, [&]() -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> {
            const auto operations =
                LocalGatewayJournalFiles::openFolder(root, std::string(LocalGatewayLaunchJournalLayout::operations));
            if (!operations)
                return Unexpected{operations.error()};
            const int operationsFD = operations->fd.get();
            // Checked before archive/ is made or anything moves, and again at the end when the
            // launch has left operations/.
            if (auto layout = LocalGatewayLaunchJournalLayout::validateLayout(root, operationsFD); !layout)
                return layout;

            const auto archive = openArchiveFolder(journal_, root);
            if (!archive)
                return Unexpected{archive.error()};
            const int archiveFD = archive->fd.get();
            // Flushed on every call, so that a first call's new folder is durable before anything
            // moves into it, and a repeat after a crash makes it so.
            if (journal_.synchronize(archiveFD) != 0 || journal_.synchronize(root) != 0)
                return Unexpected{Failure::unavailable};

            const auto launches =
                LocalGatewayLaunchJournal::entries(operationsFD, LocalGatewayLaunchJournal::rootEntryLimit);
            if (!launches)
                return Unexpected{launches.error()};
            // Tells a first run from a repeat. If the id is gone, the move is taken as done for
            // now, and the archivedRetirement check below has to prove it.
            if (launches->count(id)) {
                auto operation = LocalGatewayJournalFiles::openFolder(operationsFD, id);
                if (!operation)
                    return Unexpected{operation.error()};
                if (auto original = LocalGatewayLaunchJournalAdmission::verifyOriginal(intent, root, operationsFD,
                                                                                       operation->fd.get());
                    !original)
                    return original;
                const auto recorded = LocalGatewayLaunchJournal::read(
                    operation->fd.get(), std::string(LocalGatewayLaunchJournal::Retirement::fileName));
                if (!recorded)
                    return Unexpected{recorded.error()};
                // Only the final name is read here. A record still under its pending name gives
                // held until readRetirement or recordRetirement has finished the publication.
                if (!*recorded)
                    return Unexpected{Failure::held};
                const auto decoded = LocalGatewayLaunchJournalArchive::decodeRetirement(**recorded, intent);
                if (!decoded)
                    return Unexpected{decoded.error()};
                // The whole record is compared, so the caller cannot archive under a retirement
                // that differs in any compared field from the published one.
                if (*decoded != retirement)
                    return Unexpected{Failure::held};

                // One rename changes two parent directories, operations/ losing the entry and
                // archive/ gaining it, and so both are flushed below.
                if (auto moved = LocalGatewayLaunchJournal::renameExclusive(operationsFD, id, archiveFD, id); !moved)
                    return moved;
                if (auto reached = journal_.checkpoint(LocalGatewayLaunchJournal::Checkpoint::archiveRenamed(id));
                    !reached)
                    return Unexpected{reached.error()};
            }

            // Outside the block above, so that a repeat after a crash between rename and flush
            // still flushes. It must precede the removal of active.json, or a crash could lose the
            // move yet keep the removal, leaving a launch in operations/ that no pointer names.
            if (journal_.synchronize(operationsFD) != 0 || journal_.synchronize(archiveFD) != 0)
                return Unexpected{Failure::unavailable};
            if (auto reached = journal_.checkpoint(LocalGatewayLaunchJournal::Checkpoint::archiveSynchronized(id));
                !reached)
                return Unexpected{reached.error()};

            const auto left =
                LocalGatewayLaunchJournal::entries(operationsFD, LocalGatewayLaunchJournal::rootEntryLimit);
            if (!left)
                return Unexpected{left.error()};
            if (!left->empty())
                return Unexpected{Failure::held};
            // On a repeat this is the proof that the id went into the archive with this record. An
            // id that was never launched is missing from operations/ too, but fails here with
            // held.
            const auto archived = LocalGatewayLaunchJournalArchive::archivedRetirement(root, intent);
            if (!archived)
                return Unexpected{archived.error()};
            if (!*archived || **archived != retirement)
                return Unexpected{Failure::held};

            const std::string activeName(LocalGatewayLaunchJournal::Active::fileName);
            const auto activeBytes = LocalGatewayLaunchJournal::read(root, activeName);
            if (!activeBytes)
                return Unexpected{activeBytes.error()};
            // No active.json means that it was removed earlier, perhaps by a call that stopped
            // before its flush, so the flush of root below runs in either case.
            if (*activeBytes) {
                const auto active = LocalGatewayLaunchJournalLayout::decodeActive(**activeBytes);
                if (!active)
                    return Unexpected{active.error()};
                // The launch stays archived; a pointer to another one is not this call's to remove.
                if (active->operationID != intent.operationID || active->intent != intent)
                    return Unexpected{Failure::conflict};
                // ENOENT is accepted because the aim is only that the name is gone.
                if (::unlinkat(root, activeName.c_str(), 0) != 0 && errno != ENOENT)
                    return Unexpected{Failure::unavailable};
                if (auto reached = journal_.checkpoint(LocalGatewayLaunchJournal::Checkpoint::activeRemoved(id));
                    !reached)
                    return Unexpected{reached.error()};
            }
            if (journal_.synchronize(root) != 0)
                return Unexpected{Failure::unavailable};

            // The pending form of active.json counts as well. Nothing here removes one, so finding
            // it gives held instead of success.
            for (const std::string& name :
                 {activeName, LocalGatewayLaunchJournal::pendingName(LocalGatewayLaunchJournal::Active::fileName)}) {
                const auto still = LocalGatewayLaunchJournal::read(root, name);
                if (!still)
                    return Unexpected{still.error()};
                if (*still)
                    return Unexpected{Failure::held};
            }
            // Confirms that the name archive still leads to the folder opened at the start, the
            // one the launch was moved into.
            if (auto same = LocalGatewayLaunchJournal::verifyPath(
                    root, std::string(LocalGatewayLaunchJournalLayout::archive), archive->identity);
                !same)
                return same;
            if (auto layout = LocalGatewayLaunchJournalLayout::validateLayout(root, operationsFD); !layout)
                return layout;
            if (auto standing = chain.validate(); !standing)
                return standing;
            return retirementDone();
        });
}

} // namespace pelorin
