#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace pelorin {

// Resumes a suspended coroutine on a later turn of the main loop, never inside the caller: the
// code that wakes a waiter has finished changing its state before the waiter looks at it.
inline void resumeOnMainLoop(std::coroutine_handle<> waiting)
{
    auto* app = QCoreApplication::instance();
    Q_ASSERT_X(app, "resumeOnMainLoop", "a main loop is needed to resume anyone");
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [waiting] { waiting.resume(); }, Qt::QueuedConnection);
}

} // namespace pelorin
