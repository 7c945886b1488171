#pragma once

#include "base/Expected.h"
#include "base/FileError.h"
#include "base/FileSystem.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace pelorin {

// The bytes of one document of the state folder, under the folder's rules: the folder is a real
// folder with mode 0700; the document is a regular file (never a symbolic link) with mode 0600;
// it is replaced whole and atomically and flushed to disk with its folder; and no document
// larger than 16 MiB is read or written. DesktopFile puts JSON on top.
//
// A value type holding only the path (and the file system it works on); every call goes to disk
// anew, on the caller's thread.
class DesktopDocument {
public:
    static constexpr qint64 maximumSize = 16 * 1024 * 1024;

    explicit DesktopDocument(QString path, FileSystem* fs = nullptr);

    const QString& path() const { return path_; }
    QString folder() const;

    // None when nothing is at the path, a symbolic link that leads nowhere included; nothing is
    // created then. Anything but a regular file, or a file larger than the maximum, is refused
    // with fileReadCorruptFile before it is read.
    Expected<std::optional<QByteArray>, FileError> read() const;

    // Makes or tightens the folder, then replaces the document. More than the maximum is refused
    // with fileWriteOutOfSpace, and a folder that is a symbolic link or not a folder with
    // fileWriteNoPermission; in both cases nothing is written.
    [[nodiscard]] std::optional<FileError> write(const QByteArray& bytes) const;

    // Moves the document aside within its folder, to "<name>.<label>" (or "-2", "-3", … after
    // it), never replacing anything, and gives the new path.
    Expected<QString, FileError> setAside(const QString& label) const;

private:
    std::string nativePath() const;
    std::string nativeFolder() const;
    std::string nativeName() const;

    QString path_;
    FileSystem* fs_;
};

} // namespace pelorin
