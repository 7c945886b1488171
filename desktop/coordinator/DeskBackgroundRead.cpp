/*
 * Only the newest read may clear the running handle: start and cancel both raise the token, and a
 * read compares its own with it when it ends.
 */
#include "desktop/coordinator/DeskBackgroundRead.h"

#include "client/core/async/TaskScope.h"

namespace pelorin {

void DeskBackgroundRead::start(Read read)
{
    if (state_->running)
        return;
    const std::uint64_t token = ++state_->token;
    CancellationSource source;
    // Stored before the callable runs, so a start made from inside it is dropped.
    state_->running = source;
    spawn(&DeskBackgroundRead::finish, std::weak_ptr<State>(state_), read(source.token()), token);
}

void DeskBackgroundRead::cancel()
{
    if (state_->running)
        state_->running->cancel();
    state_->running.reset();
    // A cancelled read that ends later must leave a newer read's handle alone.
    ++state_->token;
}

QCoro::Task<> DeskBackgroundRead::finish(std::weak_ptr<State> state, QCoro::Task<> read, std::uint64_t token)
{
    co_await read;
    const auto alive = state.lock();
    if (alive && alive->token == token)
        alive->running.reset();
}

} // namespace pelorin
