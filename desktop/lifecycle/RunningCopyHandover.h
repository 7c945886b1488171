#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace pelorin {

// A second launch of the desk hands its links (a phone handoff) to the copy that runs and exits;
// the running copy opens them and comes to the front. They meet on a local socket in the private
// folder of the start-up lock, which only this user can enter; the running copy also checks that
// the peer is this user.
//
// One message: each link on a line of its own, then an empty line; the running copy answers "ok".
class RunningCopyHandover : public QObject {
    Q_OBJECT
public:
    static constexpr auto socketName = "desk.sock";
    static constexpr int maxLinks = 16;
    static constexpr qsizetype maxLinkSize = 4096;

    // `folder`: the folder of the start-up lock.
    explicit RunningCopyHandover(QString folder, QObject* parent = nullptr);
    ~RunningCopyHandover() override;

    // The running copy's side. Only the holder of the start-up lock listens, so a socket left by
    // a copy that died can be removed first.
    bool listen();

    // The second launch's side: true once the running copy has taken the links. Blocks for at
    // most `timeout`; the running copy may still be starting, so connecting is retried meanwhile.
    // Links that cannot travel on one line are left out.
    static bool handOver(const QString& folder, const QStringList& links, std::chrono::milliseconds timeout);

signals:
    // Possibly no link: the owner opened the desk again and wants it in front.
    void linksReceived(const QStringList& links);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString folder_;
    QLocalServer* server_ = nullptr;
};

} // namespace pelorin
