#pragma once

#include <string>

namespace pelorin {

// Why reading or writing a private file failed. The named codes are the refusals our own checks
// make; everything the system refused is `system`, with its errno kept unchanged.
struct FileError {
    enum class Code {
        system,                 // a call failed; `systemError` says why
        fileReadCorruptFile,    // not a regular file, a symbolic link, or larger than allowed
        fileWriteNoPermission,  // the folder is a symbolic link or not a folder
        fileWriteOutOfSpace,    // the content is larger than allowed
        fileWriteUnknown,       // the write went through but what reads back is not what was written
        undecodable,            // the bytes are not the document expected; `detail` says where
        unencodable,            // the value cannot be written as a document; `detail` says why
    };
    enum class Action { reading, writing };

    Code code = Code::system;
    Action action = Action::reading;
    int systemError = 0;
    std::string operation;  // the call that failed, for `system`: "open", "fsync", "rename", …
    std::string path;       // the file or folder concerned
    std::string detail;

    static FileError fromErrno(int error, Action action, std::string operation, std::string path);
    static FileError refused(Code code, Action action, std::string path, std::string detail = {});

    // One sentence for the owner, naming the file by its last path component.
    std::string description() const;

    bool operator==(const FileError&) const = default;
};

} // namespace pelorin
