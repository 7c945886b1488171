#pragma once

#include "base/Expected.h"
#include "base/FileError.h"
#include "client/core/CodecError.h"
#include "client/core/async/Cancellation.h"
#include "client/models/DeskPortfolioRecords.h"
#include "client/models/Host.h"
#include "client/networking/DeskPortfolioClientError.h"
#include "client/networking/DeskPortfolioReading.h"
#include "desktop/portfolio/DeskPortfolioPending.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// Why an owner-control operation failed: the command flow's own verdict; a ledger client
// failure passed on as it came (control reads only: everything a command sends ends as the
// flow's verdict); the journal's file failure; or a command body that could not be encoded.
using DeskPortfolioCommandFailure = std::variant<DeskPortfolioCommandError, DeskPortfolioClientError, FileError,
                                                 CodecError>;

template <class T>
using DeskPortfolioCommandResult = QCoro::Task<Expected<T, DeskPortfolioCommandFailure>>;

// The desk's wall clock as the commands read it.
using DeskPortfolioNow = std::function<std::chrono::system_clock::time_point()>;

// A change that went through.
struct DeskPortfolioChanged {
    bool operator==(const DeskPortfolioChanged&) const = default;
};

// The owner's commands to a computer's project ledger. A command is saved in the journal before
// anything is sent, every request about it carries the same saved bytes, and it leaves the
// journal only on a receipt that confirms exactly it or on the computer's refusal. While one is
// saved no other can start; recovery settles it.
//
// Main thread. Every operation asks the factory for a new client for the computer concerned.
// Fault points (for crash tests): "portfolio-command.saved" once the command is in the journal,
// "portfolio-command.sent" once the computer answered its execution, and the journal's own.
class DeskPortfolioCommands : public QObject {
public:
    DeskPortfolioCommands(std::shared_ptr<DeskPortfolioPendingStoring> journal, DeskPortfolioClientFactory makeClient,
                          DeskPortfolioNow now, QObject* parent = nullptr);
    ~DeskPortfolioCommands() override;

    // One control reading, stamped with the clock's time. `unavailable` for the sample computer
    // or an unusable id (nothing is asked); the client's failures as they came; `invalidResponse`
    // for a reply that does not describe what was asked or is not usable.
    DeskPortfolioCommandResult<DeskPortfolioControlRead> control(Host host, QString projectId,
                                                                 std::optional<QString> taskId);

    // Sets the task's priority (with `taskId`) or the project's weight (without) to `value`,
    // checked against `control`, the reading the owner edited.
    DeskPortfolioCommandResult<DeskPortfolioChanged> change(Host host, QString projectId,
                                                            std::optional<QString> taskId, QString value,
                                                            DeskPortfolioControlRead control);

    // Settles the saved command on its computer among `allowedHosts`: the command it settled, or
    // none when the journal is empty.
    DeskPortfolioCommandResult<std::optional<DeskPortfolioPending>> recover(std::vector<Host> allowedHosts);

private:
    DeskPortfolioCommandResult<DeskPortfolioChanged> execute(DeskPortfolioPending pending, Host host);

    // Whether a receipt confirms exactly the saved command.
    static bool confirms(const DeskPortfolioReceipt& receipt, const DeskPortfolioPending& pending);
    // Whether a saved command has exactly the form this desk saves, so that it may be sent again.
    static bool valid(const DeskPortfolioPending& pending);
    // Whether a project or task id may be sent: 1 to 256 bytes of UTF-8, no control or format
    // character.
    static bool validID(const QString& id);
    // Whether a reading describes this target and is usable at `now`.
    static bool isCurrent(const DeskPortfolioControlRead& read, const Host& host, const QString& projectId,
                          const std::optional<QString>& taskId, std::chrono::system_clock::time_point now);

    const std::shared_ptr<DeskPortfolioPendingStoring> journal_;
    const DeskPortfolioClientFactory makeClient_;
    const DeskPortfolioNow now_;
    CancellationSource lifetime_;  // cancelled when the commands go, ending their requests
};

} // namespace pelorin
