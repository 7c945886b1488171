/*
 * Keeps each scope's document as one JSON file whose name is a hash of the scope. save() encodes,
 * checks the size, replaces the file and then runs load() on the result, so a save succeeds only
 * if the written file reads back equal. load() checks size and decoding but does not call
 * acceptance(), which remains a separate step for whoever uses the document.
 */
#include "client/store/OwnerOutboxFiles.h"

#include "base/AtomicFile.h"
#include "base/PosixFileSystem.h"
#include "base/Sha256.h"
#include "client/models/JsonTextSink.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace pelorin {

namespace {

std::string native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

// A null `fs` selects the shared PosixFileSystem. One passed in is kept as a pointer and used by
// later calls, so it must outlive this object.
OwnerOutboxFiles::OwnerOutboxFiles(QString directory, FileSystem* fs)
    : directory_(std::move(directory)), fs_(fs ? fs : &PosixFileSystem::instance())
{
}

// Hashing gives a fixed-length name, so slashes or long text in a scope cannot affect the path.
// The raw UTF-8 bytes are hashed, so composed and decomposed forms of "é" lead to different files;
// callers need one consistent form.
QString OwnerOutboxFiles::url(const QString& scope) const
{
    const QByteArray bytes = scope.toUtf8();
    const std::string name = Sha256::hexOf(std::string_view(bytes.constData(), bytes.size())) + ".json";
    return QDir(directory_).filePath(QString::fromStdString(name));
}

Expected<QByteArray, FileError> OwnerOutboxFiles::encoded(const OwnerOutboxDocument& document)
{
    // Written straight from the field tables: a full scope is megabytes, saved on the UI thread.
    auto bytes = writeJsonText(document);
    if (!bytes)
        return Unexpected{FileError::refused(FileError::Code::unencodable, FileError::Action::writing, {},
                                             bytes.error().message().toStdString())};
    return *std::move(bytes);
}

Expected<OwnerOutboxDocument, OwnerOutboxStorageFailure> OwnerOutboxFiles::load(const QString& scope)
{
    const std::string path = native(url(scope));
    const auto status = fs_->statusAt(AT_FDCWD, path, false);
    if (!status) {
        // Only a missing file means an empty outbox. Other errors, such as EACCES, are reported,
        // so that an existing file is not taken for an empty one and later overwritten.
        if (status.error() == ENOENT)
            return OwnerOutboxDocument::empty(scope);
        return Unexpected{OwnerOutboxStorageFailure(
            FileError::fromErrno(status.error(), FileError::Action::reading, "fstatat", path))};
    }
    // Refused before a byte is read; the read below caps again on the descriptor it opens.
    if (status->kind == FileStatus::Kind::regular && status->size > maximumSize)
        return Unexpected{OwnerOutboxStorageFailure(OwnerOutboxError::storage)};
    const auto content = AtomicFile::readAs<QByteArray>(*fs_, path, maximumSize);
    if (!content)
        return Unexpected{OwnerOutboxStorageFailure(content.error())};
    // A read that succeeds without a value is treated like the missing file above.
    if (!*content)
        return OwnerOutboxDocument::empty(scope);
    auto document = decodeJson<OwnerOutboxDocument>(QByteArrayView(**content));
    if (!document)
        return Unexpected{OwnerOutboxStorageFailure(FileError::refused(
            FileError::Code::undecodable, FileError::Action::reading, path, document.error().message().toStdString()))};
    return *std::move(document);
}

std::optional<OwnerOutboxStorageFailure> OwnerOutboxFiles::save(const OwnerOutboxDocument& document)
{
    const auto folder = AtomicFile::preparePrivateFolder(*fs_, native(directory_));
    if (!folder)
        return folder.error();
    const auto bytes = encoded(document);
    if (!bytes)
        return bytes.error();
    // load() refuses files above this same limit, so a larger document must be stopped before it
    // replaces a readable file.
    if (static_cast<std::uint64_t>(bytes->size()) > maximumSize)
        return OwnerOutboxError::storage;
    const QString path = url(document.scope);
    const std::string name = native(QDir(directory_).relativeFilePath(path));
    if (auto failed = AtomicFile::write(*fs_, *folder, name, std::string_view(bytes->constData(), bytes->size()),
                                        AtomicFile::Publish::replace))
        return *failed;
    // By now the previous file has been replaced, so an error from here on does not mean the disk
    // is unchanged. If the file has vanished, load() gives an empty document, which the comparison
    // tells apart from one with entries.
    const auto readBack = load(document.scope);
    if (!readBack)
        return readBack.error();
    if (!(*readBack == document))
        return OwnerOutboxError::storage;
    return std::nullopt;
}

} // namespace pelorin
