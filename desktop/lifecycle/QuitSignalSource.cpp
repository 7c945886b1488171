/*
 * Turns SIGTERM and SIGINT into Qt signals: a signalfd collects them, a socket notifier wakes
 * readSignals(), and each record read becomes one quitRequested event, with the sender's pid and
 * name where they can be told. connectTo() leads that event to the recorder and then to the app's
 * quit. The mask functions and the signalfd take their set from quitSignals(), so what is blocked
 * and what is read stay the same.
 */
#include "desktop/lifecycle/QuitSignalSource.h"

#include <QFile>
#include <QSocketNotifier>

#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace pelorin {

namespace {

sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void QuitSignalSource::unblockInChild()
{
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void QuitSignalSource::unblockQuitSignals()
{
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void QuitSignalSource::blockQuitSignals()
{
    // The function-local static registers the fork handler a single time, however often this is
    // called; each further registration would run it once more in a forked child.
    static const bool once = [] {
        pthread_atfork(nullptr, nullptr, &QuitSignalSource::unblockInChild);
        return true;
    }();
    (void)once;
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QuitSignalSource::QuitSignalSource(QString procRoot, QObject* parent)
    : QObject(parent), procRoot_(std::move(procRoot))
{
    const sigset_t set = quitSignals();
    fd_.reset(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
    if (!fd_.valid()) {
        // Nothing would ever read them: a kill must still end the desk.
        unblockQuitSignals();
        return;
    }
    notifier_ = new QSocketNotifier(fd_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignalSource::readSignals);
}

QuitSignalSource::~QuitSignalSource()
{
    // Members are destroyed before QObject deletes its children, so without this fd_ would go
    // while the notifier still watched it.
    delete notifier_;
}

void QuitSignalSource::connectTo(DeskQuitRecorder& recorder, WallClock& wall, QObject* context,
                                 std::function<void()> quit)
{
    // The recorder and the clock are captured by reference, so both must outlive this connection,
    // which ends with `context` or with this object.
    connect(this, &QuitSignalSource::quitRequested, context,
            [&recorder, &wall, quit = std::move(quit)](const DeskQuitEvent& event) {
                recorder.recordQuitEvent(event, wall.now());
                quit();
            });
}

std::optional<QString> QuitSignalSource::processName(const QString& procRoot, std::int32_t pid)
{
    if (pid < 1)
        return std::nullopt;
    QFile comm(procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString name = QString::fromUtf8(comm.read(64)).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void QuitSignalSource::readSignals()
{
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t got = ::read(fd_.get(), &info, sizeof info);
        // The descriptor is non-blocking: once it is drained the read fails and the loop ends, so
        // one wake-up handles all pending signals.
        if (got != ssize_t(sizeof info))
            return;
        DeskQuitEvent event;
        // The kernel fills in the sender; 0 is the kernel itself (a terminal's ^C comes as such).
        if (info.ssi_pid >= 1) {
            event.senderPID = std::int32_t(info.ssi_pid);
            event.senderName = processName(procRoot_, event.senderPID.value());
        }
        emit quitRequested(event);
    }
}

} // namespace pelorin
