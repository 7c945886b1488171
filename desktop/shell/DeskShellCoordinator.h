#pragma once

#include "client/core/async/Clock.h"
#include "client/models/Host.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/conversation/AssistantPanelStatus.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

class DeskLoginItem;
class DesktopCoordinator;
class DesktopHandoffRoute;

// The desk coordinator as the window shell sees it: navigation, the paired computers and their
// connection, the notices, the refresh, the windows and the phone handoff. Everything the
// windows, the sidebar, the menus and the application delegate read or call goes through here.
// Main thread only; changed() follows every change of anything it answers.
class DeskShellCoordinator : public QObject {
    Q_OBJECT
public:
    using time_point = WallClock::time_point;

    using QObject::QObject;

    // ---- navigation ----
    virtual DeskPlace place() const = 0;
    virtual DeskWorkPane workPane() const = 0;
    virtual DeskSettingsPane settingsPane() const = 0;
    virtual std::optional<DeskSheet> deskSheet() const = 0;
    virtual bool newSessionRequested() const = 0;
    virtual void setNewSessionRequested(bool requested) = 0;
    // Work pane, settings pane, place, sheet, in that order; no sheet closes any open sheet.
    virtual void go(const DeskLocation& location) = 0;
    // A "Go" menu entry: without a paired computer only Work and Settings move the window.
    virtual void show(const DeskSection& section) = 0;
    // Assigning a name navigates to it; an unknown name changes nothing.
    virtual void setSection(const QString& name) = 0;

    QString section() const { return rawValue(place()); }
    // The terminal is the layer in front: the Work place showing its terminal pane, or the Work
    // place at all while no computer is paired.
    bool terminalInFront() const;
    void showTerminal();
    // The sheet the window presents: only the questions sheet; the assistant opens a side panel.
    std::optional<DeskSheet> questionSheetBinding() const;
    // No sheet clears the sheet only while it is the questions sheet (the window's sheet went
    // away, which never closes the panel); a sheet becomes the desk's sheet.
    virtual void setQuestionSheetBinding(std::optional<DeskSheet> sheet);

    // ---- assistant panel ----
    // Open exactly while the assistant is the desk's sheet.
    bool assistantPanelOpen() const { return deskSheet() == DeskSheet::assistant; }
    // Closes the panel; an open questions sheet stays.
    virtual void closeAssistantPanel();
    bool assistantPanelBinding() const { return assistantPanelOpen(); }
    // True opens the panel beside the place shown now (the place stays); false closes it.
    virtual void setAssistantPanelBinding(bool open);
    // What the assistant is doing, for the toolbar button and the panel's header; checking while
    // nothing is known of it.
    virtual AssistantPanelStatus assistantPanelStatus() const { return AssistantPanelStatus::checking; }

    // ---- what the places' screens are built over ----
    // The desk coordinator behind the shell; none in a test shell, whose screens are placeholders.
    virtual DesktopCoordinator* desk() const { return nullptr; }
    // The app's one start-at-login item, which the app owns and keeps beyond the shell; none where
    // nothing was given (tests).
    virtual DeskLoginItem* loginItem() const { return nullptr; }

    // ---- computers and their connection ----
    // The saved computers without the sample computer; empty means none is paired.
    virtual std::vector<Host> pairedHosts() const = 0;
    virtual std::optional<time_point> lastUpdated() const = 0;
    // Seconds after lastUpdated() during which a computer still counts as connected.
    virtual double connectionFreshness() const = 0;
    virtual bool isConnected(const Host& host, time_point now) const = 0;
    // The computer of this machine's own service, when its setup was completed.
    virtual std::optional<QUuid> localHostID() const = 0;

    // No full read has finished yet while a computer is paired.
    bool isConnecting() const { return !lastUpdated() && !pairedHosts().empty(); }
    // This machine's own service is paired but not answering.
    bool localServiceOffline(time_point now) const;

    // ---- what the notices and the sidebar show ----
    // Questions waiting for the owner whose source was confirmed live.
    virtual int confirmedDecisionCount() const = 0;
    // Present while the saved runtime state cannot be read or written.
    virtual std::optional<QString> runtimePersistenceError() const = 0;
    virtual std::optional<QString> handoffNotice() const = 0;
    virtual void setHandoffNotice(std::optional<QString> notice) = 0;
    // The selected computer's web deck, for the questions sheet.
    virtual std::optional<QUrl> webDeckURL() const = 0;

    // ---- reading ----
    virtual bool refreshing() const = 0;
    // Starts one full read of every paired computer; nobody waits for it.
    virtual void refreshEverything() = 0;

    // ---- windows ----
    virtual void attachWindow(const QUuid& id) = 0;
    virtual void detachWindow(const QUuid& id) = 0;
    virtual void setWindowVisible(const QUuid& id, bool visible) = 0;

    // ---- the rest of the app ----
    virtual void receiveHandoff(const DesktopHandoffRoute& route) = 0;
    // At most once per run; later calls return at once.
    virtual void restoreLocalConnection() = 0;
    // Writes the saved runtime state at once instead of waiting for its deferred write.
    virtual void flushPersistenceBeforeTermination() = 0;

signals:
    void changed();
};

} // namespace pelorin
