#pragma once

#include "client/core/async/Cancellation.h"
#include "client/models/Attention.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskStore.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace pelorin {

// One attention item as the inbox holds it, with what the inbox derives from it.
struct DeskQuestion {
    Host host;
    AttentionRow item;
    // The provider the owner sees for the item.
    QString provider;
    // Must be checked afresh before it can be answered.
    bool stale = false;
    // An answer saved for the item has come back acknowledged.
    bool answerAcknowledged = false;

    bool operator==(const DeskQuestion&) const = default;
};

// An item as the question alerts read it, without the rest of its row.
struct DeskAlertItem {
    Host host;
    QString id;
    QString provider;
    std::optional<QString> project;

    bool operator==(const DeskAlertItem&) const = default;
};

// One issue a computer's questions read reported. No source: it concerns the whole computer.
struct DeskQuestionIssue {
    std::optional<QString> source;
    std::optional<QString> code;

    bool operator==(const DeskQuestionIssue&) const = default;
};

// The issues of one computer's last questions read.
struct DeskQuestionCoverage {
    Host host;
    std::vector<DeskQuestionIssue> issues;

    bool operator==(const DeskQuestionCoverage&) const = default;
};

// The decision inbox as the refresh loop drives it: the questions feed of every given computer,
// read by every pass whatever its plan. What it holds defaults to nothing for stores that keep
// no questions.
class DeskQuestionFeed : public DeskStore {
    Q_OBJECT

public:
    using DeskStore::DeskStore;

    // Reads these computers' questions; what it holds of other computers goes.
    virtual QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken token) = 0;
    // Reads one computer's questions and keeps those of the others.
    virtual QCoro::Task<> refreshHost(Host host, CancellationToken token) = 0;

    // Every item held, confirmed or not, in the inbox's order.
    virtual std::vector<DeskQuestion> rows() const { return {}; }
    // The items proved live, in the inbox's order.
    virtual std::vector<DeskQuestion> confirmedDecisions() const { return {}; }
    // How many there are, without a copy of each: the sidebar counts them at every change.
    virtual std::size_t confirmedDecisionCount() const { return confirmedDecisions().size(); }
    // The items proved live as the alerts read them, and every item held (its computer and id
    // alone), in the inbox's order: the alerts read them at every change of any computer's, so no
    // saved answer is looked up for them.
    virtual std::vector<DeskAlertItem> confirmedAlertItems() const { return alertItems(confirmedDecisions(), true); }
    virtual std::vector<DeskAlertItem> heldAlertItems() const { return alertItems(rows(), false); }
    // Any feed reports an issue.
    virtual bool hasIssues() const { return false; }
    // The first read of every computer's questions has completed.
    virtual bool hasRefreshed() const { return false; }
    // A read of all computers' questions is in progress.
    virtual bool isReadingAll() const { return false; }
    virtual std::vector<DeskQuestionCoverage> coverage() const { return {}; }

protected:
    static std::vector<DeskAlertItem> alertItems(const std::vector<DeskQuestion>& questions, bool whole)
    {
        std::vector<DeskAlertItem> items;
        items.reserve(questions.size());
        for (const DeskQuestion& question : questions) {
            items.push_back({question.host, question.item.id, whole ? question.provider : QString(),
                             whole ? question.item.project : std::nullopt});
        }
        return items;
    }
};

} // namespace pelorin
