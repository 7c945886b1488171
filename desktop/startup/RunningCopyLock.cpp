#include "desktop/startup/RunningCopyLock.h"

#include "base/PosixFileSystem.h"
#include "base/PrivateFolderPlace.h"
#include "desktop/startup/DesktopStorageMigrationError.h"

#include <QDir>
#include <QProcessEnvironment>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin {

RunningCopyLock::RunningCopyLock(QString runtimeFolder, QString temporaryFolder, QString standIn)
    : runtimeFolder_(std::move(runtimeFolder)), temporaryFolder_(std::move(temporaryFolder)), standIn_(std::move(standIn))
{
}

namespace {

PrivateFolderPlace temporaryPlace(const QString& temporaryFolder, const QString& standIn)
{
    return PrivateFolderPlace{
        (temporaryFolder + QStringLiteral("/pelorin-desk-") + QString::number(::geteuid())).toStdString(),
        standIn.toStdString()};
}

} // namespace

RunningCopyLock& RunningCopyLock::live()
{
    // The lock closes its file through the file system when the program ends: make that outlive it.
    PosixFileSystem::instance();
    static RunningCopyLock lock(QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_RUNTIME_DIR")),
                                QDir::tempPath(), QDir::homePath() + QStringLiteral("/.cache/pelorin-desk"));
    return lock;
}

QString RunningCopyLock::folder() const
{
    // An empty or relative value fails this test and leads to the temporary folder.
    // otherCopyIsRunning makes the same test, so the two must change together.
    if (runtimeFolder_.startsWith(QLatin1Char('/')))
        return runtimeFolder_ + QStringLiteral("/pelorin-desk");
    const PrivateFolderPlace place = temporaryPlace(temporaryFolder_, standIn_);
    const auto chosen = place.choose(::geteuid(), false);
    return QString::fromStdString((chosen ? *chosen : place.usual).string());
}

bool RunningCopyLock::otherCopyIsRunning()
{
    using Error = DesktopStorageMigrationError;
    const std::lock_guard guard(mutex_);
    // A flock belongs to the open file description, so opening and locking again here would
    // collide with our own lock and report another copy.
    if (held_)
        return false;
    FileSystem& fs = PosixFileSystem::instance();
    std::string path = folder().toStdString();
    if (runtimeFolder_.startsWith(QLatin1Char('/'))) {
        const int made = fs.makeFolder(AT_FDCWD, path, 0700);
        // The folder may remain from an earlier start, so EEXIST passes; its owner and mode are
        // judged below.
        if (made != 0 && made != EEXIST)
            throw Error::storageUnavailable;
    } else {
        // In the shared temporary folder anyone may have taken the name first: then the stand-in.
        const auto chosen = temporaryPlace(temporaryFolder_, standIn_).choose(::geteuid(), true);
        if (!chosen)
            throw chosen.error() == PrivateFolderPlace::Failure::unsafe ? Error::unsafeStorage : Error::storageUnavailable;
        path = chosen->string();
    }
    // Opened without following a link, then judged on the descriptor: in a shared temporary
    // folder anyone could have put something else under our name first.
    auto opened = fs.open(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!opened)
        throw Error::unsafeStorage;
    struct stat s {};
    // One group or other bit is enough to refuse: 0750 & 0077 leaves 0050, while 0700 leaves 0.
    if (::fstat(opened->get(), &s) != 0 || !S_ISDIR(s.st_mode) || s.st_uid != ::geteuid() || (s.st_mode & 0077))
        throw Error::unsafeStorage;
    auto lock = fs.open(opened->get(), "desk.lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!lock)
        throw Error::storageUnavailable;
    struct stat l {};
    if (::fstat(lock->get(), &l) != 0 || !S_ISREG(l.st_mode) || l.st_uid != ::geteuid())
        throw Error::unsafeStorage;
    // LOCK_NB makes a taken lock fail at once instead of waiting for the other copy to end. held_
    // then stays empty, so a later call tries again.
    if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return true;
        throw Error::storageUnavailable;
    }
    // Keeps the descriptor open past the return; closing it would release the lock.
    held_ = std::move(*lock);
    return false;
}

} // namespace pelorin
