#pragma once

#include "client/networking/DeskPortfolioReading.h"
#include "design/gallery/Gallery.h"
#include "desktop/portfolio/DeskPortfolioPending.h"

#include <QByteArray>
#include <QDateTime>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {
class VirtualClock;
}

namespace pelorin::gallery {

// A computer's ledger that answers from memory, at once: what the gallery shows and what the
// portfolio view tests read. It keeps the commands and memory writes it was sent.
class PortfolioSampleLedger final : public DeskPortfolioReading {
public:
    WorkBoard board;
    BrackwellSummary ledgerSummary;
    std::vector<BrackwellDecision> decisionList;
    // By task id; "" for the project's own control.
    std::map<QString, DeskPortfolioControlEnvelope> controls;
    std::optional<DeskPortfolioClientError> controlError;
    std::optional<DeskProjectMemory> memory;
    std::optional<DeskPortfolioClientError> executeError;

    mutable std::vector<QByteArray> executed;
    mutable std::vector<QByteArray> receipts;
    mutable std::vector<std::pair<QString, std::optional<QString>>> controlReads;
    mutable int memoryReads = 0;
    mutable std::vector<DeskProjectMemoryWrite> writes;

    DeskPortfolioResult<WorkBoard> work(CancellationToken cancel = {}) const override;
    DeskPortfolioResult<BrackwellSummary> summary(CancellationToken cancel = {}) const override;
    DeskPortfolioResult<std::vector<BrackwellDecision>> decisions(CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskPortfolioControlEnvelope> control(QString projectId, std::optional<QString> taskId,
                                                              CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskPortfolioExecuteEnvelope> execute(QByteArray body, CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskPortfolioReceiptEnvelope> receipt(QByteArray body, CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemory(QString projectId, std::optional<qint64> before,
                                                                 CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemoryGoals(QString projectId, qint64 before,
                                                                      CancellationToken cancel = {}) const override;
    DeskPortfolioResult<DeskProjectMemoryEnvelope> saveProjectMemory(QString projectId, DeskProjectMemoryWrite write,
                                                                     CancellationToken cancel = {}) const override;
};

// A journal in memory, optionally holding a command from the start.
class PortfolioSampleJournal final : public DeskPortfolioPendingStoring {
public:
    std::optional<DeskPortfolioPending> saved;

    Expected<std::optional<DeskPortfolioPending>, FileError> load() const override { return saved; }
    std::optional<FileError> insert(const DeskPortfolioPending& pending) override;
    std::optional<FileError> clear(const DeskPortfolioPending& pending) override;
};

// The sample computer's record, its project "web" and that project's two tasks.
Host portfolioSampleHost();
// A board generated at `now` with the project "web": a running task, one in review with an http
// pull request, a verified one and a blocked one, and a second project.
WorkBoard portfolioSampleBoard(const QDateTime& now);
BrackwellSummary portfolioSampleSummary();
std::vector<BrackwellDecision> portfolioSampleDecisions();
// The controls of the project (weight 3) and of a task (urgency P1); both accepted.
DeskPortfolioControlEnvelope portfolioSampleControl(const std::optional<QString>& taskId);
DeskProjectMemory portfolioSampleMemory();
// A saved change of the project "web" from weight 3 to `weight`, as the commands save one.
DeskPortfolioPending portfolioSamplePending(const Host& host, qint64 weight);
// A ledger holding all of the above.
std::shared_ptr<PortfolioSampleLedger> portfolioSampleLedger(const QDateTime& now);

// The project detail with its memory and editors (idle, busy while a change awaits checking, a
// stale board), an empty project, and Work › Portfolio with its notices and with no computer.
std::vector<GalleryEntry> portfolioGallery(VirtualClock& clock);

} // namespace pelorin::gallery
