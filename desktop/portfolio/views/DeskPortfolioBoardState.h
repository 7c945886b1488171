#pragma once

#include "client/models/Host.h"
#include "client/store/HostInventoryConnection.h"
#include "desktop/portfolio/DeskPortfolioRows.h"
#include "desktop/portfolio/DeskPortfolioSnapshot.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// One composed row of the board with its tasks and owner items, under the row's identity.
struct DeskPortfolioBoardEntry {
    QString id;
    DeskPortfolioProject project;
    std::vector<DeskPortfolioTask> tasks;
    std::vector<DeskOwnerItem> owners;

    bool operator==(const DeskPortfolioBoardEntry&) const = default;
};

// What Work › Portfolio is drawn from.
struct DeskPortfolioBoardFacts {
    DeskPortfolioSnapshot snapshot;
    // The paired computers in saved order.
    std::vector<Host> hosts;
    std::map<QUuid, HostInventoryConnection> connections;
    std::map<QUuid, QDateTime> inventoryUpdated;
    QDateTime now;
    std::optional<QString> commandMessage;
    bool commandBusy = false;
    bool recoveryNeeded = false;
    bool loading = false;
};

// Work › Portfolio as a plain value: the composed rows, the notices about readings, the outcome of
// the last owner-control command and whether "Check previous change" is offered.
struct DeskPortfolioBoardState {
    std::vector<DeskPortfolioBoardEntry> entries;
    std::vector<DeskPortfolioNotice> notices;
    std::optional<QString> commandMessage;
    // A saved change awaits confirmation; the check can run unless a command runs.
    bool offersCheck = false;
    bool checkEnabled = false;
    bool loading = false;

    bool operator==(const DeskPortfolioBoardState&) const = default;

    static DeskPortfolioBoardState make(const DeskPortfolioBoardFacts& facts);
    // The first row, in board order, of the project with this id.
    static std::optional<QString> rowFor(const std::vector<DeskPortfolioBoardEntry>& entries,
                                         const QString& projectId);
    const DeskPortfolioBoardEntry* entry(const QString& id) const;

    // The line under a row's name: computer, freshness and what the project holds.
    static QString rowLine(const DeskPortfolioProject& project);
    static QString rowIdentifier(const QString& id);
    static QString emptyTitle();
    static QString emptyMessage();
    static QString checkTitle();
};

} // namespace pelorin
