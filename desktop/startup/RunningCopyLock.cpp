#include "desktop/startup/RunningCopyLock.h"

#include "base/PosixFileSystem.h"
#include "desktop/startup/DesktopStorageMigrationError.h"

#include <QDir>
#include <QProcessEnvironment>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {

RunningCopyLock::RunningCopyLock(QString runtimeFolder, QString temporaryFolder)
    : runtimeFolder_(std::move(runtimeFolder)), temporaryFolder_(std::move(temporaryFolder))
{
}

RunningCopyLock& RunningCopyLock::live()
{
    // The lock closes its file through the file system when the program ends: make that outlive it.
    PosixFileSystem::instance();
    static RunningCopyLock lock(QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR")),
                                QDir::tempPath());
    return lock;
}

QString RunningCopyLock::folder() const
{
    if (runtimeFolder_.startsWith(QLatin1Char('/')))
        return runtimeFolder_ + QStringLiteral("/pelorin-desk");
    return temporaryFolder_ + QStringLiteral("/pelorin-desk-") + QString::number(::geteuid());
}

bool RunningCopyLock::otherCopyIsRunning()
{
    using Error = DesktopStorageMigrationError;
    const std::lock_guard guard(mutex_);
    if (held_)
        return false;
    FileSystem& fs = PosixFileSystem::instance();
    const std::string path = folder().toStdString();
    const int made = fs.makeFolder(AT_FDCWD, path, 0700);
    if (made != 0 && made != EEXIST)
        throw Error::storageUnavailable;
    // Opened without following a link, then judged on the descriptor: in a shared temporary
    // folder anyone could have put something else under our name first.
    auto opened = fs.open(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!opened)
        throw Error::unsafeStorage;
    struct stat s {};
    if (::fstat(opened->get(), &s) != 0 || !S_ISDIR(s.st_mode) || s.st_uid != ::geteuid() || (s.st_mode & 0077))
        throw Error::unsafeStorage;
    auto lock = fs.open(opened->get(), "desk.lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!lock)
        throw Error::storageUnavailable;
    struct stat l {};
    if (::fstat(lock->get(), &l) != 0 || !S_ISREG(l.st_mode) || l.st_uid != ::geteuid())
        throw Error::unsafeStorage;
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return true;
        throw Error::storageUnavailable;
    }
    held_ = std::move(*lock);
    return false;
}

} // namespace pelorin
