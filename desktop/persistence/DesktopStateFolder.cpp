#include "desktop/persistence/DesktopStateFolder.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace pelorin {

namespace {

QString homeFromUserDatabase()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

} // namespace

std::optional<QString> DesktopStateFolder::location(const QString& xdgDataHome, const QString& home)
{
    QString dataHome;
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
