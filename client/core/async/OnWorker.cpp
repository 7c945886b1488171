#include "client/core/async/OnWorker.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace pelorin {

QThreadPool& workerThreads()
{
    // Its own threads: a long save on the shared pool never holds up a decode, nor the reverse.
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setObjectName(QStringLiteral("Workers"));
        threads->setMaxThreadCount(std::max(2, QThread::idealThreadCount() / 2));
        return threads;
    }();
    return *pool;
}

namespace detail {

void startOnWorker(std::function<void()> run)
{
    workerThreads().start(std::move(run));
}

} // namespace detail
} // namespace pelorin
