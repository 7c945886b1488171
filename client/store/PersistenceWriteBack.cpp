#include "client/store/PersistenceWriteBack.h"

#include <QPointer>

#include <algorithm>

namespace pelorin {

using Outcome = PersistenceWriter::Outcome;

PersistenceWriteBack::PersistenceWriteBack(Snapshot snapshot, MonotonicClock& clock,
                                           std::chrono::nanoseconds minimumInterval, QObject* parent)
    : QObject(parent), snapshot_(std::move(snapshot)), clock_(clock), writer_(minimumInterval)
{
}

PersistenceWriteBack::~PersistenceWriteBack()
{
    cancelDeferredWrite();
}

qint64 PersistenceWriteBack::nextRevision()
{
    changedRevision_ = ++revision_;
    return revision_;
}

void PersistenceWriteBack::noteOutcome(qint64 revision, const Outcome& outcome)
{
    if (outcome.countsAsWritten())
        writtenRevision_ = std::max(writtenRevision_, revision);
}

QCoro::Task<std::optional<FileError>> PersistenceWriteBack::persist(bool force, bool changed)
{
    // Skipping only against a write that worked keeps a failing disk retried and reported.
    if (!changed && changedRevision_ <= writtenRevision_)
        co_return std::nullopt;
    const QPointer self(this);
    const qint64 revision = nextRevision();
    PersistenceWriter::Job job = snapshot_();
    const auto now = clock_.now();
    const Outcome outcome = co_await writer_.write(std::move(job), revision, now, force);
    if (!self || outcome.kind == Outcome::Kind::crashed)
        co_return std::nullopt;
    noteOutcome(revision, outcome);
    if (outcome.kind == Outcome::Kind::failed) {
        // Neither scheduled nor cancelled: the deferred write, if any, still tries later.
        emit failed(*outcome.error);
        co_return outcome.error;
    }
    if (outcome.countsAsWritten())
        cancelDeferredWrite();
    else
        scheduleDeferredWrite();
    co_return std::nullopt;
}

void PersistenceWriteBack::persistLater()
{
    scope_.spawn(&PersistenceWriteBack::runPersistLater);
}

QCoro::Task<> PersistenceWriteBack::runPersistLater()
{
    // The error has reached failed() already.
    const std::optional<FileError> ignored = co_await persist(false);
    Q_UNUSED(ignored);
}

QCoro::Task<> PersistenceWriteBack::flush()
{
    const QPointer self(this);
    cancelDeferredWrite();
    const qint64 revision = nextRevision();
    PersistenceWriter::Job job = snapshot_();
    const auto now = clock_.now();
    const Outcome outcome = co_await writer_.write(std::move(job), revision, now, true);
    if (!self)
        co_return;
    noteOutcome(revision, outcome);
    if (outcome.kind == Outcome::Kind::failed)
        emit failed(*outcome.error);
}

void PersistenceWriteBack::flushBeforeTermination()
{
    PersistenceWriter::Job job = snapshot_();
    const qint64 revision = nextRevision();
    cancelDeferredWrite();
    noteOutcome(revision, writer_.writeBlocking(std::move(job), revision, clock_.now()));
}

void PersistenceWriteBack::scheduleDeferredWrite()
{
    if (deferred_)
        return;
    deferred_.emplace(scope_.token());
    scope_.spawn(&PersistenceWriteBack::runDeferredWrite, deferred_->token());
}

void PersistenceWriteBack::cancelDeferredWrite()
{
    if (deferred_) {
        deferred_->cancel();
        deferred_.reset();
    }
}

QCoro::Task<> PersistenceWriteBack::runDeferredWrite(CancellationToken token)
{
    const QPointer self(this);
    const auto span = writer_.minimumInterval();
    const Slept slept = co_await clock_.sleepFor(std::chrono::duration_cast<MonotonicClock::duration>(span), token);
    if (!self || slept == Slept::cancelled || token.isCancelled())
        co_return;
    co_await flush();
}

} // namespace pelorin
