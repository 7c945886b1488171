// As root, the tests run programs and read files of the clone as another user, and that user may
// not pass a private folder above the clone (a 0700 home or `mktemp -d` folder). So before anything
// else runs, a test program run as root enters a mount namespace of its own in which the highest
// such folder is covered by a bare stand-in (a small tmpfs, root's and passable by everyone) holding
// only the way down to the clone. The clone and every path into it stay as they are; nothing outside the test's
// own processes sees the change, and a clone every user can already reach is left alone.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The highest folder above `tree` that others may not pass, or an empty path.
fs::path blockedAbove(const fs::path& tree)
{
    fs::path level;
    for (auto piece = tree.begin(); piece != tree.end(); ++piece) {
        level /= *piece;
        if (level == tree)
            break;
        struct stat status {};
        if (::stat(level.c_str(), &status) != 0)
            return {};
        if ((status.st_mode & S_IXOTH) == 0)
            return level;
    }
    return {};
}

void fail(const std::string& what)
{
    std::fprintf(stderr, "the test cannot make the clone reachable for other users: %s: %s\n", what.c_str(),
                 std::strerror(errno));
    std::exit(125);
}

bool reachClone()
{
    if (::geteuid() != 0)
        return false;
    std::error_code error;
    const fs::path source = fs::canonical(PELORIN_CLONE_SOURCE, error);
    const fs::path build = fs::canonical(PELORIN_CLONE_BUILD, error);
    if (error)
        return false;
    std::vector<fs::path> trees{source};
    if (std::mismatch(source.begin(), source.end(), build.begin(), build.end()).first != source.end())
        trees.push_back(build);
    // Each blocked folder and the trees below it.
    std::map<fs::path, std::vector<fs::path>> covers;
    for (const fs::path& tree : trees)
        if (const fs::path blocked = blockedAbove(tree); !blocked.empty())
            covers[blocked].push_back(tree);
    if (covers.empty())
        return false;

    if (::unshare(CLONE_NEWNS) != 0)
        fail("unshare");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("mount private");
    for (const auto& [blocked, below] : covers) {
        // Held open, since the cover hides their paths.
        std::vector<int> held;
        for (const fs::path& tree : below) {
            const int fd = ::open(tree.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                fail("open " + tree.string());
            held.push_back(fd);
        }
        if (::mount("tmpfs", blocked.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=64k") != 0)
            fail("cover " + blocked.string());
        for (std::size_t i = 0; i < below.size(); ++i) {
            const fs::path inside = blocked / below[i].lexically_relative(blocked);
            fs::create_directories(inside, error);
            if (error)
                fail("create " + inside.string());
            for (fs::path level = inside; level != blocked; level = level.parent_path())
                ::chmod(level.c_str(), 0755);
            const std::string from = "/proc/self/fd/" + std::to_string(held[i]);
            if (::mount(from.c_str(), inside.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                fail("bind " + below[i].string());
            ::close(held[i]);
        }
    }
    return true;
}

// Before main, while the program still has one thread: a namespace can be entered only then.
[[maybe_unused]] const bool reached = reachClone();

} // namespace
