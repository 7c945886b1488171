/*
 * Adapts the decision inbox and advice stores to the desk's own types. Reads are handed straight
 * to the wrapped store, and its change signal is passed on as the desk store's. Questions, alert
 * items and coverage are built anew from the store's rows on each call, so nothing here is cached
 * or can lag behind the store.
 */
#include "desktop/coordinator/DeskDecisionInbox.h"

#include "desktop/persistence/DesktopAdvicePersistence.h"

namespace pelorin {

DeskDecisionInbox::DeskDecisionInbox(RuntimeStore& runtime, DecisionInboxStore::MakeAPI makeAPI, WallClock& clock,
                                     ContinuousClock& sleeper)
    : store_(runtime, std::move(makeAPI), clock, sleeper)
{
    connect(&store_, &DecisionInboxStore::changed, this, &DeskStore::changed);
}

QCoro::Task<> DeskDecisionInbox::refresh(std::vector<Host> hosts, CancellationToken token)
{
    return store_.refresh(std::move(hosts), std::move(token));
}

QCoro::Task<> DeskDecisionInbox::refreshHost(Host host, CancellationToken token)
{
    return store_.refreshHost(std::move(host), std::move(token));
}

// Shared by the held and the confirmed lists, so both derive a question's provider and answer
// state in the same way.
std::vector<DeskQuestion> DeskDecisionInbox::questions(const std::vector<HostedAttention>& rows) const
{
    std::vector<DeskQuestion> result;
    result.reserve(rows.size());
    for (const HostedAttention& row : rows) {
        const auto answer = store_.operation(row);
        // An answer counts as acknowledged only when an operation exists, has a receipt and that
        // receipt says so; an operation still without a receipt gives false.
        result.push_back(DeskQuestion{row.host, row.item, provider(row.item), row.stale,
                                      answer && answer->receipt && answer->receipt->acknowledged()});
    }
    return result;
}

std::vector<DeskQuestion> DeskDecisionInbox::rows() const
{
    return questions(store_.rows());
}

std::vector<DeskQuestion> DeskDecisionInbox::confirmedDecisions() const
{
    return questions(store_.confirmedDecisions());
}

// Built from the rows directly, without the answer lookup that questions() does for each row.
std::vector<DeskAlertItem> DeskDecisionInbox::confirmedAlertItems() const
{
    const std::vector<HostedAttention>& rows = store_.confirmedDecisions();
    std::vector<DeskAlertItem> items;
    items.reserve(rows.size());
    for (const HostedAttention& row : rows)
        items.push_back({row.host, row.item.id, provider(row.item), row.item.project});
    return items;
}

std::vector<DeskAlertItem> DeskDecisionInbox::heldAlertItems() const
{
    const std::vector<HostedAttention>& rows = store_.rows();
    std::vector<DeskAlertItem> items;
    items.reserve(rows.size());
    // Only the computer and the item id are filled in; provider and project stay empty.
    for (const HostedAttention& row : rows)
        items.push_back({row.host, row.item.id, {}, {}});
    return items;
}

// Computers without issues keep their entry, with an empty issue list.
std::vector<DeskQuestionCoverage> DeskDecisionInbox::coverage() const
{
    std::vector<DeskQuestionCoverage> result;
    for (const DecisionInboxCoverage& entry : store_.coverage()) {
        DeskQuestionCoverage coverage{entry.host, {}};
        for (const DecisionInboxIssue& issue : entry.issues)
            coverage.issues.push_back({issue.source, issue.code});
        result.push_back(std::move(coverage));
    }
    return result;
}

DeskDecisionAdvice::DeskDecisionAdvice(std::shared_ptr<DecisionAdvicePersisting> journal,
                                       DecisionAdviceStore::MakeAPI makeAPI, WallClock& clock)
    : store_(std::move(journal), std::move(makeAPI), clock)
{
    connect(&store_, &DecisionAdviceStore::changed, this, &DeskStore::changed);
}

// Fixture mode never touches the advice file, as its journal lives in memory.
std::shared_ptr<DecisionAdvicePersisting> DeskDecisionAdvice::journalFor(const DeskStorage& storage)
{
    if (storage.fixture)
        return std::make_shared<DesktopMemoryAdvice>();
    return std::make_shared<DesktopAdvicePersistence>(storage.adviceFile);
}

} // namespace pelorin
