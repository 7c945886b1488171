/*
 * Builds the automation pane and keeps it in step with the coordinator's stores. A change reported
 * by the coordinator goes through redraw_ to update(), which collects the live stores, lets
 * DriverStatusPageState::make decide what the paired computers show, and passes each one to
 * showComputer() to build, keep or delete its widgets. computers_ carries those widgets from one
 * pass to the next, so a computer whose stores are unchanged keeps its views. Show and hide events
 * run apart from this: they register and withdraw screen_ with the coordinator.
 */
#include "desktop/automation/views/DriverStatusView.h"

#include "client/core/async/TaskScope.h"
#include "client/store/CloudRunsStore.h"
#include "client/store/DriverRuntimeStore.h"
#include "design/DeskScreenHeader.h"
#include "design/DesktopEmpty.h"
#include "client/core/async/OncePerTurn.h"
#include "design/PelorinNotice.h"
#include "desktop/automation/DeskLiveAutomation.h"
#include "desktop/automation/views/DriverCapacityPanel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pelorin {

namespace {

using namespace Qt::StringLiterals;

constexpr int pageWidth = 880;

// Splits the handouts into two maps with the same keys: the host record each store was made for,
// and the store itself. A handout that yields no store is left out of both, so a missing id means
// there is no live store.
template <class Handout, class Store>
std::pair<std::map<QUuid, Host>, std::map<QUuid, Store*>> liveStores(const std::map<QUuid, Handout>& stores,
                                                                     Store* (*storeIn)(const Handout&))
{
    std::map<QUuid, Host> hosts;
    std::map<QUuid, Store*> found;
    for (const auto& [id, automation] : stores) {
        if (Store* store = storeIn(automation)) {
            hosts.emplace(id, store->host());
            found.emplace(id, store);
        }
    }
    return {std::move(hosts), std::move(found)};
}

template <class Store>
Store* storeAt(const std::map<QUuid, Store*>& stores, const QUuid& id)
{
    const auto found = stores.find(id);
    return found == stores.end() ? nullptr : found->second;
}

} // namespace

DriverStatusPage makeDriverStatusPage(QWidget* parent)
{
    DriverStatusPage made;
    // The column keeps to the leading edge and stops growing at the page width.
    made.widget = new QWidget(parent);
    auto* row = new QHBoxLayout(made.widget);
    row->setContentsMargins(32, 28, 32, 24);
    auto* page = new QWidget(made.widget);
    page->setMaximumWidth(pageWidth);
    // With stretch 1 against 0 the page takes the width first. Once it reaches pageWidth, the
    // empty stretch takes what is left: of 1000 available pixels the page gets 880.
    row->addWidget(page, 1);
    row->addStretch(0);
    made.column = new QVBoxLayout(page);
    made.column->setContentsMargins(0, 0, 0, 0);
    made.column->setSpacing(24);
    made.column->addWidget(new DeskScreenHeader(QString::fromUtf16(DriverStatusText::title),
                                                QString::fromUtf16(DriverStatusText::subtitle), nullptr, page));
    made.empty = new DesktopEmpty(QString::fromUtf16(DriverStatusText::noComputerTitle),
                                  QString::fromUtf16(DriverStatusText::noComputerMessage),
                                  QString::fromUtf16(DriverStatusText::noComputerSymbol), false, u"driver.empty"_s,
                                  nullptr, page);
    made.empty->setObjectName(u"driver.empty"_s);
    made.empty->hide();
    // The header sits at index 0 and the empty state at 1, which is why firstComputer is 2. The
    // stretch added last stays below the inserted computers and keeps them at the top.
    made.column->addWidget(made.empty);
    made.column->addStretch(1);
    return made;
}

DriverStatusView::DriverStatusView(DeskAutomationSite& coordinator, MakeControls makeControls, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator), makeControls_(std::move(makeControls))
{
    setObjectName(u"driver.status"_s);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The controls it holds take the keyboard; the page itself is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);

    const DriverStatusPage page = makeDriverStatusPage();
    column_ = page.column;
    empty_ = page.empty;
    // The page was made without a parent; the scroll area takes ownership here, and column_ and
    // empty_ live as long as that page does.
    scroll->setWidget(page.widget);

    // The change callback uses redraw_, so it must exist before followChanges() is called. The
    // direct update() afterwards fills the page without waiting for a first change.
    redraw_ = std::make_unique<OncePerTurn>(this, [this] { update(); });
    coordinator.followChanges(this, [this] { redraw_->request(); });
    update();
}

// Once the QWidget destructor runs, this class's hideEvent() can no longer be reached, so a view
// deleted while showing has to withdraw its screen here.
DriverStatusView::~DriverStatusView()
{
    leaveScreens();
}

void DriverStatusView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (onScreen_ || !coordinator_)
        return;
    // Set only when a registration is really started, so repeated show events register once and
    // leaveScreens() withdraws only what was registered.
    onScreen_ = true;
    spawn(&DriverStatusView::appear, coordinator_, screen_);
}

void DriverStatusView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    leaveScreens();
}

void DriverStatusView::leaveScreens()
{
    if (!onScreen_)
        return;
    onScreen_ = false;
    if (coordinator_)
        coordinator_->driverScreenDisappeared(screen_);
}

// Static, with its own copies of the pointer and the token, because the coroutine may still be
// suspended when the view is gone; it touches no member of the view.
QCoro::Task<> DriverStatusView::appear(DeskSitePointer<DeskAutomationSite> coordinator, QUuid screen)
{
    if (!coordinator)
        co_return;
    co_await coordinator->driverScreenAppeared(screen);
}

// Moves each computer still listed from computers_ into kept, so whatever remains in computers_
// afterwards is no longer shown. With A and B held and B and C listed, B keeps its box, C gets a
// new one and A is deleted.
void DriverStatusView::update()
{
    if (!coordinator_)
        return;
    auto [driverHosts, drivers] = liveStores(coordinator_->drivers(), &DeskLiveDriver::storeIn);
    auto [cloudHosts, clouds] = liveStores(coordinator_->cloudRuns(), &DeskLiveCloudRuns::storeIn);
    state_ = DriverStatusPageState::make(coordinator_->pairedHosts(), driverHosts, cloudHosts);

    empty_->setVisible(state_.noComputer);
    std::map<QUuid, Computer> kept;
    int index = DriverStatusPage::firstComputer;
    for (const DriverStatusComputer& shown : state_.computers) {
        Computer computer;
        if (auto found = computers_.find(shown.host.id); found != computers_.end()) {
            computer = found->second;
            computers_.erase(found);
        } else {
            computer.box = new QWidget(column_->parentWidget());
            computer.column = new QVBoxLayout(computer.box);
            computer.column->setContentsMargins(0, 0, 0, 0);
            computer.column->setSpacing(24);
        }
        showComputer(computer, shown, storeAt(drivers, shown.host.id), storeAt(clouds, shown.host.id));
        // Taking the box out of the layout leaves the widget and its parent alone, so inserting it
        // again only moves it to its place in the new order. For a new box the removal does
        // nothing.
        column_->removeWidget(computer.box);
        column_->insertWidget(index++, computer.box);
        computer.box->show();
        kept.emplace(shown.host.id, computer);
    }
    // Deleting the box also deletes the notice, controls and panels inside it, as they are its
    // children.
    for (auto& [id, gone] : computers_)
        delete gone.box;
    computers_ = std::move(kept);
}

// Brings one computer's box in line with its state. A notice and the store views exclude each
// other: showing one deletes the other.
void DriverStatusView::showComputer(Computer& computer, const DriverStatusComputer& shown, DriverRuntimeStore* driver,
                                    CloudRunsStore* cloud)
{
    if (shown.notice) {
        dropDriverViews(computer);
        dropCloudRunsView(computer);
        // A notice with the same message is kept across passes; a changed message gets a new
        // widget.
        if (computer.notice && computer.notice->message() != *shown.notice) {
            delete computer.notice;
            computer.notice = nullptr;
        }
        if (!computer.notice) {
            computer.notice = new PelorinNotice(*shown.notice, PelorinNotice::Kind::info, computer.box);
            computer.column->addWidget(computer.notice);
        }
        return;
    }
    delete computer.notice;
    computer.notice = nullptr;

    // computer.driver clears itself when its store is destroyed, so a later store differs from it
    // even if it is allocated at the same address.
    if (computer.driver != driver)
        dropDriverViews(computer);
    if (!computer.controls && driver) {
        computer.driver = driver;
        // Without a factory a plain widget stands in, so controls is still set and the views are
        // not built again on each pass.
        computer.controls = makeControls_ ? makeControls_(*driver, computer.box) : new QWidget(computer.box);
        computer.capacity = new DriverCapacityPanel(*driver, coordinator_->wall(), computer.box);
        // Fixed positions keep these two above a cloud runs panel that is already there, as when
        // only the driver store was replaced.
        computer.column->insertWidget(0, computer.controls);
        computer.column->insertWidget(1, computer.capacity);
        // The views read their store: they go with it, before anything else can reach them.
        connect(driver, &QObject::destroyed, this, [controls = computer.controls, capacity = computer.capacity] {
            // The captures are QPointers: if the views were already dropped or deleted with their
            // box, these deletes act on null.
            delete controls.data();
            delete capacity.data();
        });
    }

    const bool showsCloud = shown.cloudRuns && cloud;
    // Runs for a replaced store as well as for a state that no longer wants the panel. The block
    // below then builds a panel only if one is wanted and none is left.
    if (computer.cloud != cloud || !showsCloud)
        dropCloudRunsView(computer);
    if (showsCloud && !computer.cloudRuns) {
        computer.cloud = cloud;
        computer.cloudRuns = new DriverCloudRunsPanel(*cloud, computer.box);
        computer.column->addWidget(computer.cloudRuns);
        connect(cloud, &QObject::destroyed, this, [panel = computer.cloudRuns] { delete panel.data(); });
    }
}

void DriverStatusView::dropDriverViews(Computer& computer)
{
    delete computer.controls.data();
    delete computer.capacity.data();
    computer.controls = nullptr;
    computer.capacity = nullptr;
    // Forgetting the store along with its views keeps the comparison in showComputer() right on
    // the next pass.
    computer.driver = nullptr;
}

void DriverStatusView::dropCloudRunsView(Computer& computer)
{
    delete computer.cloudRuns.data();
    computer.cloudRuns = nullptr;
    computer.cloud = nullptr;
}

} // namespace pelorin
