#pragma once

#include "client/core/async/Clock.h"
#include "client/models/ActiveWorkBoard.h"
#include "client/models/Host.h"
#include "client/models/UnifiedSession.h"
#include "desktop/coordinator/DeskHandoffHosts.h"
#include "desktop/coordinator/DeskNavigator.h"
#include "desktop/coordinator/DeskQuestionFeed.h"
#include "desktop/coordinator/DeskQuestionWorkspace.h"
#include "desktop/handoff/DesktopHandoffRoute.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// What opening work and a phone handoff read of the desk, and what they tell it.
class DeskHandoffSite {
public:
    virtual ~DeskHandoffSite() = default;
    // The saved computers without the sample computer, in saved order.
    virtual std::vector<Host> handoffComputers() const = 0;
    virtual const std::vector<UnifiedSession>& handoffSessions() const = 0;
    // The questions the inbox holds, and those proved live.
    virtual std::vector<DeskQuestion> handoffQuestions() const = 0;
    virtual std::vector<DeskQuestion> handoffConfirmedQuestions() const = 0;
    // A full read has been published, so the desk knows its computers' questions and sessions.
    virtual bool handoffSnapshot() const = 0;
    virtual void selectComputer(const Host& host) = 0;
    // None where the questions store takes no part in navigation.
    virtual DeskQuestionWorkspace* handoffWorkspace() const = 0;
    virtual void handoffChanged() = 0;
};

// Opens what the owner or a phone asks for: a session, a board row's session, question or
// project, and a phone handoff, which waits for the first full read when it needs what that read
// brings. It keeps the notice a handoff leaves and the handoff still waiting; every change of them
// is told to the site.
class DeskHandoff final {
public:
    // The site, the navigator, the known gateways and the clock must outlive it. Does no input or
    // output.
    DeskHandoff(DeskHandoffSite& site, DeskNavigator& navigator, const DeskHandoffHosts& hosts, WallClock& wall);

    const std::optional<QString>& notice() const { return notice_; }
    // The owner dismissed the notice.
    void setNotice(std::optional<QString> notice);
    const std::optional<DesktopHandoffRoute>& pending() const { return pending_; }
    bool received() const { return received_; }

    // Selects the paired computer's unified session with this id and shows Work › Sessions.
    void openSession(const QString& id);
    // Opens what a board row leads to: its live session, its waiting question, or its project.
    void openWorkRow(const ActiveWorkRow& row);
    // The unified session the navigator's selection names, when exactly one matches.
    std::optional<UnifiedSession> currentSession() const;
    // Applies a phone handoff now, or keeps it until the first full read can resolve it.
    void receive(const DesktopHandoffRoute& route);
    // The first full read was published: a handoff that waited for it is applied.
    void snapshotPublished();
    // The saved computers changed: a waiting handoff is dropped, unannounced.
    void forgetPending() { pending_.reset(); }

private:
    void apply(const DesktopHandoffRoute& route);

    DeskHandoffSite& site_;
    DeskNavigator& navigator_;
    const DeskHandoffHosts& hosts_;
    WallClock& wall_;
    std::optional<QString> notice_;
    std::optional<DesktopHandoffRoute> pending_;
    bool received_ = false;
};

} // namespace pelorin
