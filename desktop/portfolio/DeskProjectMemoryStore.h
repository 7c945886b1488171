#pragma once

#include "client/core/async/TaskScope.h"
#include "client/models/DeskProjectMemoryRecords.h"
#include "client/models/Host.h"
#include "client/networking/DeskPortfolioReading.h"
#include "desktop/coordinator/DeskStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// The memory of the one project shown in the portfolio's detail: its brief, guardrails, goals and
// history as read page by page from the computer that hosts it, the owner's unsent addition, and
// the writes that add to it. Every write names the revision it was made against and a request id;
// a write whose outcome was not seen stays in memory so that saving the unchanged draft again
// sends that very request. Late replies are told apart by random epochs, never by counters.
// Nothing is kept on disk. UI thread only; changed() follows every change.
class DeskProjectMemoryStore : public DeskStore {
    Q_OBJECT

public:
    explicit DeskProjectMemoryStore(DeskPortfolioClientFactory makeClient, QObject* parent = nullptr);

    // ---- published state ----
    const std::optional<DeskProjectMemory>& memory() const { return memory_; }
    const std::vector<DeskProjectMemoryEntry>& history() const { return history_; }
    const std::vector<DeskProjectMemoryEntry>& guardrails() const { return guardrails_; }
    const std::vector<DeskProjectGoal>& goals() const { return goals_; }
    bool goalsHasMore() const { return goalsHasMore_; }
    // Read when drawing; a change of it alone announces nothing.
    const std::optional<qint64>& nextHistoryBefore() const { return nextHistoryBefore_; }
    const std::optional<QString>& issue() const { return issue_; }
    bool busy() const { return busy_; }
    bool loaded() const { return loaded_; }

    // ---- the owner's addition, edited by the view ----
    const QString& draft() const { return draft_; }
    void setDraft(QString draft);
    const QString& taskId() const { return taskId_; }
    void setTaskId(QString taskId);
    const QString& kind() const { return kind_; }
    void setKind(QString kind);
    bool enforce() const { return enforce_; }
    void setEnforce(bool enforce);
    const QString& commitSha() const { return commitSha_; }
    void setCommitSha(QString commitSha);
    const QString& evidenceRefs() const { return evidenceRefs_; }
    void setEvidenceRefs(QString evidenceRefs);

    // ---- operations: they never fail; what came of them is the published state ----
    // Selects the computer and project (clearing everything when that is another pair) and reads
    // the first page of its memory.
    QCoro::Task<> load(Host host, QString projectId);
    // The next older page of history, and of goals. Only for the current selection.
    QCoro::Task<> loadMore(Host host, QString projectId);
    QCoro::Task<> loadMoreGoals(Host host, QString projectId);
    // Sends the draft as an addition, or as the original scope while the project has none.
    QCoro::Task<> save(Host host, QString projectId);
    // Records a new status for one goal: one of statuses().
    QCoro::Task<> setStatus(Host host, QString projectId, DeskProjectGoal goal, QString status);

    // The statuses a goal may be given, in the order they are offered.
    static const std::vector<QString>& statuses();

    // What every write of the desk names as its source; the computer reads it.
    static constexpr auto source = "owner:mac-desk";

    // The owner's sentences.
    static constexpr auto readFailedMessage = "Project Brief could not be read.";
    static constexpr auto conflictMessage =
        "The Project Brief changed. The latest revision was loaded; your draft is preserved. Review it before saving "
        "again.";
    static constexpr auto conflictRefreshFailedMessage =
        "The Project Brief changed, but refresh failed. Your draft is preserved. Refresh before saving.";
    static constexpr auto saveUnconfirmedMessage = "The change was not confirmed. Retry to check the same request.";
    static constexpr auto statusUnconfirmedMessage = "Status change was not confirmed.";
    static constexpr auto historyFailedMessage = "History could not be read.";
    static constexpr auto goalsFailedMessage = "Older goals could not be read.";
    static constexpr auto goalsChangedMessage =
        "Project goals changed while loading older goals. The latest list was loaded.";

    // Names one computer and project; the length prefixes keep any two different pairs apart.
    static QString key(const Host& host, const QString& projectId);
    // Names one addition as the form holds it now, for the project and kind.
    QString draftKey(const QString& projectId, const QString& kind) const;

private:
    struct PendingWrite {
        QString key;
        DeskProjectMemoryWrite write;
    };

    // One call's answer: the envelope, or why there is none (neither without a client).
    struct MemoryReply {
        std::optional<DeskProjectMemoryEnvelope> envelope;
        std::optional<DeskPortfolioClientError> failure;
    };
    // A write's answer; current is false once the store or the write's selection is gone.
    struct WriteReply : MemoryReply {
        bool current = false;
    };
    using MemoryCall = std::function<DeskPortfolioResult<DeskProjectMemoryEnvelope>(const DeskPortfolioReading&)>;

    // Makes one call through a fresh client for the computer. The caller checks that the store is
    // still there once it resumes, and names the call before the wait (g++ 12 destroys a temporary
    // argument of a co_await twice).
    QCoro::Task<MemoryReply> ask(Host host, MemoryCall call);

    // Sends one write for the selected project and checks the reply against it.
    QCoro::Task<WriteReply> sendWrite(Host host, QString projectId, QString selectedKey, QUuid selection,
                                      DeskProjectMemoryWrite write, CancellationToken token);

    bool isSelected(const QString& key) const { return selection_ && *selection_ == key; }
    // Accepts a memory of the project unless it would take the shown one back; says whether it did.
    bool publish(const std::optional<DeskProjectMemory>& memory, const QString& projectId);
    void reconcileOriginalKind(const QString& projectId);
    void reset(QString key);

    DeskPortfolioClientFactory makeClient_;

    std::optional<DeskProjectMemory> memory_;
    std::vector<DeskProjectMemoryEntry> history_;
    std::vector<DeskProjectMemoryEntry> guardrails_;
    std::vector<DeskProjectGoal> goals_;
    bool goalsHasMore_ = false;
    std::optional<qint64> nextGoalBefore_;
    std::optional<qint64> nextHistoryBefore_;
    std::optional<QString> issue_;
    bool busy_ = false;
    bool loaded_ = false;
    QString draft_;
    QString taskId_;
    QString kind_;
    bool enforce_ = false;
    QString commitSha_;
    QString evidenceRefs_;
    std::optional<QString> selection_;
    QUuid selectionEpoch_ = QUuid::createUuid();
    QUuid loadEpoch_ = QUuid::createUuid();
    std::optional<PendingWrite> pending_;
    std::optional<PendingWrite> pendingStatus_;
    TaskScope<DeskProjectMemoryStore> scope_{this};
};

} // namespace pelorin
