#pragma once

#include <functional>
#include <memory>

namespace pelorin {

namespace detail {
struct CancellationState;
struct CancellationCallback;
} // namespace detail

// Keeps one cancellation callback registered. Dropping it withdraws the callback, also one that
// was already posted and has not run yet, so an awaiter can drop it as it resumes.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&&) noexcept = default;
    CancellationRegistration& operator=(CancellationRegistration&&) noexcept = default;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;

private:
    friend class CancellationToken;
    explicit CancellationRegistration(std::shared_ptr<detail::CancellationCallback> callback);

    std::shared_ptr<detail::CancellationCallback> callback_;
};

// The side of a cancellation that work watches. A default token is never cancelled.
//
// Callbacks never run inside cancel(): they are posted to the main loop and run there, so
// cancelling from any thread, or from the middle of a store's own code, resumes nobody under
// its feet.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const noexcept;

    // Runs `callback` on the main loop once the token is cancelled (soon, if it already is).
    // Register and drop registrations on the main thread.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state);

    std::shared_ptr<detail::CancellationState> state_;
};

// The side of a cancellation that decides. Copies share one state. A source made from a parent
// token is cancelled with its parent, never the other way round.
class CancellationSource {
public:
    CancellationSource();
    explicit CancellationSource(const CancellationToken& parent);

    CancellationToken token() const;
    bool isCancelled() const noexcept;
    // Safe from any thread; cancelling twice does nothing more.
    void cancel();

private:
    std::shared_ptr<detail::CancellationState> state_;
};

} // namespace pelorin
