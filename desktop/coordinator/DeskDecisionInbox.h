#pragma once

#include "client/store/DecisionAdviceStore.h"
#include "client/store/DecisionInboxStore.h"
#include "desktop/coordinator/DeskQuestionFeed.h"
#include "desktop/coordinator/DeskStorage.h"

#include <memory>

namespace pelorin {

// The decision inbox as the coordinator's loop drives it and its views read it.
class DeskDecisionInbox : public DeskQuestionFeed {
    Q_OBJECT

public:
    // `runtime` and the clocks must outlive the inbox.
    DeskDecisionInbox(RuntimeStore& runtime, DecisionInboxStore::MakeAPI makeAPI, WallClock& clock,
                      ContinuousClock& sleeper);

    DecisionInboxStore& store() { return store_; }
    const DecisionInboxStore& store() const { return store_; }

    QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken token) override;
    QCoro::Task<> refreshHost(Host host, CancellationToken token) override;
    std::vector<DeskQuestion> rows() const override;
    std::vector<DeskQuestion> confirmedDecisions() const override;
    std::size_t confirmedDecisionCount() const override { return store_.confirmedDecisions().size(); }
    std::vector<DeskAlertItem> confirmedAlertItems() const override;
    std::vector<DeskAlertItem> heldAlertItems() const override;
    bool hasIssues() const override { return !store_.issues().empty(); }
    bool hasRefreshed() const override { return store_.hasRefreshed(); }
    bool isReadingAll() const override { return store_.isReadingRavlin(); }
    std::vector<DeskQuestionCoverage> coverage() const override;

private:
    std::vector<DeskQuestion> questions(const std::vector<HostedAttention>& rows) const;

    DecisionInboxStore store_;
};

// The recommendation store as the coordinator owns it.
class DeskDecisionAdvice : public DeskStore {
    Q_OBJECT

public:
    DeskDecisionAdvice(std::shared_ptr<DecisionAdvicePersisting> journal, DecisionAdviceStore::MakeAPI makeAPI,
                       WallClock& clock);

    DecisionAdviceStore& store() { return store_; }

    // The journal of the desk's storage: in memory in fixture mode, else its advice file.
    static std::shared_ptr<DecisionAdvicePersisting> journalFor(const DeskStorage& storage);

private:
    DecisionAdviceStore store_;
};

} // namespace pelorin
