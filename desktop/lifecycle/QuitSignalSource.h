#pragma once

#include "base/UniqueFd.h"
#include "desktop/lifecycle/DeskQuitRecorder.h"

#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace pelorin {

// SIGTERM and SIGINT (a logout, a shutdown, a kill) as quit requests on the main loop: the app
// quits in order, so the quit line and the last write of the saved state still happen. The
// signals arrive through one signalfd, which also names the sender.
//
// The signals must be blocked in every thread, so blockQuitSignals() runs first in main, before
// any thread exists. A blocked mask survives exec: a program started from the desk would ignore
// SIGTERM. A plain fork unblocks them again by itself (pthread_atfork), but QProcess and
// posix_spawn do not run fork handlers: a QProcess needs
// setChildProcessModifier(&QuitSignalSource::unblockInChild), posix_spawn a reset signal mask.
class QuitSignalSource : public QObject {
    Q_OBJECT
public:
    static void blockQuitSignals();
    // In the calling thread only, which is enough for the signals sent to the process to end it
    // as they would without the desk.
    static void unblockQuitSignals();
    // In a child before it runs another program; async-signal-safe.
    static void unblockInChild();

    // `procRoot` is where the sender's name is looked up.
    explicit QuitSignalSource(QString procRoot = QStringLiteral("/proc"), QObject* parent = nullptr);
    ~QuitSignalSource() override;

    // When the source cannot listen it unblocks the signals again in the thread that made it.
    bool isListening() const { return fd_.valid(); }

    // How the app follows the signals: each is recorded as a quit event, then `quit` asks the app
    // to quit as its Quit command does (after which the record is already written).
    void connectTo(DeskQuitRecorder& recorder, WallClock& wall, QObject* context, std::function<void()> quit);

    // The name a process gives itself, at most 64 bytes of it; none when it is gone or not ours.
    static std::optional<QString> processName(const QString& procRoot, std::int32_t pid);

signals:
    void quitRequested(const pelorin::DeskQuitEvent& event);

private:
    void readSignals();

    QString procRoot_;
    UniqueFd fd_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace pelorin
