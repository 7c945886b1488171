#pragma once

#include "base/FileError.h"

#include <QCoro/QCoroTask>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace pelorin {

// The one worker that writes a saved state to disk, one snapshot at a time, in the order they
// were handed over. It keeps what it wrote last (revision and time), so that a snapshot older
// than one already written is dropped and unforced writes keep their minimum interval.
//
// Its state lives on its worker thread (a pool of one thread runs the jobs in order); the
// attempts are made from the UI thread, which takes the snapshot and reads the clock before it
// hands them over. PersistenceWriteBack drives it.
class PersistenceWriter {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Writes one snapshot; runs on the worker.
    using Job = std::function<std::optional<FileError>()>;

    struct Outcome {
        enum class Kind {
            written,    // saved now
            stale,      // a later revision was already written: dropped, counts as written
            throttled,  // unforced and too soon after the last write: nothing written
            failed,     // the save failed; `error` says why, and nothing is recorded
            crashed,    // a simulated crash ended the writer (tests only); it writes no more
        };
        Kind kind = Kind::written;
        std::optional<FileError> error;

        bool countsAsWritten() const { return kind == Kind::written || kind == Kind::stale; }
        bool operator==(const Outcome&) const = default;
    };

    explicit PersistenceWriter(std::chrono::nanoseconds minimumInterval = std::chrono::seconds(1));
    // Waits for the write under way, if any, and the ones queued behind it.
    ~PersistenceWriter();
    PersistenceWriter(const PersistenceWriter&) = delete;
    PersistenceWriter& operator=(const PersistenceWriter&) = delete;

    // One attempt on the worker; resumes on the main loop. Unforced attempts honour the interval
    // between `at` and the time of the last write; forced ones and flushes do not.
    QCoro::Task<Outcome> write(Job job, qint64 revision, TimePoint at, bool forced);
    // The same as a forced attempt, waiting on the calling thread with no event loop: for quitting,
    // when the main loop will not turn again. Never call it from the worker.
    Outcome writeBlocking(Job job, qint64 revision, TimePoint at);

    std::chrono::nanoseconds minimumInterval() const { return minimumInterval_; }

private:
    struct State;

    static Outcome decide(State& state, const Job& job, qint64 revision, TimePoint at, bool forced,
                          std::chrono::nanoseconds interval);

    std::chrono::nanoseconds minimumInterval_;
    std::shared_ptr<State> state_;
    QThreadPool pool_;
};

} // namespace pelorin
