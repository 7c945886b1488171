#pragma once

// Sample project memories and a store showing each of them, for the memory view's tests and the
// gallery's pictures, so both show the same thing. Fixed answers in memory, never the network.

#include "client/networking/DeskPortfolioReading.h"
#include "desktop/portfolio/DeskPortfolioRows.h"
#include "desktop/portfolio/DeskProjectMemoryStore.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace pelorin::memory_samples {

inline Host sampleHost()
{
    return Host{QUuid(QStringLiteral("{6b1f3c2a-0d4e-4f5a-9b8c-7d6e5f4a3b2c}")), QStringLiteral("Studio"),
                QStringLiteral("https://studio.example:8443")};
}

inline DeskPortfolioProject sampleProject()
{
    DeskPortfolioProject project;
    project.host = sampleHost();
    project.projectId = QStringLiteral("harbour-site");
    project.name = QStringLiteral("Harbour site");
    return project;
}

inline DeskProjectMemoryEntry sampleEntry(qint64 revision, QString kind, QString text,
                                          QString source = QStringLiteral("owner:mac-desk"))
{
    DeskProjectMemoryEntry entry;
    entry.revision = revision;
    entry.requestId = QStringLiteral("00000000-0000-4000-8000-%1").arg(revision, 12, 10, QLatin1Char('0'));
    entry.kind = std::move(kind);
    entry.text = std::move(text);
    entry.source = std::move(source);
    entry.at = QStringLiteral("2026-12-1%1T09:%2:00Z").arg(revision % 8 + 1).arg(revision % 50 + 10);
    return entry;
}

inline DeskProjectGoal sampleGoal(QString id, QString text, QString status)
{
    return DeskProjectGoal{std::move(id), std::move(text), std::move(status), 1};
}

// The sample project's memory at a revision: a required brief, one guardrail, two goals and three
// history entries, with older history and goals beyond them.
inline DeskProjectMemory sampleMemory(qint64 revision = 7)
{
    DeskProjectMemory memory;
    memory.projectId = sampleProject().projectId;
    memory.revision = revision;
    memory.digest = QStringLiteral("sha256:5e1f");
    memory.enforce = true;
    memory.original = sampleEntry(1, QStringLiteral("original"),
                                  QStringLiteral("Rebuild the harbour booking site so visitors can reserve a berth "
                                                 "in under a minute, on a phone, without an account."));
    memory.guardrails = {sampleEntry(3, QStringLiteral("guardrail"),
                                     QStringLiteral("Never store card numbers; payments go through the provider."))};
    memory.goals = {sampleGoal(QStringLiteral("g-booking"), QStringLiteral("Berth booking works end to end"),
                               QStringLiteral("review")),
                    sampleGoal(QStringLiteral("g-a11y"), QStringLiteral("Every page passes the accessibility check"),
                               QStringLiteral("outstanding"))};
    memory.goalsHasMore = true;
    memory.nextGoalBefore = 2;
    DeskProjectMemoryEntry decision = sampleEntry(revision, QStringLiteral("architecture"),
                                                  QStringLiteral("Bookings are held for ten minutes while paying."));
    decision.taskId = QStringLiteral("T-42");
    decision.commitSha = QStringLiteral("9f2c1ab");
    decision.evidence = {QStringLiteral("https://studio.example/pr/42")};
    DeskProjectMemoryEntry status = sampleEntry(revision - 1, QStringLiteral("goal_status"),
                                                QStringLiteral("Status transition"));
    status.goalId = QStringLiteral("g-booking");
    status.status = QStringLiteral("review");
    memory.entries = {decision, status,
                      sampleEntry(revision - 2, QStringLiteral("scope_change"),
                                  QStringLiteral("Season tickets are out of scope for the first release."),
                                  QStringLiteral("agent:builder"))};
    memory.hasMore = true;
    memory.nextBefore = revision - 2;
    return memory;
}

// A ledger client that answers every memory request at once with one envelope or one failure.
class SampleMemoryReading final : public DeskPortfolioReading {
public:
    explicit SampleMemoryReading(Expected<DeskProjectMemoryEnvelope, DeskPortfolioClientError> answer)
        : answer_(std::move(answer))
    {
    }

    DeskPortfolioResult<WorkBoard> work(CancellationToken) const override { co_return unavailable(); }
    DeskPortfolioResult<BrackwellSummary> summary(CancellationToken) const override { co_return unavailable(); }
    DeskPortfolioResult<std::vector<BrackwellDecision>> decisions(CancellationToken) const override
    {
        co_return unavailable();
    }
    DeskPortfolioResult<DeskPortfolioControlEnvelope> control(QString, std::optional<QString>,
                                                              CancellationToken) const override
    {
        co_return unavailable();
    }
    DeskPortfolioResult<DeskPortfolioExecuteEnvelope> execute(QByteArray, CancellationToken) const override
    {
        co_return unavailable();
    }
    DeskPortfolioResult<DeskPortfolioReceiptEnvelope> receipt(QByteArray, CancellationToken) const override
    {
        co_return unavailable();
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemory(QString, std::optional<qint64>,
                                                                 CancellationToken) const override
    {
        auto answer = answer_;
        co_return answer;
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemoryGoals(QString, qint64, CancellationToken) const override
    {
        auto answer = answer_;
        co_return answer;
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> saveProjectMemory(QString, DeskProjectMemoryWrite,
                                                                     CancellationToken) const override
    {
        auto answer = answer_;
        co_return answer;
    }

private:
    static Unexpected<DeskPortfolioClientError> unavailable()
    {
        return Unexpected{DeskPortfolioClientError::unavailable()};
    }

    Expected<DeskProjectMemoryEnvelope, DeskPortfolioClientError> answer_;
};

enum class SampleMemoryScene {
    notRead,     // nothing read yet
    noBrief,     // read: the project has no memory yet, a draft typed
    brief,       // the sample memory, an addition being written
    readFailed,  // the sample memory shown beside a failed refresh
};

// A store of the sample project in a scene. The answers come at once, so the store is in its
// scene when this returns; no event loop needs to run.
inline std::unique_ptr<DeskProjectMemoryStore> sampleMemoryStore(SampleMemoryScene scene)
{
    auto answer = std::make_shared<Expected<DeskProjectMemoryEnvelope, DeskPortfolioClientError>>(
        DeskProjectMemoryEnvelope{scene == SampleMemoryScene::noBrief ? std::nullopt
                                                                      : std::optional(sampleMemory())});
    auto store = std::make_unique<DeskProjectMemoryStore>(
        [answer](const Host&) { return std::make_shared<SampleMemoryReading>(*answer); });
    if (scene == SampleMemoryScene::notRead)
        return store;
    const DeskPortfolioProject project = sampleProject();
    // Answered at once, so the load is over when it returns.
    static_cast<void>(store->load(project.host, project.projectId));
    switch (scene) {
    case SampleMemoryScene::noBrief:
        store->setEnforce(true);
        store->setDraft(QStringLiteral("A booking site for the harbour's visitors."));
        break;
    case SampleMemoryScene::brief:
        store->setKind(QStringLiteral("acceptance"));
        store->setDraft(QStringLiteral("A booking is confirmed by e-mail within a minute."));
        break;
    case SampleMemoryScene::readFailed:
        *answer = Unexpected{DeskPortfolioClientError::unavailable()};
        static_cast<void>(store->load(project.host, project.projectId));
        break;
    case SampleMemoryScene::notRead:
        break;
    }
    return store;
}

} // namespace pelorin::memory_samples
