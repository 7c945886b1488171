#pragma once

// The package's files are never opened by full path. A chain of directory descriptors is opened
// from "/" one component at a time without following links; every level is checked for type,
// owner and mode, and the chain is looked at again after every step, so a rename, a swapped
// directory or a rewritten file between two steps is noticed.

#include "companion/agent/LocalGatewayPackageSelection.h"

#include "base/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <time.h>

namespace pelorin {

struct LocalGatewayPackageSelection::Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t owner = 0;
    std::uint16_t mode = 0;  // type and permission bits

    static Identity of(const struct stat& status)
    {
        return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                static_cast<std::uint32_t>(status.st_uid), static_cast<std::uint16_t>(status.st_mode)};
    }
    bool operator==(const Identity&) const = default;
};

// One file as it was read and hashed.
struct LocalGatewayPackageSelection::FileValue {
    Identity identity;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanos = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanos = 0;
    std::string digest;
    std::optional<std::string> data;  // only when asked for
    bool elf = false;  // starts with 7F "ELF"

    bool executable() const { return (identity.mode & 0111) != 0; }
    // A fresh status of the same file: same identity, size and times, and one link.
    bool matches(const struct stat& status) const
    {
        return Identity::of(status) == identity && status.st_size == size && status.st_nlink == 1
               && status.st_mtim.tv_sec == modifiedSeconds && status.st_mtim.tv_nsec == modifiedNanos
               && status.st_ctim.tv_sec == changedSeconds && status.st_ctim.tv_nsec == changedNanos;
    }
};

// The files one step has read in full, by device and inode, with what each read gave. A later
// check of the same step that finds a file's status by name still, in everything matches()
// compares, the one it was read with takes that value without a read (base/ChangeTimes.h); any
// other status reads the file whole again. Only files changed before their read began are kept.
// Made empty for each step (beginStep()) and dropped with it; its checks may run on any thread.
class LocalGatewayPackageSelection::VerifiedFiles {
public:
    // Beyond this many files the record starts again empty: a package lists at most entryLimit.
    static constexpr std::size_t fileLimit = 2 * entryLimit;

    std::size_t size() const;

    // The value read from the file with this status; with `withData`, only one that kept its bytes.
    std::optional<FileValue> find(const struct stat& status, bool withData) const;
    // A file read in full from `start` on, whose status after the read was the one `value` has.
    void keep(const FileValue& value, const struct timespec& start);

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::uint64_t, std::uint64_t>, FileValue> files_;
};

class LocalGatewayPackageSelection::Directory : public std::enable_shared_from_this<Directory> {
public:
    using Pointer = std::shared_ptr<const Directory>;

    static constexpr std::size_t readChunk = 65536;
    static constexpr std::size_t largeReadChunk = 262144;  // for files larger than readChunk
    static constexpr std::size_t depthLimit = 32;
    static constexpr std::size_t entryCountLimit = 120000;
    static constexpr std::size_t fileCountLimit = 100001;
    static constexpr std::size_t relativeBytesLimit = 1024;
    static constexpr std::size_t relativePiecesLimit = 32;

    // The chain of an absolute path. unsafePath for a bad path, for root, or when the real and
    // effective user ids differ. With `verified`, every file below it is looked at by status
    // before it is read, and kept there once it was read in full.
    static Result<Pointer> openAbsolute(const std::string& path, std::shared_ptr<VerifiedFiles> verified = {});

    // The directory below this one, level by level; no components give this one. `upTo` as for
    // validate(), for each new level.
    Result<Pointer> descend(const std::vector<std::string>& components, const Directory* upTo = nullptr) const;

    // This directory and every level above it are still what was opened, under the same names.
    // With `upTo`, only the levels below that one (an ancestor, or this directory for none): a
    // caller that validates `upTo` itself afterwards spares the re-reads of the shared levels.
    Result<Done> validate(const Directory* upTo = nullptr) const;

    // The status of an open file when it passes the file rule; unsafePath otherwise.
    static Result<struct stat> regular(int fd);

    // Opens, checks and hashes one file below this directory. `upTo` as for validate(), for the
    // file's own directory.
    Result<FileValue> file(const std::vector<std::string>& components, std::uint64_t limit, bool keepData,
                           const Directory* upTo = nullptr) const;

    // The first look at one file of this directory in a verification whose second look reads
    // every such file's status by name again (listing()): open, one status, one streaming hash
    // of the size that status gave. A write, a swap or a rename during or after the read shows
    // there as another inode, size or time, so the status reads file() makes right after the
    // hash, and its read that finds the end, are left to it.
    Result<FileValue> hashFile(const std::string& name, std::uint64_t limit) const;

    // The file below this directory is still the one that was read.
    Result<Done> checkFile(const std::vector<std::string>& components, const FileValue& value,
                           const Directory* upTo = nullptr) const;

    // Every regular file below this directory, by relative path. Any directory that no expected
    // path implies is invalidManifest; anything but directories and regular files is unsafePath.
    Result<std::set<std::string>> inventory(const std::set<std::string>& expectedFiles) const;
    // Relative paths in byte order, each once.
    using Paths = std::vector<std::string_view>;
    // inventory() for a caller that opens every expected file right after, whose open checks
    // its type, owner, mode and link count: an expected name the directory lists as a regular
    // file is taken without a status read of its own.
    // The paths come in byte order.
    Result<std::vector<std::string>> inventoryToOpen(const Paths& expectedFiles) const;
    // The same walk, with the status each regular file had by name when it was listed; in byte
    // order of the paths.
    struct ListedFile {
        std::string path;
        struct stat status;
    };
    using Listing = std::vector<ListedFile>;
    Result<Listing> listing(const Paths& expectedFiles) const;

    // Not empty, at most 1,024 bytes and 32 pieces, no backslash or control character, no empty,
    // "." or ".." piece.
    static bool validRelative(std::string_view path);
    // One piece of such a path: not empty, ".", "..", no "/", backslash or control character.
    static bool validPiece(std::string_view piece);
    // A valid relative path split at "/".
    static std::vector<std::string> split(std::string_view path);

    int fd() const { return fd_.get(); }
    // The level above; none for "/".
    const Directory* parent() const { return parent_.get(); }
    const Identity& identity() const { return identity_; }
    // The absolute path this directory was reached by.
    std::string path() const;

    // `user`: the real user id when the chain was opened, who may own what it reaches besides root.
    Directory(UniqueFd fd, Pointer parent, std::string name, Identity identity, uid_t user,
              std::shared_ptr<VerifiedFiles> verified = {});

private:
    // One listing's state. Each level is checked up to `top`, the listed directory, which
    // listed() checks whole at the end. `opened`, when given, are the files the caller checks
    // when it opens them, in byte order.
    struct Walk {
        Listing files;
        std::size_t entries = 0;
        const std::set<std::string>& allowedDirectories;
        const Paths* opened = nullptr;
        std::size_t cursor = 0;
        const Directory* top = nullptr;

        // Whether `path` is one of `opened`; paths are asked in byte order.
        bool isOpened(std::string_view path);
    };
    Result<Done> walk(const std::string& prefix, std::size_t depth, Walk& state) const;
    Result<Listing> listed(const Paths& expectedFiles, bool toOpen) const;

    // Hashes an open file whose status was just taken: to its end, or with `toEnd` false the
    // size that status gave (a file that grew since shows in the caller's second look).
    static Result<FileValue> hashOpen(int fd, const struct stat& first, std::uint64_t limit, bool keepData, bool toEnd);
    // Opens the file `name` of this directory into `fd`, checks it and hashes it. A file the
    // record vouches for by its status is not opened: `fd` stays empty.
    Result<FileValue> openHashed(const std::string& name, std::uint64_t limit, bool keepData, bool toEnd,
                                 UniqueFd& fd) const;
    // The record's value for the file `name` of this directory, when its status passes the file
    // rule and the limit.
    std::optional<FileValue> known(const std::string& name, std::uint64_t limit, bool keepData) const;

    // regular() for the user the chain was opened by, without asking the system again.
    Result<struct stat> regularFor(int fd) const;

    UniqueFd fd_;
    Pointer parent_;
    std::string name_;
    Identity identity_;
    uid_t user_;
    std::shared_ptr<VerifiedFiles> verified_;
};

} // namespace pelorin
