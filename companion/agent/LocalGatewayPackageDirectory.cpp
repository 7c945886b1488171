/*
 * Opens a folder by walking down from "/" one level at a time, then hashes and lists what lies
 * below it. Each Directory keeps its descriptor, the name and identity it was opened with and a
 * shared pointer to its parent, so validate() can check later that the names still lead to the
 * open folders. Hashes go through a shared, mutex-guarded cache, which saves the read when a
 * file's status still matches. file() and the listings validate the chain after their work, so
 * that a change made meanwhile is noticed.
 */
#include "companion/agent/LocalGatewayPackageDirectory.h"

#include "base/ChangeTimes.h"
#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/Utf8Text.h"
#include "companion/protocol/CompanionInstallFolder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace pelorin {

namespace {

using PackageFailure = LocalGatewayPackageSelection::Failure;
using PackageDone = LocalGatewayPackageSelection::Done;

constexpr int packageDirectoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// The install folder's rules: the package lies in the same install.
bool directoryAcceptable(const struct stat& status, uid_t user)
{
    return CompanionInstallFolder::folderAcceptable(status, user);
}

bool fileAcceptable(const struct stat& status, uid_t user)
{
    return CompanionInstallFolder::fileAcceptable(status, user);
}

} // namespace

std::size_t LocalGatewayPackageSelection::VerifiedFiles::size() const
{
    const std::lock_guard lock(mutex_);
    return files_.size();
}

std::optional<LocalGatewayPackageSelection::FileValue>
LocalGatewayPackageSelection::VerifiedFiles::find(const struct stat& status, bool withData) const
{
    const std::lock_guard lock(mutex_);
    const auto it = files_.find({static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)});
    // Device and inode alone may belong to a changed or new file, so the full match decides. An
    // entry kept without data is no answer for a caller who wants the bytes; that caller hashes
    // again and replaces it.
    if (it == files_.end() || !it->second.matches(status) || (withData && !it->second.data))
        return std::nullopt;
    return it->second;
}

void LocalGatewayPackageSelection::VerifiedFiles::keep(const FileValue& value, const struct timespec& start)
{
    if (!changedBefore(value, start))
        return;
    const std::lock_guard lock(mutex_);
    // When full, the whole table goes rather than one entry; lost entries are hashed again when
    // next asked for.
    if (files_.size() >= fileLimit)
        files_.clear();
    files_.insert_or_assign({value.identity.device, value.identity.inode}, value);
}

LocalGatewayPackageSelection::Directory::Directory(UniqueFd fd, Pointer parent, std::string name, Identity identity,
                                                   uid_t user, std::shared_ptr<VerifiedFiles> verified)
    : fd_(std::move(fd)),
      parent_(std::move(parent)),
      name_(std::move(name)),
      identity_(identity),
      user_(user),
      verified_(std::move(verified))
{
}

std::string LocalGatewayPackageSelection::Directory::path() const
{
    if (!parent_)
        return "/";
    // Only "/" ends in a slash itself: "/" and "opt" give "/opt", then "/opt" and "app" give
    // "/opt/app".
    const std::string above = parent_->path();
    return above == "/" ? above + name_ : above + "/" + name_;
}

bool LocalGatewayPackageSelection::Directory::validPiece(std::string_view piece)
{
    if (piece.empty() || piece == "." || piece == "..")
        return false;
    for (const char c : piece) {
        // Through unsigned char, a UTF-8 byte such as 0xC3 counts as 195 and passes; as a signed
        // char it is -61 and would fall under 32.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 32 || byte == 127)
            return false;
    }
    return true;
}

bool LocalGatewayPackageSelection::Directory::validRelative(std::string_view path)
{
    if (path.empty() || path.size() > relativeBytesLimit || !isWellFormedUtf8(path))
        return false;
    std::size_t pieces = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view piece =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // An empty piece fails, so "a//b", "/a" and "a/" are all refused. A path with exactly the
        // limit of pieces still passes.
        if (!validPiece(piece) || ++pieces > relativePiecesLimit)
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

std::vector<std::string> LocalGatewayPackageSelection::Directory::split(std::string_view path)
{
    // Checks nothing: "a/b" gives two pieces, while "a/" gives "a" and an empty one, which
    // descend() refuses.
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        pieces.emplace_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            return pieces;
        start = slash + 1;
    }
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Directory::Pointer>
LocalGatewayPackageSelection::Directory::openAbsolute(const std::string& path, std::shared_ptr<VerifiedFiles> verified)
{
    if (path.size() < 2 || path.front() != '/')
        return Unexpected{PackageFailure::unsafePath};
    // A directory path may end in one "/".
    std::string_view relative = std::string_view(path).substr(1);
    // "/opt/app/" becomes "opt/app". A lone "/" left from "//" is not shortened and fails below as
    // an empty piece.
    if (relative.size() > 1 && relative.back() == '/')
        relative.remove_suffix(1);
    if (!validRelative(relative))
        return Unexpected{PackageFailure::unsafePath};
    const uid_t user = ::getuid();
    if (user == 0 || ::geteuid() != user)
        return Unexpected{PackageFailure::unsafePath};

    UniqueFd top(::open("/", packageDirectoryFlags));
    struct stat status {};
    if (!top || ::fstat(top.get(), &status) != 0)
        return Unexpected{PackageFailure::unavailable};
    const auto root = std::make_shared<const Directory>(std::move(top), nullptr, std::string(), Identity::of(status),
                                                        user, std::move(verified));
    return root->descend(split(relative));
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Directory::Pointer>
LocalGatewayPackageSelection::Directory::descend(const std::vector<std::string>& components,
                                                 const Directory* upTo) const
{
    // With no components the result is this very folder, not validated. shared_from_this() needs a
    // Directory owned by a shared pointer, as openAbsolute() and the loop below make them.
    Pointer current = shared_from_this();
    for (const std::string& name : components) {
        // A dot name or a name with a slash would let one openat stay, go back up or skip a level,
        // and the chain would no longer match the path.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return Unexpected{PackageFailure::unsafePath};
        UniqueFd fd(::openat(current->fd(), name.c_str(), packageDirectoryFlags));
        if (!fd)
            return Unexpected{PackageFailure::unsafePath};
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0 || !directoryAcceptable(status, user_))
            return Unexpected{PackageFailure::unsafePath};
        auto child =
            std::make_shared<const Directory>(std::move(fd), current, name, Identity::of(status), user_, verified_);
        // Checked as soon as it is open, from the new level up to but not including `upTo`, or to
        // "/" without one. The child's pointer to its parent keeps the levels above open.
        if (!child->validate(upTo))
            return Unexpected{PackageFailure::changed};
        current = std::move(child);
    }
    return current;
}

LocalGatewayPackageSelection::Result<PackageDone>
LocalGatewayPackageSelection::Directory::validate(const Directory* upTo) const
{
    // `upTo` itself is left out, so validate(this) checks nothing and succeeds.
    for (const Directory* level = this; level && level != upTo; level = level->parent_.get()) {
        struct stat status {};
        if (::fstat(level->fd(), &status) != 0 || Identity::of(status) != level->identity_)
            return Unexpected{PackageFailure::changed};
        if (!level->parent_)
            break;
        // A folder renamed away keeps its open descriptor and inode, so only the look at its name
        // in the parent shows that something else, or nothing, is there now.
        struct stat named {};
        if (::fstatat(level->parent_->fd(), level->name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
            || Identity::of(named) != level->identity_)
            return Unexpected{PackageFailure::changed};
    }
    return PackageDone{};
}

LocalGatewayPackageSelection::Result<struct stat> LocalGatewayPackageSelection::Directory::regular(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !fileAcceptable(status, ::getuid()))
        return Unexpected{PackageFailure::unsafePath};
    return status;
}

LocalGatewayPackageSelection::Result<struct stat> LocalGatewayPackageSelection::Directory::regularFor(int fd) const
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !fileAcceptable(status, user_))
        return Unexpected{PackageFailure::unsafePath};
    return status;
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::FileValue>
LocalGatewayPackageSelection::Directory::hashOpen(int fd, const struct stat& first, std::uint64_t limit, bool keepData,
                                                  bool toEnd)
{
    FileValue value;
    if (keepData) {
        value.data.emplace();
        value.data->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(first.st_size, limit)));
    }
    // The check hashes thousands of small files in a row on its thread.
    alignas(64) static thread_local Sha256Series sha;
    // The series is shared by all calls on this thread, and an earlier one may have left on an
    // error before finish(), so it is begun anew.
    sha.begin();
    std::array<char, 4> magic{};
    std::uint64_t total = 0;
    // Aligned like the data after it: mold 1.10 maps an align-1 thread-local block that opens the
    // read-only-after-relocation range into no segment once the code ends just short of a page,
    // and the program then fails to load.
    alignas(64) static thread_local std::array<char, readChunk> small;
    // A large file in large reads: per byte, a read of 64 KiB costs the kernel as much again as
    // the hash does.
    std::unique_ptr<char[]> large;
    char* buffer = small.data();
    std::size_t bufferSize = small.size();
    if (static_cast<std::uint64_t>(first.st_size) > readChunk) {
        large.reset(new char[largeReadChunk]);
        buffer = large.get();
        bufferSize = largeReadChunk;
    }
    for (;;) {
        // Without `toEnd` the read that would only confirm the end is saved, and an empty file is
        // not read at all. With it, bytes appended during the hash are read too and make the total
        // differ.
        if (!toEnd && total == static_cast<std::uint64_t>(first.st_size))
            break;
        const ssize_t n = retry_eintr([&] { return ::read(fd, buffer, bufferSize); });
        if (n < 0)
            return Unexpected{PackageFailure::unavailable};
        if (n == 0)
            break;
        const auto count = static_cast<std::size_t>(n);
        // Reads may be short: with 3 bytes first and more later, the first pass fills magic[0] to
        // magic[2] and the next takes one byte for magic[3].
        for (std::size_t i = 0; total + i < magic.size() && i < count; ++i)
            magic[total + i] = buffer[i];
        total += count;
        // Tested before the bytes are hashed or kept, so kept data stays within the limit.
        if (total > limit)
            return Unexpected{PackageFailure::invalidManifest};
        sha.update(buffer, count);
        if (keepData)
            value.data->append(buffer, count);
    }
    if (total != static_cast<std::uint64_t>(first.st_size))
        return Unexpected{PackageFailure::changed};

    // These values come from the status read before the first byte, not from one read now; a later
    // matches() then compares with the file as it was when hashing began.
    value.identity = Identity::of(first);
    value.size = first.st_size;
    value.modifiedSeconds = first.st_mtim.tv_sec;
    value.modifiedNanos = first.st_mtim.tv_nsec;
    value.changedSeconds = first.st_ctim.tv_sec;
    value.changedNanos = first.st_ctim.tv_nsec;
    value.digest = Sha256::hex(sha.finish());
    // The literal is split because in "\x7fE" the E would be read as another hex digit. The test
    // of the total keeps a file of fewer than 4 bytes from counting as ELF.
    value.elf = total >= 4 && std::memcmp(magic.data(), "\x7f" "ELF", 4) == 0;

    return value;
}

std::optional<LocalGatewayPackageSelection::FileValue>
LocalGatewayPackageSelection::Directory::known(const std::string& name, std::uint64_t limit, bool keepData) const
{
    struct stat named {};
    // A miss is not an error: whatever is wrong with the name or the size is left to openHashed(),
    // which opens the file and reports the proper failure.
    if (!verified_ || ::fstatat(fd_.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
        || !fileAcceptable(named, user_) || static_cast<std::uint64_t>(named.st_size) > limit)
        return std::nullopt;
    return verified_->find(named, keepData);
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::FileValue>
LocalGatewayPackageSelection::Directory::openHashed(const std::string& name, std::uint64_t limit, bool keepData,
                                                    bool toEnd, UniqueFd& fd) const
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return Unexpected{PackageFailure::unsafePath};
    // Stays empty when the cache answers, which tells file() that there is no descriptor to check.
    fd.reset();
    if (auto value = known(name, limit, keepData))
        return std::move(*value);
    // Taken before the open: what changed since cannot have the change time the file had then.
    const auto start = verified_ ? changeClockNow() : std::nullopt;
    // O_NONBLOCK keeps a FIFO with no writer from blocking the open, and O_NOCTTY keeps a terminal
    // from becoming the controlling one; regularFor() then judges what was opened.
    fd.reset(::openat(fd_.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return Unexpected{PackageFailure::unsafePath};
    const auto first = regularFor(fd.get());
    if (!first)
        return Unexpected{first.error()};
    if (static_cast<std::uint64_t>(first->st_size) > limit)
        return Unexpected{PackageFailure::invalidManifest};
    auto value = hashOpen(fd.get(), *first, limit, keepData, toEnd);
    struct stat after {};
    // Kept only if the status after the read still matches, so that a file written to meanwhile is
    // not remembered with a digest of mixed content. The value is returned either way; file()
    // makes its own check.
    if (value && start && ::fstat(fd.get(), &after) == 0 && value->matches(after))
        verified_->keep(*value, *start);
    return value;
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::FileValue>
LocalGatewayPackageSelection::Directory::hashFile(const std::string& name, std::uint64_t limit) const
{
    UniqueFd fd;
    // Reads no further than the size in the file's status and, unlike file(), does not look at the
    // name or the chain again afterwards.
    return openHashed(name, limit, false, false, fd);
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::FileValue>
LocalGatewayPackageSelection::Directory::file(const std::vector<std::string>& components, std::uint64_t limit,
                                              bool keepData, const Directory* upTo) const
{
    if (components.empty())
        return Unexpected{PackageFailure::unsafePath};
    auto parent = descend(std::vector<std::string>(components.begin(), components.end() - 1));
    if (!parent)
        return Unexpected{parent.error()};
    UniqueFd fd;
    auto value = (*parent)->openHashed(components.back(), limit, keepData, true, fd);
    if (!value)
        return value;

    struct stat again {};
    if (fd && (::fstat(fd.get(), &again) != 0 || !value->matches(again)))
        return Unexpected{PackageFailure::changed};
    // With a single component, checkFile() stays in this parent: it compares the status under the
    // name with the value, then validates the chain up to `upTo`.
    if (auto same = (*parent)->checkFile({components.back()}, *value, upTo); !same)
        return Unexpected{same.error()};
    return value;
}

LocalGatewayPackageSelection::Result<PackageDone>
LocalGatewayPackageSelection::Directory::checkFile(const std::vector<std::string>& components, const FileValue& value,
                                                   const Directory* upTo) const
{
    if (components.empty())
        return Unexpected{PackageFailure::unsafePath};
    auto parent = descend(std::vector<std::string>(components.begin(), components.end() - 1));
    if (!parent)
        return Unexpected{parent.error()};
    struct stat status {};
    // The name is compared first and the chain after it, so that the folders are known to be still
    // in place once the status has been read.
    if (::fstatat((*parent)->fd(), components.back().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0
        || !value.matches(status))
        return Unexpected{PackageFailure::changed};
    return (*parent)->validate(upTo);
}

LocalGatewayPackageSelection::Result<std::set<std::string>>
LocalGatewayPackageSelection::Directory::inventory(const std::set<std::string>& expectedFiles) const
{
    auto listed = this->listed(Paths(expectedFiles.begin(), expectedFiles.end()), false);
    if (!listed)
        return Unexpected{listed.error()};
    std::set<std::string> files;
    for (ListedFile& file : *listed)
        files.emplace_hint(files.end(), std::move(file.path));
    return files;
}

LocalGatewayPackageSelection::Result<std::vector<std::string>>
LocalGatewayPackageSelection::Directory::inventoryToOpen(const Paths& expectedFiles) const
{
    // Only paths go back to the caller: with `true`, a file in expectedFiles may carry a filled-in
    // status instead of one read from disk.
    auto listed = this->listed(expectedFiles, true);
    if (!listed)
        return Unexpected{listed.error()};
    std::vector<std::string> files;
    files.reserve(listed->size());
    for (ListedFile& file : *listed)
        files.push_back(std::move(file.path));
    return files;
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Directory::Listing>
LocalGatewayPackageSelection::Directory::listing(const Paths& expectedFiles) const
{
    return listed(expectedFiles, false);
}

LocalGatewayPackageSelection::Result<LocalGatewayPackageSelection::Directory::Listing>
LocalGatewayPackageSelection::Directory::listed(const Paths& expectedFiles, bool toOpen) const
{
    // In byte order a folder's files follow each other, so a folder the previous path already
    // allowed is not looked up again, nor, for a file in the same folder as the previous one,
    // any folder above it.
    std::set<std::string> allowed;
    std::string_view previous;
    std::string_view previousFolder;
    for (const std::string_view path : expectedFiles) {
        const std::size_t last = path.rfind('/');
        const std::string_view folder = last == std::string_view::npos ? std::string_view() : path.substr(0, last);
        // For "a/b/x", "a/b/y" and "a/c/z" the first path adds "a" and "a/b", the second is
        // skipped as lying in the same folder, and the third finds "a" in the previous path and
        // adds just "a/c".
        if (folder != previousFolder)
            for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
                if (previous.size() <= slash || previous[slash] != '/'
                    || previous.compare(0, slash, path, 0, slash) != 0)
                    allowed.emplace_hint(allowed.end(), path.substr(0, slash));
        previous = path;
        previousFolder = folder;
    }
    Walk state{{}, 0, allowed, toOpen ? &expectedFiles : nullptr, 0, this};
    state.files.reserve(expectedFiles.size());
    if (auto walked = walk("", 0, state); !walked)
        return Unexpected{walked.error()};
    // The walk's closing validate(state.top) checks nothing at the top level, because that level
    // is `top` itself; the check from here up to "/" is made now.
    if (auto valid = validate(); !valid)
        return Unexpected{valid.error()};
    // Each folder is listed in the order of the paths below it, so this holds unless an entry
    // changed its type between the listing and its status read.
    const auto byPath = [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; };
    if (!std::is_sorted(state.files.begin(), state.files.end(), byPath))
        std::sort(state.files.begin(), state.files.end(), byPath);
    return std::move(state.files);
}

LocalGatewayPackageSelection::Result<PackageDone>
LocalGatewayPackageSelection::Directory::walk(const std::string& prefix, std::size_t depth, Walk& state) const
{
    // Each level of the recursion holds its folder and a listing stream open, so the depth limit
    // also bounds the descriptors in use.
    if (depth > depthLimit)
        return Unexpected{PackageFailure::invalidManifest};
    // A fresh open of "." has its own read position and can be given to the stream, whose
    // closedir() closes it; fd() stays open for the lookups by name.
    const int listing = ::openat(fd(), ".", packageDirectoryFlags);
    if (listing < 0)
        return Unexpected{PackageFailure::unavailable};
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(listing), &::closedir);
    if (!stream) {
        ::close(listing);
        return Unexpected{PackageFailure::unavailable};
    }
    struct Entry {
        std::string key;      // the name, and "/" after a folder's
        bool folder = false;  // by the listing's type, or the status when the listing gave none
        bool regular = false;
        std::optional<struct stat> status;
    };
    std::vector<Entry> listed;
    for (;;) {
        // readdir() returns null both at the end and on an error, and only errno tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry)
            break;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (!isWellFormedUtf8(name))
            return Unexpected{PackageFailure::unsafePath};
        // Counted over the whole walk and before the entry is stored, so the limit bounds the
        // memory for names too.
        if (++state.entries > entryCountLimit)
            return Unexpected{PackageFailure::invalidManifest};
        // The prefix is a valid path of `depth` pieces: this is validRelative(prefix + name).
        if (!validPiece(name) || prefix.size() + name.size() > relativeBytesLimit || depth + 1 > relativePiecesLimit)
            return Unexpected{PackageFailure::unsafePath};
        Entry item{std::string(name), entry->d_type == DT_DIR, entry->d_type == DT_REG, std::nullopt};
        // Links, special files and entries of unknown type get their status here; a link shows as
        // itself and is refused below as not regular.
        if (entry->d_type != DT_DIR && entry->d_type != DT_REG) {
            struct stat status {};
            if (::fstatat(fd(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                return Unexpected{PackageFailure::changed};
            item.folder = S_ISDIR(status.st_mode);
            item.status = status;
        }
        // Plain names would put folder "a" before file "a.txt". With the slash, "a.txt" comes
        // before "a/", since '.' is 46 and '/' is 47, just as the path "a.txt" comes before "a/x".
        if (item.folder)
            item.key += '/';
        listed.push_back(std::move(item));
    }
    if (errno != 0)
        return Unexpected{PackageFailure::unavailable};
    // A folder's paths all start with its name and "/": in this order the walk gives every path
    // in byte order, and the opened files are met in their own order.
    std::sort(listed.begin(), listed.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    for (Entry& item : listed) {
        const std::string name = item.folder ? item.key.substr(0, item.key.size() - 1) : std::move(item.key);
        std::string relative = prefix + name;
        struct stat status {};
        if (item.status) {
            status = *item.status;
        } else if (item.folder) {
            // Opened as a folder below, without following a link, and its status checked there.
            status.st_mode = S_IFDIR;
        } else if (item.regular && state.opened && state.isOpened(relative)) {
            // Just enough to pass the regular-file test below; the caller asked for paths to open,
            // and inventoryToOpen() hands no status on.
            status.st_mode = S_IFREG;
            status.st_nlink = 1;
        } else if (::fstatat(fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return Unexpected{PackageFailure::changed};
        }
        if (S_ISDIR(status.st_mode)) {
            // A folder that leads to none of the expected files fails even when it is empty, while
            // an unexpected file is listed and left for the caller to compare.
            if (!state.allowedDirectories.contains(relative))
                return Unexpected{PackageFailure::invalidManifest};
            // The new level alone: this one and its chain up to `top` are validated when its
            // listing ends.
            auto child = descend({name}, this);
            if (!child)
                return Unexpected{child.error()};
            relative += '/';
            if (auto walked = (*child)->walk(relative, depth + 1, state); !walked)
                return walked;
            continue;
        }
        // A link count above 1 means the same file has another name, possibly outside this tree.
        if (!S_ISREG(status.st_mode) || status.st_nlink != 1)
            return Unexpected{PackageFailure::unsafePath};
        state.files.push_back({std::move(relative), status});
        if (state.files.size() > fileCountLimit)
            return Unexpected{PackageFailure::invalidManifest};
    }
    return validate(state.top);
}

// With opened paths "a" and "c", asking for "b" moves past "a" and stops at "c" with false; asking
// for "c" next gives true. Over a whole walk the cursor passes the list once.
bool LocalGatewayPackageSelection::Directory::Walk::isOpened(std::string_view path)
{
    // Asked in byte order: the cursor only moves on; a path passed by is read by status.
    while (cursor < opened->size() && (*opened)[cursor] < path)
        ++cursor;
    return cursor < opened->size() && (*opened)[cursor] == path;
}

} // namespace pelorin
