/*
 * Shows the managed session selected on the desk, or a placeholder when there is none it can open.
 * Each coordinator change and each showing of the widget runs follow, which compares a key for the
 * wanted session with that of the open view. It then updates that view, replaces it or falls back
 * to the placeholder.
 */
#include "desktop/DeskWorkSessionDetail.h"

#include "client/store/HostStore.h"
#include "desktop/DeskLiveRuntime.h"
#include "desktop/DeskScreens.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/sessions/ManagedSessionRoute.h"
#include "desktop/sessions/SessionBrowserView.h"

#include <QVBoxLayout>

namespace pelorin {

DeskWorkSessionDetail::DeskWorkSessionDetail(DesktopCoordinator& coordinator, MacManagedSessionView::ApiFactory client,
                                             QWidget* parent)
    : QWidget(parent), coordinator_(&coordinator), client_(std::move(client)), column_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("work.sessionDetail"));
    column_->setContentsMargins(0, 0, 0, 0);
    connect(&coordinator, &DesktopCoordinator::changed, this, &DeskWorkSessionDetail::follow);
    follow();
}

void DeskWorkSessionDetail::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Taken off screen, the window retired its store for good: open the session afresh.
    if (session_ && session_->store().retired())
        key_.reset();
    // Runs on every showing. With the key cleared, the comparison in follow fails and the retired
    // view is replaced; otherwise the view is kept.
    follow();
}

void DeskWorkSessionDetail::follow()
{
    if (!coordinator_)
        return;
    DesktopCoordinator& desk = *coordinator_;
    const std::optional<UnifiedSession> row = desk.currentSession();
    const std::vector<Host> paired = desk.pairedHosts();
    const std::optional<ManagedSessionRoute> route = row ? ManagedSessionRoute::resolve(*row, paired) : std::nullopt;
    // Only the desk's own runtime store can carry the window's operations.
    std::shared_ptr<RuntimeStore> runtime = route ? DeskLiveRuntime::storeOf(desk.runtime()) : nullptr;
    // Without a selected row there is no route, and without a route the runtime is not looked up,
    // so one test covers all the cases.
    if (!route || !runtime) {
        showPlaceholder();
        return;
    }
    const QString key = SessionBrowserView::detailKey(*route, desk.hosts().connectionRevision());
    // The key is built from the route and the connection revision. While it stays the same, the
    // open view is kept and only gets the fresh row, so its state survives ordinary desk changes.
    if (session_ && key_ == key) {
        session_->setRow(*row);
        return;
    }
    key_ = key;
    if (placeholder_)
        placeholder_->hide();
    // The old view is deleted before the new one is made, so the two never share the column.
    if (session_)
        delete session_.data();
    session_ = new MacManagedSessionView(desk, std::move(runtime), *row, *route, client_, this);
    column_->addWidget(session_);
    session_->show();
}

void DeskWorkSessionDetail::showPlaceholder()
{
    // With the key forgotten and the view deleted, a session that comes back is opened anew.
    key_.reset();
    if (session_)
        delete session_.data();
    // Made on first need, then only hidden and shown again.
    if (!placeholder_) {
        placeholder_ = DesktopScreens::placeholder(QStringLiteral("work"), QStringLiteral("Work"),
                                                   QStringLiteral("square.stack.3d.up"), this);
        column_->addWidget(placeholder_);
    }
    placeholder_->show();
}

} // namespace pelorin
