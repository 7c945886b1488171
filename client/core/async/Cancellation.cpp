/*
 * Carries a cancellation from sources to callbacks through a mutex-guarded state that sources and
 * tokens share. A source made from a parent token links its own state weakly into the parent's.
 * Cancelling sets the flag once, takes both lists out, cancels the children, then queues the
 * callbacks on the application's event loop. A callback runs there only if its registration is
 * still held.
 */
#include "client/core/async/Cancellation.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace pelorin {

namespace detail {

struct CancellationCallback {
    std::function<void()> run;
};

struct CancellationState {
    std::mutex mutex;
    // Read without the mutex by isCancelled(), but set under it in cancelState(), so a callback
    // being registered either makes the list before the swap or sees the flag.
    std::atomic<bool> cancelled{false};
    // Weak on both lists: a dropped registration or child must not be kept alive by a
    // long-lived parent such as an owner's scope.
    std::vector<std::weak_ptr<CancellationCallback>> callbacks;
    std::vector<std::weak_ptr<CancellationState>> children;
};

} // namespace detail

namespace {

using detail::CancellationCallback;
using detail::CancellationState;

void postToMainLoop(std::weak_ptr<CancellationCallback> callback)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;  // the application is gone, and with it every loop that could resume anyone
    QMetaObject::invokeMethod(
        app,
        [callback = std::move(callback)] {
            // The locked pointer keeps the callback alive while it runs, even if it drops its own
            // registration.
            if (const auto alive = callback.lock())
                alive->run();
        },
        Qt::QueuedConnection);
}

template <class T>
void dropExpired(std::vector<std::weak_ptr<T>>& list)
{
    // Swept before each addition, so entries dropped earlier don't pile up in a long-lived state.
    std::erase_if(list, [](const std::weak_ptr<T>& entry) { return entry.expired(); });
}

void cancelState(CancellationState& state)
{
    // Taken out under the mutex and worked through after its release, so no parent's lock is held
    // while a child's is taken.
    std::vector<std::weak_ptr<CancellationCallback>> callbacks;
    std::vector<std::weak_ptr<CancellationState>> children;
    {
        const std::lock_guard lock(state.mutex);
        if (state.cancelled.exchange(true))
            return;
        callbacks.swap(state.callbacks);
        children.swap(state.children);
    }
    // Children first, so that a callback of the parent sees the whole tree cancelled.
    for (const auto& child : children) {
        if (const auto alive = child.lock())
            cancelState(*alive);
    }
    for (auto& callback : callbacks)
        postToMainLoop(std::move(callback));
}

} // namespace

CancellationRegistration::CancellationRegistration(std::shared_ptr<detail::CancellationCallback> callback)
    : callback_(std::move(callback))
{
}

CancellationToken::CancellationToken(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state))
{
}

bool CancellationToken::isCancelled() const noexcept
{
    return state_ && state_->cancelled.load();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const
{
    auto entry = std::make_shared<CancellationCallback>(CancellationCallback{std::move(callback)});
    // With no state nothing can cancel, so the entry is held by the registration alone and never
    // posted.
    if (!state_)
        return CancellationRegistration(std::move(entry));
    {
        const std::lock_guard lock(state_->mutex);
        if (!state_->cancelled.load()) {
            dropExpired(state_->callbacks);
            state_->callbacks.push_back(entry);
            return CancellationRegistration(std::move(entry));
        }
    }
    postToMainLoop(entry);
    return CancellationRegistration(std::move(entry));
}

CancellationSource::CancellationSource() : state_(std::make_shared<CancellationState>()) {}

CancellationSource::CancellationSource(const CancellationToken& parent) : CancellationSource()
{
    const auto& parentState = parent.state_;
    if (!parentState)
        return;
    // Held across check and insertion: a parent cancelled meanwhile is either seen here or finds
    // this child in its list.
    const std::lock_guard lock(parentState->mutex);
    if (parentState->cancelled.load()) {
        state_->cancelled = true;
        return;
    }
    dropExpired(parentState->children);
    parentState->children.push_back(state_);
}

CancellationToken CancellationSource::token() const
{
    return CancellationToken(state_);
}

bool CancellationSource::isCancelled() const noexcept
{
    return state_ && state_->cancelled.load();
}

void CancellationSource::cancel()
{
    // A moved-from source has no state, and cancelling it does nothing.
    if (state_)
        cancelState(*state_);
}

} // namespace pelorin
