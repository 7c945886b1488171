#pragma once

#include "desktop/coordinator/DeskBackgroundRead.h"

#include <functional>
#include <optional>
#include <utility>

namespace pelorin {

// A task that belongs to a view while it is shown and to one key: it starts when the view shows,
// starts again (cancelling the old one) when the key changes, and is cancelled when the view
// hides or goes. Main thread only.
template <class Key>
class DeskKeyedTask {
public:
    // Called at once with the key and the token that the next restart or hide cancels. A callable
    // that starts a member coroutine of its owner, never a capturing coroutine lambda.
    using Start = std::function<QCoro::Task<>(Key, CancellationToken)>;

    explicit DeskKeyedTask(Start start) : start_(std::move(start)) {}
    ~DeskKeyedTask() { hide(); }
    DeskKeyedTask(const DeskKeyedTask&) = delete;
    DeskKeyedTask& operator=(const DeskKeyedTask&) = delete;

    // The view shows with this key: a task already started for an equal key runs on (or stays
    // finished); any other is cancelled and a new one starts.
    void show(Key key)
    {
        if (key_ && *key_ == key)
            return;
        run_.cancel();
        key_ = std::move(key);
        const Start start = start_;
        const Key current = *key_;
        run_.start([start, current](CancellationToken token) { return start(current, std::move(token)); });
    }

    void hide()
    {
        run_.cancel();
        key_.reset();
    }

    bool isShown() const { return key_.has_value(); }
    const std::optional<Key>& key() const { return key_; }
    bool isRunning() const { return run_.isRunning(); }

private:
    Start start_;
    std::optional<Key> key_;
    DeskBackgroundRead run_;
};

} // namespace pelorin
