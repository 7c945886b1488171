/*
 * Keeps one optional command in a file and changes it in a fixed sequence. insert and clear each
 * hand a step to locked, which prepares the folder, takes the lock and runs the step; the step
 * loads what is saved, decides, and passes the new value to write. A saved nullopt stands for no
 * command. Failures travel back as FileError values, so an empty result from insert or clear means
 * success.
 */
#include "desktop/portfolio/DeskPortfolioPendingFile.h"

#include "base/AtomicFile.h"
#include "base/PosixFileSystem.h"
#include "client/models/HostEndpoint.h"
#include "desktop/persistence/DesktopStateFolder.h"
#include "desktop/portfolio/DeskPortfolioPending.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace pelorin {

namespace {

using JournalAction = FileError::Action;

} // namespace

// With a null fs, fs_ falls back to the shared PosixFileSystem instance. The pointer is not owned,
// so a file system passed in has to outlive this object.
DeskPortfolioPendingFile::DeskPortfolioPendingFile(QString path, FileSystem* fs)
    : file_(std::move(path), fs), fs_(fs ? fs : &PosixFileSystem::instance())
{
}

DeskPortfolioPendingFile DeskPortfolioPendingFile::inStateFolder(const QString& stateFolder, FileSystem* fs)
{
    return DeskPortfolioPendingFile(
        DesktopStateFolder::document(stateFolder, DesktopStateFolder::portfolioPendingDocument), fs);
}

std::string DeskPortfolioPendingFile::nativePath() const
{
    return QFile::encodeName(file_.path()).toStdString();
}

std::string DeskPortfolioPendingFile::nativeFolder() const
{
    return QFile::encodeName(file_.document().folder()).toStdString();
}

Expected<std::optional<DeskPortfolioPending>, FileError> DeskPortfolioPendingFile::load() const
{
    // A journal reached through a linked folder is not ours to act on: writes refuse such a
    // folder, so reading through it would show a command nothing could ever settle.
    const std::string folder = nativeFolder();
    const auto status = fs_->statusAt(AT_FDCWD, folder, false);
    if (status && status->kind != FileStatus::Kind::directory)
        return Unexpected{FileError::refused(FileError::Code::fileReadCorruptFile, JournalAction::reading, folder)};
    // ENOENT and ENOTDIR fall through to the load, so a state folder that does not exist yet is no
    // error at this point. Another error, such as EACCES, ends the load here.
    if (!status && status.error() != ENOENT && status.error() != ENOTDIR)
        return Unexpected{FileError::fromErrno(status.error(), JournalAction::reading, "fstatat", folder)};
    return file_.load(std::nullopt);
}

template <class Step>
std::optional<FileError> DeskPortfolioPendingFile::locked(Step&& step)
{
    const auto folder = AtomicFile::preparePrivateFolder(*fs_, nativeFolder());
    if (!folder)
        return folder.error();
    const std::string lockName = QFile::encodeName(QFileInfo(file_.path()).fileName()).toStdString() + ".lock";
    const std::string lockPath = folder->path + "/" + lockName;
    // O_NOFOLLOW makes the open fail when a symbolic link stands at the lock's name, and the name
    // is resolved against the handle of the prepared folder rather than its path. The first caller
    // creates the file, open to its owner alone.
    auto opened = fs_->open(folder->handle.get(), lockName, O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (!opened)
        return FileError::fromErrno(opened.error(), JournalAction::writing, "open", lockPath);
    FileSystem::Handle lock = std::move(opened).value();
    const auto status = fs_->status(lock.get());
    if (!status)
        return FileError::fromErrno(status.error(), JournalAction::writing, "fstat", lockPath);
    if (status->kind != FileStatus::Kind::regular)
        return FileError::refused(FileError::Code::fileWriteNoPermission, JournalAction::writing, lockPath);
    // Without LOCK_NB this waits until another holder lets go, so a caller can block here.
    if (const int error = fs_->lock(lock.get(), LOCK_EX)) {
        lock.close();
        return FileError::fromErrno(error, JournalAction::writing, "flock", lockPath);
    }
    std::optional<FileError> result = step();
    // The lock file itself stays on disk. If it were removed, one process could hold the old file
    // while another locks a new one of the same name.
    fs_->lock(lock.get(), LOCK_UN);
    lock.close();
    return result;
}

std::optional<FileError> DeskPortfolioPendingFile::insert(const DeskPortfolioPending& pending)
{
    return locked([&]() -> std::optional<FileError> {
        const auto saved = file_.load(std::nullopt);
        if (!saved)
            return saved.error();
        // Even a command equal to the saved one is refused: an insert needs an empty journal.
        if (*saved)
            return FileError::refused(FileError::Code::fileWriteNoPermission, JournalAction::writing, nativePath(),
                                      "another command is saved");
        return write(pending);
    });
}

std::optional<FileError> DeskPortfolioPendingFile::clear(const DeskPortfolioPending& pending)
{
    return locked([&]() -> std::optional<FileError> {
        const auto saved = file_.load(std::nullopt);
        if (!saved)
            return saved.error();
        // Nothing saved counts as cleared, so clearing twice succeeds both times.
        if (!*saved)
            return std::nullopt;
        // A caller can remove the command it knows, not one that has taken its place since.
        if (**saved != pending)
            return FileError::refused(FileError::Code::fileWriteNoPermission, JournalAction::writing, nativePath(),
                                      "another command is saved");
        return write(std::nullopt);
    });
}

std::optional<FileError> DeskPortfolioPendingFile::write(const std::optional<DeskPortfolioPending>& pending)
{
    // Once save has succeeded, an error from a later step does not mean that the old value is
    // still in the file.
    if (auto failed = file_.save(pending))
        return failed;
    if (auto failed = sync(nativePath(), false))
        return failed;
    // The file's sync covers its contents; the folder's sync covers the entry that names it, which
    // a crash could otherwise lose.
    if (auto failed = sync(nativeFolder(), true))
        return failed;
    // Reading back catches a value that was written without error but does not load as the same
    // command.
    const auto back = file_.load(std::nullopt);
    if (!back)
        return back.error();
    if (*back != pending)
        return FileError::refused(FileError::Code::fileWriteUnknown, JournalAction::writing, nativePath());
    return std::nullopt;
}

std::optional<FileError> DeskPortfolioPendingFile::sync(const std::string& path, bool folder)
{
    auto opened = fs_->open(AT_FDCWD, path, O_RDONLY | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
    if (!opened)
        return FileError::fromErrno(opened.error(), JournalAction::writing, "open", path);
    FileSystem::Handle file = std::move(opened).value();
    if (const int error = fs_->sync(file.get()))
        return FileError::fromErrno(error, JournalAction::writing, "fsync", path);
    file.close();
    return std::nullopt;
}

} // namespace pelorin
