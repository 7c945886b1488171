/*
 * Builds errors and words them for the user. fromErrno keeps the system's number and the failed
 * operation, refused takes a code chosen by the caller and sets the number to 0, and description
 * picks its sentence by the code. The operation does not appear in that sentence.
 */
#include "base/FileError.h"

#include <cstring>

namespace pelorin {

namespace {

// "/x/notes/" gives "notes", while "/" stays "/" and an empty path stays empty.
std::string lastComponent(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos || trimmed.size() == 1 ? trimmed : trimmed.substr(slash + 1);
}

// strerror() may share one buffer between threads; the description table does not.
std::string reasonOf(int error)
{
    // The table has no text for an unknown number, which is then shown as a number.
    if (const char* text = ::strerrordesc_np(error))
        return text;
    return "error " + std::to_string(error);
}

} // namespace

FileError FileError::fromErrno(int error, Action action, std::string operation, std::string path)
{
    return FileError{Code::system, action, error, std::move(operation), std::move(path), {}};
}

FileError FileError::refused(Code code, Action action, std::string path, std::string detail)
{
    return FileError{code, action, 0, {}, std::move(path), std::move(detail)};
}

std::string FileError::description() const
{
    const std::string name = "\u201c" + lastComponent(path) + "\u201d";
    const std::string verb = action == Action::reading ? "read" : "saved";
    switch (code) {
    case Code::system:
        return "The file " + name + " couldn\u2019t be " + verb + ": " + reasonOf(systemError) + ".";
    case Code::fileReadCorruptFile:
        return "The file " + name + " couldn\u2019t be opened because it isn\u2019t in the correct format.";
    case Code::fileWriteNoPermission:
        return "You don\u2019t have permission to save the file " + name + " in its folder.";
    case Code::fileWriteOutOfSpace:
        return "The file " + name + " couldn\u2019t be saved because it would be too large.";
    case Code::fileWriteUnknown:
        return "The file " + name + " couldn\u2019t be saved.";
    case Code::undecodable:
        // The detail follows a colon and gets its full stop here: "bad header" ends the sentence
        // as ": bad header."
        return "The file " + name + " couldn\u2019t be read because it isn\u2019t in the correct format" +
               (detail.empty() ? "." : ": " + detail + ".");
    case Code::unencodable:
        return "The file " + name + " couldn\u2019t be saved because its data can\u2019t be written" +
               (detail.empty() ? "." : ": " + detail + ".");
    }
    // Reached only by a value that no case handles. Without a default label, compiler warnings can
    // point out a code added later.
    return "The file " + name + " couldn\u2019t be " + verb + ".";
}

} // namespace pelorin
