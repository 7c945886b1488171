#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <utility>

namespace pelorin {

// Runs `run` once on a later turn of the event loop however often it is asked within this one, so
// a burst of store changes becomes one update. Nothing runs once `context` is gone.
class OncePerTurn {
public:
    OncePerTurn(QObject* context, std::function<void()> run) : context_(context), run_(std::move(run)) {}
    OncePerTurn(const OncePerTurn&) = delete;
    OncePerTurn& operator=(const OncePerTurn&) = delete;

    void request()
    {
        if (*pending_)
            return;
        *pending_ = true;
        // The call keeps what it needs, so it may outlive this object (not its context).
        QMetaObject::invokeMethod(
            context_,
            [pending = pending_, run = run_] {
                *pending = false;
                run();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* context_;
    std::function<void()> run_;
    std::shared_ptr<bool> pending_ = std::make_shared<bool>(false);
};

} // namespace pelorin
