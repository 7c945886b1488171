#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/store/PersistenceWriter.h"

#include <QObject>

#include <optional>

namespace pelorin {

// Writes an owner's saved state back to disk from the UI thread without blocking it, except at
// quit. Every attempt takes a new revision and a snapshot of the current state (cheap: the state's
// containers share their data) and hands both to the one PersistenceWriter:
// - ordinary changes (drafts, read markers, replay progress) are written at most once per
//   interval; an attempt that comes too soon leaves one deferred write, an interval later;
// - a forced attempt (an operation or a receipt was just recorded) is written at once, before
//   anything is sent, and makes the deferred write unnecessary;
// - at quit, flushBeforeTermination() writes the last state and returns only when it is on disk.
// A failed write is reported through failed(); the owner decides what it disables.
//
// The interval is measured on the monotonic clock, so a change of the date can neither hold
// writes back nor let a burst through.
class PersistenceWriteBack : public QObject {
    Q_OBJECT

public:
    // Called on the UI thread: copies the current state into the job that will write it.
    using Snapshot = std::function<PersistenceWriter::Job()>;

    PersistenceWriteBack(Snapshot snapshot, MonotonicClock& clock,
                         std::chrono::nanoseconds minimumInterval = std::chrono::seconds(1), QObject* parent = nullptr);
    ~PersistenceWriteBack() override;

    // One attempt of the current state; the error when its save failed. Nothing when it was
    // written, found already written, or deferred. A caller that changed nothing since it last
    // asked passes `changed` false: the attempt is skipped while the last successful write holds
    // every change, and made (so retried and reported) while an earlier one failed or waits.
    QCoro::Task<std::optional<FileError>> persist(bool force, bool changed = true);
    // An unforced attempt left to run on its own; a failure still reaches failed().
    void persistLater();
    // Writes the current state now, whatever the interval; never fails to its caller.
    QCoro::Task<> flush();
    // Blocks the calling (UI) thread until the current state is written or its write failed,
    // without turning an event loop. A failure here is not reported: the program is ending.
    void flushBeforeTermination();

    qint64 revision() const { return revision_; }
    bool deferredWritePending() const { return deferred_.has_value(); }

signals:
    void failed(const pelorin::FileError& error);

private:
    QCoro::Task<> runPersistLater();
    QCoro::Task<> runDeferredWrite(CancellationToken token);
    void scheduleDeferredWrite();
    void cancelDeferredWrite();
    qint64 nextRevision();
    void noteOutcome(qint64 revision, const PersistenceWriter::Outcome& outcome);

    Snapshot snapshot_;
    MonotonicClock& clock_;
    qint64 revision_ = 0;
    // The latest attempt that carried a change, and the latest one on disk.
    qint64 changedRevision_ = 0;
    qint64 writtenRevision_ = 0;
    std::optional<CancellationSource> deferred_;
    PersistenceWriter writer_;
    TaskScope<PersistenceWriteBack> scope_{this};
};

} // namespace pelorin
