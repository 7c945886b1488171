/*
 * Stores the advice journal through a DesktopFile and remembers whether the last load failed,
 * which decides if a save may reach the disk.
 */
#include "desktop/persistence/DesktopAdvicePersistence.h"

#include "desktop/persistence/DesktopStateFolder.h"

#include <QFile>

namespace pelorin {

DesktopAdvicePersistence::DesktopAdvicePersistence(QString path, FileSystem* fs) : file_(std::move(path), fs) {}

std::unique_ptr<DesktopAdvicePersistence> DesktopAdvicePersistence::inFolder(const QString& folder, FileSystem* fs)
{
    return std::make_unique<DesktopAdvicePersistence>(
        DesktopStateFolder::document(folder, DesktopStateFolder::adviceDocument), fs);
}

Expected<std::vector<SavedDecisionAdvice>, FileError> DesktopAdvicePersistence::load()
{
    // A missing file gives an empty journal and counts as readable, so a first save can create it.
    auto requests = file_.load({});
    // Set anew on each load, so a later successful load allows saving again.
    unreadable_ = !requests;
    return requests;
}

std::optional<FileError> DesktopAdvicePersistence::save(const std::vector<SavedDecisionAdvice>& requests)
{
    if (unreadable_)
        return FileError::refused(FileError::Code::fileReadCorruptFile, FileError::Action::writing,
                                  QFile::encodeName(file_.path()).toStdString(),
                                  "the journal could not be read, so it is kept as it is");
    return file_.save(requests);
}

} // namespace pelorin
