#include "client/core/async/EndCancelledWork.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>

namespace pelorin {
namespace {

// Set on the application, it sees every event delivered to an object of the main thread, so the
// drain can tell when nothing moves any more.
class DeliveryCounter : public QObject {
public:
    int delivered = 0;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        ++delivered;
        return false;
    }
};

} // namespace

void endCancelledWork(std::chrono::milliseconds limit)
{
    QCoreApplication* const application = QCoreApplication::instance();
    if (!application)
        return;
    DeliveryCounter counter;
    application->installEventFilter(&counter);
    const QDeadlineTimer deadline(limit);
    while (!deadline.hasExpired()) {
        counter.delivered = 0;
        // Deleting later is otherwise kept for a loop's return, and no loop runs now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        bool processed = false;
        if (auto* dispatcher = QAbstractEventDispatcher::instance())
            processed = dispatcher->processEvents(QEventLoop::AllEvents);
        if (!processed && counter.delivered == 0)
            break;
    }
    application->removeEventFilter(&counter);
}

} // namespace pelorin
