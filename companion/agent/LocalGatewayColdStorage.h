#pragma once

// Cold storage of the gateway's state directory: a generation is a complete, verified copy of
// every file that makes up the gateway's state, taken while no gateway runs, kept under the
// transfer journal's "generations" folder as `manifest.json` and `files/`, and written back when
// the state directory changes hands again.
//
// Everything is reached through no-follow descriptors whose owner and mode are checked at each
// level, and no private folder or file may carry an ACL. Files are streamed in 1 MiB pieces, never
// held whole, so a generation of gigabytes costs a few MiB of memory. The value keeps no state
// between calls and takes no locks: its callers run one transfer operation at a time.
//
// Only the value reaches the seals of verified generations. Its source reads in the order of its
// steps: the file primitives and the walk, the manifest's canonical form, capture and the
// companion-run gateway's folder, verification and the identity check, write-back.

#include "base/ChangeTimes.h"
#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

struct stat;

namespace pelorin {

struct LocalGatewayColdStorage {
    enum class Failure {
        unsafeStorage,  // a path, owner, mode, file type, link count or ACL the storage refuses
        unavailable,  // an input/output error or a durability failure
        changed,  // files changed while being read, or a place that must be empty is not
        tooLarge,  // a count, depth or size limit was exceeded
        manifestInvalid,  // a generation's manifest or contents do not check out
        identityChanged,  // the state directory is no longer the installation a generation came from
        extraneousUnverified,  // a live file outside a generation could not be proven safe to delete
    };

    template <class T>
    using Result = Expected<T, Failure>;
    using Done = std::monostate;
    // Makes a file or folder durable; 0 is success. fsync in live use.
    using Synchronize = std::function<int(int fd)>;
    // The coarse clock change times come from (base/ChangeTimes.h); nothing when it cannot be read.
    using ChangeClock = std::function<std::optional<struct timespec>()>;

    struct Entry {
        std::string path;  // relative to the state directory, components joined by "/"
        std::int64_t size = 0;
        std::string sha256;  // 64 lower-case hexadecimal digits

        bool operator==(const Entry&) const = default;
        static auto fields()
        {
            return std::tuple{wire::required("path", &Entry::path), wire::required("size", &Entry::size),
                              wire::required("sha256", &Entry::sha256)};
        }
    };

    struct Manifest {
        std::int64_t schema = 1;
        Uuid generationID;  // written in upper case
        // Decimal text of the state directory's device and inode numbers. The device number is
        // written whole, unsigned 64-bit, as Linux reports it.
        std::string rootDevice;
        std::string rootInode;
        std::vector<Entry> entries;  // in the order of the walk
        std::int64_t totalBytes = 0;

        bool operator==(const Manifest&) const = default;
        static auto fields()
        {
            return std::tuple{wire::required("schema", &Manifest::schema),
                              wire::required("generationID", &Manifest::generationID),
                              wire::required("rootDevice", &Manifest::rootDevice),
                              wire::required("rootInode", &Manifest::rootInode),
                              wire::required("entries", &Manifest::entries),
                              wire::required("totalBytes", &Manifest::totalBytes)};
        }
    };

    // ---- fixed names and limits -----------------------------------------------------------------

    // The state directory, below the home directory.
    static constexpr std::string_view rootComponents[] = {".tessary", "vantra"};
    // Folders directly in the state directory that are never captured.
    static constexpr std::string_view excludedDirectories[] = {"companion", "local-tls", "uploads", "setup-backups"};
    // Regular-file names never captured, at any depth; so are names ending in "-shm" or
    // ".pending" and names beginning with ".".
    static constexpr std::string_view excludedFiles[] = {"state-owner-lock.sqlite", "local-gateway.sock"};
    // The owner token and the host id, which identify one gateway installation.
    static constexpr std::string_view identityFiles[] = {"token", "session-runtime/host-id"};

    static constexpr std::size_t folderNameLimit = 4096;
    static constexpr int depthLimit = 6;  // subfolders below the state directory
    static constexpr std::size_t fileCountLimit = 4096;
    static constexpr std::int64_t fileSizeLimit = 2147483648;  // 2 GiB
    static constexpr std::int64_t totalSizeLimit = 8589934592;  // 8 GiB
    static constexpr std::size_t pathByteLimit = 1024;
    static constexpr std::size_t pathComponentLimit = 7;
    static constexpr std::size_t manifestLimit = 4194304;  // 4 MiB
    // Files are streamed in pieces of this size; manifests are read in 64 KiB pieces.
    static constexpr std::size_t pieceSize = 1048576;

    static constexpr std::string_view manifestName = "manifest.json";
    static constexpr std::string_view filesName = "files";
    static constexpr std::string_view nativeTLSName = "local-tls";

    class VerifiedGenerations;

    LocalGatewayState state;
    Synchronize synchronize;
    // The generations this agent has verified in full, shared by every storage value it builds;
    // none: every verification hashes.
    std::shared_ptr<VerifiedGenerations> verified{};
    // Read as a verification begins, to seal only files that had settled by then; none: nothing
    // is sealed.
    ChangeClock changeClock = changeClockNow;

    // ---- manifest and capture -----------------------------------------------------------------

    // Copies the state directory into the empty generation folder `into` and writes its
    // manifest last; a folder without "manifest.json" was never completed.
    Result<Manifest> capture(const Uuid& generationID, int into) const;
    // The companion-run gateway's "local-tls" folder, made private (0700) when it is missing.
    Result<Done> ensureNativePrerequisites() const;
    // The state directory, checked level by level; the caller owns the descriptor.
    Result<UniqueFd> openRoot() const;
    // The digests a generation's manifest lists for the identity files, by path (0 to 2 pairs).
    static Result<std::map<std::string, std::string>> identityDigests(int generation);

    // Compact JSON, keys sorted at every level, "/" as it is; tooLarge past manifestLimit.
    static Result<std::string> encode(const Manifest& manifest);
    // Only bytes that are exactly the encoding of what they decode to; manifestInvalid otherwise.
    static Result<Manifest> decode(std::string_view bytes);

    // Not empty, at most 1,024 bytes of well-formed UTF-8, no leading "/" and no NUL, at most 7
    // components split at "/", each neither empty nor "." nor "..".
    static bool validRelativePath(std::string_view path);

    // ---- verification and restore ---------------------------------------------------------------

    // The generation's manifest, only when every file it lists is present, complete and exactly
    // as recorded. Files that it does not list are not looked for. A generation that `verified`
    // holds is checked again by status alone (each stored copy's and the manifest's device, inode,
    // size and change time, the folders on the way as a full verification checks them) while none
    // of that changed; any difference hashes it whole again.
    Result<Manifest> verify(int generation) const;
    // Whether the live owner token and host id are still those the generation holds.
    Result<bool> identityMatches(int generation) const;
    // Makes the walked live contents equal `from`, path for path and byte for byte. A live file
    // that `from` lacks is removed only when `preserved` holds an identical copy of it. An
    // interrupted restore is finished by calling it again with the same two generations.
    Result<Manifest> restore(int from, int preserved) const;

private:
    // One file's identity as fstat or fstatat reports it. The device number is kept whole.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t mode = 0;  // the whole mode word, type bits included
        std::uint32_t owner = 0;
        std::uint64_t links = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanos = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanos = 0;

        static Identity of(const struct stat& status);
        bool operator==(const Identity&) const = default;
    };

    // One file found by the walk.
    struct Observed {
        std::string path;
        Identity identity;
        std::int64_t size = 0;

        bool operator==(const Observed&) const = default;
    };

    // What a streamed read of one whole file saw: its identity, its length and its digest.
    struct Streamed {
        Identity identity;
        std::int64_t size = 0;
        std::string sha256;
    };

    // Receives each piece of a streamed file in order, valid only for the call; its failure ends
    // the read.
    using Sink = std::function<Result<Done>(const char* data, std::size_t size)>;
    // Also receives each piece in order, after the sink, with its offset in the file: for a large
    // file on a thread of its own beside the reading and the hashing, the piece left alone until
    // it returns.
    using Beside = std::function<void(const char* data, std::size_t size, std::int64_t offset)>;

    // What one full verification saw: the manifest it proved, and the status of every file it read.
    struct Seal {
        Manifest manifest;
        Identity files;  // the generation's "files"
        Identity manifestFile;
        std::vector<Identity> copies;  // one per manifest entry, in its order
    };

    // What one full verification proved, and its seal when one was asked for and every file it
    // read had settled before it began.
    struct Verified {
        Manifest manifest;
        std::optional<Seal> seal;
    };

public:
    // ---- the steps the operations above are made of, each tested alone --------------------------

    // The regular files of the state directory, subtrees listed where they are found.
    Result<std::vector<Observed>> observe(int root) const;
    // Reads one file of a tree from its first byte to its end in pieces, hashing them and handing
    // each to `sink` and `beside`. It is checked before and after, against `expected` when given:
    // any change meanwhile is `changed`.
    Result<Streamed> readWhole(int base, const std::string& path, const std::optional<Identity>& expected,
                               const Sink& sink = {}, const Beside& beside = {}) const;
    // The folder that holds the path's last component, and that component.
    Result<std::pair<UniqueFd, std::string>> openParent(int base, const std::string& path, bool create) const;
    // A new file under an exclusive name: ".<name>.pending" written, flushed, renamed without
    // replacing, its folder flushed.
    Result<Done> publish(std::string_view bytes, int parent, const std::string& name) const;
    // One live file of the walk published at the same path under `files` as publish() does,
    // streamed straight from the live file, which must keep its observed identity throughout.
    // The copy is read back piece by piece as it is written and must hold the same bytes, so its
    // digest and length are those of the live file; what was read of the live file is returned.
    Result<Streamed> copy(int root, const Observed& file, int files) const;

    // The names in a folder but "." and "..", in directory order; tooLarge past folderNameLimit.
    static Result<std::vector<std::string>> entries(int folder);
    // A small file of a folder read whole; nothing when it does not exist.
    static Result<std::optional<std::string>> readBounded(int folder, const std::string& name, std::size_t limit);
    // One private folder of a parent, made 0700 when missing and `create` is set.
    static Result<UniqueFd> directory(int parent, const std::string& name, bool create, const Synchronize& synchronize);
    static Result<Done> writeAll(int fd, const char* data, std::size_t size);

    // A generation's manifest, read and decoded in canonical form; manifestInvalid when missing.
    static Result<Manifest> readManifest(int generation);

    // Hashes every file the manifest lists; see verify().
    Result<Verified> verifyWhole(int generation, bool sealing) const;
    // The manifest of a sealed generation whose files still have the status they were verified
    // with; nothing when anything differs or cannot be looked at.
    std::optional<Manifest> unchanged(int generation, const Seal& seal) const;
    // Never fails: false whenever an identity file cannot be read or differs.
    bool identityMatches(int root, const Manifest& manifest) const;

private:
    Result<Done> walk(int folder, const std::string& prefix, int depth, std::int64_t& total,
                      std::vector<Observed>& found) const;
    // Replaces one live file with the stored copy at the same path, through
    // ".<name>.transfer-pending"; the copy must have the entry's length and digest.
    Result<Done> replace(int storedFiles, int root, const Entry& entry) const;

public:
    // The seals of one agent process, by the device and inode of each generation's folder.
    class VerifiedGenerations {
    public:
        // Beyond this many, the oldest seal is forgotten: an operation uses at most three generations.
        static constexpr std::size_t sealLimit = 16;

        std::size_t size() const
        {
            const std::lock_guard lock(mutex_);
            return seals_.size();
        }

    private:
        friend struct LocalGatewayColdStorage;
        using Key = std::pair<std::uint64_t, std::uint64_t>;

        std::optional<Seal> find(const Key& key) const;
        void keep(const Key& key, Seal seal);
        void forget(const Key& key);

        mutable std::mutex mutex_;
        std::vector<std::pair<Key, Seal>> seals_;  // the oldest first
    };
};

std::string_view failureName(LocalGatewayColdStorage::Failure failure);

} // namespace pelorin
