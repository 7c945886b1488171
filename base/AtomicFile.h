#pragma once

// Crash-safe private files over a FileSystem. A file is never edited in place: a new version is
// written to a temporary created exclusively with mode 0600 in the same folder, flushed, renamed
// over the name and the folder flushed, so a crash leaves the old version or the new one, never
// a part. Files are opened without following a final symbolic link and checked on the open
// descriptor, so nothing can be swapped in between a check and its use.
//
// Fault points, in order: "folder.created" (a missing folder made and its parent flushed),
// "atomic.temporary-created", "atomic.written", "atomic.synced", "atomic.renamed",
// "atomic.folder-synced"; and "set-aside.renamed", "set-aside.folder-synced".

#include "base/Expected.h"
#include "base/FileError.h"
#include "base/FileSystem.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelorin {

class AtomicFile {
public:
    enum class Publish {
        replace,    // the new version takes the name, whatever was there
        exclusive,  // fails with EEXIST when the name is taken; nothing is replaced
    };

    // An open folder and the path it was opened under (for the errors).
    struct Folder {
        FileSystem::Handle handle;
        std::string path;
    };

    // Makes the folder and any missing parent with mode 0700 (flushing each new one's parent),
    // then opens it without following a final link. A symbolic link or anything but a folder
    // there is refused with fileWriteNoPermission; the folder is then set to 0700.
    static Expected<Folder, FileError> preparePrivateFolder(FileSystem& fs, const std::string& path);

    // The whole content of the regular file at `path`, or none when nothing is there (a link
    // that leads nowhere counts as nothing). A link, a folder or any other kind of file, and a
    // file larger than `maxSize`, are refused with fileReadCorruptFile before anything is read.
    static Expected<std::optional<std::string>, FileError> read(FileSystem& fs, const std::string& path,
                                                                std::uint64_t maxSize);

    // The same into storage of the caller's: `resize(n)` gives room for n bytes, the ones before
    // kept, and where they start; the content's size is given, and the storage was last resized
    // to it. A buffer that does not fill its new bytes (a QByteArray) spares writing megabytes of
    // zeros before the read writes them over.
    static Expected<std::optional<std::size_t>, FileError> readInto(FileSystem& fs, const std::string& path,
                                                                    std::uint64_t maxSize,
                                                                    const std::function<char*(std::size_t)>& resize);

    // `read` into any buffer of bytes that resizes and hands out its data (a QByteArray, say).
    template <class Bytes>
    static Expected<std::optional<Bytes>, FileError> readAs(FileSystem& fs, const std::string& path,
                                                            std::uint64_t maxSize)
    {
        Bytes content;
        const auto size = readInto(fs, path, maxSize, [&](std::size_t n) {
            content.resize(static_cast<typename Bytes::size_type>(n));
            return content.data();
        });
        if (!size)
            return Unexpected{size.error()};
        if (!*size)
            return std::optional<Bytes>();
        return std::optional<Bytes>(std::move(content));
    }

    struct WriteOptions {
        // The temporary's name in the folder instead of a random one; its create still fails
        // when the name is taken.
        std::string temporaryName;
        // Runs once the new version is flushed and closed, just before it takes the name (to
        // check that what it replaces is still what the caller read). An error from it removes
        // the temporary, replaces nothing and is returned as it came.
        std::function<std::optional<FileError>()> beforePublish;
    };

    // Writes `bytes` as `name` in the folder, durably, with mode 0600. On a failure before the
    // rename the old version stays and the temporary is removed; a failed flush of the folder
    // after it is reported although the new version is in place. The error's `operation` says
    // which step failed: "open" (the temporary's create), "fchmod", "write", "fsync" or "close"
    // of the temporary, "rename", or "fsync" of the folder (its path is the folder's).
    static std::optional<FileError> write(FileSystem& fs, const Folder& folder, const std::string& name,
                                          std::string_view bytes, Publish publish,
                                          const WriteOptions& options = {});

    // Moves `name` out of the way, to "<name>.<label>" or, when that is taken, "<name>.<label>-2"
    // and on, never replacing anything; gives the new name. Whatever `name` is (a file, a link,
    // a folder) moves unchanged.
    static Expected<std::string, FileError> setAside(FileSystem& fs, const Folder& folder, const std::string& name,
                                                     const std::string& label);
};

} // namespace pelorin
