#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/Attention.h"
#include "client/models/AttentionDraft.h"
#include "client/models/Host.h"
#include "client/models/SavedRuntimeOperation.h"
#include "client/store/AttentionServing.h"
#include "client/store/DeadlineTicker.h"
#include "client/store/RuntimeStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// One inbox row: an attention item with the computer it came from. `stale` marks a row kept from
// an earlier read, one whose question moved on to another revision, or a held-answer notice.
struct HostedAttention {
    Host host;
    AttentionRow item;
    double updated = 0;  // epoch milliseconds of the read (the page's fetchedAt)
    bool stale = false;

    // The computer's scope, "|", the item's id, "|", its revision.
    QString id() const;
    // Whether id() is `id`, told without making it: a look for one row among many makes no text.
    bool hasId(QStringView id) const;

    bool operator==(const HostedAttention&) const = default;
};

// One problem of one computer's last read: of a request source, or of the whole computer.
struct DecisionInboxIssue {
    Host host;
    std::optional<QString> source;
    QString message;
    std::optional<QString> code;  // the gateway's, or "partial"
    std::optional<bool> retryable;

    // The computer's scope, "|", the source or "all".
    QString id() const;
    // The owner's name for the source.
    QString sourceLabel() const;

    bool operator==(const DecisionInboxIssue&) const = default;
};

struct DecisionInboxCoverage {
    Host host;
    std::vector<DecisionInboxIssue> issues;

    bool operator==(const DecisionInboxCoverage&) const = default;
};

// The desk's inbox of everything that waits for the owner on every saved computer, read from each
// computer's attention feed. Failing computers and sources keep their last-known rows, marked
// stale, with one plain issue each. A question counts as confirmed only while its live proof is
// current; a ticker wakes the inbox the moment a proof lapses, without a read.
//
// Answers are recorded by the runtime store as saved operations before they are sent, and sent
// once; drafts are kept there too, never with the answers to secret questions. UI thread only.
class DecisionInboxStore : public QObject {
    Q_OBJECT

public:
    using MakeAPI = std::function<std::shared_ptr<AttentionServing>(const Host&)>;

    // Limits of one computer's read.
    static constexpr int maxPages = 32;
    static constexpr std::size_t maxItems = 6400;

    // `runtime`, `clock` and `sleeper` must outlive the store. Construction reads nothing.
    DecisionInboxStore(RuntimeStore& runtime, MakeAPI makeAPI, WallClock& clock, ContinuousClock& sleeper,
                       QObject* parent = nullptr);
    ~DecisionInboxStore() override;

    const std::vector<HostedAttention>& rows() const { return rows_; }
    const std::vector<DecisionInboxIssue>& issues() const { return issues_; }
    bool isLoading() const { return isLoading_; }
    bool hasRefreshed() const { return hasRefreshed_; }
    // A read of all computers is in progress.
    bool isReadingRavlin() const { return isReadingRavlin_; }
    std::vector<DecisionInboxCoverage> coverage() const;
    const DeadlineTicker& proofTicker() const { return ticker_; }
    // The runtime store that keeps the saved answers and drafts.
    RuntimeStore& runtime() const { return runtime_; }

    // Reads all these computers; what is held of others goes. Never fails: failures become stale
    // rows and issues.
    QCoro::Task<> refresh(std::vector<Host> hosts, CancellationToken cancel = {});
    // Reads one computer as part of the latest read of all computers.
    QCoro::Task<> refreshHost(Host host, CancellationToken cancel = {});

    // The saved answer of a row: the newest "attention.answer" of the row's computer naming its
    // item and revision.
    std::optional<SavedRuntimeOperation> operation(const HostedAttention& row) const;

    // ---- Views, computed afresh from the rows, the saved answers and the clock -----------------
    std::vector<HostedAttention> waiting() const;
    // Kept until the rows or the saved answers change, or the clock reaches the next moment a
    // row's expiry, proof or direction would move it in or out.
    const std::vector<HostedAttention>& confirmedDecisions() const;
    std::vector<HostedAttention> projectRequests() const;
    std::vector<HostedAttention> needsChecking() const;
    std::vector<HostedAttention> checking() const;
    bool isConfirmed(const HostedAttention& row) const;
    std::optional<HostedAttention> current(const HostedAttention& row) const;

    // ---- One open question ---------------------------------------------------------------------
    using DetailResult = Expected<AttentionDetail, RuntimeOperationError>;
    QCoro::Task<DetailResult> detail(HostedAttention row, CancellationToken cancel = {});
    // Re-reads the detail, checks that it is still the question the owner answered, and has the
    // runtime store record and send the answer once.
    QCoro::Task<RuntimeStore::OperationResult> answer(HostedAttention row, AttentionDetail detail,
                                                      AttentionDraft draft, CancellationToken cancel = {});
    AttentionDraft draft(const HostedAttention& row, const AttentionDetail& detail) const;
    void saveDraft(const AttentionDraft& draft, const HostedAttention& row, const AttentionDetail& detail);

    // ---- Order and duplicates ------------------------------------------------------------------
    // Fresh rows first, then by expiry, creation (absent last) and id; stable.
    static std::vector<HostedAttention> sorted(std::vector<HostedAttention> rows);
    // The first of each item of one computer and revision, by id or alias, in input order.
    static std::vector<HostedAttention> deduplicated(std::vector<HostedAttention> rows);
    static QString scopeOf(const Host& host);
    // Issues grouped by computer, each group in source-label order, the groups by computer name.
    static std::vector<DecisionInboxCoverage> coverageOf(const std::vector<DecisionInboxIssue>& issues);
    static QString issueMessage(const QString& code);

signals:
    void changed();

private:
    struct FeedRead;
    class AnswerIndex;

    double nowMs() const;
    std::shared_ptr<const AnswerIndex> answerIndex() const;
    // The saved answer of each row, in the rows' order.
    const std::vector<const SavedRuntimeOperation*>& rowAnswers() const;
    bool isOpen(const HostedAttention& row, double now) const;
    bool confirmedAt(const HostedAttention& row, double now) const;
    std::vector<const HostedAttention*> waitingAt(double now) const;
    // The first moment after `now` at which a row's expiry, live proof or direction changes
    // whether it is open or confirmed; infinity when none does.
    double nextTimedChangeAfter(double now) const;

    // Whether the read changed the rows or issues. Told at once when `tell` is `Tell::each`, unless
    // only time moved them (told with the end of the read of every computer); a scoped read tells
    // its outcome once, with its end.
    enum class Tell { each, caller };
    QCoro::Task<bool> readHost(Host host, qint64 ticket, CancellationToken cancel, Tell tell);
    void applyRead(const Host& host, FeedRead& read);
    void applyFailure(const Host& host, const QString& message);
    // What a merge of one computer can change: its rows in order, the count of all rows, and the
    // issues of every computer in order.
    struct Held {
        std::vector<HostedAttention> rows;
        std::size_t rowCount = 0;
        std::vector<DecisionInboxIssue> issues;
    };
    Held held(const QUuid& hostID) const;
    // What the merge that followed `before` changed: nothing; only what time alone moves (the
    // times of the read and of live proofs renewed, every row as confirmed as it was); or more.
    // Issues re-recorded as they were keep their place.
    enum class Change { none, times, more };
    Change changedSince(const QUuid& hostID, Held before);
    void loadSample(const Host& host);
    // Whether it added a row; tells nothing itself.
    bool publishHeldAnswers(const std::vector<Host>& hosts);
    void armProofDeadlines();

    RuntimeStore& runtime_;
    MakeAPI makeAPI_;
    WallClock& clock_;
    std::vector<HostedAttention> rows_;
    quint64 rowsVersion_ = 0;  // counts every change of the rows
    bool rowsMayRepeat_ = false;  // rows were added without a pass for duplicates
    std::vector<DecisionInboxIssue> issues_;
    bool isLoading_ = false;
    bool hasRefreshed_ = false;
    bool isReadingRavlin_ = false;
    std::set<QString> scopes_;
    qint64 generation_ = 0;
    DeadlineTicker ticker_;
    // Made when first asked for, kept while the saved operations and the rows stay the same.
    mutable std::shared_ptr<const AnswerIndex> answers_;
    mutable quint64 answersMade_ = 0;
    mutable std::vector<const SavedRuntimeOperation*> rowAnswers_;
    mutable std::pair<quint64, quint64> rowAnswersOf_{0, 0};  // rows version, index made
    // The confirmed view as last made: from the rows and answers of these versions, good for
    // the clock from `from` until just before `until`.
    struct TimedView {
        std::pair<quint64, quint64> of{0, 0};
        double from = 0;
        double until = 0;
        std::vector<HostedAttention> rows;
    };
    mutable std::optional<TimedView> confirmed_;
    TaskScope<DecisionInboxStore> scope_{this};
};

} // namespace pelorin
