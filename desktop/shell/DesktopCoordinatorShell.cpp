/*
 * Hands the shell's questions and commands to the desktop coordinator and adds one fact of its
 * own, the id of this computer's host. That id comes from an asynchronous read, so localHostID()
 * returns the last result, and changed() is emitted when a read brings a different one. Reads
 * start at construction, after a restore and when the coordinator stops connecting. The coroutines
 * that read the id hold both the coordinator and the shell by QPointer, because either may be gone
 * after a wait.
 */
#include "desktop/shell/DesktopCoordinatorShell.h"

#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/handoff/DesktopHandoffRoute.h"

namespace pelorin {

DesktopCoordinatorShell::DesktopCoordinatorShell(DesktopCoordinator& coordinator, QObject* parent)
    : DeskShellCoordinator(parent), coordinator_(coordinator)
{
    connect(&coordinator_, &DesktopCoordinator::changed, this, &DesktopCoordinatorShell::coordinatorChanged);
    // Taken from the coordinator rather than left false, so an operation already running when the
    // shell is made is still noticed when it ends.
    wasConnecting_ = coordinator_.connecting();
    scope_.spawn(&DesktopCoordinatorShell::readLocalHost, QPointer<DesktopCoordinator>(&coordinator_));
}

void DesktopCoordinatorShell::coordinatorChanged()
{
    // A connection of this computer, a pairing or an owner authorization may have completed a
    // local setup record.
    const bool connecting = coordinator_.connecting();
    // Only the step from connecting to not connecting starts a read. Values of false, true, true,
    // false over four changes give one read, at the last of them.
    if (wasConnecting_ && !connecting)
        scope_.spawn(&DesktopCoordinatorShell::readLocalHost, QPointer<DesktopCoordinator>(&coordinator_));
    // Stored before changed() goes out: a slot that makes the coordinator change again then
    // compares with the new value and does not start a second read for the same ending.
    wasConnecting_ = connecting;
    emit changed();
}

QCoro::Task<> DesktopCoordinatorShell::readLocalHost(QPointer<DesktopCoordinator> coordinator)
{
    if (!coordinator)
        co_return;
    const QPointer self(this);
    const std::optional<QUuid> id = co_await coordinator->localHostID();
    // The self test comes first, since localHostID_ belongs to an object that may have been
    // destroyed during the wait. An equal id ends quietly; an empty result after a known id counts
    // as a difference and clears it.
    if (!self || id == localHostID_)
        co_return;
    localHostID_ = id;
    emit changed();
}

QCoro::Task<> DesktopCoordinatorShell::restoreThenReadLocalHost(QPointer<DesktopCoordinator> coordinator)
{
    if (!coordinator)
        co_return;
    const QPointer self(this);
    co_await coordinator->restoreLocalConnection();
    // readLocalHost() is a member, so it must not be called on a shell deleted during the restore.
    // It tests the coordinator again itself.
    if (!self)
        co_return;
    co_await readLocalHost(coordinator);
}

DesktopCoordinatorShell::~DesktopCoordinatorShell() = default;

DeskPlace DesktopCoordinatorShell::place() const
{
    return coordinator_.place();
}

DeskWorkPane DesktopCoordinatorShell::workPane() const
{
    return coordinator_.workPane();
}

DeskSettingsPane DesktopCoordinatorShell::settingsPane() const
{
    return coordinator_.settingsPane();
}

std::optional<DeskSheet> DesktopCoordinatorShell::deskSheet() const
{
    return coordinator_.deskSheet();
}

bool DesktopCoordinatorShell::newSessionRequested() const
{
    return coordinator_.newSessionRequested();
}

void DesktopCoordinatorShell::setNewSessionRequested(bool requested)
{
    coordinator_.setNewSessionRequested(requested);
}

void DesktopCoordinatorShell::go(const DeskLocation& location)
{
    coordinator_.go(location);
}

void DesktopCoordinatorShell::show(const DeskSection& section)
{
    coordinator_.show(section);
}

void DesktopCoordinatorShell::setSection(const QString& name)
{
    coordinator_.setSection(name);
}

void DesktopCoordinatorShell::setQuestionSheetBinding(std::optional<DeskSheet> sheet)
{
    coordinator_.setQuestionSheetBinding(sheet);
}

void DesktopCoordinatorShell::closeAssistantPanel()
{
    coordinator_.closeAssistantPanel();
}

void DesktopCoordinatorShell::setAssistantPanelBinding(bool open)
{
    coordinator_.setAssistantPanelBinding(open);
}

AssistantPanelStatus DesktopCoordinatorShell::assistantPanelStatus() const
{
    const LeadConversationStore* store = coordinator_.leadConversation();
    if (!store)
        return AssistantPanelStatus::checking;
    // The pelorin:: prefix is needed, since this method's own name hides the free function that
    // works out the status.
    return pelorin::assistantPanelStatus(store->resolution(), store->assistantReadiness(), store->sender().sending());
}

std::vector<Host> DesktopCoordinatorShell::pairedHosts() const
{
    return coordinator_.pairedHosts();
}

std::optional<DeskShellCoordinator::time_point> DesktopCoordinatorShell::lastUpdated() const
{
    return coordinator_.lastUpdated();
}

double DesktopCoordinatorShell::connectionFreshness() const
{
    return coordinator_.connectionFreshness();
}

bool DesktopCoordinatorShell::isConnected(const Host& host, time_point now) const
{
    return coordinator_.isConnected(host, now);
}

// Empty until the first read has ended, and also when a read found no id; a caller cannot tell the
// two apart here.
std::optional<QUuid> DesktopCoordinatorShell::localHostID() const
{
    return localHostID_;
}

int DesktopCoordinatorShell::confirmedDecisionCount() const
{
    // The sidebar's Today count: questions proven open right now.
    return int(coordinator_.inbox().confirmedDecisionCount());
}

std::optional<QString> DesktopCoordinatorShell::runtimePersistenceError() const
{
    return coordinator_.runtime().persistenceError();
}

std::optional<QString> DesktopCoordinatorShell::handoffNotice() const
{
    return coordinator_.handoffNotice();
}

void DesktopCoordinatorShell::setHandoffNotice(std::optional<QString> notice)
{
    coordinator_.setHandoffNotice(std::move(notice));
}

std::optional<QUrl> DesktopCoordinatorShell::webDeckURL() const
{
    return coordinator_.webDeckURL();
}

bool DesktopCoordinatorShell::refreshing() const
{
    return coordinator_.refreshing();
}

void DesktopCoordinatorShell::refreshEverything()
{
    // The scope's token goes along so that the refresh can see a cancellation.
    scope_.spawn(&DesktopCoordinatorShell::readEverything, QPointer<DesktopCoordinator>(&coordinator_),
                 scope_.token());
}

QCoro::Task<> DesktopCoordinatorShell::readEverything(QPointer<DesktopCoordinator> coordinator,
                                                      CancellationToken token)
{
    if (coordinator)
        co_await coordinator->refresh(token);
}

void DesktopCoordinatorShell::attachWindow(const QUuid& id)
{
    coordinator_.attachWindow(id);
}

void DesktopCoordinatorShell::detachWindow(const QUuid& id)
{
    coordinator_.detachWindow(id);
}

void DesktopCoordinatorShell::setWindowVisible(const QUuid& id, bool visible)
{
    coordinator_.setWindowVisible(id, visible);
}

bool DesktopCoordinatorShell::handoffReceived() const
{
    return coordinator_.handoffReceived();
}

void DesktopCoordinatorShell::receiveHandoff(const DesktopHandoffRoute& route)
{
    coordinator_.receiveHandoff(route);
}

void DesktopCoordinatorShell::restoreLocalConnection()
{
    scope_.spawn(&DesktopCoordinatorShell::restoreThenReadLocalHost, QPointer<DesktopCoordinator>(&coordinator_));
}

QCoro::Task<> DesktopCoordinatorShell::restoreLocalConnectionAndWait()
{
    // The task goes to the caller and not into scope_, so the QPointer test after the restore is
    // what covers a shell deleted meanwhile.
    return restoreThenReadLocalHost(QPointer<DesktopCoordinator>(&coordinator_));
}

void DesktopCoordinatorShell::flushPersistenceBeforeTermination()
{
    coordinator_.runtime().flushPersistenceBeforeTermination();
}

} // namespace pelorin
