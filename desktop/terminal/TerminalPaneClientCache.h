#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <map>
#include <memory>

namespace pelorin {

// What the store asks of a pane's coordinator when it lets the pane go: stop acting for the
// pane for good (ending the tmux client only when told to), and drop its find bar's pending
// scroll-back searches.
class TerminalPaneCoordinator {
public:
    virtual ~TerminalPaneCoordinator() = default;
    virtual void retire(bool terminateClient) = 0;
    virtual void cancelHistoryActions() = 0;
};

// Per pane, the coordinator and the emulator view kept across re-renders, so a rebuilt view
// finds its running client again. The store owns one for its whole life.
class TerminalPaneClientCache {
public:
    std::map<QUuid, std::shared_ptr<TerminalPaneCoordinator>> coordinators;
    std::map<QUuid, QPointer<QObject>> views;

    // Retires the pane's coordinator and forgets it and its view; the tmux session runs on.
    void release(const QUuid& paneID, bool terminate);
};

} // namespace pelorin
