#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "client/models/Host.h"
#include "client/networking/RavlinSocketProtocol.h"
#include "desktop/coordinator/DeskSocketRefreshQueue.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace pelorin {

// What a followed socket asks of the desk.
class DeskSocketFollowerSite {
public:
    virtual ~DeskSocketFollowerSite() = default;
    // An event of a current socket asks for a read. False when the desk no longer reads for
    // sockets, which ends that socket's follower.
    virtual bool socketAsksForRead(DeskSocketRefreshQueue::Request request) = 0;
};

// The live sockets of the paired computers, one a computer by its key, and the task that follows
// each one's events: which are connected, and which events ask the desk for a read. Sockets open a
// few at a time, as their computers answer.
class DeskSocketFollower final : public QObject {
public:
    using MakeSocket = std::function<std::shared_ptr<RavlinSocketProtocol>(const Host&)>;

    // The site and the clock must outlive the follower; a socket `makeSocket` does not make is
    // not followed.
    DeskSocketFollower(DeskSocketFollowerSite& site, ContinuousClock& continuous, MakeSocket makeSocket);
    ~DeskSocketFollower() override;

    // Follows exactly these computers, by their keys: closes the others, opens the first missing
    // one now and each other one on a turn of its own.
    void synchronize(const std::vector<std::pair<Host, QString>>& wanted);
    // Closes every socket and forgets those still to open.
    void close();

    bool connected(const QString& key) const { return connected_.contains(key); }
    std::size_t openCount() const { return sockets_.size(); }
    std::size_t connectedCount() const { return connected_.size(); }

private:
    void open(const Host& host, const QString& key);
    QCoro::Task<> openApart(std::vector<std::pair<Host, QString>> waiting);
    QCoro::Task<> greetingSlot(CancellationToken token);
    void greetingAnswered(const QString& key);
    bool isRegistered(const QString& key, const std::shared_ptr<RavlinSocketProtocol>& socket) const;
    QCoro::Task<> follow(QString key, std::shared_ptr<RavlinSocketProtocol> socket,
                         std::shared_ptr<EventStream<SocketEvent>> stream, Host host, CancellationToken token);

    DeskSocketFollowerSite& site_;
    ContinuousClock& continuous_;
    MakeSocket makeSocket_;
    std::map<QString, std::shared_ptr<RavlinSocketProtocol>> sockets_;
    // The event task that follows each open socket, by the same key.
    std::map<QString, CancellationSource> events_;
    std::set<QString> connected_;
    // The sockets still to be opened, a turn each, by their keys.
    std::set<QString> opening_;
    // The sockets opened whose computer has not answered yet, by key, with when each was opened;
    // and the openers waiting for one of them to answer.
    std::map<QString, ContinuousClock::time_point> greeting_;
    std::vector<CancellationSource> greetingWaiters_;

    // Last, so it goes first: its token cancels every follower and opener.
    TaskScope<DeskSocketFollower> scope_{this};
};

} // namespace pelorin
