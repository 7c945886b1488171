#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <gmock/gmock.h>

namespace {

qsizetype threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

// The transports run on the main loop and resume coroutines from it, so every test needs an
// application object; none of them needs a window.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    const qsizetype threadsBefore = threadCount();
    const int result = RUN_ALL_TESTS();
    // Network managers go with deleteLater; let them go before the application does. Qt reports a
    // manager's network thread finished before OpenSSL has freed that thread's own state, so wait
    // for the threads to be gone too, or the leak check at exit catches them half way.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QDeadlineTimer deadline(2000);
    while (threadCount() > threadsBefore && !deadline.hasExpired())
        QThread::msleep(5);
    return result;
}
