/*
 * Hosts the Work content in a widget and tells the desk's portfolio host when its pane counts as
 * shown. Construction first wires that host to the desk, then builds the content over it. From
 * then on show events, hide events and desk changes all end in one method, which turns them into
 * alternating shown and hidden calls. The flag on_ remembers the last call made, so the destructor
 * can close a shown that is still open.
 */
#include "desktop/work/views/WorkPlaceView.h"

#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/portfolio/DeskPortfolioWork.h"
#include "desktop/work/WorkPolling.h"
#include "desktop/work/views/WorkPlaceContent.h"

#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

DeskPortfolioWork* WorkPlaceView::portfolioOf(DeskWorkSite& coordinator)
{
    DeskPortfolioWork* work = coordinator.portfolioWork();
    // A host that already follows the desk comes back untouched, so several views can ask for it
    // without registering its change callback twice.
    if (!work || work->follows())
        return work;
    // The host keeps these lambdas beyond this call, so they hold the desk weakly and answer with
    // empty or false values once it is gone.
    const DeskSitePointer<DeskWorkSite> weak(&coordinator);
    DeskPortfolioWork::Desk facts;
    facts.pairedHosts = [weak] { return weak ? weak->pairedHosts() : std::vector<Host>{}; };
    facts.terminalInFront = [weak] { return weak && weak->terminalInFront(); };
    facts.windowVisible = [weak] { return weak && weak->placeLoopsRun(); };
    facts.connections = [weak]() -> std::map<QUuid, HostInventoryConnection> {
        return weak ? weak->inventory().connectionStates() : std::map<QUuid, HostInventoryConnection>{};
    };
    facts.inventoryUpdated = [weak]() -> std::map<QUuid, QDateTime> {
        return weak ? weak->inventory().inventoryUpdated() : std::map<QUuid, QDateTime>{};
    };
    facts.pollingKey = [](const std::vector<Host>& hosts, bool terminalInFront, bool windowVisible) {
        return WorkPolling::key(hosts, terminalInFront, windowVisible);
    };
    work->follow(std::move(facts));
    coordinator.followChanges(work, [work] { work->deskChanged(); });
    return work;
}

WorkPlaceView::WorkPlaceView(DeskWorkSite& coordinator, LocalHostID localHostID,
                             WorkPlaceContent::FindWait findWait, QWidget* parent)
    : QWidget(parent), coordinator_(&coordinator), portfolio_(portfolioOf(coordinator))
{
    setObjectName(u"workplace"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    content_ = new WorkPlaceContent(coordinator, portfolio_, std::move(localHostID), std::move(findWait), this);
    column->addWidget(content_);
    coordinator.followChanges(this, [this] { follow(); });
}

WorkPlaceView::~WorkPlaceView()
{
    if (on_ && portfolio_)
        portfolio_->paneHidden();
}

// The tasks live while Work is the place, the terminals in front included.
void WorkPlaceView::follow()
{
    const bool on = coordinator_ &&
                    (isVisible() || (coordinator_->place() == DeskPlace::work && coordinator_->terminalInFront()));
    // Several triggers can report the same state, for example a desk change while visible; only a
    // real change may pass, or the shown and hidden calls would no longer pair up.
    if (on == on_)
        return;
    on_ = on;
    if (!portfolio_)
        return;
    if (on)
        portfolio_->paneShown();
    else
        portfolio_->paneHidden();
}

void WorkPlaceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    follow();
}

void WorkPlaceView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    follow();
}

} // namespace pelorin
