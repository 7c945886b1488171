/*
 * Opens names below a pinned root through openat2 and turns each failure into a short refusal
 * word. admit_root walks the root's own path from "/" once. After that, resolve_dir steps down
 * from a duplicate of the root descriptor by calling open_dir_beneath per component, and
 * open_admitted opens the last name and judges what it got. Success is an empty word or a
 * filled-in descriptor; UniqueFd closes the intermediate descriptors on each return path.
 */
#include "tools/fs-gate/Beneath.h"

#include "base/FdIo.h"
#include "tools/fs-gate/OpRecord.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelorin::fsgate {

namespace {

// O_NONBLOCK keeps an open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
// terminal from becoming the controlling one.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Without O_DIRECTORY a directory opens too; open_admitted tells the two apart afterwards with
// fstat.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int openat2_with(int dirFd, const char* name, int flags, std::uint64_t resolve)
{
    // Must start zeroed: openat2 fails with EINVAL when mode is set without a creating flag.
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = resolve;
    return static_cast<int>(
        retry_eintr([&] { return ::syscall(SYS_openat2, dirFd, name, &how, sizeof how); }));
}

// Linux reports a link opened as a directory under no-follow as "not a directory"; a second
// look tells a link from a file so that the word stays "symlink".
bool is_link(int dirFd, const char* name)
{
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

ComponentName::ComponentName(std::span<const std::uint8_t> path, const PathComponents::Component& component)
{
    // Does no bounds check of its own: the component must lie inside path and be at most
    // kMaxNameBytes long, which leaves room for the terminator.
    std::memcpy(bytes, path.data() + component.start, component.length);
    bytes[component.length] = '\0';
}

std::string_view errno_word(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return "permission";
    case ENOENT:
        return "not_found";
    case EDEADLK:
        return "dataless";
    case ENOTDIR:
        return "not_directory";
    case EMFILE:
    case ENFILE:
        return "descriptor_limit";
    case ELOOP:
        return "symlink";
    case ENAMETOOLONG:
        return "path_length";
    case EXDEV:
        return "device_crossing";  // the confined open refused to cross a mount
    default:
        return "open_failed";
    }
}

int open_beneath(int dirFd, const char* name, int flags)
{
    return openat2_with(dirFd, name, flags,
                        RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV);
}

std::string_view open_dir_beneath(const Root& root, int dirFd, const char* name, UniqueFd& out)
{
    UniqueFd fd(open_beneath(dirFd, name, kDirFlags));
    if (!fd) {
        // Saved first, because the fstatat inside is_link can overwrite errno.
        const int error = errno;
        if (error == ENOTDIR && is_link(dirFd, name))
            return "symlink";
        return errno_word(error);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return "stat_failed";
    if (!S_ISDIR(st.st_mode))
        return "not_directory";
    // RESOLVE_NO_XDEV compares mounts while this compares device numbers, so both have to agree
    // before the directory is accepted.
    if (static_cast<std::uint64_t>(st.st_dev) != root.dev)
        return "device_crossing";
    // out is assigned on success alone; after a refusal the caller's descriptor is unchanged.
    out = std::move(fd);
    return {};
}

std::string_view resolve_dir(const Root& root, std::span<const std::uint8_t> path, const PathComponents& components,
                             std::size_t count, UniqueFd& out)
{
    // A duplicate, so closing it while stepping down leaves root.fd open. With count 0 this
    // duplicate is itself the result.
    UniqueFd current(::fcntl(root.fd, F_DUPFD_CLOEXEC, 0));
    if (!current)
        return errno_word(errno);
    // For "a/b/c" with count 2 this opens "a" below the root, then "b" below "a", and hands back
    // "b"; callers pass count - 1 to get the parent of the last name.
    for (std::size_t i = 0; i < count; ++i) {
        const ComponentName name(path, components.items[i]);
        UniqueFd next;
        if (const auto word = open_dir_beneath(root, current.get(), name.c_str(), next); !word.empty())
            return word;
        current = std::move(next);
    }
    out = std::move(current);
    return {};
}

Admitted open_admitted(const Root& root, int dirFd, const char* name, bool allowDirectories, OpRecord& record)
{
    // Builds a fresh Admitted, so a refusal carries no descriptor and whatever result holds is
    // closed on return.
    const auto refused = [](std::string_view word) {
        Admitted refusal;
        refusal.reason = word;
        return refusal;
    };
    Admitted result;

    struct stat seen {};
    // Looking before opening lets links and special files be counted and turned away without
    // opening them. If this look fails, the open below supplies the reason.
    if (::fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(seen.st_mode)) {
            ++record[Counter::symlinks];
            return refused("symlink");
        }
        if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) {
            ++record[Counter::special_files];
            return refused("special_file");
        }
    }

    result.fd.reset(open_beneath(dirFd, name, kFileFlags));
    if (!result.fd) {
        const int error = errno;
        if (error == ELOOP) {
            ++record[Counter::symlinks];
        } else if (error == EXDEV) {
            ++record[Counter::device_crossings];
        } else {
            ++record[Counter::errors];
        }
        return refused(errno_word(error));
    }
    // The name may have been replaced since the first look, so the checks from here on use the
    // opened descriptor, not the name.
    if (::fstat(result.fd.get(), &result.status) != 0) {
        ++record[Counter::errors];
        return refused("stat_failed");
    }
    if (static_cast<std::uint64_t>(result.status.st_dev) != root.dev) {
        ++record[Counter::device_crossings];
        return refused("device_crossing");
    }
    // Decided before the link count test, since a directory's link count is commonly above 1. The
    // caller counts opened directories itself.
    if (S_ISDIR(result.status.st_mode)) {
        if (!allowDirectories)
            return refused("is_directory");
        result.kind = Admission::directory;
        return result;
    }
    if (!S_ISREG(result.status.st_mode)) {
        ++record[Counter::special_files];
        return refused("special_file");
    }
    // A count above 1 means the same file has another name, perhaps outside the root; 0 means it
    // was unlinked after the open.
    if (result.status.st_nlink != 1) {
        ++record[Counter::hard_links];
        return refused("hard_link");
    }
    ++record[Counter::files_opened];
    result.kind = Admission::file;
    return result;
}

RootAdmission admit_root(std::string_view path, std::uint64_t dev, std::uint64_t ino)
{
    const auto refused = [](std::string_view word) {
        RootAdmission refusal;
        refusal.refusal = word;
        return refusal;
    };
    // Refuses "/" itself, relative paths and a trailing slash, so the loop below meets no empty
    // last component.
    if (path.size() < 2 || path.size() > kMaxPathBytes || path.front() != '/' || path.back() == '/')
        return refused("root_path");

    UniqueFd current(retry_eintr([] { return ::open("/", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC); }));
    if (!current)
        return refused("root_open");

    std::size_t start = 1;
    // For "/srv/data" (9 bytes) the first pass takes bytes 1 to 3, the second starts at 5 and ends
    // at 9, and start becomes 10, which ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view component = path.substr(start, end - start);
        // An empty component comes from a double slash. The size test also guards the copy into
        // name below.
        if (component.empty() || component == "." || component == ".." || component.size() > kMaxNameBytes)
            return refused("root_path");
        char name[kMaxNameBytes + 1];
        std::memcpy(name, component.data(), component.size());
        name[component.size()] = '\0';

        // The root may lie on any mount, so only links are refused on the way to it.
        UniqueFd next(openat2_with(current.get(), name, kDirFlags,
                                   RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS));
        if (!next) {
            const int error = errno;
            if (error == ELOOP || (error == ENOTDIR && is_link(current.get(), name)))
                return refused("root_symlink");
            if (error == ENOTDIR)
                return refused("root_not_directory");
            return refused("root_open");
        }
        current = std::move(next);
        start = end + 1;
    }

    struct stat st {};
    if (::fstat(current.get(), &st) != 0)
        return refused("root_open");
    if (!S_ISDIR(st.st_mode))
        return refused("root_not_directory");
    // Device and inode together identify the directory, so a different one now standing at the
    // same path is refused.
    if (static_cast<std::uint64_t>(st.st_dev) != dev || static_cast<std::uint64_t>(st.st_ino) != ino)
        return refused("root_identity_mismatch");
    RootAdmission admission;
    admission.fd = std::move(current);
    return admission;
}

} // namespace pelorin::fsgate
