/*
 * Decides whether the process in a snapshot runs the code expected at a path, using three
 * replaceable readers: the running image, the file at the path and the release check. The two
 * entry points differ only in the path and role they pass on. The cheap comparison of recorded
 * paths comes first, then an observation of the process, the code check and a second observation.
 * The first step that fails ends the check, and its failure is what the caller gets.
 */
#include "companion/agent/LocalGatewayChildTrust.h"

#include "base/FdIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace pelorin {

namespace {

// The kernel appends this to the text of a process's exe link once the file's name has been
// removed; renaming another file over it has the same effect.
constexpr std::string_view replacedImageMark = " (deleted)";

CompanionCheck untrustedBy(CompanionFailure failure) { return Unexpected{failure}; }

bool stillTheRecordedProcess(const LocalGatewayProcessIdentity& observer,
                             const LocalGatewayChildTrust::Snapshot& snapshot)
{
    return observer.observe(snapshot.pid, snapshot) == LocalGatewayProcessIdentity::Observation::present(snapshot);
}

CompanionCheck verifyRecordedCode(const LocalGatewayChildTrust::Snapshot& snapshot, const std::string& path,
                                  LocalGatewayChildTrust::Role role, const LocalGatewayProcessIdentity& observer,
                                  const LocalGatewayChildTrust::Code& code)
{
    if (snapshot.executablePath != path)
        return untrustedBy(CompanionFailure::localStateChanged);
    if (!stillTheRecordedProcess(observer, snapshot))
        return untrustedBy(CompanionFailure::localStateChanged);
    if (auto same = LocalGatewayChildTrust::sameCode(snapshot.pid, path, role, code); !same)
        return same;
    // The process may end during the release check and its pid may go to another one. The result
    // would then describe a stranger, so the snapshot has to match once more.
    if (!stillTheRecordedProcess(observer, snapshot))
        return untrustedBy(CompanionFailure::localStateChanged);
    return checkPassed();
}

} // namespace

LocalGatewayChildTrust::Code LocalGatewayChildTrust::Code::live(LocalGatewayPackageSelection::Step step)
{
    Code code;
    code.image = [](std::int32_t pid) -> std::optional<Image> {
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        std::array<char, 4097> text{};
        const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
        // readlink adds no terminator and cuts without an error, so a full buffer may hold a cut
        // name: a text of 4096 bytes is accepted, one that fills all 4097 is not.
        if (length <= 0 || static_cast<std::size_t>(length) >= text.size())
            return std::nullopt;
        const std::string_view name(text.data(), static_cast<std::size_t>(length));
        struct stat status {};
        // stat goes through the link to the file that is running, even when its old path now names
        // another file.
        if (::stat(link.c_str(), &status) != 0)
            return std::nullopt;
        Image image;
        image.file = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
        image.deleted = name.ends_with(replacedImageMark);
        return image;
    };
    code.file = [](const std::string& path) -> std::optional<FileIdentity> {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            return std::nullopt;
        return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    };
    code.released = [step = std::move(step)](const std::string& path, Role role) {
        return LocalGatewayPackageSelection::verifySignature(path, role, nullptr, step).has_value();
    };
    return code;
}

CompanionCheck LocalGatewayChildTrust::sameCode(std::int32_t pid, const std::string& path, Role role, const Code& code)
{
    const auto image = code.image(pid);
    if (!image)
        return untrustedBy(CompanionFailure::untrustedPeer);
    if (image->deleted)
        return untrustedBy(CompanionFailure::localStateChanged);
    // The file is named before and after the release check, so the check read the file the
    // process runs.
    const auto before = code.file(path);
    if (!before)
        return untrustedBy(CompanionFailure::untrustedPeer);
    if (!code.released(path, role))
        return untrustedBy(CompanionFailure::untrustedPeer);
    const auto after = code.file(path);
    // If the path was inode 7 before the check, the path afterwards and the running image must
    // both be inode 7 on the same device. A package update in between that leaves inode 9 at the
    // path fails here, even if the new file is released too.
    if (!after || *after != *before || image->file != *before)
        return untrustedBy(CompanionFailure::localStateChanged);
    return checkPassed();
}

CompanionCheck LocalGatewayChildTrust::verify(const Snapshot& child, const Selection& selection,
                                              const LocalGatewayProcessIdentity& observer, const Code& code)
{
    return verifyRecordedCode(child, selection.helper, Role::companion, observer, code);
}

CompanionCheck LocalGatewayChildTrust::verifyNode(const Snapshot& node, const Selection& selection,
                                                  const LocalGatewayProcessIdentity& observer, const Code& code)
{
    return verifyRecordedCode(node, selection.node, Role::gatewayNode, observer, code);
}

} // namespace pelorin
