/*
 * Turns the calls of a caller-supplied FileSystem into durable updates and size-limited reads. A
 * writer first gets a Folder from preparePrivateFolder; write and setAside then work relative to
 * its open descriptor, so they keep acting on that same folder even if its path comes to mean
 * another. Reading needs no Folder: it opens by path, and read fills a string through readInto.
 * Failures come back as errno numbers and leave here wrapped in a FileError that names the failing
 * call. Durability rests on order throughout: contents are flushed before a rename, and the folder
 * after it.
 */
#include "base/AtomicFile.h"

#include "base/FaultPoints.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>

namespace pelorin {

namespace {

using Action = FileError::Action;

constexpr unsigned privateFolderMode = 0700;
constexpr unsigned privateFileMode = 0600;
// Bounds the names tried by both write and setAside, so that endless clashes end in EEXIST and not
// in an endless loop.
constexpr int nameAttempts = 100;

// Builds paths for error reports only; the file calls take the folder's descriptor and the bare
// name. "/x" and "a" give "/x/a", "/" and "a" give "/a".
std::string joined(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Works on the text alone: "/a/b/" gives "/a", "/a" gives "/", and a bare "a" gives ".". The root
// is its own parent, which makeFolders uses to stop climbing.
std::string parentOf(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : trimmed.substr(0, slash);
}

// A name nobody else will pick; the exclusive create still guards against the unlikely clash.
std::string temporaryName(const std::string& name)
{
    std::array<unsigned char, 6> random{};
    // A failed or short read of random bytes falls back to a name built from the process id and a
    // counter.
    if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
        static std::atomic<std::uint64_t> counter{0};
        // The shift binds before the xor, so the process id sits above the counter's low 20 bits.
        // For process 5 and the first call the value is 0x500001, which the loop stores low byte
        // first, giving "010050000000".
        const std::uint64_t value = ++counter ^ static_cast<std::uint64_t>(::getpid()) << 20;
        for (std::size_t i = 0; i < random.size(); ++i)
            random[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    std::string hex;
    for (const unsigned char byte : random) {
        static constexpr char digits[] = "0123456789abcdef";
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0x0f]);
    }
    return "." + name + "." + hex + ".tmp";
}

// Flushing a new folder does not make its entry in the parent durable; the parent itself must be
// flushed. The open has no O_NOFOLLOW, so a parent reached through a link works too.
std::optional<FileError> syncFolderAt(FileSystem& fs, const std::string& path)
{
    auto folder = fs.open(AT_FDCWD, path, O_RDONLY | O_DIRECTORY);
    if (!folder)
        return FileError::fromErrno(folder.error(), Action::writing, "open", path);
    if (const int error = fs.sync(folder->get()))
        return FileError::fromErrno(error, Action::writing, "fsync", path);
    return std::nullopt;
}

// mkdir -p, where each folder made is flushed into its parent so that it outlives a crash.
std::optional<FileError> makeFolders(FileSystem& fs, const std::string& path, int depth = 0)
{
    // The full path is tried first and parents are visited only on ENOENT, so a folder that exists
    // costs no climb.
    int error = fs.makeFolder(AT_FDCWD, path, privateFolderMode);
    const std::string parent = parentOf(path);
    // With only "/a" present, "/a/b/c" fails here, the recursion makes "/a/b" and flushes "/a",
    // then "c" is made and "/a/b" flushed. The depth limit and the parent check both end the
    // recursion.
    if (error == ENOENT && depth < 256 && parent != path) {
        if (auto failed = makeFolders(fs, parent, depth + 1))
            return failed;
        error = fs.makeFolder(AT_FDCWD, path, privateFolderMode);
    }
    if (error == EEXIST) {
        // A link to a folder is fine here; what the link is gets checked when the folder is opened.
        const auto existing = fs.statusAt(AT_FDCWD, path, true);
        // EEXIST also comes when another process made the folder first, which is as good as having
        // made it. A plain file or a dangling link under the name stays an error.
        if (existing && existing->kind == FileStatus::Kind::directory)
            return std::nullopt;
        return FileError::fromErrno(EEXIST, Action::writing, "mkdir", path);
    }
    if (error != 0)
        return FileError::fromErrno(error, Action::writing, "mkdir", path);
    if (auto failed = syncFolderAt(fs, parent))
        return failed;
    faultPoint("folder.created");
    return std::nullopt;
}

// A write may take fewer bytes than offered, so each round drops what was taken and offers the
// rest.
std::optional<FileError> writeAll(FileSystem& fs, int fd, std::string_view bytes, const std::string& path)
{
    while (!bytes.empty()) {
        const auto written = fs.write(fd, bytes.data(), bytes.size());
        if (!written)
            return FileError::fromErrno(written.error(), Action::writing, "write", path);
        // No progress without an error would loop for ever, so it is turned into EIO.
        if (*written == 0)
            return FileError::fromErrno(EIO, Action::writing, "write", path);
        bytes.remove_prefix(*written);
    }
    return std::nullopt;
}

} // namespace

Expected<AtomicFile::Folder, FileError> AtomicFile::preparePrivateFolder(FileSystem& fs, const std::string& path)
{
    if (path.empty())
        return Unexpected{FileError::fromErrno(ENOENT, Action::writing, "mkdir", path)};
    if (auto failed = makeFolders(fs, path))
        return Unexpected{*failed};
    // makeFolders accepts a link to a folder; this open is what refuses one as the last component.
    // Depending on the flags a link shows up as ELOOP or ENOTDIR, hence both are mapped to the
    // same refusal.
    auto opened = fs.open(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!opened) {
        if (opened.error() == ELOOP || opened.error() == ENOTDIR)
            return Unexpected{FileError::refused(FileError::Code::fileWriteNoPermission, Action::writing, path)};
        return Unexpected{FileError::fromErrno(opened.error(), Action::writing, "open", path)};
    }
    FileSystem::Handle folder = std::move(opened).value();
    const auto status = fs.status(folder.get());
    if (!status)
        return Unexpected{FileError::fromErrno(status.error(), Action::writing, "fstat", path)};
    if (status->kind != FileStatus::Kind::directory)
        return Unexpected{FileError::refused(FileError::Code::fileWriteNoPermission, Action::writing, path)};
    // Covers a folder that existed with other permissions as well as a new one whose mode the
    // umask narrowed. The change goes through the descriptor, so it hits the folder just checked.
    if (status->permissions != privateFolderMode) {
        if (const int error = fs.changeMode(folder.get(), privateFolderMode))
            return Unexpected{FileError::fromErrno(error, Action::writing, "fchmod", path)};
    }
    return Folder{std::move(folder), path};
}

Expected<std::optional<std::string>, FileError> AtomicFile::read(FileSystem& fs, const std::string& path,
                                                                 std::uint64_t maxSize)
{
    return readAs<std::string>(fs, path, maxSize);
}

// After an error the caller's storage may hold part of the content and must not be used; readAs
// drops its buffer in that case.
Expected<std::optional<std::size_t>, FileError> AtomicFile::readInto(FileSystem& fs, const std::string& path,
                                                                     std::uint64_t maxSize,
                                                                     const std::function<char*(std::size_t)>& resize)
{
    const auto corrupt = [&] {
        return Unexpected{FileError::refused(FileError::Code::fileReadCorruptFile, Action::reading, path)};
    };
    // O_NONBLOCK keeps a named pipe in the file's place from holding the open; it is refused below.
    auto opened = fs.open(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!opened) {
        switch (opened.error()) {
        case ENOENT:
        // Some component on the way is not a folder, so no file can exist under this path.
        case ENOTDIR:
            return std::optional<std::size_t>();
        case ELOOP: {
            // A link: nothing when it leads nowhere, refused otherwise.
            const auto target = fs.statusAt(AT_FDCWD, path, true);
            // Only a target that is missing counts as nothing; links that form a loop fail with
            // another error and are refused.
            if (!target && (target.error() == ENOENT || target.error() == ENOTDIR))
                return std::optional<std::size_t>();
            return corrupt();
        }
        case ENXIO:  // a socket
            return corrupt();
        default:
            return Unexpected{FileError::fromErrno(opened.error(), Action::reading, "open", path)};
        }
    }
    const FileSystem::Handle file = std::move(opened).value();
    const auto status = fs.status(file.get());
    if (!status)
        return Unexpected{FileError::fromErrno(status.error(), Action::reading, "fstat", path)};
    // Checked before the first resize, so an oversized file costs no memory.
    if (status->kind != FileStatus::Kind::regular || status->size > maxSize)
        return corrupt();
    // Read straight into place: the size the file had and one byte more, so that its end (or
    // that it grew) shows at once.
    constexpr std::size_t step = 64 * 1024;
    // For a file of 10 bytes room is 11: one read can bring all 10, and the next finds the end
    // without the buffer having to grow.
    std::size_t room = static_cast<std::size_t>(status->size) + 1;
    char* content = resize(room);
    std::size_t filled = 0;
    for (;;) {
        if (filled == room) {
            if (filled > maxSize)
                return corrupt();  // it grew while being read
            // The cap of maxSize + 1 leaves one byte to tell a file at the limit from one beyond
            // it. With maxSize 100 and a file that had 40 bytes, room goes from 41 to 101, and
            // filling all 101 means refusal.
            room = std::min<std::uint64_t>(filled + step, maxSize + 1);
            // Resizing may move the storage, so the old pointer must not be used after it.
            content = resize(room);
        }
        const auto n = fs.read(file.get(), content + filled, room - filled);
        if (!n)
            return Unexpected{FileError::fromErrno(n.error(), Action::reading, "read", path)};
        if (*n == 0)
            break;
        filled += *n;
    }
    if (filled > maxSize)
        return corrupt();  // it grew while being read
    // Cuts off the spare room, at least the one extra byte.
    resize(filled);
    return std::optional<std::size_t>(filled);
}

std::optional<FileError> AtomicFile::write(FileSystem& fs, const Folder& folder, const std::string& name,
                                           std::string_view bytes, Publish publish, const WriteOptions& options)
{
    const std::string path = joined(folder.path, name);
    const bool named = !options.temporaryName.empty();
    std::string temporary;
    FileSystem::Handle file;
    // Only a clash on a random name earns another try. A name from the caller would clash again,
    // so its EEXIST is returned at once.
    for (int attempt = 0; !file.valid(); ++attempt) {
        temporary = named ? options.temporaryName : temporaryName(name);
        auto created = fs.open(folder.handle.get(), temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                               privateFileMode);
        if (created)
            file = std::move(created).value();
        else if (created.error() != EEXIST || named || attempt + 1 == nameAttempts)
            return FileError::fromErrno(created.error(), Action::writing, "open", joined(folder.path, temporary));
    }
    faultPoint("atomic.temporary-created");
    // For failures before the rename only. The result of the removal is ignored so that the caller
    // sees the error that came first.
    const auto failed = [&](FileError error) {
        file.close();
        fs.remove(folder.handle.get(), temporary);
        return std::optional<FileError>(std::move(error));
    };
    // The umask may have taken bits away; the mode must be exactly 0600 either way.
    if (const int error = fs.changeMode(file.get(), privateFileMode))
        return failed(FileError::fromErrno(error, Action::writing, "fchmod", path));
    if (auto error = writeAll(fs, file.get(), bytes, path))
        return failed(*error);
    faultPoint("atomic.written");
    // Must come before the rename: otherwise a crash could leave the name pointing at a file whose
    // bytes never reached the disk.
    if (const int error = fs.sync(file.get()))
        return failed(FileError::fromErrno(error, Action::writing, "fsync", path));
    faultPoint("atomic.synced");
    // A close can still report a failed write, so it is checked while the old version is in place.
    if (const int error = file.close())
        return failed(FileError::fromErrno(error, Action::writing, "close", path));
    if (options.beforePublish) {
        if (auto refused = options.beforePublish())
            return failed(std::move(*refused));
    }
    // Both names are relative to one folder, so the rename stays within it and swaps the versions
    // in a single step.
    if (const int error = fs.rename(folder.handle.get(), temporary, folder.handle.get(), name,
                                    publish == Publish::exclusive))
        return failed(FileError::fromErrno(error, Action::writing, "rename", path));
    faultPoint("atomic.renamed");
    // Does not go through `failed`: the temporary has become the file itself, so there is nothing
    // left to remove.
    if (const int error = fs.sync(folder.handle.get()))
        return FileError::fromErrno(error, Action::writing, "fsync", folder.path);
    faultPoint("atomic.folder-synced");
    return std::nullopt;
}

Expected<std::string, FileError> AtomicFile::setAside(FileSystem& fs, const Folder& folder, const std::string& name,
                                                      const std::string& label)
{
    // For "state" and label "bad" the names tried are "state.bad", "state.bad-2" and so on up to
    // "state.bad-100".
    for (int attempt = 1; attempt <= nameAttempts; ++attempt) {
        std::string aside = name;
        aside.append(".").append(label);
        if (attempt > 1)
            aside.append("-").append(std::to_string(attempt));
        // The exclusive rename tests and claims the name in one step; a separate look beforehand
        // could be outdated by the time of the move.
        const int error = fs.rename(folder.handle.get(), name, folder.handle.get(), aside, true);
        if (error == EEXIST)
            continue;
        if (error != 0)
            return Unexpected{FileError::fromErrno(error, Action::writing, "rename", joined(folder.path, name))};
        faultPoint("set-aside.renamed");
        // On a failed flush the caller gets the error although the entry already bears its new
        // name.
        if (const int synced = fs.sync(folder.handle.get()))
            return Unexpected{FileError::fromErrno(synced, Action::writing, "fsync", folder.path)};
        faultPoint("set-aside.folder-synced");
        return aside;
    }
    return Unexpected{FileError::fromErrno(EEXIST, Action::writing, "rename", joined(folder.path, name))};
}

} // namespace pelorin
