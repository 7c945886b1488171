#pragma once

#include "tests/platform/notifications/FakeNotificationServer.h"

#include <QThread>

#include <memory>
#include <type_traits>
#include <vector>

namespace pelorin::test {

// The fake notification service on a thread of its own, so that a caller blocking on the bus
// still gets its answers. Everything that touches the service runs on its thread, through `with`.
class ThreadedNotificationServer {
public:
    ThreadedNotificationServer(const QString& busAddress, QStringList capabilities, uint firstId = 1)
    {
        thread_.start();
        home_ = std::make_unique<QObject>();
        home_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            home_.get(), [&] { server_ = new FakeNotificationServer(busAddress, std::move(capabilities), firstId); },
            Qt::BlockingQueuedConnection);
    }

    ~ThreadedNotificationServer()
    {
        QMetaObject::invokeMethod(home_.get(), [this] { delete server_; }, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(home_.get(), [this] { home_->moveToThread(thread_.thread()); },
                                  Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    ThreadedNotificationServer(const ThreadedNotificationServer&) = delete;
    ThreadedNotificationServer& operator=(const ThreadedNotificationServer&) = delete;

    // Runs `use` with the service on its thread and returns what it returns.
    template <class F>
    auto with(F use) -> decltype(use(std::declval<FakeNotificationServer&>()))
    {
        using Result = decltype(use(std::declval<FakeNotificationServer&>()));
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(home_.get(), [&] { use(*server_); }, Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(home_.get(), [&] { result = use(*server_); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    bool started() { return with([](FakeNotificationServer& server) { return server.started(); }); }
    std::vector<FakeNotificationServer::Notified> notified()
    {
        return with([](FakeNotificationServer& server) { return server.notified; });
    }

private:
    QThread thread_;
    std::unique_ptr<QObject> home_;
    FakeNotificationServer* server_ = nullptr;
};

} // namespace pelorin::test
