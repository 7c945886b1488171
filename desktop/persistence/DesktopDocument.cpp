/*
 * Splits a document's path into folder and name in the file system's encoding and hands the work
 * to AtomicFile. Writing and setting aside first prepare the folder and go on only with the result
 * of that step; reading leaves the folder as it is.
 */
#include "desktop/persistence/DesktopDocument.h"

#include "base/AtomicFile.h"
#include "base/PosixFileSystem.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

namespace pelorin {

DesktopDocument::DesktopDocument(QString path, FileSystem* fs)
    : path_(std::move(path)), fs_(fs ? fs : &PosixFileSystem::instance())
{
}

QString DesktopDocument::folder() const
{
    // A path without a folder part gives ".", the current directory.
    return QFileInfo(path_).path();
}

std::string DesktopDocument::nativePath() const
{
    return QFile::encodeName(path_).toStdString();
}

std::string DesktopDocument::nativeFolder() const
{
    return QFile::encodeName(folder()).toStdString();
}

std::string DesktopDocument::nativeName() const
{
    return QFile::encodeName(QFileInfo(path_).fileName()).toStdString();
}

Expected<std::optional<QByteArray>, FileError> DesktopDocument::read() const
{
    return AtomicFile::readAs<QByteArray>(*fs_, nativePath(), maximumSize);
}

std::optional<FileError> DesktopDocument::write(const QByteArray& bytes) const
{
    const auto folder = AtomicFile::preparePrivateFolder(*fs_, nativeFolder());
    if (!folder)
        return folder.error();
    // The limit is inclusive: exactly 16777216 bytes are still written. The folder is prepared
    // before this check, so it may exist after a refusal.
    if (bytes.size() > maximumSize)
        return FileError::refused(FileError::Code::fileWriteOutOfSpace, FileError::Action::writing, nativePath());
    return AtomicFile::write(*fs_, *folder, nativeName(), std::string_view(bytes.constData(), bytes.size()),
                             AtomicFile::Publish::replace);
}

Expected<QString, FileError> DesktopDocument::setAside(const QString& label) const
{
    const auto folder = AtomicFile::preparePrivateFolder(*fs_, nativeFolder());
    if (!folder)
        return Unexpected{folder.error()};
    const auto aside = AtomicFile::setAside(*fs_, *folder, nativeName(), QFile::encodeName(label).toStdString());
    if (!aside)
        return Unexpected{aside.error()};
    return QFileInfo(path_).dir().filePath(QFile::decodeName(QByteArray::fromStdString(*aside)));
}

} // namespace pelorin
