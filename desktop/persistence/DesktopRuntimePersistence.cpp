/*
 * Reads and writes one document through `file_`, with a flag tying the two calls together: a
 * failed load sets it, and the next save has to move the document aside before it may write. The
 * flag, the path moved to and the encoder's kept text are all used under `mutex_`.
 */
#include "desktop/persistence/DesktopRuntimePersistence.h"

#include "desktop/persistence/DesktopStateFolder.h"

#include <QFile>

#include <cerrno>

namespace pelorin {

DesktopRuntimePersistence::DesktopRuntimePersistence(QString path, FileSystem* fs) : file_(std::move(path), fs) {}

std::unique_ptr<DesktopRuntimePersistence> DesktopRuntimePersistence::inFolder(const QString& folder, FileSystem* fs)
{
    return std::make_unique<DesktopRuntimePersistence>(
        DesktopStateFolder::document(folder, DesktopStateFolder::runtimeDocument), fs);
}

Expected<RuntimeSavedState, FileError> DesktopRuntimePersistence::load()
{
    const std::lock_guard lock(mutex_);
    auto state = file_.load(RuntimeSavedState{});
    if (!state)
        unreadableInPlace_ = true;
    return state;
}

std::optional<FileError> DesktopRuntimePersistence::save(const RuntimeSavedState& state)
{
    const std::lock_guard lock(mutex_);
    if (unreadableInPlace_) {
        const auto aside = file_.document().setAside(QLatin1String(setAsideLabel));
        // ENOENT means there is no document left to lose, so the save goes on and records no path.
        if (aside)
            setAsidePath_ = *aside;
        else if (aside.error().systemError != ENOENT)
            return aside.error();  // still in place: better no write than losing it
        // Cleared before encoding and writing, so if either fails the next save does not try to
        // move the document again.
        unreadableInPlace_ = false;
    }
    const auto text = text_.encode(state);
    if (!text)
        return FileError::refused(FileError::Code::unencodable, FileError::Action::writing,
                                  QFile::encodeName(file_.path()).toStdString(), text.error().message().toStdString());
    return file_.document().write(*text);
}

std::optional<QString> DesktopRuntimePersistence::setAsidePath() const
{
    const std::lock_guard lock(mutex_);
    return setAsidePath_;
}

} // namespace pelorin
