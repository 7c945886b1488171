/*
 * Supervises one helper process from its held start until it is collected, with all waiting done
 * on a single event queue. set_up prepares signals, the parent watch and the verdict pipe before
 * it forks the child; after_spawn watches and reports the child, then starts the deadline and the
 * verifier thread. main_loop turns the verdict into a resume or a kill, and later a cancellation
 * into SIGTERM and then SIGKILL. Before the fork every ending goes through not_started, afterwards
 * through settle or uncertain, and each of these exits the process.
 */
#include "tools/spawn-gate/SpawnGate.h"

#include "base/EventQueue.h"
#include "base/FdIo.h"
#include "base/UniqueFd.h"
#include "tools/spawn-gate/HeldChild.h"
#include "tools/spawn-gate/SpawnGateOptions.h"
#include "tools/spawn-gate/StatusChannel.h"
#include "tools/spawn-gate/Verifier.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pelorin::spawngate {

namespace {

// The tool's event sources, as epoll tags. Timers 1 to 4 follow the timer ids.
enum Tag : std::uint64_t { signalTag = 1, parentTag, childTag, verdictTag, timerTag };

// Ids index `timers_`, whose slot 0 stays unused. The tag is timerTag + id - 1: with timerTag at
// 5, the settle timer (3) reports as 7, and 7 - 5 + 1 gives 3 again.
enum TimerId : int { startupTimer = 1, graceTimer = 2, settleTimer = 3, reapPollTimer = 4 };

// Phases only move forward. Killing is not a phase: kill_and_settle runs a loop of its own and
// does not come back.
enum class Phase { verifying = 0, running = 1, stopping = 2 };

constexpr int kMaxEvents = 8;
constexpr std::uint32_t kReapPollMs = 10;

class SpawnGate {
public:
    // `status_` reads the descriptor from the member, as the parameter has been moved from by
    // then; `options_` must therefore stay declared before `status_`.
    explicit SpawnGate(SpawnGateOptions options) : options_(std::move(options)), status_(options_.statusFd) {}

    [[noreturn]] void run();

private:
    // `failed` means there is no child to wait for or waitpid gave an error, so the child's end
    // can no longer be established.
    enum class Reap { running, reaped, failed };

    // Before the spawn.
    void set_up();
    [[noreturn]] void not_started(const char* reason, int error, int status);

    // After the spawn.
    void after_spawn();
    [[noreturn]] void main_loop();
    [[noreturn]] void refuse(std::string_view reason, std::int32_t osstatus);
    [[noreturn]] void kill_and_settle(std::string_view cause, int status);
    [[noreturn]] void settle(std::string_view cause, int status);
    [[noreturn]] void uncertain(std::string_view reason, int status);
    Reap reap_nohang();

    bool kev(int fd, Tag tag, bool once);
    void unwatch(int fd);
    bool arm_timer(int id, std::uint32_t ms);
    void disarm_timer(int id);
    bool arm_reap_poll() { return arm_timer(reapPollTimer, kReapPollMs); }
    int wait_events(epoll_event* events, int timeoutMs);
    bool drain_signals();
    void consume_timer(int id);

    SpawnGateOptions options_;
    StatusChannel status_;
    EventQueue queue_;  // every wait of the tool is on it
    UniqueFd signals_;
    pid_t parentPid_ = -1;
    UniqueFd parent_;
    UniqueFd verdictRead_;
    int verdictWrite_ = -1;  // the verifier thread's; stays open for the life of the process
    bool watchingVerdict_ = false;
    std::array<UniqueFd, 5> timers_;
    SealedImage image_;
    HeldChild held_;
    UniqueFd childWatch_;
    ChildState child_;
    Phase phase_ = Phase::verifying;
    bool haveVerdict_ = false;
    Verdict verdict_{};
    // Holds the first cancellation cause. It is a view, so it may only be given text that outlives
    // the loop, as the string literals used here do.
    std::string_view stopCause_;
};

// Adds one watch. Process watches fire once: a process ends only once, and its descriptor
// would otherwise stay ready for ever.
bool SpawnGate::kev(int fd, Tag tag, bool once)
{
    return queue_.watch(fd, tag, once);
}

void SpawnGate::unwatch(int fd)
{
    queue_.unwatch(fd);
}

bool SpawnGate::arm_timer(int id, std::uint32_t ms)
{
    UniqueFd& timer = timers_[static_cast<std::size_t>(id)];
    // The timer is made and watched on first use; later calls just set it again. A failed start
    // leaves the slot empty, so another call begins anew.
    if (!timer) {
        timer.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
        if (!timer || !kev(timer.get(), static_cast<Tag>(timerTag + static_cast<std::uint64_t>(id) - 1), false)) {
            timer.reset();
            return false;
        }
    }
    // The interval stays zero, so the timer fires once. 1500 ms becomes 1 s and 500000000 ns; 0 ms
    // would disarm it instead.
    itimerspec once{};
    once.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    once.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return ::timerfd_settime(timer.get(), 0, &once, nullptr) == 0;
}

void SpawnGate::disarm_timer(int id)
{
    const UniqueFd& timer = timers_[static_cast<std::size_t>(id)];
    if (timer) {
        const itimerspec off{};
        ::timerfd_settime(timer.get(), 0, &off, nullptr);
    }
}

void SpawnGate::consume_timer(int id)
{
    // Reading the count makes the descriptor unready again. It is non-blocking, so reading a timer
    // that has not expired returns at once.
    std::uint64_t expirations = 0;
    const UniqueFd& timer = timers_[static_cast<std::size_t>(id)];
    if (timer)
        retry_eintr([&] { return ::read(timer.get(), &expirations, sizeof expirations); });
}

int SpawnGate::wait_events(epoll_event* events, int timeoutMs)
{
    return queue_.wait(events, kMaxEvents, timeoutMs);
}

bool SpawnGate::drain_signals()
{
    return !drainSignals(signals_.get()).empty();
}

void SpawnGate::not_started(const char* reason, int error, int status)
{
    status_.failed(reason, error);
    std::exit(status);
}

void SpawnGate::set_up()
{
    // The expected hash itself is the requirement here; there is no requirement text to build.

    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigset_t none;
    sigemptyset(&none);
    // If SIGCHLD were inherited as ignored, the kernel would discard ended children by itself and
    // waitpid could not report their status.
    if (::sigaction(SIGCHLD, &defaults, nullptr) != 0 || ::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        not_started("signal_setup_failed", errno, EX_SOFTWARE);

    if (!queue_.valid())
        not_started("kqueue_failed", errno, EX_SOFTWARE);

    // Cancelling signals arrive only as events: blocked as signals, read from a descriptor.
    sigset_t cancelling;
    sigemptyset(&cancelling);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&cancelling, sig);
    if (::sigprocmask(SIG_BLOCK, &cancelling, nullptr) != 0)
        not_started("signal_setup_failed", errno, EX_SOFTWARE);
    signals_ = openSignalFd(cancelling);
    if (!signals_ || !kev(signals_.get(), signalTag, false))
        not_started("kqueue_failed", errno, EX_SOFTWARE);
    // Writing to a pipe whose reader has gone then returns an error that can be handled, instead
    // of killing the tool and leaving the helper unsupervised.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (::sigaction(SIGPIPE, &ignore, nullptr) != 0)
        not_started("signal_setup_failed", errno, EX_SOFTWARE);

    parentPid_ = ::getppid();
    // An id of 1 or less means the parent had already ended and init has taken the process over,
    // or that the parent is not visible here.
    if (parentPid_ <= 1)
        not_started("parent_lost", 0, EX_OSERR);
    parent_ = openPidFd(parentPid_);
    if (!parent_)
        not_started(errno == ESRCH ? "parent_lost" : "kqueue_failed", errno, errno == ESRCH ? EX_OSERR : EX_SOFTWARE);
    if (!kev(parent_.get(), parentTag, true))
        not_started("kqueue_failed", errno, EX_SOFTWARE);
    // The parent may have ended between getppid and the opening of its descriptor, and its number
    // may have been reused. An unchanged parent id afterwards shows that the descriptor refers to
    // the real parent.
    if (::getppid() != parentPid_)
        not_started("parent_lost", 0, EX_OSERR);

    int verdict[2];
    if (::pipe2(verdict, O_CLOEXEC) != 0)
        not_started("pipe_failed", errno, EX_SOFTWARE);
    verdictRead_.reset(verdict[0]);
    verdictWrite_ = verdict[1];
    if (!kev(verdictRead_.get(), verdictTag, false))
        not_started("kqueue_failed", errno, EX_SOFTWARE);
    watchingVerdict_ = true;

    epoll_event events[kMaxEvents];
    // A zero timeout only looks at what is already pending, so a cancellation or a lost parent is
    // noticed before there is a child to clean up.
    const int n = wait_events(events, 0);
    if (n < 0)
        not_started("kqueue_failed", errno, EX_SOFTWARE);
    for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == parentTag)
            not_started("parent_lost", 0, EX_OSERR);
        if (events[i].data.u64 == signalTag)
            not_started("cancelled", 0, EX_OSERR);
    }

    image_ = load_sealed_image(options_.helperPath);
    if (!image_.fd) {
        // Trouble with the tool's own preparations exits with EX_SOFTWARE, trouble with the
        // helper's file with EX_OSERR.
        if (image_.setupFailed)
            not_started("spawn_setup_failed", image_.error, EX_SOFTWARE);
        not_started("spawn_failed", image_.error, EX_OSERR);
    }
    held_ = spawn_held(image_, options_.helperPath, options_.helperArgs);
    if (held_.pid <= 0) {
        if (held_.setupFailed)
            not_started("spawn_setup_failed", held_.error, EX_SOFTWARE);
        not_started("spawn_failed", held_.error, EX_OSERR);
    }
    child_.pid = held_.pid;
}

SpawnGate::Reap SpawnGate::reap_nohang()
{
    // Once collected, the pid may belong to another process, so it is not waited for again.
    if (child_.reaped)
        return Reap::reaped;
    if (child_.pid <= 0)
        return Reap::failed;
    int status = 0;
    const pid_t r = retry_eintr([&] { return ::waitpid(child_.pid, &status, WNOHANG); });
    // A stopped child also counts as running, because WUNTRACED is not given.
    if (r == 0)
        return Reap::running;
    if (r != child_.pid)
        return Reap::failed;
    child_.reaped = true;
    child_.waitStatus = status;
    return Reap::reaped;
}

void SpawnGate::settle(std::string_view cause, int status)
{
    // If the final report cannot be delivered, EX_IOERR replaces the intended status.
    if (!status_.emit_settled(child_, cause))
        std::exit(EX_IOERR);
    std::exit(status);
}

void SpawnGate::uncertain(std::string_view reason, int status)
{
    status_.emit_uncertain(child_, reason);
    // The intended status is dropped for EX_TEMPFAIL, as the child's fate is unknown; only
    // EX_IOERR is kept.
    std::exit(status == EX_IOERR ? EX_IOERR : EX_TEMPFAIL);
}

void SpawnGate::refuse(std::string_view reason, std::int32_t osstatus)
{
    status_.refused(child_.pid, reason, osstatus);
    kill_and_settle("refused", EX_NOPERM);
}

void SpawnGate::kill_and_settle(std::string_view cause, int status)
{
    if (child_.reaped)
        settle(cause, status);
    // The cases need no break because settle and uncertain never return. Only an uncollected child
    // gets past here, and its pid stays reserved, so the kill below cannot reach another process.
    switch (reap_nohang()) {
    case Reap::reaped:
        settle(cause, status);
    case Reap::failed:
        uncertain("wait_failed", status);
    case Reap::running:
        break;
    }
    // SIGKILL also ends a stopped child, so no SIGCONT is needed.
    if (child_.pid <= 0 || ::kill(child_.pid, SIGKILL) != 0)
        uncertain("wait_failed", status);
    child_.killSent = true;
    held_.gate.reset();

    // The loop below does not read verdicts, and a late one would leave the pipe ready and wake it
    // again and again.
    if (watchingVerdict_) {
        unwatch(verdictRead_.get());
        watchingVerdict_ = false;
    }
    // The child's watch fires once. If it has already fired, only the poll timer can bring the
    // loop round to try waitpid again.
    if (!arm_timer(settleTimer, options_.settleMs) || (child_.exitSeen && !arm_reap_poll()))
        uncertain("wait_failed", status);
    bool settleFired = false;
    for (;;) {
        epoll_event events[kMaxEvents];
        const int n = wait_events(events, -1);
        if (n < 0)
            uncertain("wait_failed", status);
        for (int i = 0; i < n; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            if (tag == childTag)
                child_.exitSeen = true;
            else if (tag == signalTag)
                drain_signals();  // already stopping with everything there is
            else if (tag >= timerTag) {
                const int id = static_cast<int>(tag - timerTag + 1);
                consume_timer(id);
                if (id == settleTimer)
                    settleFired = true;
            }
        }
        // The child is tried before the deadline is considered, so one that ended in the same
        // batch as the settle timer is still reported as settled.
        switch (reap_nohang()) {
        case Reap::reaped:
            settle(cause, status);
        case Reap::failed:
            uncertain("wait_failed", status);
        case Reap::running:
            break;
        }
        if (settleFired)
            uncertain("settle_deadline", status);
        // The exit was seen but waitpid does not yet give the child up; try again in 10 ms.
        if (child_.exitSeen && !arm_reap_poll())
            uncertain("wait_failed", status);
    }
}

void SpawnGate::after_spawn()
{
    childWatch_ = openPidFd(child_.pid);
    if (!childWatch_) {
        if (errno != ESRCH)
            kill_and_settle("kqueue_failed", EX_SOFTWARE);
        // ESRCH counts as the exit having been seen, so polling replaces the watch that could not
        // be made.
        child_.exitSeen = true;
    } else if (!kev(childWatch_.get(), childTag, true)) {
        kill_and_settle("kqueue_failed", EX_SOFTWARE);
    }

    // Only the tool lets go of its stdin and stdout; the child was forked earlier and keeps the
    // originals.
    UniqueFd null(retry_eintr([] { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }));
    if (!null || ::dup2(null.get(), STDIN_FILENO) < 0 || ::dup2(null.get(), STDOUT_FILENO) < 0)
        kill_and_settle("stdio_detach_failed", EX_SOFTWARE);
    // If a standard descriptor was closed, open() may have returned its number. With stdin closed
    // it gives 0, which must stay open, so ownership is released instead of closing it on return.
    if (null.get() <= STDERR_FILENO)
        static_cast<void>(null.release());

    if (!status_.spawned(child_.pid))
        kill_and_settle("status_channel_failed", EX_IOERR);

    switch (reap_nohang()) {
    case Reap::failed:
        uncertain("wait_failed", EX_TEMPFAIL);
    case Reap::reaped:
        settle("exited_before_resume", EX_CONFIG);
    case Reap::running:
        break;
    }
    // A child known to have ended would not show as stopped and would be refused for its state; it
    // is left for the main loop to collect.
    if (!child_.exitSeen && !confirm_suspended_child(child_.pid))
        refuse("child_state", 0);

    if (!arm_timer(startupTimer, options_.startupMs) || (child_.exitSeen && !arm_reap_poll()))
        kill_and_settle("kqueue_failed", EX_SOFTWARE);
    // The job is deleted here only if the thread did not start. Its descriptors are plain numbers
    // still held by this object, so they must stay open while the verifier works.
    auto* job = new Job{child_.pid, image_.fd.get(), options_.cdhash, verdictWrite_};
    if (!start_verifier(job)) {
        delete job;
        kill_and_settle("thread_failed", EX_SOFTWARE);
    }
}

void SpawnGate::main_loop()
{
    for (;;) {
        epoll_event events[kMaxEvents];
        const int n = wait_events(events, -1);
        if (n < 0)
            kill_and_settle("kqueue_failed", child_.resumed ? EX_SOFTWARE : EX_CONFIG);

        // The batch is first gathered into these flags and acted on after the reap below, so the
        // order of events within it does not decide between an exit, a cancellation and a
        // deadline.
        std::string_view cancel;
        bool startupFired = false;
        bool graceFired = false;
        for (int i = 0; i < n; ++i) {
            const std::uint64_t tag = events[i].data.u64;
            if (tag == signalTag) {
                if (drain_signals() && cancel.empty())
                    cancel = "cancelled";
            } else if (tag == parentTag) {
                if (cancel.empty())
                    cancel = "parent_lost";
            } else if (tag == childTag) {
                child_.exitSeen = true;
            } else if (tag == verdictTag) {
                // One verdict is all that is expected, and the watch is removed before reading so
                // that the pipe cannot wake the loop again. Anything short of a whole Verdict
                // counts as a verifier failure.
                unwatch(verdictRead_.get());
                watchingVerdict_ = false;
                if (phase_ == Phase::verifying && !haveVerdict_) {
                    if (read_full(verdictRead_.get(), &verdict_, sizeof verdict_) != ReadFull::complete)
                        kill_and_settle("verifier_failed", EX_SOFTWARE);
                    haveVerdict_ = true;
                }
            } else if (tag >= timerTag) {
                const int id = static_cast<int>(tag - timerTag + 1);
                consume_timer(id);
                // The reap poll timer needs no flag: waking the loop is enough, as every round
                // tries waitpid.
                startupFired = startupFired || id == startupTimer;
                graceFired = graceFired || id == graceTimer;
            }
        }

        switch (reap_nohang()) {
        case Reap::failed:
            uncertain("wait_failed", EX_TEMPFAIL);
        case Reap::reaped:
            if (!child_.resumed)
                settle("exited_before_resume", EX_CONFIG);
            // A helper that ends after a stop request is reported under the cause of that request,
            // otherwise as "exited". Both exit with EX_OK.
            settle(stopCause_.empty() ? "exited" : stopCause_, EX_OK);
        case Reap::running:
            break;
        }
        if (child_.exitSeen && !arm_reap_poll())
            kill_and_settle("kqueue_failed", child_.resumed ? EX_SOFTWARE : EX_CONFIG);

        switch (phase_) {
        case Phase::running:
            if (cancel.empty())
                break;
            status_.stopping(child_.pid, cancel);
            // When SIGTERM cannot be sent, or the grace timer below cannot be armed, nothing would
            // limit the wait, so the child is killed at once.
            if (child_.pid <= 0 || ::kill(child_.pid, SIGTERM) != 0)
                kill_and_settle(cancel, EX_OK);
            child_.termSent = true;
            stopCause_ = cancel;
            if (!arm_timer(graceTimer, options_.graceMs))
                kill_and_settle(cancel, EX_OK);
            phase_ = Phase::stopping;
            break;
        case Phase::stopping:
            // A second cancellation cuts the grace period short, but the report keeps the first
            // cause.
            if (!cancel.empty() || graceFired) {
                disarm_timer(graceTimer);
                kill_and_settle(stopCause_, EX_OK);
            }
            break;
        case Phase::verifying:
            // Cancellation comes before the deadline, and both before the verdict. If SIGTERM and
            // a good verdict arrive in one batch, the helper is killed without having run.
            if (!cancel.empty())
                kill_and_settle(cancel, EX_CONFIG);
            if (startupFired)
                kill_and_settle("startup_deadline", EX_CONFIG);
            if (!haveVerdict_)
                break;
            // The code indexes VERDICT_REASON, so its range is checked first. Zero is the passing
            // verdict.
            if (verdict_.code >= VERDICT_REASON.size())
                kill_and_settle("verifier_failed", EX_SOFTWARE);
            if (verdict_.code != 0)
                refuse(VERDICT_REASON[verdict_.code], verdict_.status);
            if (child_.exitSeen)
                break;  // about to be reaped
            // Checked again because the child's state may have changed while the verifier was
            // working.
            if (!confirm_suspended_child(child_.pid))
                refuse("child_state", 0);
            // This report goes out before the gate opens, so the helper cannot run unless its
            // verification was reported.
            if (!status_.verified(child_.pid, options_.cdhashHex))
                kill_and_settle("status_channel_failed", EX_IOERR);
            // The byte is already in the pipe when SIGCONT wakes the child, so its read returns at
            // once.
            if (child_.pid <= 0 || !open_gate(held_) || ::kill(child_.pid, SIGCONT) != 0)
                kill_and_settle("resume_failed", EX_SOFTWARE);
            // From here on an exit is the helper's own and no longer "exited_before_resume". The
            // startup limit covers only the time up to this point.
            child_.resumed = true;
            disarm_timer(startupTimer);
            phase_ = Phase::running;
            break;
        }
    }
}

void SpawnGate::run()
{
    // The verifier thread may still be hashing when the tool exits; the library must not be
    // torn down under it.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    set_up();
    after_spawn();
    main_loop();
}

[[noreturn]] void usage(std::string_view message)
{
    std::string text = "spawn-gate: ";
    text += message;
    text += '\n';
    text += kUsage;
    text += '\n';
    write_all(STDERR_FILENO, text.data(), text.size());
    std::exit(EX_USAGE);
}

} // namespace

void run_spawn_gate(int argc, char** argv)
{
    auto parsed = parse_command_line(argc, argv);
    if (const auto* error = std::get_if<UsageError>(&parsed))
        usage(error->message);
    auto& options = std::get<SpawnGateOptions>(parsed);
    // Until the descriptor is accepted there is no status channel, so mistakes up to here are
    // reported on stderr.
    if (!adopt_status_fd(options.statusFd))
        usage("status descriptor must be an open, writable pipe or socket");
    // std::exit does not destroy local objects, so the descriptors held by `gate` stay open for a
    // verifier thread that is still running at exit.
    SpawnGate gate(std::move(options));
    gate.run();
}

} // namespace pelorin::spawngate
