#include "JournalLaunchPaths.h"

#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin::test {

LaunchPaths launchPaths(const std::string& home, const LocalGatewayLaunchJournal::Intent& intent)
{
    std::string root = home;
    for (const std::string_view level : LocalGatewayLaunchJournal::rootLevels)
        root += "/" + std::string(level);
    return {root, root + "/operations", root + "/operations/" + intent.operationID.upperText()};
}

LocalGatewayLifetimeLockSnapshot holdLifetimeFile(const std::string& operation)
{
    const std::string file = operation + "/lifetime.lock";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot make " + file);
    ::close(fd);
    struct stat directory {};
    struct stat lock {};
    if (::lstat(operation.c_str(), &directory) != 0 || ::lstat(file.c_str(), &lock) != 0)
        throw std::runtime_error("cannot look at " + file);
    return {LocalGatewayLifetimeLockIdentity::of(directory), LocalGatewayLifetimeLockIdentity::of(lock)};
}

std::string bytesAt(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "-";
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void placeFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        throw std::runtime_error("cannot place " + path);
}

std::string recordTree(const std::string& top, const LocalGatewayLaunchJournal::Intent& intent)
{
    using Journal = LocalGatewayLaunchJournal;
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        const std::string relative = std::filesystem::relative(entry.path(), top).string();
        if (entry.is_directory() && !entry.is_symlink()) {
            lines.push_back(relative + "/");
            continue;
        }
        std::string bytes = bytesAt(entry.path().string());
        if (entry.path().filename() == "custody.json") {
            const auto snapshot = holdLifetimeFile(entry.path().parent_path().string());
            const Journal::Custody own{1, intent.operationID, Journal::digestOf(intent).value(), snapshot};
            if (Journal::encode(own).value() == bytes)
                bytes = "custody(own lock)";
        }
        lines.push_back(relative + "=" + bytes);
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

} // namespace pelorin::test
