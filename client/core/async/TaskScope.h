#pragma once

#include "client/core/async/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <type_traits>
#include <utility>

namespace pelorin {

namespace detail {

// A coroutine's frame keeps copies of its parameters; a reference or a raw pointer in it may
// outlive what it names while the coroutine waits.
template <class P>
constexpr bool keptByValue = !std::is_reference_v<P> && !std::is_pointer_v<P>;

// Awaits a spawned coroutine so that an exception escaping it is reported, not silently lost.
QCoro::Task<> runDetached(QCoro::Task<> task);

} // namespace detail

// Starts a free coroutine that nobody awaits. Pass the owner as a QPointer and re-check it after
// every co_await.
template <class... Params, class... Args>
void spawn(QCoro::Task<> (*coroutine)(Params...), Args&&... args)
{
    static_assert((detail::keptByValue<Params> && ...),
                  "a spawned coroutine takes its parameters by value (QPointer or shared_ptr for objects)");
    detail::runDetached(coroutine(std::forward<Args>(args)...));
}

// The background work of one QObject. Make it a member of the owner: when the owner goes, the
// scope's token is cancelled, so the owner's sleeps and replies end at once and its coroutines
// reach their next owner check (which then fails) instead of waiting on.
//
// Spawned coroutines are member functions of the owner with by-value parameters, never
// capturing lambdas (a lambda's captures live in the lambda object, which is gone by the first
// co_await). Each takes `const QPointer self(this);` before its first co_await and checks
// `self` after every one of them before it touches a member.
template <class Owner>
class TaskScope {
public:
    explicit TaskScope(Owner* owner) : owner_(owner) {}
    ~TaskScope() { source_.cancel(); }
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    // Cancelled when the owner goes; make narrower sources from it for work that can be
    // superseded.
    CancellationToken token() const { return source_.token(); }

    template <class... Params, class... Args>
    void spawn(QCoro::Task<> (Owner::*coroutine)(Params...), Args&&... args)
    {
        static_assert(std::is_base_of_v<QObject, Owner>, "the owner is checked through a QPointer");
        static_assert((detail::keptByValue<Params> && ...),
                      "a spawned coroutine takes its parameters by value (QPointer or shared_ptr for objects)");
        detail::runDetached((owner_->*coroutine)(std::forward<Args>(args)...));
    }

private:
    Owner* owner_;
    CancellationSource source_;
};

} // namespace pelorin
