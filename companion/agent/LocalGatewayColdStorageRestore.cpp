/*
 * Turns the live state directory into a copy of one stored generation. Both generations are
 * verified and the identity files compared before any live file is touched. Live files the target
 * lacks are then removed, differing or missing ones are written back through a temporary name, and
 * a last walk proves the outcome. An error ends the run where it stands, with earlier steps kept,
 * and a repeat works from what is then live.
 */
#include "companion/agent/LocalGatewayColdStorageRestore.h"

#include "base/FdIo.h"
#include "companion/agent/LocalGatewayColdStorageFiles.h"
#include "companion/agent/LocalGatewayColdStorageVerification.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>

namespace pelorin {

namespace {

using Cold = LocalGatewayColdStorage;
using ColdRestore = LocalGatewayColdStorageRestore;

constexpr int coldRestoreFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int coldRestoreCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// Keys and pointers refer into `manifest`, which must stay in place and unmodified while the index
// is used. Of two entries with the same path the first is kept.
std::map<std::string_view, const Cold::Entry*> coldIndex(const Cold::Manifest& manifest)
{
    std::map<std::string_view, const Cold::Entry*> index;
    for (const Cold::Entry& entry : manifest.entries)
        index.emplace(entry.path, &entry);
    return index;
}

} // namespace

// Streams the stored copy into a temporary file beside the live one and renames it over the live
// name only once length and digest match. Missing folders on the way are created. Until the
// rename, an error leaves the live file as it was.
ColdRestore::Result<ColdRestore::Done> ColdRestore::replace(int storedFiles, int root, const Entry& entry) const
{
    const LocalGatewayColdStorageFiles files{storage_};
    auto parent = files.openParent(root, entry.path, true);
    if (!parent)
        return Unexpected{parent.error()};
    const int folder = parent->first.get();
    const std::string& name = parent->second;
    const std::string temporary = "." + name + ".transfer-pending";
    // Left by an interrupted write-back of this path; whether it was there does not matter.
    ::unlinkat(folder, temporary.c_str(), 0);
    {
        // The exclusive create fails if the name is taken again after the unlink, so the bytes go
        // into a new file and not through a link.
        const UniqueFd fd(retry_eintr([&] { return ::openat(folder, temporary.c_str(), coldRestoreCreateFlags, 0600); }));
        if (!fd)
            return Unexpected{Failure::unavailable};
        const auto copied = files.readWhole(storedFiles, entry.path, std::nullopt, [&fd](const char* data, std::size_t size) {
            return LocalGatewayColdStorageFiles::writeAll(fd.get(), data, size);
        });
        if (!copied)
            return Unexpected{copied.error()};
        // Nothing but the recorded bytes ever takes the live name.
        if (copied->size != entry.size || copied->sha256 != entry.sha256)
            return Unexpected{Failure::manifestInvalid};
        // The contents are flushed before the rename, so that a crash cannot leave the live name
        // on a file whose bytes never reached the disk. The folder flush after it makes the new
        // name last.
        if (storage_.synchronize(fd.get()) != 0)
            return Unexpected{Failure::unavailable};
    }
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0 || storage_.synchronize(folder) != 0)
        return Unexpected{Failure::unavailable};
    return Done{};
}

// The index views point into `target` and `kept`, so both results must live to the end. On success
// the target's manifest is returned.
ColdRestore::Result<ColdRestore::Manifest> ColdRestore::restore(int from, int preserved) const
{
    const LocalGatewayColdStorageFiles files{storage_};
    const auto target = storage_.verify(from);
    if (!target)
        return target;
    const auto kept = storage_.verify(preserved);
    if (!kept)
        return kept;

    const auto root = files.openRoot();
    if (!root)
        return Unexpected{root.error()};
    const std::string filesName(Cold::filesName);
    const UniqueFd stored(retry_eintr([&] { return ::openat(from, filesName.c_str(), coldRestoreFolderFlags); }));
    if (!stored)
        return Unexpected{Failure::manifestInvalid};
    const auto wanted = coldIndex(*target);
    const auto held = coldIndex(*kept);

    // This comes before the first removal or write, so a mismatch leaves the live directory
    // untouched.
    if (!LocalGatewayColdStorageVerification{storage_}.identityMatches(root->get(), *target))
        return Unexpected{Failure::identityChanged};

    // Live files the target lacks go only when the preserved generation holds them byte for byte.
    const auto live = files.observe(root->get());
    if (!live)
        return Unexpected{live.error()};
    // Removal precedes write-back, so that a live file "a" makes way when the target holds "a/b"
    // and needs "a" as a folder.
    for (const Observed& file : *live) {
        if (wanted.contains(file.path))
            continue;
        // The observed identity is passed on, so a file altered since the walk gives an error
        // instead of being judged by other bytes.
        const auto read = files.readWhole(root->get(), file.path, file.identity);
        if (!read)
            return Unexpected{read.error()};
        const auto copy = held.find(file.path);
        if (copy == held.end() || copy->second->sha256 != read->sha256)
            return Unexpected{Failure::extraneousUnverified};
        const auto parent = files.openParent(root->get(), file.path, false);
        if (!parent)
            return Unexpected{parent.error()};
        // A file that has vanished by now is as good as removed.
        if (::unlinkat(parent->first.get(), parent->second.c_str(), 0) != 0 && errno != ENOENT)
            return Unexpected{Failure::unavailable};
        if (storage_.synchronize(parent->first.get()) != 0)
            return Unexpected{Failure::unavailable};
    }

    for (const Entry& entry : target->entries) {
        // A live file that already holds the recorded bytes is left alone, so a repeated
        // restore goes on where an interrupted one stopped.
        const auto current = files.readWhole(root->get(), entry.path, std::nullopt);
        // A failed read, as for a missing file, is no error here; the entry is simply written
        // back.
        if (current && current->sha256 == entry.sha256) {
            // The stored copy is read even though the live file needs nothing from it, so a
            // damaged copy still fails the restore.
            const auto copy = files.readWhole(stored.get(), entry.path, std::nullopt);
            if (!copy)
                return Unexpected{copy.error()};
            if (copy->sha256 != entry.sha256)
                return Unexpected{Failure::manifestInvalid};
            continue;
        }
        if (auto replaced = replace(stored.get(), root->get(), entry); !replaced)
            return Unexpected{replaced.error()};
    }

    // The proof: the walked live contents are the target, path for path and byte for byte.
    const auto result = files.observe(root->get());
    if (!result)
        return Unexpected{result.error()};
    // Equal counts, together with distinct paths that are all listed, leave no target path out.
    // With a target of "a" and "b", a walk giving "a" twice passes the count but fails at the
    // second insert.
    if (result->size() != target->entries.size())
        return Unexpected{Failure::changed};
    std::set<std::string_view> seen;
    for (const Observed& file : *result) {
        const auto listed = wanted.find(file.path);
        if (listed == wanted.end() || !seen.insert(file.path).second)
            return Unexpected{Failure::changed};
        const auto read = files.readWhole(root->get(), file.path, file.identity);
        if (!read)
            return Unexpected{read.error()};
        if (read->sha256 != listed->second->sha256)
            return Unexpected{Failure::changed};
    }
    return target;
}

} // namespace pelorin
