/*
 * Takes LocalGatewaySocketBinding through the life of a gateway socket file: checking that the
 * path is free, binding, recording a snapshot, lending the descriptor and removing the file. Root
 * builds a throwaway home under /run, then a body running as an unprivileged user calls the
 * binding and writes its results into one line of text. Only that text comes back for comparison,
 * so the order of the writes is part of each test. Changes that need root are made before the body
 * starts, while races are staged from the checkpoints that create offers.
 */
#include "companion/agent/LocalGatewaySocketBinding.h"

#include "JournalFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test::JournalFixture;
using Binding = LocalGatewaySocketBinding;

// A home short enough for a unix socket address, below root-owned folders that nobody else may
// write to, as a real home lies. Only root can make such a place, so these tests need root.
class SocketHome {
public:
    // nameLength sets the length of the home's last folder and so of the socket path. The default
    // gives 22 bytes for the /run folder, 2 for "/h" and 35 for what follows, 59 in all, well
    // inside a unix address.
    explicit SocketHome(std::size_t nameLength = 1)
    {
        char pattern[] = "/run/pelorin-sb-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot make a folder in /run");
        // mkdtemp creates the folder with mode 0700, owned by root. Opening it to 0755 lets the
        // dropped user pass through to the home without being able to write here.
        top_ = pattern;
        ::chmod(top_.c_str(), 0755);
        home_ = top_ + "/" + std::string(nameLength, 'h');
        fs::create_directories(fs::path(home_) / ".tessary" / "vantra");
        // create_directories takes its modes from the process mask, so each level is set to 0700
        // explicitly and then given to the dropped user. top_ is left out and stays with root.
        for (const auto& dir : {home_, home_ + "/.tessary", home_ + "/.tessary/vantra"}) {
            ::chmod(dir.c_str(), 0700);
            ::lchown(dir.c_str(), JournalFixture::droppedUser, JournalFixture::droppedGroup);
        }
    }
    ~SocketHome()
    {
        std::error_code ignored;
        fs::remove_all(top_, ignored);
    }

    const std::string& home() const { return home_; }
    LocalGatewayState state() const { return {home_}; }
    std::string socket() const { return home_ + "/.tessary/vantra/local-gateway.sock"; }
    std::string tessary() const { return home_ + "/.tessary"; }
    std::string vantra() const { return home_ + "/.tessary/vantra"; }

private:
    std::string top_;
    std::string home_;
};

std::string bindingFailureName(CompanionFailure failure)
{
    std::ostringstream out;
    out << failure;
    return out.str();
}

// Any value becomes "ok", so Retirement::removed and Retirement::alreadyAbsent look alike here. A
// test that cares which one it got reads the value itself.
template <class T>
std::string bindingOutcome(const Expected<T, CompanionFailure>& result)
{
    return result ? "ok" : bindingFailureName(result.error());
}

bool onDisk(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Binds a listening-capable socket of the caller at `path`, closed again: a leftover file.
bool bindOther(const std::string& path, bool keepOpen = false)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!keepOpen)
        ::close(fd);
    return bound;
}

// Passed where the binding takes a directory sync: it gets the descriptor and returns 0 or -1 as
// fsync does. RecordedSocketChecksTable passes one that returns -1 to see the failure come out.
const auto fsyncDirectory = [](int fd) { return ::fsync(fd); };

class SocketBinding : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no SocketHome is attempted without
        // root.
        if (!JournalFixture::privileged())
            GTEST_SKIP() << "needs root to make a home below root-owned folders";
    }

    // Runs `body` as the fixture's unprivileged user with a private file-creation mask.
    std::string run(const std::function<std::string()>& body, mode_t mask = 077)
    {
        // The body runs in a child that the fixture forks, so what it changes in captured
        // variables stays there and only the returned text reaches the test. The mask is set
        // inside that child too, and leaves the test process as it was.
        const auto result = runner_.run([&] {
            ::umask(mask);
            return body();
        });
        EXPECT_TRUE(result.returned()) << result.status;
        return result.output;
    }

    JournalFixture runner_;
};

// Follows one socket from a free path back to a free path. While the binding is open,
// requireVacantPath, create and retire are all refused; after close the first retire removes the
// file and a second one finds it already gone.
TEST_F(SocketBinding, BindsChecksHandsOverAndRetires)
{
    SocketHome place;
    const auto output = run([&] {
        std::ostringstream out;
        const auto state = place.state();
        out << bindingOutcome(Binding::requireVacantPath(state));
        auto binding = Binding::create(state);
        if (!binding)
            return out.str() + " create: " + bindingFailureName(binding.error());
        const auto snapshot = (*binding)->snapshot();
        struct stat status {};
        ::lstat(place.socket().c_str(), &status);
        // 0140700 is the socket type 0140000 with mode 0700, which is what bind leaves of 0777
        // under the mask 077. The inode is compared with an lstat of the path, so the snapshot has
        // to describe the file on disk.
        out << ' ' << (snapshot.path == place.socket()) << ' ' << snapshot.parents.size() << ' '
            << (snapshot.socketIdentity.mode == 0140700) << ' ' << (snapshot.socketIdentity.inode == status.st_ino)
            << ' ' << bindingOutcome(Binding::validatePath(state, snapshot));
        // The launch lends the descriptor; the child's check of it passes.
        out << ' ' << bindingOutcome((*binding)->withDescriptorForSpawn([&](int fd) {
            return Binding::validateInherited(fd, state, snapshot);
        }));
        // Someone else's start finds the path taken.
        out << ' ' << bindingOutcome(Binding::requireVacantPath(state)) << ' ' << bindingOutcome(Binding::create(state));
        // Never while the gateway may still listen.
        out << ' ' << bindingOutcome(Binding::retire(state, snapshot, fsyncDirectory)) << ' ' << onDisk(place.socket());
        (*binding)->close();
        // After close there is no descriptor to lend. The callback itself would pass, so the
        // expected "unavailable" can only come from withDescriptorForSpawn.
        out << ' ' << bindingOutcome((*binding)->withDescriptorForSpawn([](int) { return checkPassed(); }));
        const auto retired = Binding::retire(state, snapshot, fsyncDirectory);
        out << ' ' << (retired && *retired == Binding::Retirement::removed) << ' ' << onDisk(place.socket());
        const auto again = Binding::retire(state, snapshot, fsyncDirectory);
        out << ' ' << (again && *again == Binding::Retirement::alreadyAbsent) << ' '
            << bindingOutcome(Binding::requireVacantPath(state));
        return out.str();
    });
    // "/", run, pelorin-sb-…, the home, .tessary and vantra.
    EXPECT_EQ(output, "ok 1 6 1 1 ok ok unsafeLocalState unsafeLocalState unsafeLocalState 1 unavailable 1 0 1 ok");
}

// What a start cut off before its spawn attempt left at the path: removed only while it is a socket
// of ours that nothing listens on.
TEST_F(SocketBinding, AnUnrecordedSocketIsRemovedOnlyWhileNothingListens)
{
    SocketHome place;
    const auto output = run([&] {
        std::ostringstream out;
        const auto state = place.state();
        out << bindingOutcome(Binding::vacateUnrecorded(state, fsyncDirectory));
        auto binding = Binding::create(state);
        if (!binding)
            return out.str() + " create: " + bindingFailureName(binding.error());
        // A listener still there: someone else's gateway, never removed.
        out << ' ' << bindingOutcome(Binding::vacateUnrecorded(state, fsyncDirectory)) << ' ' << onDisk(place.socket());
        (*binding)->close();
        // Operands of << are evaluated from left to right since C++17, so onDisk looks after
        // vacateUnrecorded has acted. A bound file outlives its descriptor, hence the 0 here shows
        // a real removal.
        out << ' ' << bindingOutcome(Binding::vacateUnrecorded(state, fsyncDirectory)) << ' ' << onDisk(place.socket());
        // Not a socket at all: not ours to remove.
        std::ofstream(place.socket()) << "x";
        out << ' ' << bindingOutcome(Binding::vacateUnrecorded(state, fsyncDirectory)) << ' ' << onDisk(place.socket());
        return out.str();
    });
    EXPECT_EQ(output, "ok unsafeLocalState 1 ok 0 unsafeLocalState 1");
}

// A binding that fails after its bind leaves nothing behind that would refuse the next start.
TEST_F(SocketBinding, AFailureAfterBindRemovesTheFileItBound)
{
    SocketHome place;
    const auto output = run(
        [&] {
            std::ostringstream out;
            const auto state = place.state();
            // With a mask of 022 the socket comes out 0755, which is refused.
            out << bindingOutcome(Binding::create(state)) << ' ' << onDisk(place.socket());
            ::umask(077);
            // The hook after the bind fails.
            const auto refused = Binding::create(state, [](Binding::Checkpoint point) -> CompanionCheck {
                // The hook is called at more than one checkpoint, so it fails only at this one; a
                // failure before the bind would say nothing about the clean-up. Its own error
                // comes back from create unchanged.
                if (point == Binding::Checkpoint::afterBind)
                    return Unexpected{CompanionFailure::unavailable};
                return checkPassed();
            });
            out << ' ' << bindingOutcome(refused) << ' ' << onDisk(place.socket());
            // Between the bind and the recheck, another socket takes the path: it is not the one
            // bound, so it stays.
            const auto swapped = Binding::create(state, [&](Binding::Checkpoint point) -> CompanionCheck {
                if (point == Binding::Checkpoint::afterBind) {
                    ::unlink(place.socket().c_str());
                    bindOther(place.socket());
                }
                return checkPassed();
            });
            out << ' ' << bindingOutcome(swapped) << ' ' << onDisk(place.socket());
            ::unlink(place.socket().c_str());
            out << ' ' << bindingOutcome(Binding::create(state));
            return out.str();
        },
        022);
    EXPECT_EQ(output, "unsafeLocalState 0 unavailable 0 localStateChanged 1 ok");
}

TEST_F(SocketBinding, StateFolderReplacedBeforeTheBind)
{
    SocketHome place;
    const auto output = run([&] {
        const auto result = Binding::create(place.state(), [&](Binding::Checkpoint point) -> CompanionCheck {
            if (point == Binding::Checkpoint::beforeBind) {
                // The hook runs as the dropped user, so the new folder has the expected owner,
                // mode and name, and only its identity differs. The 0 in the result shows that no
                // socket was left in it.
                fs::rename(place.vantra(), place.tessary() + "/old");
                fs::create_directory(place.vantra());
                ::chmod(place.vantra().c_str(), 0700);
            }
            return checkPassed();
        });
        return bindingOutcome(result) + " " + std::to_string(onDisk(place.socket()));
    });
    EXPECT_EQ(output, "localStateChanged 0");
}

TEST_F(SocketBinding, FolderChainTable)
{
    struct Case {
        const char* name;
        // Runs as root on a fresh home before the child starts, so cases cannot affect one another
        // and may give folders to other users.
        std::function<void(const SocketHome&)> change;
        std::string expected;
    };
    const auto mode = [](const char* which, mode_t m) {
        return [which, m](const SocketHome& place) {
            const std::string path = std::string(which) == "tessary" ? place.tessary()
                : std::string(which) == "vantra"                    ? place.vantra()
                                                                    : place.home();
            ::chmod(path.c_str(), m);
        };
    };
    // The shared .tessary may be readable by others, so 0755 passes, but not writable by them:
    // 0775 and 0757 fail on the group's and the others' write bit. 0500 takes the owner's write
    // bit away and 01700 adds the sticky bit. vantra is held tighter, and 0750 is already refused.
    const std::vector<Case> cases = {
        {".tessary 0700", mode("tessary", 0700), "ok"},
        {".tessary 0755", mode("tessary", 0755), "ok"},
        {".tessary 0775", mode("tessary", 0775), "unsafeLocalState"},
        {".tessary 0757", mode("tessary", 0757), "unsafeLocalState"},
        {".tessary 0500", mode("tessary", 0500), "unsafeLocalState"},
        {".tessary sticky", mode("tessary", 01700), "unsafeLocalState"},
        {"vantra 0750", mode("vantra", 0750), "unsafeLocalState"},
        {"home writable by the group", mode("home", 0770), "unsafeLocalState"},
        {"home owned by root", [](const SocketHome& p) { ::lchown(p.home().c_str(), 0, 0); }, "unsafeLocalState"},
        {"vantra of another user",
         [](const SocketHome& p) { ::lchown(p.vantra().c_str(), JournalFixture::strangerUser, 0); }, "unsafeLocalState"},
        {".tessary a link",
         [](const SocketHome& p) {
             fs::rename(p.tessary(), p.home() + "/real");
             fs::create_directory_symlink(p.home() + "/real", p.tessary());
         },
         "unsafeLocalState"},
        {"a regular file at the path",
         [](const SocketHome& p) {
             std::ofstream(p.socket()) << "x";
             ::lchown(p.socket().c_str(), JournalFixture::droppedUser, 0);
         },
         "unsafeLocalState"},
        {"a link at the path", [](const SocketHome& p) { fs::create_symlink("/nowhere", p.socket()); }, "unsafeLocalState"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocketHome place;
        c.change(place);
        const auto output = run([&] {
            const std::string vacant = bindingOutcome(Binding::requireVacantPath(place.state()));
            return vacant + " " + bindingOutcome(Binding::create(place.state()));
        });
        EXPECT_EQ(output, c.expected + " " + c.expected);
    }
}

// Linux ACLs only ever grant, so any entry beyond the mode bits on ~/.tessary could let someone
// else reach the state directory.
TEST_F(SocketBinding, SharedFolderWithAnAccessListIsRefused)
{
    SocketHome place;
    const std::string command = "setfacl -m u:" + std::to_string(JournalFixture::strangerUser) + ":x '" + place.tessary() + "' 2>/dev/null";
    // setfacl also fails when it is not installed, and then the test is skipped as well. Where it
    // works, the new entry raises the ACL mask, so the mode reads 0710. That grants less than the
    // 0755 which passes in FolderChainTable, so the refusal points to the list and not to the
    // mode.
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "this file system keeps no access lists";
    const auto output = run([&] {
        const std::string vacant = bindingOutcome(Binding::requireVacantPath(place.state()));
        return vacant + " " + bindingOutcome(Binding::create(place.state()));
    });
    EXPECT_EQ(output, "unsafeLocalState unsafeLocalState");
}

TEST_F(SocketBinding, HomePathTable)
{
    SocketHome place;
    // The longest path a unix address carries, and one byte more.
    SocketHome longest(107 - 35 - 1 - std::strlen("/run/pelorin-sb-XXXXXX"));
    // The template is 22 bytes and the part below the home 35. longest therefore gets 107 - 35 - 1
    // - 22 = 49 letters, for 22 + 1 + 49 + 35 = 107 bytes. This one gets 50 and comes to 108,
    // which would fill sun_path and leave no room for the closing zero.
    SocketHome tooLong(107 - 35 - std::strlen("/run/pelorin-sb-XXXXXX"));
    const auto output = run([&] {
        std::ostringstream out;
        // The first four spell the existing home in another way, the fourth by leaving it through
        // ".." and coming back, so it is the spelling that is refused and not the folder. The
        // fifth is not absolute, and the last is the root folder.
        for (const std::string& home : {place.home() + "/", place.home() + "//", place.home() + "/.",
                                        place.home() + "/../" + fs::path(place.home()).filename().string(),
                                        std::string("relative/home"), std::string("/")})
            out << bindingOutcome(Binding::create({home})) << ' ';
        out << longest.socket().size() << ' ' << bindingOutcome(Binding::create(longest.state())) << ' ';
        out << bindingOutcome(Binding::create(tooLong.state())) << ' ' << onDisk(tooLong.socket());
        return out.str();
    });
    EXPECT_EQ(output, "unsafeLocalState unsafeLocalState unsafeLocalState unsafeLocalState unsafeLocalState "
                      "unsafeLocalState 107 ok unsafeLocalState 0");
}

TEST_F(SocketBinding, RecordedSocketChecksTable)
{
    SocketHome place;
    const auto output = run([&] {
        std::ostringstream out;
        const auto state = place.state();
        auto binding = Binding::create(state);
        if (!binding)
            return "create: " + bindingFailureName(binding.error());
        const auto snapshot = (*binding)->snapshot();
        auto otherSchema = snapshot;
        otherSchema.schema = 2;
        auto otherPath = snapshot;
        otherPath.path += "x";
        (*binding)->withDescriptorForSpawn([&](int fd) {
            out << bindingOutcome(Binding::validateInherited(0, state, snapshot)) << ' '
                << bindingOutcome(Binding::validateInherited(fd, state, otherSchema)) << ' '
                << bindingOutcome(Binding::validatePath(state, otherPath)) << ' ';
            return checkPassed();
        });
        // A socket of the user bound elsewhere is not the recorded one.
        const int elsewhere = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string other = place.vantra() + "/other.sock";
        std::memcpy(address.sun_path, other.data(), other.size());
        ::bind(elsewhere, reinterpret_cast<sockaddr*>(&address), sizeof address);
        out << bindingOutcome(Binding::validateInherited(elsewhere, state, snapshot))
            << ' ';
        out << bindingOutcome(Binding::retire(state, otherSchema, fsyncDirectory)) << ' ';

        // The file replaced by a new bind at the same path: a new inode.
        (*binding)->close();
        // Bound before the old file goes, so that the file system cannot hand out its inode again.
        bindOther(place.vantra() + "/fresh.sock");
        ::rename((place.vantra() + "/fresh.sock").c_str(), place.socket().c_str());
        // The same replaced file gives two names: validatePath reports localStateChanged, while
        // retire reports unsafeLocalState and leaves the file, as the 1 shows.
        out << bindingOutcome(Binding::validatePath(state, snapshot)) << ' '
            << bindingOutcome(Binding::retire(state, snapshot, fsyncDirectory)) << ' ' << onDisk(place.socket()) << ' ';
        ::unlink(place.socket().c_str());
        // A synchronisation that fails is reported, not ignored.
        out << bindingOutcome(Binding::retire(state, snapshot, [](int) { return -1; }));
        return out.str();
    });
    // The last word comes from a retire whose path was already empty: the sync is called even when
    // there is nothing to remove, and its -1 turns the result into unavailable.
    EXPECT_EQ(output, "unsafeLocalState localStateChanged localStateChanged localStateChanged localStateChanged "
                      "localStateChanged unsafeLocalState 1 unavailable");
}

} // namespace
} // namespace pelorin
