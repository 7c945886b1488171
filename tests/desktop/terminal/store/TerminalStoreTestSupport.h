#pragma once

#include "client/core/async/VirtualClock.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "tests/platform/support/AwaitTask.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace pelorin {

// What the store's tests reach behind its published fields.
struct TerminalWorkspaceStoreTestSeam {
    static TerminalWorkspaceRecord& record(TerminalWorkspaceStore& store) { return store.record_; }
    static bool persist(TerminalWorkspaceStore& store) { return store.persist(); }
    static void markEnded(TerminalWorkspaceStore& store, const QUuid& sessionID, const QString& reason)
    {
        store.markEnded(sessionID, reason);
    }
    static std::optional<SharedTask<>> localHostNamesTask(const TerminalWorkspaceStore& store)
    {
        return store.localHostNamesTask_;
    }
};

namespace test {

// A journal whose answers the test sets, counting what the store asks of it.
class ScriptedTerminalJournal final : public TerminalJournalStoring, public TerminalJournalArchiving {
public:
    Expected<TerminalJournalOutcome, TerminalJournalError> loadAnswer = TerminalJournalOutcome::absent();
    std::optional<TerminalJournalError> saveAnswer;
    Expected<QString, TerminalJournalError> archiveAnswer = QStringLiteral("/journal/workspace.json.unreadable-1");
    // After a successful archive the next load finds nothing.
    bool archiveEmptiesFolder = true;

    int loads = 0;
    int archives = 0;
    std::vector<TerminalWorkspaceRecord> saved;

    Expected<TerminalJournalOutcome, TerminalJournalError> load() override
    {
        ++loads;
        return loadAnswer;
    }
    std::optional<TerminalJournalError> save(const TerminalWorkspaceRecord& record) override
    {
        if (saveAnswer)
            return saveAnswer;
        saved.push_back(record);
        return std::nullopt;
    }
    TerminalJournalArchiving* archiving() override { return this; }
    Expected<QString, TerminalJournalError> archiveUnreadableJournal() override
    {
        ++archives;
        if (archiveAnswer && archiveEmptiesFolder)
            loadAnswer = TerminalJournalOutcome::absent();
        return archiveAnswer;
    }
};

// A runner that starts nothing: every run fails as a program that could not start, unless the
// test answers it. It counts the runs.
class ScriptedTerminalRunner final : public TerminalProcessRunning {
public:
    struct Call {
        QString executable;
        QStringList arguments;
    };
    using Answer = std::function<std::optional<TerminalProcessResult>(const Call&)>;

    Answer answer;
    std::vector<Call> calls;

    QCoro::Task<Expected<TerminalProcessResult, TerminalOwnershipError>> run(QString executable, QStringList arguments,
                                                                            std::optional<QString>,
                                                                            TerminalEnvironmentOverrides,
                                                                            CancellationToken) override
    {
        calls.push_back({executable, arguments});
        if (answer) {
            if (auto result = answer(calls.back()))
                co_return *result;
        }
        co_return Unexpected{TerminalOwnershipError::processFailed(-1, QStringLiteral("could not start"))};
    }
};

// One store over scripted parts, with its socket folder in a private temporary folder.
struct TerminalStoreParts {
    VirtualClock clock;
    QTemporaryDir folder;
    std::shared_ptr<ScriptedTerminalJournal> journal = std::make_shared<ScriptedTerminalJournal>();
    std::shared_ptr<ScriptedTerminalRunner> runner = std::make_shared<ScriptedTerminalRunner>();
    int hostNameLookups = 0;

    // Lets every store that went finish its cancelled work, so no waiting task is left behind.
    ~TerminalStoreParts() { clock.settle(); }

    QString socketFolder() const { return folder.filePath(QStringLiteral("sockets")); }

    // An environment that finds no tmux: the override names a file that is not there.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), folder.path());
        environment.insert(QStringLiteral("VANTRA_TMUX"), folder.filePath(QStringLiteral("no-tmux")));
        return environment;
    }

    std::unique_ptr<TerminalWorkspaceStore> make(bool fixture = false,
                                                 std::optional<QProcessEnvironment> withEnvironment = std::nullopt,
                                                 QStringList hostNames = {QStringLiteral("localhost")})
    {
        return std::make_unique<TerminalWorkspaceStore>(
            journal, runner, socketFolder(), withEnvironment.value_or(environment()), fixture, clock.wall(),
            [this, hostNames] {
                ++hostNameLookups;
                return hostNames;
            });
    }
};

inline QCoro::Task<> awaitShared(SharedTask<> task)
{
    co_await task;
}

// A session record as the journal would hold it.
inline TerminalSessionRecord terminalSessionRecord(const QString& name, TerminalSessionIntent intent,
                                                  std::optional<TerminalSessionReceipt> receipt = std::nullopt)
{
    TerminalSessionRecord session;
    session.id = QUuid::createUuid();
    session.name = name;
    session.title = name;
    session.workingDirectory = QStringLiteral("/home/owner");
    session.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    session.intent = intent;
    session.receipt = std::move(receipt);
    return session;
}

inline TerminalSessionReceipt terminalReceipt(const QString& tmuxSessionID, qint64 createdEpoch)
{
    return {tmuxSessionID, createdEpoch, QDateTime::fromSecsSinceEpoch(1'700'000'100, Qt::UTC)};
}

// A tab that shows the given panes side by side.
inline TerminalTabRecord terminalTabOf(const std::vector<QUuid>& panes)
{
    std::vector<TerminalSplitNode> leaves;
    for (const QUuid& pane : panes)
        leaves.push_back(TerminalSplitNode::pane(pane));
    TerminalTabRecord tab;
    tab.id = QUuid::createUuid();
    tab.title = QStringLiteral("Shell");
    tab.panes = panes;
    tab.layout = leaves.size() == 1 ? leaves.front() : TerminalSplitNode::horizontal(std::move(leaves));
    tab.focusedPane = panes.front();
    return tab;
}

} // namespace test
} // namespace pelorin
