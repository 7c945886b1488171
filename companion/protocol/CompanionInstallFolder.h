#pragma once

// The folder that holds an install's programs and its release manifest, reached from "/" one
// real folder at a time, each of root or of this user and written by no one else: whoever could
// write one of them could put another program or another manifest in place of the released ones,
// and both ends of the companion connection believe what this folder holds. Its files pass the
// same rule. Nothing is kept: every look opens the chain again.

#include "base/Expected.h"
#include "base/UniqueFd.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace pelorin {

// Why the folder or a file in it cannot be believed, with the place that says where to look.
struct CompanionInstallProblem {
    enum class Kind {
        missing,  // nothing at the path
        unsafe,  // a link, another kind of file, another owner, or a mode that lets others write
        unreadable,  // it could not be opened or read
    };
    Kind kind = Kind::unreadable;
    std::filesystem::path path;
    bool folder = true;

    bool operator==(const CompanionInstallProblem&) const = default;
    // One sentence for the owner, naming the place; the same as a clause, to follow a colon.
    std::string sentence() const;
    std::string clause() const;
};

class CompanionInstallFolder {
public:
    template <class T>
    using Result = Expected<T, CompanionInstallProblem>;

    // The absolute folder, without "." or ".." in it. Its chain is judged for the real user.
    static Result<CompanionInstallFolder> open(const std::filesystem::path& folder);

    // A file of the folder, opened without following a link, when it passes the file rule.
    Result<UniqueFd> openFile(std::string_view name) const;
    // Its status by name, without opening it, when it passes the file rule.
    Result<struct stat> status(std::string_view name) const;
    // Its whole text, at most `limit` bytes.
    Result<std::string> read(std::string_view name, std::size_t limit) const;

    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_.get(); }

    // A folder of root or of `user`, its owner able to read and pass it, no group or other
    // write. The gateway package's chain keeps the same rule.
    static bool folderAcceptable(const struct stat& status, uid_t user);
    // A regular file of root or of `user` with one link, its owner able to read it, no group or
    // other write and no set-id or sticky bit.
    static bool fileAcceptable(const struct stat& status, uid_t user);

private:
    CompanionInstallFolder(UniqueFd fd, std::filesystem::path path, uid_t user)
        : fd_(std::move(fd)), path_(std::move(path)), user_(user)
    {
    }

    CompanionInstallProblem fileProblem(std::string_view name, CompanionInstallProblem::Kind kind) const;

    UniqueFd fd_;
    std::filesystem::path path_;
    uid_t user_ = 0;
};

} // namespace pelorin
