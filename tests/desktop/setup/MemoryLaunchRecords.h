/*
 * Keeps journal records in memory by account name and builds the desk's journals over them, so a
 * test can inspect the bytes or set faults behind a journal. The journals built here go through
 * one storage call, which finds or creates the account's record and wraps it with a read counter;
 * a base and a generation are first turned into an account name. Journals for the same account
 * share a record, so one reads what another saved. A clock with instant sleeps completes the
 * setup, for code that waits between attempts.
 */
#pragma once

#include "desktop/setup/DeskJournalBindings.h"
#include "desktop/setup/LocalGatewaySetupModel.h"
#include "tests/desktop/setup/MemoryJournalStorage.h"

#include <map>
#include <memory>

namespace pelorin::test {

// The setup model's saved requests in memory, one record per account as the desk's store names
// them, with the reads of each account counted.
class MemoryLaunchRecords {
public:
    // The first request for an account creates its record and later ones return the same pointer,
    // so a test may fetch it before or after the journal is made.
    std::shared_ptr<MemoryRecord> record(const QString& account)
    {
        auto& slot = records_[account];
        if (!slot)
            slot = std::make_shared<MemoryRecord>();
        return slot;
    }
    std::shared_ptr<MemoryRecord> record(QLatin1StringView base, std::int64_t generation)
    {
        return record(DeskJournalBindings::generationAccount(base, generation));
    }
    // Looks up with find, so asking about an account that was never read gives 0 and adds no
    // entry.
    int reads(const QString& account) const
    {
        const auto found = reads_->find(account);
        return found == reads_->end() ? 0 : found->second;
    }
    int reads(QLatin1StringView base, std::int64_t generation) const
    {
        return reads(DeskJournalBindings::generationAccount(base, generation));
    }

    // The storage owns shares of the record and of the counts and does not refer to this object.
    JournalStorage storage(const QString& account)
    {
        const JournalStorage inner = memoryStorage(record(account));
        const auto counts = reads_;
        return JournalStorage{
            [inner, counts, account] {
                // Counted when the read is requested, so a read that fails as unreadable counts
                // too. Writes pass through uncounted.
                ++(*counts)[account];
                return inner.read();
            },
            inner.write,
        };
    }
    JournalStorage storage(QLatin1StringView base, std::int64_t generation)
    {
        return storage(DeskJournalBindings::generationAccount(base, generation));
    }

    LocalGatewayStartJournal start(std::int64_t generation)
    {
        return LocalGatewayStartJournal(storage(DeskJournalBindings::startAccount, generation));
    }
    LocalGatewayInitializationJournal initialization()
    {
        return LocalGatewayInitializationJournal(DeskJournalBindings::InitializationStorage{
            storage(QString(DeskJournalBindings::initializeAccount)),
            storage(QString(DeskJournalBindings::initializeConfirmedAccount))});
    }
    LocalGatewayTransferJournal transfer() { return LocalGatewayTransferJournal(storage(QString(DeskJournalBindings::transferAccount))); }

    // The per-generation journals; the records live as long as this does.
    LocalGatewaySetupModel::Lifecycle lifecycle(bool withCursor = true, bool withStop = true)
    {
        LocalGatewaySetupModel::Lifecycle lifecycle;
        // These factories capture this and build a journal on each call, so they must not be
        // called after this object is gone.
        lifecycle.start = [this](std::int64_t generation) { return start(generation); };
        lifecycle.retirement = [this](std::int64_t generation) {
            return LocalGatewayRetirementJournal(storage(DeskJournalBindings::retirementAccount, generation));
        };
        // Without the flag the factory stays unset, which lets a test build a model that lacks it.
        if (withCursor)
            lifecycle.cursor = [this] {
                return LocalGatewayLifecycleCursor(storage(QString(DeskJournalBindings::lifecycleCursorAccount)));
            };
        if (withStop)
            lifecycle.stop = [this](std::int64_t generation) {
                return LocalGatewayStopJournal(storage(DeskJournalBindings::stopAccount, generation));
            };
        return lifecycle;
    }

private:
    std::map<QString, std::shared_ptr<MemoryRecord>> records_;
    // Shared with the storages handed out, so their later reads show up in reads().
    std::shared_ptr<std::map<QString, int>> reads_ = std::make_shared<std::map<QString, int>>();
};

// A monotonic clock whose sleeps end at once: it counts them, and it can cancel a source at the
// sleep of a given number, as the owner quitting at that moment would.
class CountingClock final : public MonotonicClock {
public:
    int sleeps = 0;
    // Sleeps are numbered from 1, so the default 0 never matches.
    int cancelAtSleep = 0;
    CancellationSource* cancelSource = nullptr;

    time_point now() const override { return time_point{}; }
    QCoro::Task<Slept> sleepUntil(time_point, CancellationToken token) override
    {
        ++sleeps;
        // Cancels before the token is checked, so that same sleep already reports it. With
        // cancelAtSleep at 3 and a token of this source, two sleeps elapse and the third is
        // cancelled.
        if (cancelSource && sleeps == cancelAtSleep)
            cancelSource->cancel();
        co_return token.isCancelled() ? Slept::cancelled : Slept::elapsed;
    }
};

} // namespace pelorin::test
