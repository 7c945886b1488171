#pragma once

#include "client/models/ActiveWorkBoard.h"
#include "client/models/Host.h"
#include "client/networking/DashboardServing.h"
#include "client/networking/GatewayDataTransport.h"
#include "client/store/DashboardStore.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pelorin {

// A reader of the selected computer, made afresh for every read: the computer, its client, and
// the test that the computer, its connection and its token are still those it was made with.
struct TodayReader {
    Host host;
    // The computer's token as read for this reader; kept in memory only.
    QString token;
    std::shared_ptr<const DashboardServing> api;
    DashboardStore::IsCurrent isCurrent;

    // The same client as the work board's; none when it does not serve the board.
    std::shared_ptr<const ActiveWorkServing> board() const
    {
        return std::dynamic_pointer_cast<const ActiveWorkServing>(api);
    }
};

// What making a reader reads of the desk.
struct TodayReaderDesk {
    std::function<bool()> fixture;
    // The saved computers' answer: the selected one, else the first, else the sample computer.
    std::function<Host()> selectedHost;
    std::function<qint64()> connectionRevision;
    // The token saved for an account; none when there is none or it cannot be read.
    std::function<QCoro::Task<std::optional<QString>>(QString account)> token;
    std::function<GatewayDataTransport(const Host&)> transport;
};

// Replaces the gateway client the screen builds, with the computer and its token.
using MakeDashboardAPI = std::function<std::shared_ptr<const DashboardServing>(const Host&, const QString& token)>;

// Makes readers of the selected computer. A plain value, copied freely; copies share the tokens
// last read, which every currency test compares with its own.
//
// The keyring answers asynchronously, so a currency test cannot read it; it compares its token
// with the one read last for its computer, and every new reader reads the keyring again.
class TodayReaders {
public:
    TodayReaders(TodayReaderDesk desk, MakeDashboardAPI make = {});

    // None in fixture mode without a factory, for the sample computer and without a usable token.
    static QCoro::Task<std::optional<TodayReader>> make(TodayReaders readers);

private:
    TodayReaderDesk desk_;
    MakeDashboardAPI makeAPI_;
    std::shared_ptr<std::map<QUuid, QString>> latestTokens_ = std::make_shared<std::map<QUuid, QString>>();
};

} // namespace pelorin
