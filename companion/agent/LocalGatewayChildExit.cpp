// The owner's memory of the child it spawned: the handle, the descriptor copies it kept, and which
// exits it has written to the journal.

#include "companion/agent/LocalGatewayChildExit.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchOwner.h"

namespace pelorin {

using Owner = LocalGatewayLaunchOwner;
using Journal = LocalGatewayLaunchJournal;

std::optional<Journal::ChildExit> childExitRecord(const Journal::Intent& intent, std::string attemptDigest,
                                                  std::int32_t pid, const LocalGatewayChildProcess::Outcome& outcome)
{
    using Kind = LocalGatewayChildProcess::Outcome::Kind;
    if (!outcome.isExit())
        return std::nullopt;
    Journal::ChildExit record;
    record.operationID = intent.operationID;
    record.attemptDigest = std::move(attemptDigest);
    record.pid = pid;
    record.kind = outcome.kind == Kind::exited ? Journal::ChildExit::Kind::exited : Journal::ChildExit::Kind::signaled;
    record.value = outcome.value;
    record.rawStatus = outcome.raw;
    return record;
}

void Owner::HeldDescriptors::close()
{
    if (auto socket = std::exchange(closeSocket, nullptr))
        socket();
    if (lifetime)
        lifetime->close();
}

Owner::LocalGatewayLaunchOwner(LocalGatewayState state, Dependencies dependencies)
    : state_(std::move(state)), dependencies_(std::move(dependencies))
{
}

Owner::~LocalGatewayLaunchOwner()
{
    // The watchers first: none of them may take the turn of an owner that is going.
    for (auto& watcher : watchers_)
        watcher.request_stop();
    watchers_.clear();
    if (descriptors_)
        descriptors_->close();
}

void Owner::keepChild(const Journal::Intent& intent, std::shared_ptr<LocalGatewayChildProcess> process,
                      HeldDescriptors descriptors)
{
    const std::lock_guard turn(turn_);
    if (descriptors_ && descriptors_->operationID != descriptors.operationID)
        descriptors_->close();
    descriptors_ = std::move(descriptors);
    child_ = Child{intent.operationID, process};
    watchers_.emplace_back([this, intent, process](std::stop_token stop) {
        const auto ended = process->waitForTermination(stop);
        if (!ended)
            return;
        const std::lock_guard observing(turn_);
        observeTermination(intent);
    });
}

bool Owner::actualChildExited(const Uuid& operationID) const
{
    return child_ && child_->operationID == operationID && child_->process->result().isExit();
}

void Owner::closeParentCopies(const Uuid& operationID)
{
    if (descriptors_ && descriptors_->operationID == operationID) {
        descriptors_->close();
        descriptors_.reset();
    }
}

void Owner::observeTermination(const Journal::Intent& intent)
{
    const Uuid& operation = intent.operationID;
    if (!actualChildExited(operation))
        return;
    if (dependencies_.handsDemand)
        dependencies_.handsDemand(false, std::nullopt);
    closeParentCopies(operation);
    if (confirmedExits_.contains(operation))
        return;
    // Remembered, and written by the next stop or resume.
    if (!recordActualExit(intent))
        unconfirmedExits_.insert(operation);
}

Owner::Result<Owner::Done> Owner::recordActualExit(const Journal::Intent& intent)
{
    const Uuid& operation = intent.operationID;
    if (!child_ || child_->operationID != operation)
        return Unexpected{Failure::held};
    const Journal journal = this->journal();
    if (auto valid = Journal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto chain = journal.walkRoot(false, false);
    if (!chain)
        return Unexpected{chain.error()};
    if (!*chain)
        return Unexpected{Journal::Failure::unsafeStorage};

    auto records = journal.readLaunchRecords(intent);
    if (!records)
        return Unexpected{records.error()};
    if (!records->attempt)
        return Unexpected{Failure::held};
    const auto record = [&]() -> Result<Journal::ChildExit> {
        auto attemptDigest = Journal::digestOf(*records->attempt);
        if (!attemptDigest)
            return Unexpected{attemptDigest.error()};
        auto exit = childExitRecord(intent, std::move(*attemptDigest), child_->process->pid(),
                                    child_->process->result());
        if (!exit)
            return Unexpected{Failure::held};
        return std::move(*exit);
    }();
    if (!record)
        return Unexpected{record.error()};
    if (auto published = journal.recordChildExit(*record, intent); !published)
        return Unexpected{published.error()};
    confirmedExits_.insert(operation);
    unconfirmedExits_.erase(operation);
    return Done{};
}

} // namespace pelorin
