/*
 * Supplies what tests of the portfolio commands need: readable failure output, matching control
 * and command samples, a temporary folder and a fake ledger. Clients from factoryOver share one
 * Ledger, which a test scripts beforehand and inspects afterwards. An execute request stores a
 * receipt under its operation id, and a later receipt request looks it up there, even through
 * another client. The settled helper runs such an operation to its result inside a plain test
 * body.
 */
#pragma once

#include "base/InMemoryFileSystem.h"
#include "client/core/JsonNumber.h"
#include "client/networking/DeskPortfolioReading.h"
#include "desktop/portfolio/DeskPortfolioCommands.h"
#include "desktop/portfolio/DeskPortfolioPending.h"
#include "desktop/portfolio/DeskPortfolioPendingFile.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/portfolio/LedgerOnlyReading.h"

#include <QJsonObject>

#include <filesystem>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace pelorin {

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of the types they print.
inline void PrintTo(const FileError& error, std::ostream* out)
{
    *out << "FileError(" << static_cast<int>(error.code) << ", " << error.operation << ", errno "
         << error.systemError << ", " << error.path << ")";
}

inline void PrintTo(DeskPortfolioCommandError error, std::ostream* out)
{
    // There is no default case, so a compiler that checks enum switches can point out an
    // enumerator missing here; such a value would print nothing.
    switch (error) {
    case DeskPortfolioCommandError::staleControl:
        *out << "staleControl";
        return;
    case DeskPortfolioCommandError::unavailable:
        *out << "unavailable";
        return;
    case DeskPortfolioCommandError::pendingOtherTarget:
        *out << "pendingOtherTarget";
        return;
    case DeskPortfolioCommandError::uncertain:
        *out << "uncertain";
        return;
    case DeskPortfolioCommandError::refused:
        *out << "refused";
        return;
    case DeskPortfolioCommandError::invalidResponse:
        *out << "invalidResponse";
        return;
    case DeskPortfolioCommandError::unsupportedPendingState:
        *out << "unsupportedPendingState";
        return;
    }
}

inline void PrintTo(const DeskPortfolioClientError& error, std::ostream* out)
{
    *out << "DeskPortfolioClientError(" << static_cast<int>(error.kind) << ", " << error.status << ")";
}

inline void PrintTo(const DeskPortfolioPending& pending, std::ostream* out)
{
    *out << "DeskPortfolioPending(" << pending.operation.toStdString() << " "
         << pending.operationId.toString().toStdString() << " " << pending.body.toStdString() << ")";
}

} // namespace pelorin

namespace pelorin::test {

// The computer the commands go to (its id differs from the board fixtures' Studio).
inline Host commandsStudioHost()
{
    return Host{QUuid(QStringLiteral("{6f1c2a4e-1b7d-4c55-9a0e-2d3f4b5c6d7e}")), QStringLiteral("Studio"),
                QStringLiteral("https://studio.example:8443")};
}

// The numbers agree with the sample commands below: weight 2 at revision 7, priority P2 at
// revision 3. Change them together, or the commands no longer expect what the control shows.
// Without a task id the task fields keep their defaults.
inline DeskPortfolioControlEnvelope controlEnvelope(const QString& projectId, std::optional<QString> taskId)
{
    DeskPortfolioControlEnvelope envelope;
    envelope.control.projectId = projectId;
    envelope.control.enabled = true;
    envelope.control.status = QStringLiteral("active");
    envelope.control.weight = 2;
    envelope.control.weightRevision = 7;
    if (taskId) {
        envelope.control.taskId = taskId;
        envelope.control.priority = QStringLiteral("P2");
        envelope.control.priorityRevision = 3;
        envelope.control.taskStatus = QStringLiteral("ready");
    }
    envelope.capabilities = {true, true};
    return envelope;
}

// The saved form of a weight change from 2 to 4 of project p1, and of a priority change from P2
// to P0 of its task t1, as a change makes them.
inline DeskPortfolioPending weightCommand(QUuid id = QUuid::createUuid())
{
    DeskPortfolioCommandBody body;
    body.operation = QStringLiteral("weight");
    body.operationId = id;
    body.projectId = QStringLiteral("p1");
    body.expectedWeight = 2;
    body.expectedRevision = 7;
    body.weight = 4;
    // The id goes into both the record and the encoded body, since the fake ledger knows a command
    // only by the id it reads from the body.
    return DeskPortfolioPending{commandsStudioHost(), id,           body.operation, body.projectId,
                                std::nullopt, std::nullopt, 4,              encodeJson(body).value()};
}

// Expects revision 3, so the fake ledger's receipt for it carries revision 4 and the value P0.
inline DeskPortfolioPending priorityCommand(QUuid id = QUuid::createUuid())
{
    DeskPortfolioCommandBody body;
    body.operation = QStringLiteral("priority");
    body.operationId = id;
    body.projectId = QStringLiteral("p1");
    body.taskId = QStringLiteral("t1");
    body.expectedPriority = QStringLiteral("P2");
    body.expectedRevision = 3;
    body.priority = QStringLiteral("P0");
    return DeskPortfolioPending{commandsStudioHost(),  id,          body.operation, body.projectId,
                                body.taskId,   body.priority, std::nullopt, encodeJson(body).value()};
}

// A fresh mkdtemp folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "pelorin-portfolio-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder()
    {
        // The overload with an error code reports a failed removal through it instead of throwing,
        // which a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    // Only joins the names; nothing is created on disk.
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// What a failure is, for EXPECT_EQ on the variant's one alternative at a time.
template <class T>
std::optional<T> failureAs(const DeskPortfolioCommandFailure& failure)
{
    if (const T* value = std::get_if<T>(&failure))
        return *value;
    return std::nullopt;
}

// Empty for a success, but also for a failure that holds another alternative, so an empty result
// alone does not prove that the command succeeded.
template <class T>
std::optional<DeskPortfolioCommandError> commandError(const Expected<T, DeskPortfolioCommandFailure>& result)
{
    if (result)
        return std::nullopt;
    return failureAs<DeskPortfolioCommandError>(result.error());
}

// The computer's ledger as the tests script it. It remembers every command it carried out, by
// operation id, and answers a receipt request from that memory, as the computer does.
struct Ledger {
    std::vector<Host> clientsFor;  // one per client the factory made
    std::vector<std::string> calls;  // "control", "execute", "receipt", in order
    std::vector<QByteArray> executed;  // the bodies sent to execute
    std::vector<QByteArray> receipted;  // the bodies sent to receipt
    // Filled by execute; a test may also put a receipt here to stand for a command carried out
    // earlier.
    std::map<QUuid, DeskPortfolioReceipt> held;

    // Control requests fail as unavailable until a test sets a reply.
    Expected<DeskPortfolioControlEnvelope, DeskPortfolioClientError> controlReply =
        Unexpected{DeskPortfolioClientError::unavailable()};
    // Returned before anything is stored, so a following receipt request finds the command absent
    // unless the test has put it in held.
    std::optional<DeskPortfolioClientError> executeFailure;
    // Changes the reply alone: the envelope has its own copy of the receipt, and the one in held
    // stays as recorded.
    std::function<void(DeskPortfolioExecuteEnvelope&)> alterExecute;
    std::function<void()> onExecute;  // when the request arrives, before the computer acts
    std::optional<DeskPortfolioClientError> receiptFailure;
    std::function<void(DeskPortfolioReceiptEnvelope&)> alterReceipt;

    // Fixed, not computed from the body, so equal digests do not show that two commands are the
    // same.
    static constexpr auto digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

    // What the computer records for a command body it carries out.
    static DeskPortfolioReceipt receiptFor(const QByteArray& body)
    {
        const QJsonObject command = parseJson(body).value().toObject();
        DeskPortfolioReceipt receipt;
        receipt.digest = QString::fromLatin1(digest);
        receipt.operation = command.value(u"operation").toString();
        receipt.projectId = command.value(u"projectId").toString();
        if (command.contains(u"taskId"))
            receipt.taskId = command.value(u"taskId").toString();
        receipt.eventId = QUuid::createUuid();
        // One above the revision the command expected: the sample weight command expects 7, so its
        // receipt says 8. The body must carry a whole number here, as the result is dereferenced
        // unchecked.
        receipt.revision = *wholeInt64(command.value(u"expectedRevision")) + 1;
        if (receipt.operation == u"priority")
            receipt.value = DeskPortfolioReceiptValue::priority(command.value(u"priority").toString());
        else
            receipt.value = DeskPortfolioReceiptValue::weight(*wholeInt64(command.value(u"weight")));
        return receipt;
    }

    static QUuid operationIdOf(const QByteArray& body)
    {
        return QUuid(parseJson(body).value().toObject().value(u"operationId").toString());
    }
};

// The methods are const, yet they record into the Ledger, which is reached through a pointer and
// outlives a single client.
class FakeLedgerClient final : public LedgerOnlyReading {
public:
    explicit FakeLedgerClient(std::shared_ptr<Ledger> ledger) : ledger_(std::move(ledger)) {}

    DeskPortfolioResult<WorkBoard> work(CancellationToken) const override
    {
        co_return Unexpected{DeskPortfolioClientError::unavailable()};
    }
    DeskPortfolioResult<BrackwellSummary> summary(CancellationToken) const override
    {
        co_return Unexpected{DeskPortfolioClientError::unavailable()};
    }
    DeskPortfolioResult<std::vector<BrackwellDecision>> decisions(CancellationToken) const override
    {
        co_return Unexpected{DeskPortfolioClientError::unavailable()};
    }
    DeskPortfolioResult<DeskPortfolioControlEnvelope> control(QString, std::optional<QString>,
                                                              CancellationToken) const override
    {
        ledger_->calls.push_back("control");
        // A copy, so the scripted reply remains for the next control request.
        auto reply = ledger_->controlReply;
        co_return reply;
    }
    DeskPortfolioResult<DeskPortfolioExecuteEnvelope> execute(QByteArray body, CancellationToken) const override
    {
        Ledger& ledger = *ledger_;
        ledger.calls.push_back("execute");
        ledger.executed.push_back(body);
        // Runs before executeFailure and held are read, so the hook can still decide how this very
        // request ends.
        if (ledger.onExecute)
            ledger.onExecute();
        if (ledger.executeFailure) {
            const DeskPortfolioClientError failure = *ledger.executeFailure;
            co_return Unexpected{failure};
        }
        const QUuid id = Ledger::operationIdOf(body);
        // A repeated operation id keeps its first receipt, with the same event id. If weight 4 was
        // recorded and the same id comes again with weight 5, the answer still says 4.
        if (!ledger.held.contains(id))
            ledger.held.emplace(id, Ledger::receiptFor(body));
        DeskPortfolioExecuteEnvelope envelope;
        envelope.result.operationId = id;
        envelope.result.receipt = ledger.held.at(id);
        envelope.result.digest = envelope.result.receipt.digest;
        if (ledger.alterExecute)
            ledger.alterExecute(envelope);
        co_return envelope;
    }
    DeskPortfolioResult<DeskPortfolioReceiptEnvelope> receipt(QByteArray body, CancellationToken) const override
    {
        Ledger& ledger = *ledger_;
        ledger.calls.push_back("receipt");
        ledger.receipted.push_back(body);
        if (ledger.receiptFailure) {
            const DeskPortfolioClientError failure = *ledger.receiptFailure;
            co_return Unexpected{failure};
        }
        DeskPortfolioReceiptEnvelope envelope;
        envelope.result.operationId = Ledger::operationIdOf(body);
        const auto held = ledger.held.find(envelope.result.operationId);
        // An unknown id is a successful answer with present false, not an error; receipt and
        // digest then keep their defaults.
        envelope.result.present = held != ledger.held.end();
        if (envelope.result.present) {
            envelope.result.receipt = held->second;
            envelope.result.digest = held->second.digest;
        }
        if (ledger.alterReceipt)
            ledger.alterReceipt(envelope);
        co_return envelope;
    }

private:
    std::shared_ptr<Ledger> ledger_;
};

// The factory shares ownership of the ledger and makes a new client for each call, noting the host
// first.
inline DeskPortfolioClientFactory factoryOver(std::shared_ptr<Ledger> ledger)
{
    return [ledger](const Host& host) -> std::shared_ptr<DeskPortfolioReading> {
        ledger->clientsFor.push_back(host);
        return std::make_shared<FakeLedgerClient>(ledger);
    };
}

// The fakes answer at once, so a started operation is done when the call returns.
template <class T>
T settled(QCoro::Task<T> task)
{
    const auto outcome = started(std::move(task));
    // Checked before the outcome is read, because an unfinished operation has no value to return.
    // The failure is recorded first, then the whole test process aborts.
    if (!outcome->done) {
        ADD_FAILURE() << "the operation waits for something the fakes never give";
        std::abort();
    }
    // An exception from the coroutine is thrown again here, so it reaches the test as from an
    // ordinary call.
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

} // namespace pelorin::test
