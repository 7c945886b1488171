#pragma once

// The system's /etc as a test's own user sees it: a copy made below a folder of the test's, with
// the user added to its password database, bound over /etc in the caller's own mount namespace.
// A bind over /etc/passwd itself does not hold: useradd, userdel and any package install that adds
// a system user replace that file by a rename, and Linux then drops every mount on the replaced
// file in every namespace. A mount on the folder stays, and nothing outside the test writes to the
// copy. (A preloaded name service library would not do: the desk starts the agent, and the agent its
// gateway child, with only HOME, LANG and PATH of its environment.)

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace pelorin::test {

class PrivateEtc {
public:
    // Copies /etc to `parent`/etc, adds `passwdEntry` (one line, no newline) to its password
    // database and binds the copy over /etc; throws where it cannot.
    PrivateEtc(const std::string& parent, const std::string& passwdEntry) : copy_(parent + "/etc")
    {
        copyFolder("/etc", copy_);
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
    // Folders, files and links with their owners and modes. Another program may add or replace a
    // file meanwhile (useradd's lock and temporary files come and go): what has gone is left out.
    static void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to)
    {
        namespace fs = std::filesystem;
        place(from, to);
        std::error_code error;
        for (fs::recursive_directory_iterator it(from, error), end; !error && it != end; it.increment(error))
            place(it->path(), to / it->path().lexically_relative(from));
        if (error)
            throw std::runtime_error("cannot read " + from.string() + ": " + error.message());
    }

    static void place(const std::filesystem::path& from, const std::filesystem::path& to)
    {
        namespace fs = std::filesystem;
        struct stat facts {};
        if (::lstat(from.c_str(), &facts) != 0) {
            if (errno == ENOENT)
                return;
            throw std::runtime_error("cannot read " + from.string() + ": " + std::strerror(errno));
        }
        std::error_code error;
        if (S_ISDIR(facts.st_mode))
            fs::create_directory(to, error);
        else if (S_ISLNK(facts.st_mode))
            fs::copy_symlink(from, to, error);
        else if (S_ISREG(facts.st_mode))
            fs::copy_file(from, to, error);
        else
            return;
        if (error == std::errc::no_such_file_or_directory)
            return;
        if (error)
            throw std::runtime_error("cannot copy " + from.string() + ": " + error.message());
        if (::lchown(to.c_str(), facts.st_uid, facts.st_gid) != 0
            || (!S_ISLNK(facts.st_mode) && ::chmod(to.c_str(), facts.st_mode & 07777) != 0))
            throw std::runtime_error("cannot give " + to.string() + " the owner and mode of " + from.string());
    }

    std::string copy_;
};

} // namespace pelorin::test
