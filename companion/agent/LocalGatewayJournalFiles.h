#pragma once

// What the companion's two journals (the launch journal and the transfer journal) share of their
// storage: the failure vocabulary, the identity of a file or folder, the checked record files
// read and written only through directory descriptors, the canonical encoding, and the one
// publication protocol. Each journal passes its own record limit and hooks; nothing here knows a
// journal's tree or records.

#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/protocol/WireCodec.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <sys/stat.h>

namespace pelorin {

// The one failure of every journal operation.
enum class LocalGatewayJournalFailure {
    invalidIntent,  // an intent breaks a rule, or a record is too long to write
    unsafeStorage,  // an entry is not what the journal would have made
    unavailable,  // a system call that should succeed failed
    busy,  // the journal lock is held elsewhere
    occupied,  // another operation is already admitted
    conflict,  // a record exists with other content, or is not acceptable beside its neighbours
    held,  // a state that only an inspection may judge, or that nobody may touch automatically
};

std::string_view failureName(LocalGatewayJournalFailure failure);

// One file or folder as it was seen. The device number is kept whole (64 bits here).
struct LocalGatewayJournalIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint16_t mode = 0;  // the whole mode word, file type included
    std::uint32_t owner = 0;

    static LocalGatewayJournalIdentity of(const struct stat& status);

    bool operator==(const LocalGatewayJournalIdentity&) const = default;
};

struct LocalGatewayJournalFiles {
    using Failure = LocalGatewayJournalFailure;
    using Identity = LocalGatewayJournalIdentity;
    template <class T>
    using Result = Expected<T, Failure>;
    using Done = std::monostate;
    using Synchronize = std::function<int(int fd)>;

    // The components of an absolute home path; nothing for a relative one, "/" itself, a NUL
    // byte, or an empty, "." or ".." component (so no doubled or trailing "/").
    static std::optional<std::vector<std::string>> homeComponents(const std::string& home);

    // "." + name + ".pending": where a record stays while it is published.
    static std::string pendingName(std::string_view name);

    // SHA-256 of the bytes as 64 lower-case hexadecimal digits.
    static std::string digest(std::string_view bytes);
    // Exactly 64 of "0"-"9", "a"-"f".
    static bool validDigest(std::string_view text);

    // The record file rules on an open descriptor: a regular file of the real user id, permission
    // bits exactly 0600, one link, at most `limit` bytes. Else unsafeStorage.
    static Result<struct stat> regular(int fd, std::size_t limit);
    // The name, looked up without following a final link, still has this device, inode, mode
    // word and owner. Else unsafeStorage.
    static Result<Done> verifyPath(int directory, const std::string& name, const Identity& identity);
    // A directory of the real user id with permission bits exactly 0700. Else unsafeStorage.
    static Result<Identity> directoryIdentity(int fd);
    // A journal folder opened by name without following links: the user's, exactly 0700, still
    // under that name. unsafeStorage otherwise, a missing one included.
    struct Folder {
        UniqueFd fd;
        Identity identity;
    };
    static Result<Folder> openFolder(int parent, const std::string& name);
    // The same, made first when it is missing (mode 0700, the parent flushed). The folder and its
    // parent are flushed on every call: a crash may have come between the mkdir and its flush.
    static Result<Folder> openMadeFolder(int parent, const std::string& name, const Synchronize& synchronize);
    // One record file's bytes, checked before and after; nothing when the name does not exist.
    // unsafeStorage for a file that breaks the rules, held for one that grew or changed while it
    // was read. `pause` (tests only) runs once every byte is in, before the second check.
    static Result<std::optional<std::string>> read(int directory, const std::string& name, std::size_t limit,
                                                   const std::function<void()>& pause = {});
    // The names in a directory but "." and ".."; held past `limit` names.
    static Result<std::set<std::string>> entries(int directory, std::size_t limit);
    // No name in the directory but `name`, if that; held for any other, and past `limit` names.
    static Result<Done> onlyEntry(int directory, const std::string& name, std::size_t limit);
    // Renames without ever replacing what is at `to` (renameat2 with RENAME_NOREPLACE, never a
    // link and an unlink). Any failure, no support for it included, is unavailable.
    static Result<Done> renameExclusive(int fromDirectory, const std::string& from, int toDirectory,
                                        const std::string& to);
    // Every byte, in as many writes as it takes; a write that fails or makes no progress is
    // unavailable.
    static Result<Done> writeAll(int fd, std::string_view bytes);

    // Where a publication tells its journal that the pending copy holds every byte.
    enum class WrittenCheckpoint {
        afterWrite,  // a newly created copy, right after its bytes and before its flush
        afterFlush,  // every copy about to be renamed, once flushed and read back
    };
    struct Publication {
        std::size_t limit = 0;
        WrittenCheckpoint written = WrittenCheckpoint::afterWrite;
        Synchronize synchronize;
        // The journal's checkpoint hook at each of the two points; a failure ends the publication.
        std::function<Result<Done>()> temporaryWritten;
        std::function<Result<Done>()> published;
    };
    // Makes `name` in `parent` hold exactly these bytes, crash-safely and at most once, through
    // its exclusively created pending copy; an identical repeat succeeds (flushing again what is
    // there) and finishes an interrupted one. held for a pending copy of other bytes or one beside
    // the record, conflict for a record of other bytes.
    static Result<Done> publish(std::string_view bytes, int parent, const std::string& name,
                                const Publication& publication);

    // Canonical bytes of a record: compact JSON, every object's keys sorted, "/" as it is.
    // invalidIntent past `limit` bytes or when a text cannot be written as JSON.
    template <class R>
    static Result<std::string> encode(const R& record, std::size_t limit);
    // Accepts exactly the bytes `encode` writes for what they decode to; held otherwise.
    template <class R>
    static Result<R> decode(std::string_view bytes, std::size_t limit);
};

template <class R>
LocalGatewayJournalFiles::Result<std::string> LocalGatewayJournalFiles::encode(const R& record, std::size_t limit)
{
    std::string text;
    try {
        // The protocol's one canonical writer: sorted keys, compact, "/" left alone.
        text = wire::sortedText(wire::encodeRecord(record));
    } catch (const std::exception&) {
        return Unexpected{Failure::invalidIntent};
    }
    if (text.size() > limit)
        return Unexpected{Failure::invalidIntent};
    return text;
}

template <class R>
LocalGatewayJournalFiles::Result<R> LocalGatewayJournalFiles::decode(std::string_view bytes, std::size_t limit)
{
    if (bytes.size() > limit)
        return Unexpected{Failure::held};
    const auto parsed = wire::parse(bytes);
    if (!parsed)
        return Unexpected{Failure::held};
    R record{};
    try {
        record = wire::decodeRecord<R>(*parsed);
    } catch (const wire::Failure&) {
        return Unexpected{Failure::held};
    } catch (const std::exception&) {
        return Unexpected{Failure::held};
    }
    // Whatever the reader tolerated, only the journal's own bytes are accepted.
    const auto again = encode(record, limit);
    if (!again || *again != bytes)
        return Unexpected{Failure::held};
    return record;
}

} // namespace pelorin
