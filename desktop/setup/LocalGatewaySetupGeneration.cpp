// Which launch generation is current: the first one, from the resume point up, whose retirement
// request is absent or names the launch the companion reports now.

#include "desktop/setup/LocalGatewaySetupModel.h"

#include <QPointer>

#include <chrono>

namespace pelorin {

namespace {

// Generations passed over between two moves of the cursor; a scan that ends inside its first
// window leaves the cursor alone.
constexpr std::int64_t scanWindow = 64;
// The scan gives the main thread up this often, counted in retirement reads.
constexpr int readsBetweenPauses = 8;
constexpr std::chrono::milliseconds scanPause{1};

} // namespace

LocalGatewayStartJournal LocalGatewaySetupModel::startJournal() const
{
    // Generation 0 always uses `journal_`, with or without `lifecycle_`; only later generations
    // get a journal made for their number.
    if (lifecycle_ && state_.generation > 0)
        return lifecycle_->start(state_.generation);
    return journal_;
}

std::optional<LocalGatewayStopJournal> LocalGatewaySetupModel::stopJournal() const
{
    // The stop factory may be unset even when `lifecycle_` is there, so callers must handle having
    // no stop journal.
    if (lifecycle_ && lifecycle_->stop)
        return lifecycle_->stop(state_.generation);
    return std::nullopt;
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::pauseScan()
{
    // Clock and token are copied before the wait, so nothing after it touches the model, which may
    // be gone by then. Callers still have to check their own `self` afterwards. Without a clock
    // there is no wait, only the cancellation check.
    MonotonicClock* const clock = clock_;
    const CancellationToken cancel = cancel_;
    if (clock) {
        const Slept slept = co_await clock->sleepFor(scanPause, cancel);
        if (slept == Slept::cancelled)
            co_return setupCancelled();
    }
    if (cancel.isCancelled())
        co_return setupCancelled();
    co_return SetupDone{};
}

// Picks the generation the scan starts from. The cursor is used only when the status names no
// operation; a reported operation may belong to an old generation below the cursor, so that scan
// starts at 0. Missing records lower the starting point, while failing reads end the resolution.
QCoro::Task<SetupResult<std::int64_t>> LocalGatewaySetupModel::resumePoint(CompanionLaunchStatus status)
{
    const QPointer self(this);
    if (status.operationID || !lifecycle_ || !lifecycle_->cursor)
        co_return std::int64_t{0};
    const Lifecycle lifecycle = *lifecycle_;
    const LocalGatewayLifecycleCursor cursor = lifecycle.cursor();
    const auto named = co_await cursor.current();
    if (!self)
        co_return setupCancelled();
    if (!named)
        co_return Unexpected{named.error()};
    if (!*named || **named <= 0)
        co_return std::int64_t{0};
    const std::int64_t cursorGeneration = **named;

    // The cursor is trusted only when the generation before it is fully recorded.
    const LocalGatewayRetirementJournal previousRetirement = lifecycle.retirement(cursorGeneration - 1);
    const auto retired = co_await previousRetirement.current();
    if (!self)
        co_return setupCancelled();
    if (!retired)
        co_return Unexpected{retired.error()};
    // A cursor of 64 needs both the retirement and the start of generation 63. If either is
    // absent, the cursor is ignored and the scan begins at 0.
    if (!*retired)
        co_return std::int64_t{0};
    const LocalGatewayStartJournal previousStart = lifecycle.start(cursorGeneration - 1);
    const auto started = co_await previousStart.saved();
    if (!self)
        co_return setupCancelled();
    if (!started)
        co_return Unexpected{started.error()};
    if (!*started)
        co_return std::int64_t{0};

    // The first generation without a retirement becomes the starting point: with the cursor at 64
    // and nothing saved for 5, the result is 5. Raw bytes are read so that an absent record and
    // one that does not decode stay apart; the latter is an error, not a gap.
    for (std::int64_t generation = 0; generation < cursorGeneration; ++generation) {
        const LocalGatewayRetirementJournal journal = lifecycle.retirement(generation);
        const auto bytes = co_await journal.read();
        if (!self)
            co_return setupCancelled();
        if (!bytes)
            co_return Unexpected{bytes.error()};
        if (!*bytes)
            co_return generation;
        if (!LocalGatewayRetirementJournal::decode(**bytes))
            co_return setupFailure(LocalGatewayRetirementJournal::Failure::unavailable);
        // With the cursor at 64 this pauses after 8, 16 and so on up to 56 reads, but not after
        // the last one, where the loop is about to end.
        if ((generation + 1) % readsBetweenPauses == 0 && generation + 1 < cursorGeneration) {
            const auto paused = co_await pauseScan();
            if (!self)
                co_return setupCancelled();
            if (!paused)
                co_return Unexpected{paused.error()};
        }
    }
    co_return cursorGeneration;
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::advanceCursor(std::int64_t generation)
{
    if (!lifecycle_ || !lifecycle_->cursor)
        co_return SetupDone{};
    const LocalGatewayLifecycleCursor cursor = lifecycle_->cursor();
    // `advance` reports nothing, so this succeeds even when the cursor did not move. The scan's
    // result does not depend on it.
    co_await cursor.advance(generation);
    co_return SetupDone{};
}

QCoro::Task<SetupResult<SetupDone>> LocalGatewaySetupModel::resolveGeneration(CompanionLaunchStatus status)
{
    const QPointer self(this);
    // Cleared first and set again only at the successful ends, so an error or cancellation on the
    // way leaves the generation marked unresolved.
    publish(state_.generationResolved, false);
    if (!lifecycle_) {
        publish(state_.generation, std::int64_t{0});
        publish(state_.hasSavedRetirement, false);
        publish(state_.generationResolved, true);
        co_return SetupDone{};
    }
    const Lifecycle lifecycle = *lifecycle_;
    const auto start = co_await resumePoint(status);
    if (!self)
        co_return setupCancelled();
    if (!start)
        co_return Unexpected{start.error()};

    // A generation is passed over only while its retirement names a launch the companion no longer
    // reports; a status without an operation matches no retirement.
    std::int64_t current = *start;
    int reads = 0;
    // There is no upper limit: the scan ends at the first generation that is unretired or whose
    // retirement names the reported operation. From 0 with the answer at 70, the first window
    // passes 0 to 63, the cursor moves to 64, and the second window stops at 70 after 71 reads.
    for (std::int64_t window = *start;; window += scanWindow) {
        bool found = false;
        for (std::int64_t generation = window; generation < window + scanWindow; ++generation) {
            const LocalGatewayRetirementJournal journal = lifecycle.retirement(generation);
            const auto saved = co_await journal.current();
            if (!self)
                co_return setupCancelled();
            if (!saved)
                co_return Unexpected{saved.error()};
            ++reads;
            if (!*saved || (status.operationID && (*saved)->originalOperationID == *status.operationID)) {
                current = generation;
                found = true;
                break;
            }
            if (reads % readsBetweenPauses == 0) {
                const auto paused = co_await pauseScan();
                if (!self)
                    co_return setupCancelled();
                if (!paused)
                    co_return Unexpected{paused.error()};
            }
        }
        if (found)
            break;
        // The cursor moves only once the whole window has been passed over, so it never points
        // beyond a generation this scan has not read.
        co_await advanceCursor(window + scanWindow);
        if (!self)
            co_return setupCancelled();
    }

    // Nothing may be saved past the current generation: that would be a launch this scan cannot
    // account for.
    const LocalGatewayRetirementJournal nextRetirement = lifecycle.retirement(current + 1);
    const auto nextRetired = co_await nextRetirement.current();
    if (!self)
        co_return setupCancelled();
    if (!nextRetired)
        co_return Unexpected{nextRetired.error()};
    if (*nextRetired)
        co_return setupFailure(LocalGatewayRetirementJournal::Failure::unavailable);
    const LocalGatewayStartJournal nextStart = lifecycle.start(current + 1);
    const auto nextBytes = co_await nextStart.read();
    if (!self)
        co_return setupCancelled();
    if (!nextBytes)
        co_return Unexpected{nextBytes.error()};
    // Either branch refuses the resolution; they differ only in the error. An undecodable start is
    // reported as the start journal's failure, a readable one as the retirement journal's.
    if (*nextBytes) {
        if (!LocalGatewayStartJournal::decode(**nextBytes))
            co_return setupFailure(LocalGatewayStartJournal::Failure::unavailable);
        co_return setupFailure(LocalGatewayRetirementJournal::Failure::unavailable);
    }

    // The last check before the model's generation changes. From the next line on, `startJournal`
    // and `stopJournal` hand out the journals of the new generation.
    if (cancelled())
        co_return setupCancelled();
    publish(state_.generation, current);
    const LocalGatewayRetirementJournal retirement = lifecycle.retirement(current);
    // Read again instead of reusing the scan's result, so the flag shows the record as it stands
    // now. If this read fails, the generation is already published but stays unresolved.
    const auto retired = co_await retirement.current();
    if (!self)
        co_return setupCancelled();
    if (!retired)
        co_return Unexpected{retired.error()};
    publish(state_.hasSavedRetirement, retired->has_value());
    publish(state_.generationResolved, true);
    co_return SetupDone{};
}

} // namespace pelorin
