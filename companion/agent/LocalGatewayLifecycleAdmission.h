#pragma once

// The one lock that decides who may change the owner of the gateway's state directory: a launch
// start, a transfer preparation, a restore request and an owner-token rotation each run their
// decisive step inside exclusive(), so that at most one of them is in it at any time for the
// user, in this process or another. It is an exclusive flock on the empty file
// <home>/.tessary/vantra/companion/lifecycle-admission.lock, never waited for: a second caller
// gets busy at once and decides for itself what to report.
//
// The companion folder is reached only through directory descriptors opened one level at a time
// from "/" without following links, each level checked for its owner and mode; before the body
// runs and again after it, the chain and the lock file must still be the objects opened and
// locked. Nothing is kept between calls; the lock is held only while the body runs.

#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayState.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin {

struct LocalGatewayLifecycleAdmission {
    enum class Failure {
        unsafeStorage,  // a level or the lock file is not what the admission would accept, or changed
        unavailable,  // a flush, a flock or an identity read failed
        busy,  // someone else holds the lock
    };
    template <class T>
    using Result = Expected<T, Failure>;
    using Done = std::monostate;
    // Flushes a descriptor to stable storage; 0 is success.
    using Synchronize = std::function<int(int fd)>;

    static constexpr std::string_view lockName = "lifecycle-admission.lock";

    // Only `home` is used.
    LocalGatewayState state;
    Synchronize synchronize;

    // A plain fsync unless told otherwise.
    explicit LocalGatewayLifecycleAdmission(LocalGatewayState state);
    LocalGatewayLifecycleAdmission(LocalGatewayState state, Synchronize synchronize);

    // Runs `body`, which returns an Expected, while holding the lock, and returns what it
    // returned. The admission's own failures come back through `failure`, turned into the body's
    // error type. A body that fails gives its own error unchanged; when the check after a
    // successful body fails, its effects stay but its result is dropped for unsafeStorage.
    template <class Body, class Convert>
    auto exclusive(Body&& body, Convert&& failure) const -> decltype(body());
    // For a body whose error type holds a Failure itself.
    template <class Body>
    auto exclusive(Body&& body) const -> decltype(body())
    {
        return exclusive(std::forward<Body>(body), [](Failure f) { return f; });
    }

private:
    // One open level of the chain, as it was when it was opened.
    struct Opened {
        UniqueFd fd;
        std::string name;  // in the level before; "/" for the first
        dev_t device = 0;
        ino_t inode = 0;
    };

    // The open chain from "/" to "companion" and the locked file in it. Releasing unlocks, closes
    // the file, then closes the chain deepest level first.
    class Held {
    public:
        Held() = default;
        Held(Held&& other) noexcept;
        Held& operator=(Held&&) = delete;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held();

        void add(Opened level) { chain_.push_back(std::move(level)); }
        int last() const { return chain_.back().fd.get(); }
        // Takes the locked file.
        void hold(UniqueFd lock, const struct stat& status);
        // Every level is still named in the one before it, and the lock file is still the one
        // locked, a single-link regular file.
        Result<Done> verify() const;

    private:
        std::vector<Opened> chain_;
        UniqueFd lock_;
        struct stat status_ {};
        bool locked_ = false;
    };

    Result<Held> openCompanion() const;
    Result<Held> lock() const;
};

std::string_view failureName(LocalGatewayLifecycleAdmission::Failure failure);

template <class Body, class Convert>
auto LocalGatewayLifecycleAdmission::exclusive(Body&& body, Convert&& failure) const -> decltype(body())
{
    auto held = lock();
    if (!held)
        return Unexpected{failure(held.error())};
    auto result = body();
    if (!result)
        return result;
    if (auto still = held->verify(); !still)
        return Unexpected{failure(still.error())};
    return result;
}

} // namespace pelorin
