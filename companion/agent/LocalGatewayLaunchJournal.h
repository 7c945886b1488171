#pragma once

// The launch journal: the record files of this user's one local gateway launch, kept under
// <home>/.tessary/vantra/companion/launch/v1 so that an agent started after a crash can tell from
// the files alone what was decided and done. The value holds no descriptors and no cache; every
// operation walks from the home directory again and closes what it opened before it returns.
//
// The journal itself keeps the storage rules, canonical encoding, the walk to its root and its
// first use; each later concern is a class of its own that works through a journal
// (LocalGatewayLaunchJournalAdmission, …Steps, …Retirement, …Rotation, …Archive, …Inspection),
// and the journal's members for them only hand over to it.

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

    // ---- storage ------------------------------------------------------------------------------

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

    // Intent validation; invalidIntent at the first rule broken.
    static Result<Done> validate(const Intent& intent);
    // A custody record decoded strictly (held) and checked against its intent (conflict).
    static Result<Custody> decodeCustody(std::string_view bytes, const Intent& intent);
    // The operation's published custody record, decoded and checked the same way; held when none
    // is published.
    static Result<Custody> readCustody(int operation, const Intent& intent);

    // ---- directory chain --------------------------------------------------------------------

    using Chain = LocalGatewayJournalChain;
    // The levels from "/" to the journal root, opened one by one without following links.
    // `create` makes missing levels from ".tessary" down; `allowMissing` gives nothing when one
    // of them is missing. Never both.
    Result<std::optional<Chain>> walkRoot(bool create, bool allowMissing) const;
    // ".tessary": the user's, no set-id or sticky bit, no group or other write, no ACL.
    static Result<Done> verifySharedAncestor(int fd);
    // First use: the walk that makes the levels, "admission.lock", "operations", the layout check.
    Result<Done> prepare() const;

    // ---- later steps --------------------------------------------------------------------------

    // Their values live beside the journal; the writers and readers are classes of their own, each
    // working through a journal: LocalGatewayLaunchJournalAdmission (admission, current intent,
    // custody), …OperationScope (every later write's folder), …Steps, …Retirement, …Archive,
    // …Rotation, …Inspection. What the rest of the agent calls on a journal hands over to them.
    struct LaunchRecords;
    struct Admission;
    struct RotationRecords;
    struct Inspection;
    struct OriginalInspection;
    struct RetiringInspection;

    Result<Admission> admit(const Intent& intent) const;
    Result<std::optional<Intent>> currentIntent() const;
    Result<Done> recordLifetimeCustody(const LocalGatewayLifetimeLockSnapshot& snapshot, const Intent& intent) const;
    Result<std::optional<LocalGatewayLifetimeLockSnapshot>> readLifetimeCustody(const Intent& intent) const;
    Result<bool> lifetimeReleased(const Intent& intent) const;

    Result<Done> recordPreparedChild(const ChildPrepared& prepared, const Intent& intent) const;
    Result<Done> recordExecutionGate(const ExecutionGate& gate, const Intent& intent) const;
    Result<Done> recordNodeReady(const NodeReady& ready, const Intent& intent,
                                 const std::function<Result<Done>()>& check) const;
    Result<Done> recordChildExit(const ChildExit& exit, const Intent& intent) const;
    Result<LaunchRecords> readLaunchRecords(const Intent& intent) const;

    Result<Done> recordRetirement(const Retirement& retirement, const Intent& intent) const;
    Result<std::optional<Retirement>> readRetirement(const Intent& intent) const;
    Result<Done> archiveRetiredOriginal(const Retirement& retirement, const Intent& intent) const;
    Result<std::optional<Retirement>> archivedRetirement(const Uuid& operationID) const;

    Result<Done> recordRotationStarted(const CredentialRotation& rotation, const Intent& intent) const;
    Result<Done> recordRotationFinished(const CredentialRotation& rotation, const Intent& intent,
                                        const std::function<Result<Done>()>& validate) const;

    Result<Inspection> inspect() const;
};

// LocalGatewayLaunchJournal::read with a pause once every byte is in, before the file is checked
// again: tests change the file there to show that a change during a read is caught.
LocalGatewayLaunchJournal::Result<std::optional<std::string>>
readJournalRecordPausing(int directory, const std::string& name, const std::function<void()>& pause);

template <class R>
LocalGatewayLaunchJournal::Result<std::string> LocalGatewayLaunchJournal::encode(const R& record)
{
    return LocalGatewayJournalFiles::encode(record, recordLimit);
}

template <class R>
LocalGatewayLaunchJournal::Result<std::string> LocalGatewayLaunchJournal::digestOf(const R& record)
{
    auto bytes = encode(record);
    if (!bytes)
        return Unexpected{bytes.error()};
    return digest(*bytes);
}

template <class R>
LocalGatewayLaunchJournal::Result<R> LocalGatewayLaunchJournal::decode(std::string_view bytes)
{
    return LocalGatewayJournalFiles::decode<R>(bytes, recordLimit);
}

} // namespace pelorin
