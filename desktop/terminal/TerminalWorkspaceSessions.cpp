#include "desktop/terminal/TerminalWorkspaceStore.h"

namespace pelorin {

QCoro::Task<std::optional<QUuid>> TerminalWorkspaceStore::createSession(QString, QString, std::optional<QUuid>,
                                                                         std::optional<TerminalSplitDirection>,
                                                                         std::optional<QUuid>)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QUuid>> TerminalWorkspaceStore::quickNewTab()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QUuid>> TerminalWorkspaceStore::quickSplit(TerminalSplitDirection)
{
    co_return std::nullopt;
}

void TerminalWorkspaceStore::requestNewTab() {}

std::optional<TerminalLaunchSpec> TerminalWorkspaceStore::takeLaunchSpec(const QUuid&)
{
    return std::nullopt;
}

QCoro::Task<> TerminalWorkspaceStore::clientDidLaunch(QUuid, QUuid)
{
    co_return;
}

void TerminalWorkspaceStore::clientDidDetach(const QUuid&, const QUuid&) {}

QCoro::Task<> TerminalWorkspaceStore::clientDidExit(QUuid, QUuid)
{
    co_return;
}

void TerminalWorkspaceStore::detachClient(const QUuid&) {}

QUuid TerminalWorkspaceStore::rendererGeneration(const QUuid& paneID) const
{
    return paneID;
}

QCoro::Task<> TerminalWorkspaceStore::reconcile(QUuid, std::function<void()>)
{
    co_return;
}

QCoro::Task<Expected<std::monostate, TerminalOwnershipError>>
TerminalWorkspaceStore::claimOwnedSocket(OwnedTerminalSessionService&)
{
    co_return std::monostate{};
}

QString TerminalWorkspaceStore::uniqueSessionName(const QString&) const
{
    return {};
}

QString TerminalWorkspaceStore::nextTitle(const TerminalSessionRecord& session) const
{
    return session.title;
}

QString TerminalWorkspaceStore::inheritedDirectory(const TerminalSessionRecord& session) const
{
    return session.workingDirectory;
}

void TerminalWorkspaceStore::place(const TerminalSessionRecord&, std::optional<QUuid>,
                                   std::optional<TerminalSplitDirection>, std::optional<QUuid>)
{
}

void TerminalWorkspaceStore::unplace(const TerminalSessionRecord&) {}

void TerminalWorkspaceStore::requestKeyboardFocus(const QUuid&) {}

void TerminalWorkspaceStore::publishLaunch(const TerminalSessionRecord&, TerminalLaunchSpec::Purpose, QUuid) {}

bool TerminalWorkspaceStore::settleTerminalEventGeneration(const QUuid&, const QUuid&)
{
    return false;
}

void TerminalWorkspaceStore::noteClient(ClientLifecycle, const QUuid&) {}

void TerminalWorkspaceStore::cancelHistoryForTeardown(const QUuid&) {}

QCoro::Task<> TerminalWorkspaceStore::reconcilePasses(QUuid)
{
    co_return;
}

QCoro::Task<> TerminalWorkspaceStore::reconcileOnce(QUuid)
{
    co_return;
}

std::optional<bool> TerminalWorkspaceStore::confirmReceipt(const QUuid&, const OwnedTerminalSessionService::LiveSession&)
{
    return std::nullopt;
}

} // namespace pelorin
