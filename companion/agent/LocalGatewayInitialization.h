#pragma once

// The installation of this user's local gateway: the private home ~/.tessary/vantra and, beside
// it, the reservation ~/.tessary/.vantra-initialization that records how the home was made and
// every owner-token rotation since. Every procedure on them runs on this value; its source holds
// the private file operations, the published receipt with its rotation chain and the adoption of a
// transferred installation, in that order. The records are in
// LocalGatewayInitializationRecords, the held home chain in LocalGatewayInitializationChain.
//
// Nothing is opened by a full path: each object is opened relative to its already checked parent
// without following links, checked on its descriptor, and checked again by name after each step.
// Nothing here removes or repairs what a failed step left; that is the callers' recovery.

#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionTransfer.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace pelorin {

struct LocalGatewayInitialization {
    template <class T>
    using Result = Expected<T, CompanionFailure>;
    using Done = std::monostate;

    // ---- records (LocalGatewayInitializationRecords.h) ------------------------------------------
    struct Identity;
    struct Intent;
    struct Layout;
    struct SavedFile;
    struct Receipt;
    struct RotationLink;
    struct RolledOver;
    struct RotationChain;

    // The steps after which `checkpoint` is called.
    struct Checkpoint {
        enum class Kind {
            directoryCreated,  // made, flushed with its parent, checked
            fileWritten,  // every byte of a new file written, nothing flushed yet
            fileSaved,  // file and folder flushed, read back equal
            stageVerified,
            published,
            beforeSnapshot,
            afterSnapshot,
            adoptionStaged,
        };
        Kind kind = Kind::published;
        std::string name;  // only for the first three

        static Checkpoint directoryCreated(std::string name) { return {Kind::directoryCreated, std::move(name)}; }
        static Checkpoint fileWritten(std::string name) { return {Kind::fileWritten, std::move(name)}; }
        static Checkpoint fileSaved(std::string name) { return {Kind::fileSaved, std::move(name)}; }
        static Checkpoint of(Kind kind) { return {kind, {}}; }

        // "fileWritten(intent.json)", "published": for logs and tests.
        std::string text() const;

        bool operator==(const Checkpoint&) const = default;
    };

    // Called right after a step took effect on disk; a failure ends the running operation there,
    // as a crash at that point would. Tests make it fail or end the process.
    using CheckpointHook = std::function<Result<Done>(const Checkpoint&)>;
    // Flushes a file or directory to stable storage; 0 is success.
    using Synchronize = std::function<int(int fd)>;
    // A caller's re-check before each irreversible step.
    using Validate = std::function<Result<Done>()>;
    // The requesting connection's check.
    using StillAuthorized = std::function<bool()>;

    // A file as read whole: its bytes and its status after the read.
    struct FileValue {
        std::string bytes;
        struct stat info {};
    };

    // The digests a transfer's preserved generation records for "token" and
    // "session-runtime/host-id".
    struct TransferredFiles {
        std::string token;
        std::string host;

        bool operator==(const TransferredFiles&) const = default;
    };

    class Chain;  // LocalGatewayInitializationChain.h

    LocalGatewayState state;
    CheckpointHook checkpoint;
    Synchronize synchronize;

    // A checkpoint that does nothing and fsync.
    explicit LocalGatewayInitialization(LocalGatewayState state);
    LocalGatewayInitialization(LocalGatewayState state, CheckpointHook checkpoint, Synchronize synchronize = {});

    // ---- limits and names -------------------------------------------------------------------
    static constexpr std::int64_t recordLimit = 8192;
    static constexpr std::int64_t chainLimit = 65536;
    static constexpr std::size_t entryLimit = 16;

    static constexpr std::string_view tessaryName = ".tessary";
    static constexpr std::string_view homeName = "vantra";
    static constexpr std::string_view reservationName = ".vantra-initialization";
    static constexpr std::string_view adoptingName = ".vantra-initialization.adopting";
    static constexpr std::string_view lockName = "admission.lock";
    static constexpr std::string_view intentName = "intent.json";
    static constexpr std::string_view layoutName = "layout.json";
    static constexpr std::string_view stageName = "stage";
    static constexpr std::string_view receiptName = "receipt.json";
    static constexpr std::string_view chainName = "credential-rotations.json";
    static constexpr std::string_view nextChainName = ".credential-rotations.json.next";
    static constexpr std::string_view homeReceiptName = "initialization.json";
    static constexpr std::string_view tokenName = "token";
    static constexpr std::string_view runtimeName = "session-runtime";
    static constexpr std::string_view hostName = "host-id";
    static constexpr std::string_view tlsName = "local-tls";

    // The only names the reservation may hold.
    static const std::set<std::string>& externalNames();
    // What an adopted reservation holds.
    static const std::set<std::string>& adoptionEntries();

    // ---- records: canonical bytes and the strict reader -------------------------------------

    // Compact JSON, keys sorted at every level, "/" unescaped, UTF-8 as is. responseUnconfirmed
    // past `limit` bytes.
    template <class R>
    static Result<std::string> encode(const R& record, std::int64_t limit);
    // Only bytes that encode back to themselves; every failure is responseUnconfirmed.
    template <class R>
    static Result<R> decode(std::string_view bytes, std::int64_t limit);
    // SHA-256 as 64 lower-case hexadecimal digits.
    static std::string digest(std::string_view bytes);
    // The whole record in its one byte form, or nothing when the writer refuses a value.
    static std::optional<std::string> canonicalText(const wire::Json& value);

    // ---- private file operations ----------------------------------------------------------------

    // Opens (with `create`, makes a 0700) directory `name` under `parent`, checked and re-named.
    // The caller owns the descriptor.
    Result<UniqueFd> directory(int parent, const std::string& name, bool create, bool exclusive,
                               bool privateMode) const;
    // A directory of the real user (or, unless `ownerRequired`, root); exactly 0700 when
    // `privateMode`, else owner rwx with no group/other write and no set-id or sticky bit.
    static Result<Identity> identity(int fd, bool privateMode, bool ownerRequired);
    // No access-control entry beyond the mode bits. POSIX ACLs only ever grant, so `allowDeny`
    // tolerates nothing more here.
    static Result<Done> verifyACL(int fd, bool allowDeny);
    // Anything at all under the name, a link included.
    static Result<bool> exists(int parent, const std::string& name);
    // The name, not following a final link, still has exactly this identity.
    static Result<Done> verifyPath(int parent, const std::string& name, const Identity& identity);
    // A regular 0600 file of the real user with one link, no ACL, at most `limit` bytes.
    static Result<struct stat> regular(int fd, std::int64_t limit);
    // The names in a directory but "." and ".."; responseUnconfirmed past 16.
    static Result<std::set<std::string>> entries(int fd);
    // The whole file, checked before and after; nothing when the name does not exist.
    static Result<std::optional<FileValue>> read(int parent, const std::string& name, std::int64_t limit);
    // The same, calling `whileOpen` after the bytes were read and before the file is looked at
    // again: tests change the file there.
    static Result<std::optional<FileValue>> read(int parent, const std::string& name, std::int64_t limit,
                                                 const std::function<void()>& whileOpen);
    // Makes `name` hold exactly these bytes, flushed; never replaces a file, and an identical
    // repeat finishes an interrupted one.
    Result<Done> write(std::string_view bytes, int parent, const std::string& name, const Validate& validate) const;
    // A private directory of the user under `parent`, checked on its descriptor and by name.
    Result<UniqueFd> privateDirectory(int parent, std::string_view name, Identity* identity = nullptr) const;
    // Checks a reservation's "admission.lock" (private, empty) and takes its exclusive lock without
    // waiting: unavailable while another holder has it. The lock file's identity.
    static Result<Identity> lockAdmission(int lock);

    // A reservation (or an adoption's staging directory) whose lock this operation holds.
    struct HeldReservation;
    // The held directory and its lock are still the ones checked, and the directory holds no name
    // outside `allowed` (else `stray`).
    static Result<Done> stillHeld(const HeldReservation& held, const std::set<std::string>& allowed,
                                  CompanionFailure stray);

    // ---- the home chain and credential checks -----------------------------------------------

    // The held directories from "/" down to the home directory of `state`.
    Result<Chain> openHome() const;
    // ".tessary" in the home, checked and added to the chain, which holds its descriptor.
    Result<int> openTessary(Chain& chain) const;
    // "token": 64 lower-case hexadecimal digits; any other name: a lower-case version-4 UUID.
    static Result<Done> validateCredential(std::string_view bytes, std::string_view name);

    // ---- the published receipt and the rotation chain -------------------------------------------

    // What the published-receipt scope hands its body; descriptors valid only while it runs.
    struct PublishedReceipt;
    using Authorize = std::function<Result<Done>()>;
    using TokenReader = std::function<Result<SavedFile>()>;
    using ReceiptBody = std::function<Result<Done>(const PublishedReceipt& published, const Authorize& authorize,
                                                   const TokenReader& token)>;

    // The reservation's chain file, checked against the receipt bytes; nothing when absent.
    static Result<std::optional<RotationChain>> rotationChain(int reservation, std::string_view receiptBytes);
    // Whether the token file is the end of the chain (with no links, of the receipt).
    static bool chainEnds(const FileValue& token, const Receipt& receipt, const std::vector<RotationLink>& links);
    // The description of a file as read.
    static SavedFile savedFile(const FileValue& file);
    // Runs `body` on the verified published receipt under the reservation's lock; returns
    // without running it when there is no reservation.
    Result<Done> withPublishedReceipt(const StillAuthorized& escapable, const ReceiptBody& body) const;
    // Installs these chain bytes as the chain file through its ".next" replacement.
    Result<Done> replaceRotationChain(std::string_view bytes, int reservation, const Validate& validate) const;
    // Links one completed rotation to the chain; a repeat of a recorded one changes nothing.
    Result<Done> recordCredentialRotation(const Uuid& rotationID, const std::string& previousRevision,
                                          const std::string& revision, const std::string& previousTokenSHA256,
                                          const std::string& tokenSHA256, const StillAuthorized& stillAuthorized) const;
    // rotationUnsupported unless a published receipt's chain ends at the current token file.
    Result<Done> requireRotationSupport(const StillAuthorized& stillAuthorized) const;
    // How a transferred installation's owner key stands; nothing without a receipt.
    Result<std::optional<CompanionTransferOwnerKey>> publishedOwnerKey(const TransferredFiles& transferred,
                                                                       const std::set<std::string>& rotations,
                                                                       const StillAuthorized& stillAuthorized) const;

    // ---- adoption of a transferred installation -------------------------------------------------

    // Gives a state directory handed over by a transfer a published reservation of its own, pinning
    // what it found; writes nothing in the state directory. With a reservation already there only
    // the rotation-support check runs.
    Result<Done> adoptTransferredInstallation(const Uuid& transferID, const TransferredFiles& transferred,
                                              const StillAuthorized& stillAuthorized) const;
    // How the transferred owner credential stands, for the transfer status. Never fails: nothing
    // when it cannot be told.
    std::optional<CompanionTransferOwnerKey> transferredOwnerKey(const TransferredFiles& transferred,
                                                                 const std::set<std::string>& rotations,
                                                                 const StillAuthorized& stillAuthorized) const;

    // Where one rotation stands in the published chain.
    struct LinkedRotation {
        enum class Kind { linked, notLinked, mismatched };
        Kind kind = Kind::notLinked;
        std::string revision;  // only when linked

        static LinkedRotation linked(std::string revision) { return {Kind::linked, std::move(revision)}; }
        static LinkedRotation notLinked() { return {Kind::notLinked, {}}; }
        static LinkedRotation mismatched() { return {Kind::mismatched, {}}; }

        bool operator==(const LinkedRotation&) const = default;
    };
    // `linked` only when the chain's last link carries the rotation, follows `previousRevision`
    // and the token file is still the one it saved.
    Result<LinkedRotation> linkedRotation(const Uuid& rotationID, const std::string& previousRevision,
                                          const StillAuthorized& stillAuthorized) const;
};

template <class R>
LocalGatewayInitialization::Result<std::string> LocalGatewayInitialization::encode(const R& record, std::int64_t limit)
{
    auto text = canonicalText(wire::encodeRecord(record));
    if (!text || static_cast<std::int64_t>(text->size()) > limit)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return std::move(*text);
}

template <class R>
LocalGatewayInitialization::Result<R> LocalGatewayInitialization::decode(std::string_view bytes, std::int64_t limit)
{
    if (static_cast<std::int64_t>(bytes.size()) > limit)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    const auto parsed = wire::parse(bytes);
    if (!parsed)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    R record{};
    try {
        record = wire::decodeRecord<R>(*parsed);
    } catch (const wire::Failure&) {
        return Unexpected{CompanionFailure::responseUnconfirmed};
    }
    const auto again = encode(record, limit);
    if (!again || *again != bytes)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return record;
}

// Takes an exclusive flock without waiting; false while another open file holds it.
inline bool lockWithoutWaiting(int fd)
{
    int locked = -1;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
}

// Holds the reservation's admission lock to the end of the scope, released before its
// descriptor closes.
class InitializationHeldLock {
public:
    explicit InitializationHeldLock(int fd) : fd_(fd) {}
    InitializationHeldLock(const InitializationHeldLock&) = delete;
    InitializationHeldLock& operator=(const InitializationHeldLock&) = delete;
    ~InitializationHeldLock()
    {
        while (::flock(fd_, LOCK_UN) != 0 && errno == EINTR) {
        }
    }

private:
    int fd_;
};

} // namespace pelorin
