#pragma once

// The launch journal: the record files of this user's one local gateway launch, kept under
// <home>/.tessary/vantra/companion/launch/v1 so that an agent started after a crash can tell from
// the files alone what was decided and done. The value holds no descriptors and no cache; every
// operation walks from the home directory again and closes what it opened before it returns.
//
// The journal's operations are split by concern: storage and canonical encoding
// (LocalGatewayLaunchJournalStorage), the records (LocalGatewayLaunchJournalRecords), and the
// files named after the later steps.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayJournalFiles.h"
#include "companion/agent/LocalGatewayState.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sys/stat.h>

namespace pelorin {

class Uuid;
struct LocalGatewayJournalChain;
struct LocalGatewayLifetimeLockSnapshot;

struct LocalGatewayLaunchJournal {
    // The one failure of every journal operation, shared with the transfer journal.
    using Failure = LocalGatewayJournalFailure;

    template <class T>
    using Result = Expected<T, Failure>;
    using Done = std::monostate;

    // The durable steps after which `checkpoint` is called.
    struct Checkpoint {
        enum class Kind {
            temporaryWritten,  // a new pending file holds every byte, not yet flushed
            published,  // renamed, directory flushed, read back
            archiveRenamed,
            archiveSynchronized,
            activeRemoved,
            operationDirectoryCreated,
        };
        Kind kind = Kind::published;
        std::string name;  // the record or operation directory; empty for operationDirectoryCreated

        static Checkpoint temporaryWritten(std::string record) { return {Kind::temporaryWritten, std::move(record)}; }
        static Checkpoint published(std::string record) { return {Kind::published, std::move(record)}; }
        static Checkpoint archiveRenamed(std::string operation) { return {Kind::archiveRenamed, std::move(operation)}; }
        static Checkpoint archiveSynchronized(std::string operation)
        {
            return {Kind::archiveSynchronized, std::move(operation)};
        }
        static Checkpoint activeRemoved(std::string operation) { return {Kind::activeRemoved, std::move(operation)}; }
        static Checkpoint operationDirectoryCreated() { return {Kind::operationDirectoryCreated, {}}; }

        // "temporaryWritten(intent.json)", "operationDirectoryCreated": for logs and tests.
        std::string text() const;

        bool operator==(const Checkpoint&) const = default;
    };

    // One file or directory as it was seen.
    using Identity = LocalGatewayJournalIdentity;

    // Called after each named durable step; a failure aborts the running operation right there
    // with that failure. Tests make it fail, or end the process, to stand for a crash.
    using CheckpointHook = std::function<Result<Done>(const Checkpoint&)>;
    // Flushes a file or directory to stable storage; 0 is success.
    using Synchronize = std::function<int(int fd)>;

    LocalGatewayState state;
    CheckpointHook checkpoint;
    Synchronize synchronize;

    // A checkpoint that does nothing and a plain fsync.
    explicit LocalGatewayLaunchJournal(LocalGatewayState state);
    LocalGatewayLaunchJournal(LocalGatewayState state, CheckpointHook checkpoint, Synchronize synchronize);

    // ---- storage (LocalGatewayLaunchJournalStorage.cpp) -----------------------------------------

    // The largest record file; one byte more is already too long.
    static constexpr std::size_t recordLimit = 8192;
    // Listing caps: the journal root and "operations", and one operation directory.
    static constexpr std::size_t rootEntryLimit = 12;
    static constexpr std::size_t operationEntryLimit = 48;

    // The journal root's levels below the home directory.
    static constexpr std::string_view rootLevels[] = {".tessary", "vantra", "companion", "launch", "v1"};
    // The components of an absolute home path; nothing for a relative one, a NUL byte, or an
    // empty, "." or ".." component (so no doubled or trailing "/").
    static std::optional<std::vector<std::string>> homeComponents(const std::string& home);

    // "." + name + ".pending": where a record stays while it is published.
    static std::string pendingName(std::string_view name);

    // SHA-256 of the bytes as 64 lower-case hexadecimal digits.
    static std::string digest(std::string_view bytes);
    // Exactly 64 of "0"-"9", "a"-"f".
    static bool validDigest(std::string_view text);

    // The record file rules on an open descriptor: a regular file of the real user id, permission
    // bits exactly 0600, one link, at most recordLimit bytes. Else unsafeStorage.
    static Result<struct stat> regular(int fd);
    // The name, looked up without following a final link, still has this device, inode, mode
    // word and owner. Else unsafeStorage.
    static Result<Done> verifyPath(int directory, const std::string& name, const Identity& identity);
    // A directory of the real user id with permission bits exactly 0700. Else unsafeStorage.
    static Result<Identity> directoryIdentity(int fd);
    // One record file's bytes, checked before and after; nothing when the name does not exist.
    static Result<std::optional<std::string>> read(int directory, const std::string& name);
    // The names in a directory but "." and ".."; held past `limit` names.
    static Result<std::set<std::string>> entries(int directory, std::size_t limit);
    // Renames without ever replacing what is at `to` (renameat2 with RENAME_NOREPLACE, never a
    // link and an unlink). Any failure, no support for it included, is unavailable.
    static Result<Done> renameExclusive(int fromDirectory, const std::string& from, int toDirectory,
                                        const std::string& to);
    // Makes `name` hold exactly these bytes, crash-safely and at most once; an identical repeat
    // succeeds and finishes an interrupted one.
    Result<Done> publish(std::string_view bytes, int parent, const std::string& name) const;

    // ---- records (LocalGatewayLaunchJournalRecords.h) ------------------------------------------

    struct Intent;
    struct Active;
    struct Custody;
    struct SpawnAttempt;
    struct ChildPrepared;
    struct ExecutionGate;
    struct NodeReadyEndpoint;
    struct NodeReady;
    struct ChildExit;
    struct Retirement;
    struct CredentialRotation;
    enum class PendingRecord;

    // Canonical bytes of a record: compact JSON, every object's keys sorted, "/" as it is.
    // invalidIntent past recordLimit bytes or when a text cannot be written as JSON.
    template <class R>
    static Result<std::string> encode(const R& record);
    // Digest text of a record's canonical encoding.
    template <class R>
    static Result<std::string> digestOf(const R& record);
    // Accepts exactly the bytes the journal writes for what they decode to; held otherwise.
    template <class R>
    static Result<R> decode(std::string_view bytes);
    // A record under its final name or its pending form, never both (held); nothing when neither
    // exists (LocalGatewayLaunchJournalRecordSet.h).
    template <class R>
    static Result<std::optional<R>> readFinalOrPending(int directory, const std::string& name);

    // Intent validation; invalidIntent at the first rule broken.
    static Result<Done> validate(const Intent& intent);
    // A custody record decoded strictly (held) and checked against its intent (conflict).
    static Result<Custody> decodeCustody(std::string_view bytes, const Intent& intent);

    // ---- layout checks (LocalGatewayLaunchJournalLayout.cpp) -------------------------------------

    // Only the journal's own names at the root and one operation under "operations"; held or
    // unsafeStorage otherwise.
    static Result<Done> validateLayout(int root, int operations);
    // Only record names, no final beside its pending form, an empty "lifetime.lock"; else held.
    static Result<Done> validateOperation(int directory);
    // The active pointer decoded strictly and checked against the intent it carries.
    static Result<Active> decodeActive(std::string_view bytes);

    // ---- directory chain and lock (…Directory.h, …Lock.h) ---------------------------------------

    using Chain = LocalGatewayJournalChain;
    // The levels from "/" to the journal root, opened one by one without following links.
    // `create` makes missing levels from ".tessary" down; `allowMissing` gives nothing when one
    // of them is missing. Never both.
    Result<std::optional<Chain>> walkRoot(bool create, bool allowMissing) const;
    // ".tessary": the user's, no set-id or sticky bit, no group or other write, no ACL.
    static Result<Done> verifySharedAncestor(int fd);
    // Runs `body` (returning a Result) under the exclusive journal lock; busy at once when it is
    // held elsewhere. `create` may make "admission.lock" in an empty root.
    template <class Body>
    auto withLock(const Chain& chain, bool create, Body body) const -> decltype(body());
    // The same lock opened read-only and never made, for reading only.
    template <class Body>
    static auto withInspectionLock(const Chain& chain, Body body) -> decltype(body());
    // First use: the walk that makes the levels, "admission.lock", "operations", the layout check.
    Result<Done> prepare() const;

    // Later steps keep their own values beside the journal.
    struct LaunchRecords;

    // ---- launch record set and archive (…RecordSet.h, …Archive.cpp) -----------------------------

    // The five step records of an operation directory, a pending form counting as present,
    // validated as one chain; with a spawn attempt, a published custody.json of the intent.
    static Result<LaunchRecords> launchRecords(int operation, const Intent& intent);
    // Which records may stand together, and that each names the ones before it.
    static Result<Done> validateLaunchRecords(const LaunchRecords& records, const Intent& intent);
    // A retirement record decoded strictly (held) and checked against its intent (conflict).
    static Result<Retirement> decodeRetirement(std::string_view bytes, const Intent& intent);
    // archive/<id>: its intent and retirement, its step records checked; nothing when not there.
    static Result<std::optional<std::pair<Intent, Retirement>>> archivedOriginal(int root, const Uuid& operationID);
    // The archived retirement of exactly this intent; conflict when the archive holds another.
    static Result<std::optional<Retirement>> archivedRetirement(int root, const Intent& intent);
    // The same lookup by operation alone, from the home directory under the inspection lock.
    Result<std::optional<Retirement>> archivedRetirement(const Uuid& operationID) const;

    // ---- admission, current intent and custody (…Admission.h, …Admission.cpp) -------------------

    struct Admission;
    // Admits the launch of `intent`: active.json, operations/<id>/, intent.json, in this order.
    // The identical intent again finishes or confirms an earlier admission (replayed).
    Result<Admission> admit(const Intent& intent) const;
    // The live launch's intent, a pending form counting; nothing in a pristine journal.
    Result<std::optional<Intent>> currentIntent() const;
    // The admitted launch still is exactly this intent: pointer, operation folder, intent.json,
    // custody and step records. Runs inside the caller's journal lock.
    static Result<Done> verifyOriginal(const Intent& intent, int root, int operations, int operation);
    // Runs `body(int operationDirectory)`, which returns a Result, under the journal lock in the
    // intent's operation folder, with verifyOriginal before and after it.
    template <class Body>
    auto withOperationDirectory(const Intent& intent, Body body) const -> decltype(body(0));
    // custody.json: the lifetime lock as it was created, checked against the files on disk.
    Result<Done> recordLifetimeCustody(const LocalGatewayLifetimeLockSnapshot& snapshot, const Intent& intent) const;
    // The recorded custody; a pending one is checked and finished first. Nothing when none.
    Result<std::optional<LocalGatewayLifetimeLockSnapshot>> readLifetimeCustody(const Intent& intent) const;
    // The operation folder and its empty "lifetime.lock" are the ones in the snapshot.
    static Result<Done> verifyLifetime(const LocalGatewayLifetimeLockSnapshot& snapshot, int operation);
    // Whether no process holds the lifetime lock of the live launch of `intent`: its start never
    // made one, or it could be taken (and was let go at once). Reads only, under the inspection
    // lock: the lock file is opened read-only and never made.
    Result<bool> lifetimeReleased(const Intent& intent) const;

    // ---- step records (…Steps.h, …Steps.cpp) ----------------------------------------------------

    // Records the spawn attempt, once per launch, and runs `body(int operationDirectory)`
    // (returning a Result) while the journal lock is still held: the spawn itself.
    template <class Body>
    auto withFirstSpawnAttempt(const SpawnAttempt& attempt, const Intent& intent, Body body) const
        -> decltype(body(0));
    Result<Done> recordPreparedChild(const ChildPrepared& prepared, const Intent& intent) const;
    Result<Done> recordExecutionGate(const ExecutionGate& gate, const Intent& intent) const;
    // `check` runs before and after node-ready.json is published; its failure is the result. A
    // caller with an error of its own keeps it beside the check and reports that.
    Result<Done> recordNodeReady(const NodeReady& ready, const Intent& intent,
                                 const std::function<Result<Done>()>& check) const;
    Result<Done> recordChildExit(const ChildExit& exit, const Intent& intent) const;
    // The step records, after publishing again every one but node ready found only pending.
    Result<LaunchRecords> readLaunchRecords(const Intent& intent) const;
    // The record half of withFirstSpawnAttempt, inside the operation folder's scope.
    Result<Done> recordFirstSpawnAttempt(const SpawnAttempt& attempt, const Intent& intent, int operation) const;

    // ---- retirement and archive (…Retirement.cpp) ----------------------------------------------

    // retirement.json of an ended launch, checked against the spawn attempt, custody, the lifetime
    // lock's files and, for a child exit, its record when one was written. The same record again
    // only confirms it.
    Result<Done> recordRetirement(const Retirement& retirement, const Intent& intent) const;
    // The recorded retirement, an interrupted publication finished first; nothing when none.
    Result<std::optional<Retirement>> readRetirement(const Intent& intent) const;
    // Moves operations/<id>/ into archive/ and removes active.json; a repeat finishes what a crash
    // left and changes nothing once done.
    Result<Done> archiveRetiredOriginal(const Retirement& retirement, const Intent& intent) const;

    // ---- credential rotations (…Rotation.h, …Rotation.cpp) ------------------------------------

    struct RotationRecords;
    // Every rotation of the launch, sequence 1 first, checked as one chain of revisions.
    static Result<std::vector<RotationRecords>> rotationRecords(int operation, const Intent& intent);
    // The started record of the next rotation; the identical record again only confirms it.
    Result<Done> recordRotationStarted(const CredentialRotation& rotation, const Intent& intent) const;
    // The confirmed record of a started rotation. `validate` runs before it is written and again
    // after, under the journal lock (so it must not use the journal); its failure is the result,
    // the second time with the record already durable. A caller with an error of its own keeps it
    // beside the check and reports that.
    Result<Done> recordRotationFinished(const CredentialRotation& rotation, const Intent& intent,
                                        const std::function<Result<Done>()>& validate) const;

    // ---- inspection (…Inspection.h, …Inspection.cpp) -------------------------------------------

    struct Inspection;
    struct OriginalInspection;
    struct RetiringInspection;
    // Classifies the journal as it is on disk: missing, pristine, original or retiring. Reads
    // only: it makes nothing, takes the lock read-only and calls neither hook.
    Result<Inspection> inspect() const;
};

} // namespace pelorin
