/*
 * Admits a single launch into an on-disk journal and tells later callers which launch is live. A
 * pointer record at the root names the launch, and a folder under "operations" holds its intent,
 * custody and step records. Admission writes the pointer, then makes the folder, then publishes
 * the intent, so an interruption leaves a prefix that the same intent can complete. currentIntent
 * accepts such prefixes, while verifyOriginal demands a published pointer and intent. Custody
 * binds a recorded lock file identity to the file on disk, and lifetimeReleased probes that same
 * file to learn whether somebody still holds it.
 */
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"

#include "companion/agent/LocalGatewayLaunchJournalArchive.h"
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalLayout.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Failure = LocalGatewayLaunchJournal::Failure;

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> admissionDone()
{
    return LocalGatewayLaunchJournal::Done{};
}

// A record under its final name, or else its pending form: the bytes, or nothing for neither.
// Both at once is refused by the layout checks before this is asked.
LocalGatewayLaunchJournal::Result<std::optional<std::string>> admissionReadEither(int directory, std::string_view name)
{
    // A read error returns here as well. If it fell through, a pending form could stand in for a
    // published record that merely could not be read.
    const auto published = LocalGatewayLaunchJournal::read(directory, std::string(name));
    if (!published || *published)
        return published;
    return LocalGatewayLaunchJournal::read(directory, LocalGatewayLaunchJournal::pendingName(name));
}

// The active pointer's bytes, published or pending, decoded; nothing in a pristine journal.
LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Active>> admissionActive(int root)
{
    // Two layers come back: the outer result says whether reading worked, the inner optional
    // whether there is a pointer at all.
    const auto bytes = admissionReadEither(root, LocalGatewayLaunchJournal::Active::fileName);
    if (!bytes)
        return Unexpected{bytes.error()};
    if (!*bytes)
        return std::optional<LocalGatewayLaunchJournal::Active>{};
    // A pointer that exists but does not decode is an error, not an empty result. Otherwise admit
    // could take a damaged pointer for a pristine journal and write another launch over it.
    auto active = LocalGatewayLaunchJournalLayout::decodeActive(**bytes);
    if (!active)
        return Unexpected{active.error()};
    return std::optional<LocalGatewayLaunchJournal::Active>{std::move(*active)};
}

} // namespace

// Checks the intent, then does all disk work in one locked section: settle whether this is a first
// admission or a replay, write pointer, folder and intent, and read the outcome back through
// verifyOriginal. A failure part way removes nothing here; what was written stays for a repeat
// with the same intent.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Admission>
LocalGatewayLaunchJournalAdmission::admit(const LocalGatewayLaunchJournal::Intent& intent) const
{
    // Validation, encoding and digest come before the lock, so an unusable intent fails without
    // touching the journal.
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    const auto intentBytes = LocalGatewayLaunchJournal::encode(intent);
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    // Taken over the very bytes published as the intent record below, which lets verifyOriginal
    // compare it with a digest of what it reads from disk.
    const std::string intentDigest = LocalGatewayLaunchJournal::digest(*intentBytes);

    const auto chain = LocalGatewayLaunchJournal::Chain::required(journal_.walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    // Looking for the pointer and writing it must share one locked section. Split in two, a pair
    // of callers could both find no pointer and both go on to admit.
    return LocalGatewayLaunchJournalLock::withLock(
        journal_, *chain, false, [&]() -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Admission> {
            const int root = chain->root();
            const auto operations =
                LocalGatewayJournalFiles::openFolder(root, std::string(LocalGatewayLaunchJournalLayout::operations));
            if (!operations)
                return Unexpected{operations.error()};
            const int ops = operations->fd.get();
            // Has to precede admissionActive, whose helper relies on a published and a pending
            // form never standing side by side.
            if (auto layout = LocalGatewayLaunchJournalLayout::validateLayout(root, ops); !layout)
                return Unexpected{layout.error()};

            auto existing = admissionActive(root);
            if (!existing)
                return Unexpected{existing.error()};
            LocalGatewayLaunchJournal::Active active;
            bool replayed = false;
            if (!*existing) {
                // Nothing points at a launch, so nothing may stand in "operations" either.
                const auto names = LocalGatewayLaunchJournal::entries(ops, LocalGatewayLaunchJournal::rootEntryLimit);
                if (!names)
                    return Unexpected{names.error()};
                // A folder that no pointer names cannot be matched to a launch, so admission stops
                // instead of adopting or clearing it.
                if (!names->empty())
                    return Unexpected{Failure::held};
                // The pointer carries the whole intent beside its digest, so currentIntent can
                // answer even before the intent record exists. Schema 1 is the value
                // verifyOriginal insists on.
                active = LocalGatewayLaunchJournal::Active{1, intent.operationID, intentDigest, intent};
            } else {
                active = std::move(**existing);
                // The identifier is compared before the digest to tell two refusals apart. With
                // launch A live under digest d1, a request for B is occupied, A with digest d2 is
                // a conflict, and A with d1 goes on as a replay.
                if (active.operationID != intent.operationID)
                    return Unexpected{Failure::occupied};
                if (active.intentDigest != intentDigest)
                    return Unexpected{Failure::conflict};
                // Retired already: only the pointer's removal is outstanding, which is not ours to do.
                const auto retired = LocalGatewayLaunchJournalArchive::archivedRetirement(root, active.intent);
                if (!retired)
                    return Unexpected{retired.error()};
                if (*retired)
                    return Unexpected{Failure::held};
                // Set even when the pointer was found only in its pending form, so a replay may
                // still have every later step to do.
                replayed = true;
            }

            // On a replay this encodes the pointer read from disk. Both branches then go through
            // the same publish, which is what brings a pending pointer to its final name.
            const auto activeBytes = LocalGatewayLaunchJournal::encode(active);
            if (!activeBytes)
                return Unexpected{activeBytes.error()};
            // The pointer goes before the folder. Stopped after this step, the journal has a
            // pointer and an empty "operations", which a repeat and currentIntent both accept; the
            // other order could leave a folder without a pointer, which both refuse as held.
            if (auto published =
                    journal_.publish(*activeBytes, root, std::string(LocalGatewayLaunchJournal::Active::fileName));
                !published)
                return Unexpected{published.error()};

            const std::string id = intent.operationID.upperText();
            // Asked before the folder is made, so a refusal adds nothing under "operations". The
            // pointer has already been published by then.
            if (auto only = LocalGatewayJournalFiles::onlyEntry(ops, id, LocalGatewayLaunchJournal::rootEntryLimit);
                !only)
                return Unexpected{only.error()};
            // A replay may find the folder already there from an earlier attempt, so this step has
            // to serve both a new and an existing folder.
            const auto made = LocalGatewayJournalFiles::openMadeFolder(ops, id, journal_.synchronize);
            if (!made)
                return Unexpected{made.error()};
            const int directory = made->fd.get();
            // Marks the state in which the folder exists but the intent is not yet published by
            // this call. An error here leaves that state on disk, and the same intent can resume
            // from it.
            if (auto reached = journal_.checkpoint(LocalGatewayLaunchJournal::Checkpoint::operationDirectoryCreated());
                !reached)
                return Unexpected{reached.error()};

            // On a replay the folder can already hold records, so its contents are checked before
            // anything is added.
            if (auto layout = LocalGatewayLaunchJournalLayout::validateOperation(directory); !layout)
                return Unexpected{layout.error()};
            if (auto published =
                    journal_.publish(*intentBytes, directory, std::string(LocalGatewayLaunchJournal::Intent::fileName));
                !published)
                return Unexpected{published.error()};
            // Success rests on reading the records back, not on the publish calls having returned
            // well. This also covers custody and step records that a replay finds in the folder.
            if (auto original = verifyOriginal(intent, root, ops, directory); !original)
                return Unexpected{original.error()};
            // Checked last, so that an admission is reported only if the chain to the root still
            // holds after the writes.
            if (auto valid = chain->validate(); !valid)
                return Unexpected{valid.error()};
            return LocalGatewayLaunchJournal::Admission{intent, intentDigest, replayed};
        });
}

// Publishes nothing, and accepts every stage at which admit can stop: pointer only, pointer with
// an empty folder, or pointer with a pending or published intent. Whatever is present must agree
// with the pointer; a contradiction is an error, not an empty answer.
LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Intent>>
LocalGatewayLaunchJournalAdmission::currentIntent() const
{
    using Found = std::optional<LocalGatewayLaunchJournal::Intent>;
    const auto chain = LocalGatewayLaunchJournal::Chain::required(journal_.walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return LocalGatewayLaunchJournalLock::withLock(
        journal_, *chain, false, [&]() -> LocalGatewayLaunchJournal::Result<Found> {
            const int root = chain->root();
            const auto operations =
                LocalGatewayJournalFiles::openFolder(root, std::string(LocalGatewayLaunchJournalLayout::operations));
            if (!operations)
                return Unexpected{operations.error()};
            const int ops = operations->fd.get();
            if (auto layout = LocalGatewayLaunchJournalLayout::validateLayout(root, ops); !layout)
                return Unexpected{layout.error()};

            const auto existing = admissionActive(root);
            if (!existing)
                return Unexpected{existing.error()};
            if (!*existing) {
                const auto names = LocalGatewayLaunchJournal::entries(ops, LocalGatewayLaunchJournal::rootEntryLimit);
                if (!names)
                    return Unexpected{names.error()};
                // Empty is answered only when pointer and folders are both missing; a leftover
                // folder alone is held, as in admit.
                if (!names->empty())
                    return Unexpected{Failure::held};
                return Found{};
            }
            const LocalGatewayLaunchJournal::Active& active = **existing;
            const std::string id = active.operationID.upperText();
            const auto names = LocalGatewayLaunchJournal::entries(ops, LocalGatewayLaunchJournal::rootEntryLimit);
            if (!names)
                return Unexpected{names.error()};
            // The set may be empty or hold just this identifier. For a pointer to A, no entries
            // passes, {A} passes, and {A, B} is held.
            for (const std::string& name : *names)
                if (name != id)
                    return Unexpected{Failure::held};
            const auto retired = LocalGatewayLaunchJournalArchive::archivedRetirement(root, active.intent);
            if (!retired)
                return Unexpected{retired.error()};
            // A launch whose retirement is archived is no longer live although its pointer
            // remains, so its intent is not handed out as current.
            if (*retired)
                return Unexpected{Failure::held};

            // With no folder yet, the pointer is the only evidence and the checks below have
            // nothing to read.
            if (!names->empty()) {
                const auto directory = LocalGatewayJournalFiles::openFolder(ops, id);
                if (!directory)
                    return Unexpected{directory.error()};
                const int operation = directory->fd.get();
                if (auto layout = LocalGatewayLaunchJournalLayout::validateOperation(operation); !layout)
                    return Unexpected{layout.error()};

                const auto intentBytes = admissionReadEither(operation, LocalGatewayLaunchJournal::Intent::fileName);
                if (!intentBytes)
                    return Unexpected{intentBytes.error()};
                if (!*intentBytes) {
                    // Records without the intent they belong to: only an inspection may judge them.
                    const auto held =
                        LocalGatewayLaunchJournal::entries(operation, LocalGatewayLaunchJournal::operationEntryLimit);
                    if (!held)
                        return Unexpected{held.error()};
                    // An empty folder is the normal gap between making it and writing the intent,
                    // so it passes.
                    if (!held->empty())
                        return Unexpected{Failure::held};
                } else {
                    const auto recorded =
                        LocalGatewayLaunchJournal::decode<LocalGatewayLaunchJournal::Intent>(**intentBytes);
                    if (!recorded)
                        return Unexpected{recorded.error()};
                    // The values and the raw bytes are both compared. A file that decodes to the
                    // same intent from different bytes would pass the first test and fail the
                    // digest.
                    if (*recorded != active.intent ||
                        LocalGatewayLaunchJournal::digest(**intentBytes) != active.intentDigest)
                        return Unexpected{Failure::held};
                }

                const auto custody = admissionReadEither(operation, LocalGatewayLaunchJournal::Custody::fileName);
                if (!custody)
                    return Unexpected{custody.error()};
                // Custody is optional at this stage. It is decoded against the pointer's intent,
                // because the folder's own intent record may not exist yet.
                if (*custody)
                    if (auto decoded = LocalGatewayLaunchJournal::decodeCustody(**custody, active.intent); !decoded)
                        return Unexpected{decoded.error()};
                // Called for its verdict alone; the records it returns are dropped.
                if (auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, active.intent);
                    !records)
                    return Unexpected{records.error()};

                // The descriptor keeps referring to the opened folder even if its name is moved or
                // reused meanwhile. Taking the identity again and then checking the path ties what
                // was read to the folder that bears the name now.
                const auto again = LocalGatewayLaunchJournal::directoryIdentity(operation);
                if (!again)
                    return Unexpected{again.error()};
                if (*again != directory->identity)
                    return Unexpected{Failure::unsafeStorage};
                if (auto named = LocalGatewayLaunchJournal::verifyPath(ops, id, *again); !named)
                    return Unexpected{named.error()};
            }
            // The pointer's copy is returned, since it exists at every stage; where an intent
            // record was read, the two were found equal above.
            return Found{active.intent};
        });
}

// Works on descriptors the caller already holds and takes no lock itself, so admit can call it
// inside its own locked section. It is stricter than currentIntent: the folder must exist, and
// pointer and intent must both have their final names.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalAdmission::verifyOriginal(const LocalGatewayLaunchJournal::Intent& intent, int root,
                                                   int operations, int operation)
{
    if (auto layout = LocalGatewayLaunchJournalLayout::validateLayout(root, operations); !layout)
        return layout;
    const auto identity = LocalGatewayLaunchJournal::directoryIdentity(operation);
    if (!identity)
        return Unexpected{identity.error()};
    const std::string id = intent.operationID.upperText();
    if (auto named = LocalGatewayLaunchJournal::verifyPath(operations, id, *identity); !named)
        return named;
    const auto names = LocalGatewayLaunchJournal::entries(operations, LocalGatewayLaunchJournal::rootEntryLimit);
    if (!names)
        return Unexpected{names.error()};
    // Exact equality refuses an empty "operations" as well as a second folder.
    if (*names != std::set<std::string>{id})
        return Unexpected{Failure::held};

    // Only what was published counts here; a pending form is still a step under way.
    const auto activeBytes =
        LocalGatewayLaunchJournal::read(root, std::string(LocalGatewayLaunchJournal::Active::fileName));
    if (!activeBytes)
        return Unexpected{activeBytes.error()};
    const auto intentBytes =
        LocalGatewayLaunchJournal::read(operation, std::string(LocalGatewayLaunchJournal::Intent::fileName));
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    // One of the two missing means the admission was not completed, which is held and not a
    // conflict.
    if (!*activeBytes || !*intentBytes)
        return Unexpected{Failure::held};

    const auto active = LocalGatewayLaunchJournalLayout::decodeActive(**activeBytes);
    if (!active)
        return Unexpected{active.error()};
    const auto recorded = LocalGatewayLaunchJournal::decode<LocalGatewayLaunchJournal::Intent>(**intentBytes);
    if (!recorded)
        return Unexpected{recorded.error()};
    if (auto valid = LocalGatewayLaunchJournal::validate(*recorded); !valid)
        return valid;
    // The pointer's digest is compared with the intent bytes on disk, and the decoded record with
    // the caller's intent. Together they bind pointer, file and caller to one launch; matching
    // identifiers alone would not show that the contents agree.
    if (active->schema != 1 || active->operationID != intent.operationID
        || active->intentDigest != LocalGatewayLaunchJournal::digest(**intentBytes) || *recorded != intent)
        return Unexpected{Failure::conflict};

    if (auto layout = LocalGatewayLaunchJournalLayout::validateOperation(operation); !layout)
        return layout;
    // Custody is a later and optional step, so its pending form is accepted here, unlike those of
    // the pointer and the intent.
    const auto custody = admissionReadEither(operation, LocalGatewayLaunchJournal::Custody::fileName);
    if (!custody)
        return Unexpected{custody.error()};
    if (*custody)
        if (auto decoded = LocalGatewayLaunchJournal::decodeCustody(**custody, intent); !decoded)
            return Unexpected{decoded.error()};
    if (auto records = LocalGatewayLaunchJournalRecordSet::launchRecords(operation, intent); !records)
        return Unexpected{records.error()};
    return admissionDone();
}

// Encodes the record first, then checks the lock file, publishes, and checks again inside the
// operation folder. An error from the last check does not withdraw the record, which is published
// by then.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalAdmission::recordLifetimeCustody(const LocalGatewayLifetimeLockSnapshot& snapshot,
                                                          const LocalGatewayLaunchJournal::Intent& intent) const
{
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return valid;
    const auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};
    // The intent's digest goes into the record beside the identifier, tying the snapshot to this
    // exact intent and not just to its name.
    const auto bytes = LocalGatewayLaunchJournal::encode(
        LocalGatewayLaunchJournal::Custody{1, intent.operationID, *intentDigest, snapshot});
    if (!bytes)
        return Unexpected{bytes.error()};
    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal_, intent, [&](int operation) -> LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> {
            // A snapshot that does not match the files on disk is turned away before anything is
            // written.
            if (auto lifetime = verifyLifetime(snapshot, operation); !lifetime)
                return lifetime;
            if (auto published =
                    journal_.publish(*bytes, operation, std::string(LocalGatewayLaunchJournal::Custody::fileName));
                !published)
                return published;
            // Repeated because the lock file could have been replaced while the record was being
            // written.
            return verifyLifetime(snapshot, operation);
        });
}

// A published record is returned as decoded, without a look at the lock file, so it tells what was
// recorded and not that the file still matches. Only a pending record leads to a check and a
// write.
LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLifetimeLockSnapshot>>
LocalGatewayLaunchJournalAdmission::readLifetimeCustody(const LocalGatewayLaunchJournal::Intent& intent) const
{
    using Found = std::optional<LocalGatewayLifetimeLockSnapshot>;
    if (auto valid = LocalGatewayLaunchJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    return LocalGatewayLaunchJournalOperationScope::withOperationDirectory(
        journal_, intent, [&](int operation) -> LocalGatewayLaunchJournal::Result<Found> {
            const std::string name(LocalGatewayLaunchJournal::Custody::fileName);
            // Reads the two names separately instead of using admissionReadEither, because the
            // pending form needs more work than the published one.
            const auto published = LocalGatewayLaunchJournal::read(operation, name);
            if (!published)
                return Unexpected{published.error()};
            if (*published) {
                const auto custody = LocalGatewayLaunchJournal::decodeCustody(**published, intent);
                if (!custody)
                    return Unexpected{custody.error()};
                return Found{custody->snapshot};
            }
            const auto pending =
                LocalGatewayLaunchJournal::read(operation, LocalGatewayLaunchJournal::pendingName(name));
            if (!pending)
                return Unexpected{pending.error()};
            if (!*pending)
                return Found{};
            // An interrupted recording: finished only while the lock file is still the recorded one.
            const auto custody = LocalGatewayLaunchJournal::decodeCustody(**pending, intent);
            if (!custody)
                return Unexpected{custody.error()};
            if (auto lifetime = verifyLifetime(custody->snapshot, operation); !lifetime)
                return Unexpected{lifetime.error()};
            // Publishes the pending bytes as they were read, without encoding them anew, so the
            // finished record is exactly the one that was begun.
            if (auto finished = journal_.publish(**pending, operation, name); !finished)
                return Unexpected{finished.error()};
            if (auto lifetime = verifyLifetime(custody->snapshot, operation); !lifetime)
                return Unexpected{lifetime.error()};
            return Found{custody->snapshot};
        });
}

// Compares the snapshot with the folder first and the lock file second, then confirms that the
// file's name still leads to the file examined. It does not try to take the lock.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalAdmission::verifyLifetime(const LocalGatewayLifetimeLockSnapshot& snapshot, int operation)
{
    // Only the success of this call matters. The snapshot holds another kind of identity, which is
    // built from the fstat below.
    if (auto directory = LocalGatewayLaunchJournal::directoryIdentity(operation); !directory)
        return Unexpected{directory.error()};
    struct stat status {};
    if (::fstat(operation, &status) != 0)
        return Unexpected{Failure::unsafeStorage};
    if (LocalGatewayLifetimeLockIdentity::of(status) != snapshot.directory)
        return Unexpected{Failure::conflict};

    const std::string name(LocalGatewayLaunchJournalLayout::lifetimeLock);
    // O_NOFOLLOW refuses a symbolic link in the last place of the path, O_NONBLOCK keeps the open
    // from waiting on a pipe, and O_CLOEXEC keeps the descriptor out of programs started later.
    // Any failure to open, a missing file included, is reported as held.
    UniqueFd lock(::openat(operation, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!lock)
        return Unexpected{Failure::held};
    // Anything but the empty file the lock made, with the recorded identity, is another file.
    const auto file = LocalGatewayLaunchJournal::regular(lock.get());
    // Size counts as well as identity: the recorded file with even one byte in it is a conflict.
    if (!file || file->st_size != 0 || LocalGatewayLifetimeLockIdentity::of(*file) != snapshot.file)
        return Unexpected{Failure::conflict};
    // The checks above concern the opened file; this one makes sure that the name has not been
    // given to another since.
    return LocalGatewayLaunchJournal::verifyPath(operation, name, LocalGatewayLaunchJournal::Identity::of(*file));
}

// Walks from the root to the lock file and answers true at the first level that does not exist,
// since no lock can be held on a file that was never made. A level that exists but cannot be
// examined gives an error, so trouble is not mistaken for a release.
LocalGatewayLaunchJournal::Result<bool>
LocalGatewayLaunchJournalAdmission::lifetimeReleased(const LocalGatewayLaunchJournal::Intent& intent) const
{
    const auto walked = journal_.walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    // A missing root is an answer here, whereas admit and currentIntent need a chain before they
    // can go on.
    if (!*walked)
        return true;
    const LocalGatewayLaunchJournal::Chain& chain = **walked;
    return LocalGatewayLaunchJournalLock::withInspectionLock(chain, [&]() -> LocalGatewayLaunchJournal::Result<bool> {
        // Only ENOENT counts as absent. After another failure, such as EACCES, this is false and
        // the open that follows reports the error. Links are not followed, so a dangling one
        // counts as present.
        const auto absent = [](int parent, const std::string& name) {
            struct stat status {};
            return ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
        };
        const std::string operationsName(LocalGatewayLaunchJournalLayout::operations);
        if (absent(chain.root(), operationsName))
            return true;
        const auto operations = LocalGatewayJournalFiles::openFolder(chain.root(), operationsName);
        if (!operations)
            return Unexpected{operations.error()};
        const std::string id = intent.operationID.upperText();
        if (absent(operations->fd.get(), id))
            return true;
        const auto operation = LocalGatewayJournalFiles::openFolder(operations->fd.get(), id);
        if (!operation)
            return Unexpected{operation.error()};
        const std::string name(LocalGatewayLaunchJournalLayout::lifetimeLock);
        UniqueFd lock(::openat(operation->fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // The file can be missing in an existing folder when the launch stopped before making it,
        // which counts as released. Other open failures leave the question unanswered.
        if (!lock)
            return errno == ENOENT ? LocalGatewayLaunchJournal::Result<bool>(true)
                                   : LocalGatewayLaunchJournal::Result<bool>(Unexpected{Failure::unsafeStorage});
        const auto file = LocalGatewayLaunchJournal::regular(lock.get());
        if (!file)
            return Unexpected{file.error()};
        if (file->st_size != 0)
            return Unexpected{Failure::unsafeStorage};
        // LOCK_NB makes this a probe that does not wait for a holder. flock needs no write access,
        // so the read-only descriptor is enough for an exclusive lock. The lock belongs to the
        // open file, so a hold by this same process through a separate open also counts as held.
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0)
            return true;  // let go as the descriptor closes
        if (errno == EWOULDBLOCK)
            return false;
        // Failures other than EWOULDBLOCK say nothing about a holder, so neither true nor false
        // would be justified.
        return Unexpected{Failure::unavailable};
    });
}

} // namespace pelorin
