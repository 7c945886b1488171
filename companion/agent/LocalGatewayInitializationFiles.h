#pragma once

// The installation's private file operations: directories and files opened relative to a checked
// parent without following links, checked on their descriptors and again by name, written so
// that a repeat finishes an interrupted write, and the reservation's admission lock.

#include "companion/agent/LocalGatewayInitializationPart.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pelorin {

class LocalGatewayInitializationFiles : public LocalGatewayInitializationPart {
public:
    using LocalGatewayInitializationPart::LocalGatewayInitializationPart;

    // Opens (with `create`, makes a 0700) directory `name` under `parent`, checked and re-named.
    // The caller owns the descriptor.
    Result<UniqueFd> directory(int parent, const std::string& name, bool create, bool exclusive,
                               bool privateMode) const;
    // A directory of the real user (or, unless `ownerRequired`, root); exactly 0700 when
    // `privateMode`, else owner rwx with no group/other write and no set-id or sticky bit.
    static Result<Identity> identity(int fd, bool privateMode, bool ownerRequired);
    // No access-control entry beyond the mode bits. POSIX ACLs only ever grant, so `allowDeny`
    // tolerates nothing more here.
    static Result<Done> verifyACL(int fd, bool allowDeny);
    // Anything at all under the name, a link included.
    static Result<bool> exists(int parent, const std::string& name);
    // The name, not following a final link, still has exactly this identity.
    static Result<Done> verifyPath(int parent, const std::string& name, const Identity& identity);
    // A regular 0600 file of the real user with one link, no ACL, at most `limit` bytes.
    static Result<struct stat> regular(int fd, std::int64_t limit);
    // The names in a directory but "." and ".."; responseUnconfirmed past 16.
    static Result<std::set<std::string>> entries(int fd);
    // The whole file, checked before and after; nothing when the name does not exist.
    static Result<std::optional<FileValue>> read(int parent, const std::string& name, std::int64_t limit);
    // The same, calling `whileOpen` after the bytes were read and before the file is looked at
    // again: tests change the file there.
    static Result<std::optional<FileValue>> read(int parent, const std::string& name, std::int64_t limit,
                                                 const std::function<void()>& whileOpen);
    // Makes `name` hold exactly these bytes, flushed; never replaces a file, and an identical
    // repeat finishes an interrupted one.
    Result<Done> write(std::string_view bytes, int parent, const std::string& name, const Validate& validate) const;
    // A private directory of the user under `parent`, checked on its descriptor and by name.
    Result<UniqueFd> privateDirectory(int parent, std::string_view name, Identity* identity = nullptr) const;
    // Checks a reservation's "admission.lock" (private, empty) and takes its exclusive lock without
    // waiting: unavailable while another holder has it. The lock file's identity.
    static Result<Identity> lockAdmission(int lock);

    // The held directory and its lock are still the ones checked, and the directory holds no name
    // outside `allowed` (else `stray`).
    static Result<Done> stillHeld(const HeldReservation& held, const std::set<std::string>& allowed,
                                  CompanionFailure stray);
};

} // namespace pelorin
