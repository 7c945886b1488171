#pragma once

#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "client/store/HostInventoryConnection.h"
#include "desktop/coordinator/DeskStore.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

class DeskPortfolioPolling;
class DeskPortfolioStore;
class DeskProjectMemoryStore;

// Work › Portfolio's stores and their loops, one for the desk: the portfolio store and the project
// memory store over one ledger-client factory, the polling of every paired computer (every 60 s
// while every board is fresh, else every 15 s; nothing while the terminal is in front or no desk
// window is visible) while a portfolio pane is on screen, and the recovery of a saved owner-control
// command each time a pane comes on screen and whenever the paired computers change meanwhile.
class DeskPortfolioWork : public DeskStore {
    Q_OBJECT

public:
    // What the portfolio reads of the desk, asked each time it is needed.
    struct Desk {
        std::function<std::vector<Host>()> pairedHosts;
        std::function<bool()> terminalInFront;
        std::function<bool()> windowVisible;
        std::function<std::map<QUuid, HostInventoryConnection>()> connections;
        std::function<std::map<QUuid, QDateTime>()> inventoryUpdated;
        // The polling's key text for the paired computers, the terminal and the window; the polling
        // restarts only when it changes. Absent: every field of every computer counts.
        std::function<QString(const std::vector<Host>&, bool terminalInFront, bool windowVisible)> pollingKey;
    };

    DeskPortfolioWork(std::unique_ptr<DeskPortfolioStore> store, std::unique_ptr<DeskProjectMemoryStore> memory,
                      WallClock& wall, ContinuousClock& continuous, QObject* parent = nullptr);
    ~DeskPortfolioWork() override;

    DeskPortfolioStore& store() const { return *store_; }
    DeskProjectMemoryStore& memory() const { return *memory_; }
    WallClock& wall() const { return wall_; }
    QDateTime now() const;

    // Starts following the desk; call deskChanged() whenever it changes. Once only.
    void follow(Desk desk);
    bool follows() const { return desk_.has_value(); }
    const std::optional<Desk>& desk() const { return desk_; }
    std::vector<Host> pairedHosts() const;

    void deskChanged();
    // A portfolio pane came on screen (recovery runs) or left it; polling runs while one is shown.
    void paneShown();
    void paneHidden();
    bool shown() const { return shownPanes_ > 0; }
    // "Check previous change".
    void checkPrevious();

    DeskPortfolioPolling& polling() const { return *polling_; }

private:
    void followKey();

    std::unique_ptr<DeskPortfolioStore> store_;
    std::unique_ptr<DeskProjectMemoryStore> memory_;
    WallClock& wall_;
    ContinuousClock& continuous_;
    std::optional<Desk> desk_;
    int shownPanes_ = 0;
    std::unique_ptr<DeskPortfolioPolling> polling_;
};

} // namespace pelorin
