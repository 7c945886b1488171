/*
 * Sleeps until the earliest future deadline, raises the revision, then arms itself for the next
 * one. Both a new list and a finished wait go through arm(), which cancels the wait in progress
 * before spawning wake(), so at most one wait counts at a time.
 */
#include "client/store/DeadlineTicker.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

DeadlineTicker::DeadlineTicker(WallClock& clock, ContinuousClock& sleeper, QObject* parent)
    : QObject(parent), clock_(clock), sleeper_(sleeper)
{
}

DeadlineTicker::~DeadlineTicker()
{
    if (wait_)
        wait_->cancel();
}

void DeadlineTicker::replaceDeadlines(std::vector<Instant> deadlines)
{
    deadlines_ = std::move(deadlines);
    arm();
}

// The list need not be sorted. An instant equal to `now` is excluded, so arm() never sleeps for
// zero time: with now 10 and deadlines 30, 5, 10, 20 the result is 20.
std::optional<DeadlineTicker::Instant> DeadlineTicker::next(const std::vector<Instant>& deadlines, Instant now)
{
    std::optional<Instant> earliest;
    for (const Instant& deadline : deadlines)
        if (deadline > now && (!earliest || deadline < *earliest))
            earliest = deadline;
    return earliest;
}

void DeadlineTicker::arm()
{
    if (wait_) {
        wait_->cancel();
        wait_.reset();
    }
    const Instant now = clock_.now();
    const auto upcoming = next(deadlines_, now);
    if (!upcoming)
        return;  // idle; passed instants stay until the next wake or replacement
    wait_.emplace(scope_.token());
    scope_.spawn(&DeadlineTicker::wake, *upcoming, now, wait_->token());
}

QCoro::Task<> DeadlineTicker::wake(Instant next, Instant now, CancellationToken token)
{
    const QPointer self(this);
    // Measured from the moment the wait was armed, not from when this task began.
    const auto span = std::chrono::duration_cast<ContinuousClock::duration>(next - now);
    ContinuousClock& sleeper = sleeper_;
    const Slept slept = co_await sleeper.sleepFor(span, token);
    if (!self || slept == Slept::cancelled || token.isCancelled())
        co_return;  // replaced or gone: a superseded wait announces nothing
    wait_.reset();
    const Instant reached = clock_.now();
    // Instants the wall clock has not reached stay listed, and arm() waits for them again.
    std::erase_if(deadlines_, [reached](const Instant& deadline) { return deadline <= reached; });
    ++revision_;
    emit revisionChanged(revision_);
    // A slot connected to the signal may have deleted the ticker.
    if (self)
        arm();
}

} // namespace pelorin
