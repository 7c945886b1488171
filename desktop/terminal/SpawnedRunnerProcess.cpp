/*
 * Starts a child with posix_spawn and runs one thread that polls its two output pipes, its pidfd
 * and a wake eventfd. start() prepares the state before the thread exists; afterwards post()
 * queues closures from other threads, and loop() runs them between polls. Chunks go to the
 * handlers as they are read, and once the child has ended, reap() drains what is left, closes the
 * pipes and then delivers the exit status. A requested close, a read failure and the exit all go
 * through beginCloseOutput(), which drops the chunk handlers before the completions run. The
 * thread ends when the exit is recorded, the output closed and the queue empty, or when the owner
 * is destroyed.
 */
#include "desktop/terminal/SpawnedRunnerProcess.h"

#include "base/UniqueFd.h"

#include <QFile>
#include <QProcessEnvironment>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef P_PIDFD
// The kernel's number for "this id is a pidfd", for headers without it; the casts to idtype_t at
// the waitid calls let the plain number pass as the enum.
#define P_PIDFD 3
#endif

extern char** environ;

namespace {

// Through syscall(): this glibc's header declares the wrappers without C linkage.
int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// With no siginfo and no flags this acts like kill(), but on the process the descriptor was opened
// for. Once that process has been reaped the call fails with ESRCH.
int sendThroughPidfd(int pidfd, int signalNumber)
{
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0));
}

} // namespace

namespace pelorin {

int PosixRunnerDescriptorIO::makeNonblocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return errno;
    // The flags read above are kept and O_NONBLOCK added; setting it alone would clear the other
    // status flags.
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;
    return 0;
}

Expected<QByteArray, int> PosixRunnerDescriptorIO::read(int fd, qsizetype maximumBytes)
{
    QByteArray buffer(maximumBytes, Qt::Uninitialized);
    const ssize_t got = ::read(fd, buffer.data(), static_cast<std::size_t>(maximumBytes));
    if (got < 0)
        return Unexpected{errno};
    // Short reads are normal on a pipe: 300 bytes received leave an array of 300, and 0 leave an
    // empty one, which the drain methods take as end of file.
    buffer.truncate(got);
    return buffer;
}

namespace {

constexpr qsizetype readChunkBytes = 32'768;
// One turn hands over at most 4 x 32,768 = 131,072 bytes of a stream, so a chatty one cannot keep
// the other, the exit or posted work waiting for long.
constexpr int readsPerTurn = 4;
// Bounds the drain after the exit to 32 reads a stream, at most 1,048,576 bytes each.
constexpr int finalDrainPasses = 32;

// The values are also indexes into readEnds, atEnd, slot and done, so they must stay 0 and 1.
enum Channel { outputChannel = 0, errorChannel = 1 };

QString spawnFailureText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

// Everything the I/O thread touches. Until the thread runs, start() sets it up; afterwards the
// handlers, descriptors and close state belong to that thread alone, and other threads reach
// it by posting work.
struct SpawnedRunnerProcess::Io {
    std::shared_ptr<TerminalRunnerDescriptorIO> descriptorIO;

    ChunkHandler outputHandler;
    ChunkHandler errorHandler;
    ExitHandler exitHandler;
    FailureHandler failureHandler;
    UniqueFd readEnds[2];
    bool atEnd[2] = {false, false};
    bool outputClosing = false;
    // Set once the pipes are closed. From then on a completion passed to beginCloseOutput() runs
    // at once, and start() refuses to run.
    bool outputClosed = false;
    // Lets the first capture failure through and silences later ones; it also stops both streams
    // from being watched.
    bool readFailureReported = false;
    std::vector<std::function<void()>> closeCompletions;
    // Empty until reap() has seen the child end; while it is empty, loop() keeps the pidfd in the
    // poll set.
    std::optional<std::int32_t> exitStatus;

    // Open for the life of this object, so a signal never reaches a reused process id.
    UniqueFd pidfd;
    std::atomic<std::int32_t> pid{0};
    // Atomic, like pid, because signal() reads both from whatever thread calls it.
    std::atomic<bool> running{false};

    UniqueFd wakeFd;
    // Guards posted, looping and abandoned once the thread runs.
    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
    bool looping = false;
    bool abandoned = false;
    std::thread thread;
    std::atomic<std::thread::id> loopThread;  // set by the thread itself, so any thread may read it

    bool onThread() const { return loopThread.load() == std::this_thread::get_id(); }

    // Runs `work` on the I/O thread; with no thread (not started, or already done) nothing else
    // touches the state, so it runs here.
    void post(std::function<void()> work)
    {
        {
            std::unique_lock lock(postedMutex);
            // The test and the push share one lock with the loop's decision to end, so work cannot
            // land in a queue that nobody will empty again.
            if (looping) {
                posted.push_back(std::move(work));
                lock.unlock();
                wake();
                return;
            }
        }
        work();
    }

    void wake()
    {
        const std::uint64_t one = 1;
        // The eventfd adds up its writes, so several wakes may collapse into one. A write refused
        // because the counter is full does no harm: the descriptor is then readable already.
        [[maybe_unused]] const ssize_t written = ::write(wakeFd.get(), &one, sizeof one);
    }

    void loop();
    void runPosted();
    void drainEventTurn(Channel channel);
    void finalDrainFairly();
    void reap();
    void reportCaptureFailure(const TerminalRunnerAdapterError& error);
    void beginCloseOutput(std::function<void()> completion);
    void finishReaderClose();
    void closeUnmonitoredPipes();

    bool watching(Channel channel) const
    {
        return readEnds[channel].valid() && !atEnd[channel] && !outputClosing && !outputClosed &&
               !readFailureReported;
    }
    ChunkHandler handlerFor(Channel channel) const
    {
        return channel == outputChannel ? outputHandler : errorHandler;
    }
};

void SpawnedRunnerProcess::Io::loop()
{
    loopThread = std::this_thread::get_id();
    for (;;) {
        runPosted();
        {
            std::lock_guard lock(postedMutex);
            // Decided under the lock that post() takes: either new work is queued first and the
            // loop goes round again, or looping turns false and post() runs the work on its
            // caller's thread. An abandoned run ends here even while the child lives.
            if (abandoned || (exitStatus && outputClosed && posted.empty())) {
                looping = false;
                break;
            }
        }
        // At most the wake descriptor, the pidfd and two pipes. The slots remember who sits where:
        // with the child running and stdout at its end, the pidfd is entry 1 and stderr entry 2.
        pollfd fds[4];
        nfds_t count = 0;
        int slot[2] = {-1, -1};
        int pidSlot = -1;
        fds[count++] = {wakeFd.get(), POLLIN, 0};
        if (!exitStatus) {
            pidSlot = static_cast<int>(count);
            fds[count++] = {pidfd.get(), POLLIN, 0};
        }
        for (const Channel channel : {outputChannel, errorChannel}) {
            if (watching(channel)) {
                slot[channel] = static_cast<int>(count);
                fds[count++] = {readEnds[channel].get(), POLLIN, 0};
            }
        }
        // There is no timeout, so whatever other threads change must be followed by wake().
        if (::poll(fds, count, -1) < 0) {
            if (errno != EINTR && errno != EAGAIN)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of memory; try again
            continue;
        }
        // Reading sets the counter back to zero; left unread, it would make each later poll return
        // at once. The posted work itself runs at the top of the next round.
        if (fds[0].revents != 0) {
            std::uint64_t ignored = 0;
            [[maybe_unused]] const ssize_t got = ::read(wakeFd.get(), &ignored, sizeof ignored);
        }
        for (const Channel channel : {outputChannel, errorChannel}) {
            // Any event counts, not just POLLIN: when all writers are gone the pipe may report
            // only POLLHUP, and the read then finds the end of file.
            if (slot[channel] >= 0 && fds[slot[channel]].revents != 0)
                drainEventTurn(channel);
        }
        if (pidSlot >= 0 && fds[pidSlot].revents != 0)
            reap();
    }
    if (!exitStatus) {
        // Let go of the run: reap the child if it has ended, so it leaves no zombie behind.
        siginfo_t info{};
        ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG);
    }
    readEnds[outputChannel].reset();
    readEnds[errorChannel].reset();
}

void SpawnedRunnerProcess::Io::runPosted()
{
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(postedMutex);
        // Taken out in one swap so that the items run without the lock. They may post more work,
        // which waits for the next round.
        work.swap(posted);
    }
    for (auto& item : work)
        item();
}

void SpawnedRunnerProcess::Io::drainEventTurn(Channel channel)
{
    if (outputClosing || outputClosed || readFailureReported)
        return;
    for (int turn = 0; turn < readsPerTurn; ++turn) {
        // Asked again before each read, because the handler called in the last turn may have
        // closed the output and with it this descriptor.
        if (outputClosing || outputClosed || !readEnds[channel].valid())
            return;
        const int fd = readEnds[channel].get();
        const auto got = descriptorIO->read(fd, readChunkBytes);
        if (got) {
            if (got->isEmpty()) {
                atEnd[channel] = true;  // a pipe at its end stays readable: stop watching it
                return;
            }
            // A copy: the handler may stop the run, which drops the handlers.
            if (const ChunkHandler handler = handlerFor(channel))
                handler(*got);
            continue;
        }
        if (got.error() == EINTR)
            continue;
        // The pipe is empty for now. Data left after the last turn is not lost either: poll()
        // reports the pipe again as long as it holds bytes.
        if (got.error() == EAGAIN)
            return;
        reportCaptureFailure(TerminalRunnerAdapterError::read(fd, got.error()));
        return;
    }
}

void SpawnedRunnerProcess::Io::finalDrainFairly()
{
    // A descendant may hold a pipe open for ever: what is there now is read, and no more.
    bool done[2] = {!readEnds[outputChannel].valid(), !readEnds[errorChannel].valid()};
    // Marks a stream done at its end, when it is empty for now, or after a failure. An interrupted
    // read leaves it open for the next pass.
    const auto readOnce = [&](Channel channel) {
        const int fd = readEnds[channel].get();
        const auto got = descriptorIO->read(fd, readChunkBytes);
        if (got) {
            if (got->isEmpty()) {
                done[channel] = true;
                return;
            }
            if (const ChunkHandler handler = handlerFor(channel))
                handler(*got);
            return;
        }
        if (got.error() == EINTR)
            return;
        if (got.error() != EAGAIN)
            reportCaptureFailure(TerminalRunnerAdapterError::read(fd, got.error()));
        done[channel] = true;
    };
    // The streams take turns, one read each per pass, so neither uses up the passes of the other.
    // The close state is checked around each read because a handler may end the capture.
    for (int pass = 0; pass < finalDrainPasses; ++pass) {
        if (outputClosing || outputClosed || readFailureReported)
            return;
        if (!done[outputChannel])
            readOnce(outputChannel);
        if (done[outputChannel] && done[errorChannel])
            return;
        if (outputClosing || outputClosed)
            return;
        if (!done[errorChannel])
            readOnce(errorChannel);
        if (done[outputChannel] && done[errorChannel])
            return;
    }
    // A stream still not done may hold more output, for example because a descendant goes on
    // writing, so the capture is reported as incomplete.
    QStringList streams;
    if (!done[outputChannel])
        streams << QStringLiteral("stdout");
    if (!done[errorChannel])
        streams << QStringLiteral("stderr");
    if (!streams.isEmpty())
        reportCaptureFailure(TerminalRunnerAdapterError::incompleteCapture(streams));
}

void SpawnedRunnerProcess::Io::reap()
{
    siginfo_t info{};
    const int result =
        ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd.get()), &info, WEXITED | WNOHANG);
    // For example, exit(3) gives 3 and death by SIGKILL gives 9.
    std::int32_t status = 0;
    if (result == 0) {
        // With WNOHANG, waitid also returns 0 when the child has not ended. The zeroed info then
        // still has no process id, which tells the two cases apart.
        if (info.si_pid == 0)
            return;  // not yet
        // The exit code, or the signal that ended it.
        status = info.si_status;
    } else if (errno == EINTR) {
        return;
    } else {
        // Reaped elsewhere: the child is gone, its status lost.
        status = -1;
    }
    // Cleared before any handler runs, so a handler that calls signal() for the ended child sends
    // nothing.
    running = false;
    exitStatus = status;
    if (!outputClosing && !outputClosed)
        finalDrainFairly();
    ExitHandler handler = std::exchange(exitHandler, nullptr);
    // Handed over as a completion, so the exit is reported after the last chunk and after the
    // pipes are closed. If the output was closed earlier, it runs at once; an early close does not
    // drop the exit handler.
    beginCloseOutput([handler = std::move(handler), status] {
        if (handler)
            handler(status);
    });
}

void SpawnedRunnerProcess::Io::reportCaptureFailure(const TerminalRunnerAdapterError& error)
{
    if (readFailureReported)
        return;
    // Set before the handler is called, so a failure met while it runs is not reported again.
    readFailureReported = true;
    if (const FailureHandler handler = std::exchange(failureHandler, nullptr))
        handler(error);
    // Ends the capture, not the child: the loop goes on watching the pidfd, and the exit is still
    // reported.
    beginCloseOutput(nullptr);
}

void SpawnedRunnerProcess::Io::beginCloseOutput(std::function<void()> completion)
{
    if (outputClosed) {
        if (completion)
            completion();
        return;
    }
    // Queued before the check below, so a request made while a close is under way is answered
    // together with the others.
    if (completion)
        closeCompletions.push_back(std::move(completion));
    if (outputClosing)
        return;
    outputClosing = true;
    // Dropping the handlers means no chunk is delivered after a close, and releases whatever they
    // had captured.
    outputHandler = nullptr;
    errorHandler = nullptr;
    failureHandler = nullptr;
    readEnds[outputChannel].reset();
    readEnds[errorChannel].reset();
    finishReaderClose();
}

void SpawnedRunnerProcess::Io::finishReaderClose()
{
    // Set before the completions run, so one that asks for another close is answered at once
    // instead of joining the list being walked.
    outputClosed = true;
    for (auto& completion : std::exchange(closeCompletions, {}))
        completion();
}

// Used by start() when it fails, before a thread exists. It calls no handler, and the set flags
// make the object refuse a second start.
void SpawnedRunnerProcess::Io::closeUnmonitoredPipes()
{
    outputClosing = true;
    outputClosed = true;
    readEnds[outputChannel].reset();
    readEnds[errorChannel].reset();
}

SpawnedRunnerProcess::SpawnedRunnerProcess(std::shared_ptr<TerminalRunnerDescriptorIO> descriptorIO)
    : io_(std::make_shared<Io>())
{
    io_->descriptorIO = std::move(descriptorIO);
}

SpawnedRunnerProcess::~SpawnedRunnerProcess()
{
    if (!io_->thread.joinable())
        return;
    {
        std::lock_guard lock(io_->postedMutex);
        // Set before the wake, so the woken loop finds it and ends without waiting for the child.
        io_->abandoned = true;
    }
    io_->wake();
    // The last owner of a run may let go of it from inside one of its own handlers.
    if (io_->onThread())
        io_->thread.detach();
    else
        io_->thread.join();
}

// The number is 0 before a successful start and stays in place after the child has ended.
std::int32_t SpawnedRunnerProcess::processIdentifier() const
{
    return io_->pid.load();
}

std::optional<TerminalRunnerLaunchError> SpawnedRunnerProcess::start(
    const TerminalRunnerProcessConfiguration& configuration, ChunkHandler standardOutput,
    ChunkHandler standardError, ExitHandler exited, FailureHandler failed)
{
    Io& io = *io_;
    // An object serves one run: the thread stays joinable until the destructor, even after its
    // loop has ended.
    if (io.thread.joinable() || io.outputClosed)
        return TerminalRunnerLaunchError{QStringLiteral("The process was already started.")};
    io.outputHandler = std::move(standardOutput);
    io.errorHandler = std::move(standardError);
    io.exitHandler = std::move(exited);
    io.failureHandler = std::move(failed);

    int outputPipe[2];
    int errorPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
        // Saved first, because closing descriptors may overwrite errno.
        const int code = errno;
        io.closeUnmonitoredPipes();
        return TerminalRunnerLaunchError{spawnFailureText(code)};
    }
    UniqueFd outputWrite(outputPipe[1]);
    io.readEnds[outputChannel].reset(outputPipe[0]);
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        const int code = errno;
        io.closeUnmonitoredPipes();
        return TerminalRunnerLaunchError{spawnFailureText(code)};
    }
    UniqueFd errorWrite(errorPipe[1]);
    io.readEnds[errorChannel].reset(errorPipe[0]);
    io.wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!io.wakeFd.valid()) {
        const int code = errno;
        io.closeUnmonitoredPipes();
        return TerminalRunnerLaunchError{spawnFailureText(code)};
    }

    // Only the desk's ends: the child writes to blocking pipes as any program expects.
    for (const Channel channel : {outputChannel, errorChannel}) {
        const int fd = io.readEnds[channel].get();
        // The two ends of a pipe have separate status flags, so this leaves the write ends
        // blocking.
        if (const int code = io.descriptorIO->makeNonblocking(fd); code != 0) {
            io.closeUnmonitoredPipes();
            return TerminalRunnerLaunchError{TerminalRunnerAdapterError::nonblocking(fd, code).errorDescription()};
        }
    }

    std::vector<QByteArray> argumentBytes;
    argumentBytes.push_back(QFile::encodeName(configuration.executablePath));
    for (const QString& argument : configuration.arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    // Pointers are taken only after all the arguments are stored, and argumentBytes must outlive
    // the spawn. "/bin/echo" with one argument "hi" gives {"/bin/echo", "hi", nullptr}.
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> environmentBytes;
    std::vector<char*> envp;
    char** environment = environ;
    if (!configuration.environmentOverrides.empty()) {
        // An override replaces the inherited variable of the same name; the rest is passed on.
        // Without overrides the child gets environ as it is.
        QProcessEnvironment merged = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : configuration.environmentOverrides)
            merged.insert(name, value);
        for (const QString& entry : merged.toStringList())
            environmentBytes.push_back(entry.toLocal8Bit());
        for (QByteArray& bytes : environmentBytes)
            envp.push_back(bytes.data());
        envp.push_back(nullptr);
        environment = envp.data();
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added. The pipe ends must be copied to 1 and 2 before
    // the last action closes everything from 3 up, and the copies lose close-on-exec, so they
    // survive into the program.
    posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorWrite.get(), STDERR_FILENO);
    const QByteArray directory =
        configuration.currentDirectory ? QFile::encodeName(*configuration.currentDirectory) : QByteArray();
    if (configuration.currentDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    // A tmux server started from here lives on: it must not keep the desk's files open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so these are put back to their defaults by name.
    for (const int number : {SIGINT, SIGTERM, SIGPIPE})
        sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // The path is used as given, without a search through PATH. Failures come back as the return
    // value, not in errno.
    const int spawned = ::posix_spawn(&pid, argumentBytes.front().constData(), &actions, &attributes, argv.data(),
                                      environment);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        io.closeUnmonitoredPipes();
        return TerminalRunnerLaunchError{spawnFailureText(spawned)};
    }
    io.pidfd.reset(openPidfd(pid));
    if (!io.pidfd.valid()) {
        // Unwatched, it could not be stopped for sure: end it at once.
        const int code = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        io.closeUnmonitoredPipes();
        return TerminalRunnerLaunchError{spawnFailureText(code)};
    }
    io.pid = pid;
    io.running = true;
    // While this process held a write end, the reads would never find the end of file.
    outputWrite.reset();
    errorWrite.reset();

    io.looping = true;
    // The thread owns a share of Io, so the state outlives this object when the destructor has to
    // detach.
    io.thread = std::thread([io = io_] { io->loop(); });
    return std::nullopt;
}

void SpawnedRunnerProcess::closeOutput(std::function<void()> completion)
{
    // Straight through when a handler on the I/O thread stops the run.
    if (io_->onThread()) {
        io_->beginCloseOutput(std::move(completion));
        return;
    }
    // From another thread the close waits its turn, and the completion then runs on the I/O
    // thread. Before a start or after the loop has ended, it runs on the caller's thread.
    io_->post([io = io_, completion = std::move(completion)]() mutable { io->beginCloseOutput(std::move(completion)); });
}

void SpawnedRunnerProcess::signal(int signalNumber)
{
    // The child may end between this check and the call; the pidfd then makes the signal fail
    // instead of hitting a stranger. It goes to the child alone, not to its descendants.
    if (io_->pid.load() > 0 && io_->running.load())
        sendThroughPidfd(io_->pidfd.get(), signalNumber);
}

} // namespace pelorin
