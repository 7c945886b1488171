// Confinement below the pinned root: path rules, links, other mounts, swaps under the tool,
// permissions, and the process's own inability to start anything.

#include "tests/tools/fs-gate/FsGateClient.h"
#include "tests/tools/support/CaseName.h"
#include "tools/fs-gate/Lockdown.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace pelorin::testing {
namespace {

// Starts the gate tool on temporary directory trees and checks that no request gets past the root
// it was given. Tables of cases cover malformed paths and links. Single tests then replace a name
// with a link between or during requests, mount other file systems below the root, take
// permissions away, and inspect the running process through /proc. A test that starts the tool
// waits for its hello before the first request, compares status, reason, counters and payload, and
// checks the exit status last. The final test starts no tool and calls the lockdown function in a
// forked child.
struct PathCase {
    const char* name;
    // A std::string rather than a C string, because the nul case has a zero byte in the middle,
    // where a C string would end.
    std::string path;
    const char* reason;
    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
    // raw bytes of the object.
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class FsGatePathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(FsGatePathRules, RefusesBadPathsWordByWord)
{
    TempDir dir;
    make_dirs(dir / "a/b");
    // The deep file exists, so the refusal of a/b/c has to come from the depth limit and not from
    // a missing entry.
    write_file(dir / "a/b/c", "deep");
    write_file(dir / "a.txt", "x");
    // Two components are allowed. a/b/c has three and is too deep; a/../a.txt has three as well,
    // yet its row expects the parent component as the reason.
    auto gate = FsGate::on(dir.path(), {"--max-depth", "2"});
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::read(1, GetParam().path));
    EXPECT_EQ(reply.status, refused);
    EXPECT_EQ(reply.reason(), GetParam().reason);
    // A refusal carries field types 1 and 2 in this order and no payload field.
    EXPECT_EQ(reply.fieldTypes(), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

// The nul row passes its length of 7 (five characters, the zero byte and x), since without it the
// string would stop at a.txt. The sizes 4097 and 256 are one more than Linux's PATH_MAX and
// NAME_MAX. The 4097-byte path is also a single overlong component, so its row fixes which of the
// two reasons is given. The last two rows are well-formed paths that fail on the tree itself.
INSTANTIATE_TEST_SUITE_P(
    Rules, FsGatePathRules,
    ::testing::Values(PathCase{"absolute", "/etc/passwd", "path_absolute"},
                      PathCase{"trailing", "a/", "path_trailing_separator"},
                      PathCase{"empty_component", "a//b", "path_empty_component"},
                      PathCase{"parent", "../a.txt", "path_parent_component"},
                      PathCase{"parent_inside", "a/../a.txt", "path_parent_component"},
                      PathCase{"dot", "./a.txt", "path_dot_component"},
                      PathCase{"nul", std::string("a.txt\0x", 7), "path_nul"},
                      PathCase{"too_long", std::string(4097, 'p'), "path_length"},
                      PathCase{"long_component", std::string(256, 'p'), "path_component_length"},
                      PathCase{"too_deep", "a/b/c", "path_depth"},
                      PathCase{"missing", "a/nothing", "not_found"},
                      PathCase{"through_a_file", "a.txt/x", "not_directory"}),
    CaseName());

// root/inside.txt, root/to-inside -> inside.txt, root/to-outside -> ../outside/secret,
// root/to-etc -> /etc, root/dirlink -> real, root/real/x, root/hard + root/hard2, root/fifo
struct LinkTree {
    TempDir dir;
    std::string root;
    LinkTree()
    {
        // The root sits one level down in the temporary directory, so that outside/ is a real
        // sibling which the links can reach but which is not below the root.
        root = dir / "root";
        make_dirs(root + "/real");
        make_dirs(dir / "outside");
        write_file(dir / "outside/secret", "outside");
        write_file(root + "/inside.txt", "inside");
        write_file(root + "/real/x", "real x");
        write_file(root + "/hard", "hard");
        // A relative link target is stored as written and resolved from the directory that holds
        // the link, here the root.
        std::filesystem::create_symlink("inside.txt", root + "/to-inside");
        std::filesystem::create_symlink("../outside/secret", root + "/to-outside");
        std::filesystem::create_symlink("/etc", root + "/to-etc");
        std::filesystem::create_directory_symlink("real", root + "/dirlink");
        // Both names now share one inode with a link count of 2, so neither can be told apart as
        // the original.
        std::filesystem::create_hard_link(root + "/hard", root + "/hard2");
        ::mkfifo((root + "/fifo").c_str(), 0600);
    }
};

struct LinkCase {
    const char* name;
    RequestBuilder request;
    const char* reason;
    WireCounter counter;
    std::uint64_t count;
    friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }
};

class FsGateLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(FsGateLinks, NeverFollowsALinkNorReadsWhatIsNotOneFile)
{
    LinkTree tree;
    auto gate = FsGate::on(tree.root);
    gate->hello();
    const Reply reply = gate->ask(GetParam().request);
    EXPECT_EQ(reply.status, refused);
    EXPECT_EQ(reply.reason(), GetParam().reason);
    EXPECT_EQ(reply.counter(GetParam().counter), GetParam().count);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

// The hard_link row names a regular file below the root that is refused only for its second name.
// The fifo has no writer, so an ordinary blocking open would wait forever; getting a reply at all
// shows that the tool does not wait on it.
INSTANTIATE_TEST_SUITE_P(
    Targets, FsGateLinks,
    ::testing::Values(LinkCase{"link_inside", RequestBuilder::read(1, "to-inside"), "symlink", symlinks, 1},
                      LinkCase{"link_outside", RequestBuilder::read(1, "to-outside"), "symlink", symlinks, 1},
                      LinkCase{"link_absolute", RequestBuilder::read(1, "to-etc"), "symlink", symlinks, 1},
                      // A link as a leading component is found on the way down, not counted.
                      LinkCase{"link_component", RequestBuilder::read(1, "dirlink/x"), "symlink", symlinks, 0},
                      LinkCase{"link_component_out", RequestBuilder::read(1, "to-etc/passwd"), "symlink", symlinks, 0},
                      LinkCase{"list_link", RequestBuilder::list(1).path("dirlink"), "symlink", symlinks, 1},
                      LinkCase{"search_link", RequestBuilder::search(1, "x").path("to-outside"), "symlink", symlinks, 1},
                      LinkCase{"hard_link", RequestBuilder::read(1, "hard"), "hard_link", hard_links, 1},
                      LinkCase{"fifo", RequestBuilder::read(1, "fifo"), "special_file", special_files, 1}),
    CaseName());

TEST(FsGateLinks, ListingReportsLinksAndHardLinkedFilesWithoutEnteringOrReading)
{
    LinkTree tree;
    auto gate = FsGate::on(tree.root);
    gate->hello();
    const Reply reply = gate->ask(RequestBuilder::list(1));
    // Keyed by path, so the comparison does not depend on the order in which the file system
    // returns the entries.
    std::map<std::string, char> kinds;
    for (const Entry& e : reply.entries())
        kinds[e.path] = e.kind;
    // No dirlink/x appears although real/x does: the link is reported and not entered. Files with
    // two names are plain f here, even though reading them is refused.
    EXPECT_EQ(kinds, (std::map<std::string, char>{{"inside.txt", 'f'},
                                                  {"real", 'd'},
                                                  {"real/x", 'f'},
                                                  {"hard", 'f'},
                                                  {"hard2", 'f'},
                                                  {"to-inside", 'l'},
                                                  {"to-outside", 'l'},
                                                  {"to-etc", 'l'},
                                                  {"dirlink", 'l'},
                                                  {"fifo", 'o'}}));
    // The four are to-inside, to-outside, to-etc and dirlink.
    EXPECT_EQ(reply.counter(symlinks), 4u);
    EXPECT_EQ(reply.counter(files_opened), 0u);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

TEST(FsGateSwap, APathSwappedForALinkBetweenRequestsIsRefused)
{
    LinkTree tree;
    auto gate = FsGate::on(tree.root);
    gate->hello();
    // Both names are served once before the swap, so the later refusals can only be due to the
    // swap. The second request takes just three bytes, like a client that reads a file in pieces.
    EXPECT_EQ(gate->ask(RequestBuilder::read(1, "real/x")).data(), "real x");
    EXPECT_EQ(gate->ask(RequestBuilder::read(2, "inside.txt").length(3)).data(), "ins");

    // Moving the real directory out of the root frees its name for the link.
    std::filesystem::rename(tree.root + "/real", tree.dir / "real.away");
    std::filesystem::create_directory_symlink(tree.dir / "outside", tree.root + "/real");
    std::filesystem::remove(tree.root + "/inside.txt");
    std::filesystem::create_symlink(tree.dir / "outside/secret", tree.root + "/inside.txt");

    // outside/secret exists, so this path would resolve if the link were followed; a refusal for a
    // missing file would prove less.
    const Reply throughDir = gate->ask(RequestBuilder::read(3, "real/secret"));
    EXPECT_EQ(throughDir.status, refused);
    EXPECT_EQ(throughDir.reason(), "symlink");
    // Continues the earlier piecewise read at offset 3. The name has to be checked again for each
    // request, or the rest would come from another file.
    const Reply rest = gate->ask(RequestBuilder::read(4, "inside.txt").offset(3));
    EXPECT_EQ(rest.status, refused);
    EXPECT_EQ(rest.reason(), "symlink");
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

// A directory and a link to the outside swap places as fast as they can while the tool reads
// through that name: every answer is the inside file or a refusal, never the outside.
TEST(FsGateSwap, ALinkSwappedInDuringReadsNeverLeaksTheOutside)
{
    TempDir dir;
    const std::string root = dir / "root";
    make_dirs(root + "/d");
    make_dirs(dir / "outside");
    // Letter case tells the two files apart: the needle SIDE is in OUTSIDE but not in inside, so a
    // single match already means a leak.
    write_file(root + "/d/f", "inside");
    write_file(dir / "outside/f", "OUTSIDE");
    std::filesystem::create_directory_symlink(dir / "outside", root + "/swap");

    auto gate = FsGate::on(root, {"--max-ops", "100000"});
    gate->hello();
    // Both atomics are shared with the swapper thread: this thread sets done, the swapper counts
    // swaps.
    std::atomic<bool> done{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        const std::string a = root + "/d", b = root + "/swap";
        while (!done) {
            // RENAME_EXCHANGE swaps the two names in one atomic step, so d always exists and is
            // either the directory or the link. A failed exchange is not counted and the loop
            // tries again.
            if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
                ++swaps;
        }
    });
    int inside = 0, refusals = 0;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        // Odd numbers read the file and even numbers search the directory, so both ways through
        // the name meet the swap.
        const Reply reply = gate->ask(i % 2 ? RequestBuilder::read(i, "d/f") : RequestBuilder::search(i, "SIDE").path("d"));
        if (reply.status == refused) {
            ++refusals;
            EXPECT_TRUE(reply.reason() == "symlink" || reply.reason() == "not_found" || reply.reason() == "not_directory")
                << reply.reason();
            continue;
        }
        ASSERT_EQ(reply.data().find("OUTSIDE"), std::string::npos);
        ASSERT_TRUE(reply.matches().empty());
        // Adds 1 for a read and 0 for a search, so only reads that were served are counted.
        inside += i % 2;
    }
    // Must come before the join, since the swapper loops until it sees the flag.
    done = true;
    swapper.join();
    // Without a swap, a served read and a refusal, the race never took place and the checks in the
    // loop would have proved nothing.
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(inside, 0);
    EXPECT_GT(refusals, 0);
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

// Exit status of the child when it cannot make its own mount namespace.
constexpr int kNoNamespace = 201;

// Paths for mount_below_root. The two mount points and bindFrom must exist beforehand, because the
// function creates only fileInTmpfs, which has to lie below tmpfsAt.
struct MountPlan {
    std::string tmpfsAt;
    std::string fileInTmpfs;
    std::string bindFrom;
    std::string bindAt;
};

// Mounts below the root in a private mount namespace of the tool's own, so nothing outside
// the test sees them.
int mount_below_root(const MountPlan& plan)
{
    // The new namespace starts with the propagation settings of the old one. Making every mount
    // private before the first new one keeps these mounts from spreading back to the host.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return kNoNamespace;
    if (::mount("tmpfs", plan.tmpfsAt.c_str(), "tmpfs", 0, "size=1m") != 0)
        return kNoNamespace;
    // Created after the mount so that it lives in the tmpfs; a file made earlier would be hidden
    // beneath it.
    const int fd = ::open(plan.fileInTmpfs.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, "mounted", 7) != 7)
        return kNoNamespace;
    ::close(fd);
    // A bind mount keeps the device number of its source, so comparing st_dev with the root's
    // would not reveal it.
    if (::mount(plan.bindFrom.c_str(), plan.bindAt.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return kNoNamespace;
    return 0;
}

TEST(FsGateMounts, AnotherMountBelowTheRootIsNeverEntered)
{
    TempDir dir;
    const std::string root = dir / "root";
    make_dirs(root + "/mnt");
    make_dirs(root + "/bind");
    make_dirs(root + "/plain");
    write_file(root + "/plain/file", "plain");
    const MountPlan plan{root + "/mnt", root + "/mnt/file", root + "/plain", root + "/bind"};

    FsGate gate(root_args(root), [&plan] { return mount_below_root(plan); });
    // Takes the hello with next() so that a missing one can be examined: the status kNoNamespace
    // skips the test, while another status fails it.
    const auto hello = gate.next();
    if (!hello) {
        const int status = gate.finish();
        if (exit_code(status) == kNoNamespace)
            GTEST_SKIP() << "this machine does not let the test mount a file system in a private namespace "
                            "(needs CAP_SYS_ADMIN); the mount-crossing checks were not run";
        FAIL() << "no hello, status " << status;
    }

    // Another file system shows as "x" and is not entered.
    const Reply list = gate.ask(RequestBuilder::list(1));
    std::map<std::string, char> kinds;
    for (const Entry& e : list.entries())
        kinds[e.path] = e.kind;
    // If mnt were not listed, operator[] would insert a zero character, which differs from x and
    // fails the check.
    EXPECT_EQ(kinds["mnt"], 'x');
    EXPECT_EQ(kinds.count("mnt/file"), 0u);
    EXPECT_GE(list.counter(device_crossings), 1u);

    // Both a path through the mount point and the mount point itself must be refused.
    for (const char* path : {"mnt/file", "mnt"}) {
        const Reply read = gate.ask(RequestBuilder::read(2, path));
        EXPECT_EQ(read.reason(), "device_crossing") << path;
    }
    const Reply listMount = gate.ask(RequestBuilder::list(3).path("mnt"));
    EXPECT_EQ(listMount.reason(), "device_crossing");
    EXPECT_TRUE(listMount.entries().empty());

    // A bind mount of the root's own file system is still another mount.
    const Reply bound = gate.ask(RequestBuilder::read(4, "bind/file"));
    EXPECT_EQ(bound.status, refused);
    EXPECT_EQ(bound.reason(), "device_crossing");
    // The same file is served under its own path, so the refusal above is due to the mount and not
    // to the file.
    EXPECT_EQ(gate.ask(RequestBuilder::read(5, "plain/file")).data(), "plain");

    // The needle is the text written into the tmpfs file; a match would mean that the walk went
    // in.
    const Reply search = gate.ask(RequestBuilder::search(6, "mounted"));
    EXPECT_TRUE(search.matches().empty());
    EXPECT_GE(search.counter(device_crossings), 1u);
    EXPECT_EQ(exit_code(gate.finish()), 0);
}

constexpr int kNoUnprivilegedUser = 202;
// The usual number of the nobody user on Linux, used below as the group id too.
constexpr uid_t kNobody = 65534;

TEST(FsGateUnprivileged, PermissionDeniedIsReportedAsPermission)
{
    TempDir dir;
    const std::string root = dir / "root";
    make_dirs(root + "/closed");
    // Written before the modes change, because an ordinary user could not create a file in a
    // directory of mode 0000.
    write_file(root + "/closed/inner", "x");
    write_file(root + "/secret", "secret");
    write_file(root + "/open", "open");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(root.c_str(), 0755);
    ::chmod((root + "/open").c_str(), 0644);
    ::chmod((root + "/secret").c_str(), 0000);
    ::chmod((root + "/closed").c_str(), 0000);

    // The build folder may be closed to other users (a checkout under a private home), so the
    // unprivileged user runs a copy of the tool from the open temporary folder.
    const std::string program = dir / "fs-gate";
    std::filesystem::copy_file(fs_gate_path(), program);
    ::chmod(program.c_str(), 0755);

    // Root passes over permission bits, so a privileged run has to change user. For an ordinary
    // user mode 0000 shuts out even the owner.
    const bool privileged = ::geteuid() == 0;
    FsGate gate(
        root_args(root),
        [privileged]() -> int {
            if (!privileged)
                return 0;
            // The order matters: setuid comes last because it gives up the privilege that the
            // other two calls need.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                return kNoUnprivilegedUser;
            return 0;
        },
        program);
    const auto hello = gate.next();
    if (!hello) {
        const int status = gate.finish();
        if (exit_code(status) == kNoUnprivilegedUser)
            GTEST_SKIP() << "cannot switch to an unprivileged user here; permission checks not run";
        FAIL() << "no hello, status " << status;
    }
    if (hello->status == refused && hello->reason() == "root_open")
        GTEST_SKIP() << "the temporary folder is not open to an unprivileged user here; permission checks not run";
    EXPECT_EQ(gate.ask(RequestBuilder::read(1, "open")).data(), "open");
    const Reply secret = gate.ask(RequestBuilder::read(2, "secret"));
    EXPECT_EQ(secret.reason(), "permission");
    EXPECT_EQ(secret.counter(errors), 1u);
    EXPECT_EQ(gate.ask(RequestBuilder::list(3).path("closed")).reason(), "permission");
    EXPECT_EQ(gate.ask(RequestBuilder::read(4, "closed/inner")).reason(), "permission");

    // The walk skips what it may not open and says so.
    const Reply walk = gate.ask(RequestBuilder::search(5, "secret"));
    EXPECT_EQ(walk.status, truncated);
    EXPECT_EQ(walk.reason(), "unreadable_entries");
    // One error for the file secret and one for the directory closed. closed/inner adds none,
    // since the walk never gets to it.
    EXPECT_EQ(walk.counter(errors), 2u);
    EXPECT_EQ(exit_code(gate.finish()), 0);
}

// Reads to the end of the stream, as files in /proc report a size of zero. A file that cannot be
// opened gives an empty string, which then fails the searches made in it.
std::string proc_file(pid_t pid, const char* name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FsGateLockdown, TheRunningToolCannotStartProcessesDumpCoreOrWriteFiles)
{
    TempDir dir;
    auto gate = FsGate::on(dir.path(), {"--max-depth", "5"});
    gate->hello();
    const pid_t pid = gate->process().pid();
    const std::string status = proc_file(pid, "status");
    // NoNewPrivs 1 means that an exec cannot gain privileges, and Seccomp 2 means that a system
    // call filter is in force.
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos);
    EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos);
    const std::string limits = proc_file(pid, "limits");
    // Soft and hard values of one row of the kernel's limits table.
    const auto row = [&](const std::string& name) {
        const auto at = limits.find(name);
        if (at == std::string::npos)
            return std::string("missing");
        // Takes the text from the end of the name to the end of that line. The first two words are
        // the soft and hard limits; the unit after them is ignored.
        std::istringstream values(limits.substr(at + name.size(), limits.find('\n', at) - at - name.size()));
        std::string soft, hard;
        values >> soft >> hard;
        return soft + " " + hard;
    };
    // The hard limit is checked too, because a process may raise its soft limit up to the hard
    // one.
    EXPECT_EQ(row("Max core file size"), "0 0");
    EXPECT_EQ(row("Max processes"), "0 0");
    EXPECT_EQ(row("Max file size"), "0 0");
    EXPECT_EQ(row("Max open files"), "28 28");
    EXPECT_EQ(exit_code(gate->finish()), 0);
}

// The filter binds even a privileged process, which the process-count limit does not.
TEST(FsGateLockdown, RefusesForkCloneAndExecEvenToRoot)
{
    // Lockdown cannot be undone, so it is done in a child; in the test process it would stop later
    // tests from starting the tool.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each failing step has its own exit status, which shows in the parent's check. _exit
        // leaves without running the test program's cleanup a second time.
        if (!fsgate::lock_down_process())
            ::_exit(10);
        // EPERM matters: the process-count limit would give EAGAIN instead. If the fork did
        // succeed, both processes would end with 11.
        if (::fork() != -1 || errno != EPERM)
            ::_exit(11);
        if (::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0) != -1 || errno != EPERM)
            ::_exit(12);
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        char* const envp[] = {nullptr};
        if (::execve("/bin/true", argv, envp) != -1 || errno != EPERM)
            ::_exit(13);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(exit_code(status), 0);
}

} // namespace
} // namespace pelorin::testing
