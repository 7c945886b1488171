#pragma once

#include "client/core/async/VirtualClock.h"
#include "desktop/portfolio/DeskPortfolioPending.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/portfolio/LedgerOnlyReading.h"
#include "client/networking/DeskPortfolioReading.h"
#include "desktop/portfolio/DeskPortfolioStore.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::portfolio_store_test {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

using ClientError = DeskPortfolioClientError;

inline const Host office{QUuid::fromString(u"11111111-2222-4333-8444-555555555555"_s), u"Office"_s,
                         u"https://office.example:7443"_s};
inline const Host studio{QUuid::fromString(u"66666666-7777-4888-8999-aaaaaaaaaaaa"_s), u"Studio"_s,
                         u"https://studio.example:7443"_s};

// A card of a lane, with its priority.
inline WorkCard card(QString taskId, std::optional<QString> priority)
{
    WorkCard card;
    card.taskId = std::move(taskId);
    card.title = u"Task "_s + card.taskId;
    card.priority = std::move(priority);
    return card;
}

// A board that counts as read when received ("registry"), with one project and its ready cards.
inline WorkBoard board(QString projectId = u"p1"_s, double weight = 3, bool enabled = true,
                       std::vector<WorkCard> ready = {})
{
    WorkProject project;
    project.id = projectId;
    project.name = u"Project "_s + projectId;
    project.weight = weight;
    project.enabled = enabled;
    project.lanes.ready = std::move(ready);
    WorkBoard board;
    board.source = u"registry"_s;
    board.projects.push_back(std::move(project));
    return board;
}

inline DeskPortfolioControlEnvelope controlEnvelope(QString projectId = u"p1"_s, qint64 weight = 3,
                                                    std::optional<QString> taskId = std::nullopt,
                                                    std::optional<QString> priority = std::nullopt)
{
    DeskPortfolioControlEnvelope envelope;
    envelope.control.projectId = std::move(projectId);
    envelope.control.enabled = true;
    envelope.control.status = u"active"_s;
    envelope.control.weight = weight;
    envelope.control.weightRevision = 4;
    if (taskId) {
        envelope.control.taskId = std::move(taskId);
        envelope.control.priority = std::move(priority);
        envelope.control.priorityRevision = 7;
        envelope.control.taskStatus = u"ready"_s;
    }
    envelope.capabilities = {true, true};
    return envelope;
}

// One computer as the tests script it: what its reads answer and after how long on the virtual
// clock, and every request it was sent. Commands it executes are kept by operation id, so a
// receipt request finds them and a repeated execute is answered from what was kept.
struct ScriptedComputer {
    Expected<WorkBoard, ClientError> work = board();
    Expected<BrackwellSummary, ClientError> summary = BrackwellSummary{};
    Expected<std::vector<BrackwellDecision>, ClientError> decisions = std::vector<BrackwellDecision>{};
    std::chrono::milliseconds readTakes = 1s;

    Expected<DeskPortfolioControlEnvelope, ClientError> control = controlEnvelope();
    std::chrono::milliseconds controlTakes = 1s;

    // The execute's answer: none confirms; an error refuses or fails it. `applyFirst` keeps the
    // command before failing, as a computer whose reply was lost.
    std::optional<ClientError> executeFails;
    bool applyFirst = false;
    std::optional<ClientError> receiptFails;

    // Called as an execute request arrives, before it is answered.
    std::function<void()> onExecute;

    int workReads = 0;
    std::vector<std::chrono::nanoseconds> workReadsAt;  // on the continuous clock
    int controlReads = 0;
    std::vector<QByteArray> executes;
    std::vector<QByteArray> receipts;
    std::map<QString, DeskPortfolioReceipt> kept;  // by lower-case operation id
};

// A computer's ledger client as the tests script it. Each answer is read from the script when the
// request ends, so a test may change it while a read is on its way.
class ScriptedReading final : public test::LedgerOnlyReading {
public:
    ScriptedReading(std::shared_ptr<ScriptedComputer> computer, VirtualClock& clock)
        : computer_(std::move(computer)), clock_(&clock)
    {
    }

    DeskPortfolioResult<WorkBoard> work(CancellationToken cancel) const override
    {
        const auto computer = computer_;
        ++computer->workReads;
        computer->workReadsAt.push_back(clock_->continuous().now().time_since_epoch());
        const Slept slept = co_await clock_->monotonic().sleepFor(computer->readTakes, cancel);
        if (slept == Slept::cancelled)
            co_return Unexpected{ClientError::cancelled()};
        // A copy: co_return would move from the script itself.
        Expected<WorkBoard, ClientError> answer = computer->work;
        co_return answer;
    }

    DeskPortfolioResult<BrackwellSummary> summary(CancellationToken cancel) const override
    {
        const auto computer = computer_;
        const Slept slept = co_await clock_->monotonic().sleepFor(computer->readTakes, cancel);
        if (slept == Slept::cancelled)
            co_return Unexpected{ClientError::cancelled()};
        // A copy: co_return would move from the script itself.
        Expected<BrackwellSummary, ClientError> answer = computer->summary;
        co_return answer;
    }

    DeskPortfolioResult<std::vector<BrackwellDecision>> decisions(CancellationToken cancel) const override
    {
        const auto computer = computer_;
        const Slept slept = co_await clock_->monotonic().sleepFor(computer->readTakes, cancel);
        if (slept == Slept::cancelled)
            co_return Unexpected{ClientError::cancelled()};
        // A copy: co_return would move from the script itself.
        Expected<std::vector<BrackwellDecision>, ClientError> answer = computer->decisions;
        co_return answer;
    }

    DeskPortfolioResult<DeskPortfolioControlEnvelope> control(QString, std::optional<QString>,
                                                              CancellationToken cancel) const override
    {
        const auto computer = computer_;
        ++computer->controlReads;
        const Slept slept = co_await clock_->monotonic().sleepFor(computer->controlTakes, cancel);
        if (slept == Slept::cancelled)
            co_return Unexpected{ClientError::cancelled()};
        // A copy: co_return would move from the script itself.
        Expected<DeskPortfolioControlEnvelope, ClientError> answer = computer->control;
        co_return answer;
    }

    DeskPortfolioResult<DeskPortfolioExecuteEnvelope> execute(QByteArray body, CancellationToken cancel) const override
    {
        const auto computer = computer_;
        computer->executes.push_back(body);
        if (computer->onExecute)
            computer->onExecute();
        const Slept slept = co_await clock_->monotonic().sleepFor(1s, cancel);
        if (slept == Slept::cancelled)
            co_return Unexpected{ClientError::cancelled()};
        if (computer->executeFails && !computer->applyFirst)
            co_return Unexpected{*computer->executeFails};
        const QJsonObject command = QJsonDocument::fromJson(body).object();
        const QString operationId = command.value(u"operationId").toString();
        if (!computer->kept.contains(operationId))
            computer->kept.emplace(operationId, receiptOf(command));
        if (computer->executeFails)
            co_return Unexpected{*computer->executeFails};
        DeskPortfolioExecuteEnvelope envelope;
        envelope.result.operationId = QUuid::fromString(operationId);
        envelope.result.receipt = computer->kept.at(operationId);
        envelope.result.digest = envelope.result.receipt.digest;
        co_return envelope;
    }

    DeskPortfolioResult<DeskPortfolioReceiptEnvelope> receipt(QByteArray body, CancellationToken cancel) const override
    {
        const auto computer = computer_;
        computer->receipts.push_back(body);
        const Slept slept = co_await clock_->monotonic().sleepFor(1s, cancel);
        if (slept == Slept::cancelled)
            co_return Unexpected{ClientError::cancelled()};
        if (computer->receiptFails)
            co_return Unexpected{*computer->receiptFails};
        const QString operationId = QJsonDocument::fromJson(body).object().value(u"operationId").toString();
        DeskPortfolioReceiptEnvelope envelope;
        envelope.result.operationId = QUuid::fromString(operationId);
        const auto found = computer->kept.find(operationId);
        envelope.result.present = found != computer->kept.end();
        if (envelope.result.present) {
            envelope.result.receipt = found->second;
            envelope.result.digest = found->second.digest;
        }
        co_return envelope;
    }

private:
    static DeskPortfolioReceipt receiptOf(const QJsonObject& command)
    {
        DeskPortfolioReceipt receipt;
        receipt.digest = QString(64, u'a');
        receipt.operation = command.value(u"operation").toString();
        receipt.projectId = command.value(u"projectId").toString();
        if (command.contains(u"taskId"))
            receipt.taskId = command.value(u"taskId").toString();
        receipt.eventId = QUuid::createUuid();
        receipt.revision = command.value(u"expectedRevision").toInteger() + 1;
        receipt.value = receipt.operation == u"weight"
            ? DeskPortfolioReceiptValue::weight(command.value(u"weight").toInteger())
            : DeskPortfolioReceiptValue::priority(command.value(u"priority").toString());
        return receipt;
    }

    std::shared_ptr<ScriptedComputer> computer_;
    VirtualClock* clock_;
};

// The ledger clients of every computer, made through the store's factory.
class ScriptedLedger {
public:
    explicit ScriptedLedger(VirtualClock& clock) : clock_(&clock) {}

    ScriptedComputer& operator[](const Host& host) { return *computer(host.id); }

    DeskPortfolioClientFactory factory()
    {
        return [this](const Host& host) -> std::shared_ptr<DeskPortfolioReading> {
            ++made_;
            return std::make_shared<ScriptedReading>(computer(host.id), *clock_);
        };
    }
    int clientsMade() const { return made_; }

private:
    std::shared_ptr<ScriptedComputer> computer(const QUuid& id)
    {
        auto& computer = computers_[id];
        if (!computer)
            computer = std::make_shared<ScriptedComputer>();
        return computer;
    }

    VirtualClock* clock_;
    std::map<QUuid, std::shared_ptr<ScriptedComputer>> computers_;
    int made_ = 0;
};

// A journal in memory whose load can be made to fail.
class MemoryJournal final : public DeskPortfolioPendingStoring {
public:
    std::optional<DeskPortfolioPending> saved;
    bool loadFails = false;

    Expected<std::optional<DeskPortfolioPending>, FileError> load() const override
    {
        if (loadFails)
            return Unexpected{FileError::fromErrno(EIO, FileError::Action::reading, "read", "PortfolioPending.json")};
        return saved;
    }
    std::optional<FileError> insert(const DeskPortfolioPending& pending) override
    {
        if (saved)
            return FileError::refused(FileError::Code::fileWriteNoPermission, FileError::Action::writing,
                                      "PortfolioPending.json");
        saved = pending;
        return std::nullopt;
    }
    std::optional<FileError> clear(const DeskPortfolioPending& pending) override
    {
        if (saved && *saved != pending)
            return FileError::refused(FileError::Code::fileWriteNoPermission, FileError::Action::writing,
                                      "PortfolioPending.json");
        saved.reset();
        return std::nullopt;
    }
};

// Lets a coroutine started from a test body run to its end, moving the virtual clock a second at
// a time; false when it has not ended within `limit`.
template <class T>
bool finish(VirtualClock& clock, const std::shared_ptr<test::Outcome<T>>& outcome,
            std::chrono::seconds limit = 600s)
{
    clock.settle();
    for (auto moved = 0s; !outcome->done && moved < limit; moved += 1s)
        clock.advance(1s);
    return outcome->done;
}

} // namespace pelorin::portfolio_store_test
