/*
 * Works out where the state folder and its documents lie, and clears leftover save temporaries
 * from it. forCurrentUser() gathers the environment and the user database and leaves the choice to
 * location(), which reads neither and so depends on its arguments alone. removeStaleTemporaries()
 * takes its document names from the same constants that callers can pass to document().
 */
#include "desktop/persistence/DesktopStateFolder.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include <algorithm>
#include <string>
#include <vector>

namespace pelorin {

namespace {

QString homeFromUserDatabase()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when the system sets no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives result 0 with `found` null, so both are checked. The text
    // `pw_dir` points to lies in `buffer`; decodeName() copies it out before the buffer goes.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

// "." + document + "." + 12 lower-case hex digits + ".tmp", as a save names its temporary.
bool isSaveTemporary(std::string_view entry)
{
    constexpr std::string_view suffix = ".tmp";
    constexpr std::size_t hexDigits = 12;
    for (const char* document : {DesktopStateFolder::runtimeDocument, DesktopStateFolder::adviceDocument,
                                 DesktopStateFolder::portfolioPendingDocument}) {
        const std::string_view name(document);
        // For "runtime.json" the length must be 1 + 12 + 1 + 12 + 4 = 30. The length is tested
        // first, which keeps the indexing and substr() calls after it in range.
        if (entry.size() != 1 + name.size() + 1 + hexDigits + suffix.size() || entry.front() != '.' ||
            entry.substr(1, name.size()) != name || entry[1 + name.size()] != '.' || !entry.ends_with(suffix))
            continue;
        const std::string_view hex = entry.substr(2 + name.size(), hexDigits);
        if (std::all_of(hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
            return true;
    }
    return false;
}

} // namespace

int DesktopStateFolder::removeStaleTemporaries(const QString& folder)
{
    // Opened once without following a final link; every entry is then judged and removed
    // relative to that descriptor, so nothing swapped in meanwhile is followed.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* entries = ::fdopendir(fd);
    if (!entries) {
        ::close(fd);
        return 0;
    }
    // Names are collected first and removed after the scan, as readdir() need not give a settled
    // listing while entries vanish.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(entries)) {
        if (!isSaveTemporary(entry->d_name))
            continue;
        struct stat status {};
        // A symbolic link is judged as itself, is no regular file and stays.
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            stale.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const std::string& name : stale) {
        if (::unlinkat(fd, name.c_str(), 0) == 0)
            ++removed;
    }
    ::closedir(entries);  // closes fd too
    return removed;
}

std::optional<QString> DesktopStateFolder::location(const QString& xdgDataHome, const QString& home)
{
    QString dataHome;
    // An empty or relative value fails this test: with "data" and home "/home/u" the result is
    // "/home/u/.local/share/VantraDesktop".
    if (QDir::isAbsolutePath(xdgDataHome))
        dataHome = xdgDataHome;
    else if (QDir::isAbsolutePath(home))
        dataHome = home + QLatin1String("/.local/share");
    else
        return std::nullopt;
    return QDir::cleanPath(dataHome + QLatin1Char('/') + QLatin1String(folderName));
}

std::optional<QString> DesktopStateFolder::forCurrentUser()
{
    QString home = homeFromUserDatabase();
    if (home.isEmpty())
        home = qEnvironmentVariable("HOME");
    return location(qEnvironmentVariable("XDG_DATA_HOME"), home);
}

QString DesktopStateFolder::document(const QString& folder, const char* name)
{
    return QDir::cleanPath(folder + QLatin1Char('/') + QLatin1String(name));
}

} // namespace pelorin
