/*
 * Copies a helper's executable into a sealed memory file and forks a child that can execute only
 * that copy. The calls go in order: load_sealed_image, spawn_held, confirm_suspended_child,
 * open_gate, then SIGCONT from the caller. Two holds keep the child back, its own SIGSTOP and a
 * read on the gate pipe, and both must be lifted. Failures come back as an errno value, with
 * `setupFailed` telling trouble in the preparations from trouble with the helper.
 */
#include "tools/spawn-gate/HeldChild.h"

#include "base/FdIo.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace pelorin::spawngate {

namespace {

constexpr char kGo = 'G';
// These sit directly above stderr, so one close_range from 5 upwards removes all other
// descriptors.
constexpr int kImageFd = 3;
constexpr int kGateFd = 4;
constexpr unsigned kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
#ifndef MFD_EXEC
constexpr unsigned MFD_EXEC = 0x0010U;
#endif

int make_anonymous_file()
{
    // Kernels that can forbid executing anonymous files need to be told this one will be.
    const int fd = ::memfd_create("spawn-gate-helper", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    // EINVAL is how a kernel that does not know MFD_EXEC answers, so only that error leads to the
    // second try without it.
    if (fd >= 0 || errno != EINVAL)
        return fd;
    return ::memfd_create("spawn-gate-helper", MFD_CLOEXEC | MFD_ALLOW_SEALING);
}

bool copy_all(int to, int from)
{
    for (;;) {
        // With a null offset sendfile advances the source's own file position, so the read loop
        // below can carry on from wherever it stopped.
        const ssize_t n = retry_eintr([&] { return ::sendfile(to, from, nullptr, 1 << 30); });
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        break;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(from, buffer, sizeof buffer); });
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!write_all(to, buffer, static_cast<std::size_t>(n)))
            return false;
    }
}

[[noreturn]] void held_child(int imageFd, int gateFd, char* const* argv)
{
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    // The kernel refuses to change SIGKILL and SIGSTOP. Ignored signals would otherwise stay
    // ignored across the exec.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP)
            ::sigaction(sig, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // Park the two descriptors the child needs at fixed numbers and close everything else
    // above the standard three; both close when the helper starts.
    const int image = ::fcntl(imageFd, F_DUPFD_CLOEXEC, 16);
    // Copying to 16 or above first keeps the dup3 calls from overwriting a source. If the gate
    // were already at 3, placing the image there directly would destroy it.
    const int gate = ::fcntl(gateFd, F_DUPFD_CLOEXEC, 16);
    if (image < 0 || gate < 0 || ::dup3(image, kImageFd, O_CLOEXEC) < 0 || ::dup3(gate, kGateFd, O_CLOEXEC) < 0)
        ::_exit(127);
    ::syscall(SYS_close_range, static_cast<unsigned>(kGateFd + 1), ~0U, 0U);

    ::kill(::getpid(), SIGSTOP);

    char word = 0;
    // End of file gives 0 here and ends the child. That works only because the inherited copy of
    // the write end is gone by now; with it open, the read would wait for ever after the parent
    // closed its end.
    if (retry_eintr([&] { return ::read(kGateFd, &word, 1); }) != 1 || word != kGo)
        ::_exit(127);
    ::close(kGateFd);
    char* const noEnvironment[] = {nullptr};
    ::syscall(SYS_execveat, kImageFd, "", argv, noEnvironment, AT_EMPTY_PATH);
    ::_exit(127);
}

} // namespace

SealedImage load_sealed_image(const std::string& path)
{
    SealedImage image;
    // Takes errno before reset() closes the descriptor and may change it, so it must be called
    // straight after the failing step.
    const auto fail = [&](bool setup) {
        image.error = errno;
        image.setupFailed = setup;
        image.fd.reset();
        return std::move(image);
    };

    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; the file type is checked
    // afterwards.
    UniqueFd file(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); }));
    if (!file)
        return fail(false);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return fail(false);
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;  // as starting it would say
        return fail(false);
    }
    // The empty path makes the check apply to the file already open, not to whatever the name
    // leads to now, and AT_EACCESS uses the effective ids.
    if (::faccessat(file.get(), "", X_OK, AT_EMPTY_PATH | AT_EACCESS) != 0)
        return fail(false);

    image.fd.reset(make_anonymous_file());
    if (!image.fd)
        return fail(true);
    if (!copy_all(image.fd.get(), file.get()))
        return fail(false);
    // Sealing has to follow the copy, since the write and grow seals would make copying fail.
    if (::fcntl(image.fd.get(), F_ADD_SEALS, kSeals) != 0)
        return fail(true);
    return image;
}

HeldChild spawn_held(const SealedImage& image, const std::string& path, const std::vector<std::string>& args)
{
    HeldChild child;
    std::vector<char*> argv;
    // Room for the path as argv[0] and the closing null. The array is built before the fork, so
    // the child allocates nothing, and it points into the caller's strings.
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    int gate[2];
    if (::pipe2(gate, O_CLOEXEC) != 0) {
        child.error = errno;
        child.setupFailed = true;
        return child;
    }
    UniqueFd gateRead(gate[0]);
    child.gate.reset(gate[1]);

    const pid_t pid = ::fork();
    if (pid < 0) {
        child.error = errno;
        child.gate.reset();
        return child;
    }
    if (pid == 0)
        held_child(image.fd.get(), gateRead.get(), argv.data());

    child.pid = pid;
    // With the parent's read end closed, writing to the gate of a child that has ended fails
    // instead of filling a pipe nobody reads.
    gateRead.reset();
    // Wait for the child's own stop, leaving it (or its end) to be collected later.
    siginfo_t info{};
    retry_eintr([&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT); });
    return child;
}

bool open_gate(HeldChild& child)
{
    const bool sent = write_all(child.gate.get(), &kGo, 1);
    // The gate is closed whether or not the byte went out, so it can be opened only once.
    child.gate.reset();
    return sent;
}

bool confirm_suspended_child(pid_t pid)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    UniqueFd fd(retry_eintr([&] { return ::open(name, O_RDONLY | O_CLOEXEC); }));
    if (!fd)
        return false;
    char record[1024];
    const ssize_t n = retry_eintr([&] { return ::read(fd.get(), record, sizeof record - 1); });
    if (n <= 0)
        return false;
    record[n] = '\0';
    // "pid (name) state ppid ...": the name may itself hold spaces and parentheses.
    const char* close = std::strrchr(record, ')');
    int recordPid = 0;
    char state = 0;
    int parent = 0;
    // For "412 (a) b) T 97 ..." the last parenthesis leaves " T 97 ...", giving state T and parent
    // 97.
    if (!close || std::sscanf(record, "%d", &recordPid) != 1 || std::sscanf(close + 1, " %c %d", &state, &parent) != 2)
        return false;
    // A traced stop shows as a lowercase 't' and does not count.
    return recordPid == pid && parent == ::getpid() && state == 'T';
}

} // namespace pelorin::spawngate
