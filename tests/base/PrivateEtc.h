#pragma once

// The system's /etc as a test's own user sees it: a copy made below a folder of the test's, with
// the user added to its password database, bound over /etc in the caller's own mount namespace.
// A bind over /etc/passwd itself does not hold: useradd, userdel and any package install that adds
// a system user replace that file by a rename, and Linux then drops every mount on the replaced
// file in every namespace. A mount on the folder stays, and nothing outside the test writes to the
// copy. (A preloaded name service library would not do: the desk starts the agent, and the agent its
// gateway child, with only HOME, LANG and PATH of its environment.)

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace pelorin::test {

// Called once a file of the copy is open, before it is read: a test changes the file there, or
// returns an errno for that read to fail with (0 reads it).
using MidCopy = std::function<int(const std::filesystem::path&)>;

namespace etcCopy {

// How often, and how far apart, a file that keeps changing or failing under the copy is read again.
inline constexpr int tries = 100;
inline constexpr std::chrono::milliseconds betweenTries{20};

inline bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What one read of a regular file came to.
enum class Read { copied, gone, again };

// One read of `from` whole into `to`, with its owner and mode. `again` where the read failed (its
// errno in `failure`) or the file was replaced or rewritten while it was read: useradd rewrites its
// backups in place and renames new databases over the old, and an overlay's lower file can fail a
// read (EIO) while another process replaces it.
inline Read readOnce(const std::filesystem::path& from, const std::filesystem::path& to, const MidCopy& midCopy,
    int& failure)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        if (errno == ENOENT)
            return Read::gone;
        failure = errno;
        return Read::again; // ELOOP: it became a link; the next try copies it as one
    }
    std::string content;
    struct stat before {};
    struct stat after {};
    struct stat named {};
    failure = ::fstat(in, &before) != 0 ? errno : midCopy ? midCopy(from) : 0;
    for (char chunk[65536]; failure == 0;) {
        const ssize_t got = ::read(in, chunk, sizeof chunk);
        if (got > 0)
            content.append(chunk, std::size_t(got));
        else if (got == 0)
            break;
        else if (errno != EINTR)
            failure = errno;
    }
    if (failure == 0 && ::fstat(in, &after) != 0)
        failure = errno;
    ::close(in);
    if (failure != 0)
        return Read::again;
    if (::lstat(from.c_str(), &named) != 0) {
        if (errno == ENOENT)
            return Read::gone;
        failure = errno;
        return Read::again;
    }
    if (!sameFile(before, after) || !sameFile(after, named)) {
        failure = 0;
        return Read::again;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        throw std::runtime_error("cannot write " + to.string() + ": " + std::strerror(errno));
    bool written = true;
    for (std::size_t at = 0; written && at < content.size();) {
        const ssize_t put = ::write(out, content.data() + at, content.size() - at);
        if (put > 0)
            at += std::size_t(put);
        else if (errno != EINTR)
            written = false;
    }
    written = written && ::fchown(out, after.st_uid, after.st_gid) == 0 && ::fchmod(out, after.st_mode & 07777) == 0;
    const int error = errno;
    ::close(out);
    if (!written)
        throw std::runtime_error("cannot write " + to.string() + " as " + from.string() + " is: " + std::strerror(error));
    return Read::copied;
}

// One entry: a folder, a file or a link, with its owner and mode; what has gone is left out.
inline void place(const std::filesystem::path& from, const std::filesystem::path& to, const MidCopy& midCopy)
{
    namespace fs = std::filesystem;
    int failure = 0;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        if (attempt > 1)
            std::this_thread::sleep_for(betweenTries);
        struct stat facts {};
        if (::lstat(from.c_str(), &facts) != 0) {
            if (errno == ENOENT)
                return;
            throw std::runtime_error("cannot read " + from.string() + ": " + std::strerror(errno));
        }
        if (S_ISREG(facts.st_mode)) {
            const Read read = readOnce(from, to, midCopy, failure);
            if (read == Read::again)
                continue;
            return;
        }
        std::error_code error;
        if (S_ISDIR(facts.st_mode))
            fs::create_directory(to, error);
        else if (S_ISLNK(facts.st_mode))
            fs::copy_symlink(from, to, error);
        else
            return;
        if (error == std::errc::no_such_file_or_directory)
            return;
        if (error)
            throw std::runtime_error("cannot copy " + from.string() + ": " + error.message());
        if (::lchown(to.c_str(), facts.st_uid, facts.st_gid) != 0
            || (S_ISDIR(facts.st_mode) && ::chmod(to.c_str(), facts.st_mode & 07777) != 0))
            throw std::runtime_error("cannot give " + to.string() + " the owner and mode of " + from.string());
        return;
    }
    throw std::runtime_error("cannot copy " + from.string() + " in " + std::to_string(tries) + " tries: "
        + (failure != 0 ? std::strerror(failure) : "it changed during every read"));
}

} // namespace etcCopy

// Copies the folder `from` to `to`: folders, files and links with their owners and modes. Another
// program may add, replace or rewrite a file meanwhile: each file is read again until one read saw
// it whole and unchanged, and what has gone is left out.
inline void copyTree(const std::filesystem::path& from, const std::filesystem::path& to, const MidCopy& midCopy = {})
{
    namespace fs = std::filesystem;
    etcCopy::place(from, to, midCopy);
    std::error_code error;
    for (fs::recursive_directory_iterator it(from, error), end; !error && it != end; it.increment(error))
        etcCopy::place(it->path(), to / it->path().lexically_relative(from), midCopy);
    if (error)
        throw std::runtime_error("cannot read " + from.string() + ": " + error.message());
}

class PrivateEtc {
public:
    // Copies /etc to `parent`/etc, adds `passwdEntry` (one line, no newline) to its password
    // database and binds the copy over /etc; throws where it cannot.
    PrivateEtc(const std::string& parent, const std::string& passwdEntry) : copy_(parent + "/etc")
    {
        copyTree("/etc", copy_);
        std::ofstream passwd(copy_ + "/passwd", std::ios::app);
        passwd << passwdEntry << '\n';
        if (!passwd.flush())
            throw std::runtime_error("cannot add the test's user to " + copy_ + "/passwd");
        passwd.close();
        if (::mount(copy_.c_str(), "/etc", nullptr, MS_BIND, nullptr) != 0)
            throw std::runtime_error("cannot bind " + copy_ + " over /etc: " + std::strerror(errno));
    }
    ~PrivateEtc() { ::umount2("/etc", MNT_DETACH); }
    PrivateEtc(const PrivateEtc&) = delete;
    PrivateEtc& operator=(const PrivateEtc&) = delete;

private:
    std::string copy_;
};

} // namespace pelorin::test
