#include "desktop/devices/views/PairedDevicesPane.h"

#include "client/core/async/TaskScope.h"
#include "client/store/HostStore.h"
#include "desktop/devices/views/PairedDevicesView.h"

#include <QScrollArea>
#include <QStackedLayout>

namespace pelorin {

namespace {

QCoro::Task<> pairedDevicesVerify(DeskSitePointer<DeskPairedDevicesPaneSite> coordinator)
{
    if (!coordinator)
        co_return;
    QCoro::Task<> verify = coordinator->verifySelectedAccess();
    co_await std::move(verify);
}

} // namespace

PairedDevicesPane::PairedDevicesPane(DeskPairedDevicesPaneSite& coordinator, Announcer& announcer, QWidget* standIn,
                                     QWidget* parent)
    : QWidget(parent), coordinator_(&coordinator), announcer_(announcer), standIn_(standIn),
      redraw_(this, [this] { update(); })
{
    stack_ = new QStackedLayout(this);
    stack_->addWidget(standIn_);
    coordinator.followChanges(this, [this] { redraw_.request(); });
    update();
}

bool PairedDevicesPane::showsDevices(const DeskPairedDevicesPaneSite& coordinator)
{
    const Host selected = coordinator.hosts().selectedHost();
    return selected.baseURL != Host::demo().baseURL && coordinator.verifiedAccessIsOwner();
}

void PairedDevicesPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    verifyIfUnknown();
}

void PairedDevicesPane::verifyIfUnknown()
{
    // The owner's access is learnt by connecting; after a restart it is checked once per computer
    // when the pane is seen.
    if (!coordinator_ || !isVisible() || coordinator_->fixture() || coordinator_->connecting())
        return;
    const Host selected = coordinator_->hosts().selectedHost();
    if (selected.baseURL == Host::demo().baseURL || coordinator_->verifiedAccessLabel() || verifyAsked_ == selected.id)
        return;
    // Stored before the task starts, because changes during the check lead back here through
    // update() and must not start another. Only the last computer is remembered: going from A to
    // B, with both checked, and back to A can ask about A again.
    verifyAsked_ = selected.id;
    spawn(&pairedDevicesVerify, coordinator_);
}

void PairedDevicesPane::update()
{
    if (!coordinator_)
        return;
    const bool due = showsDevices(*coordinator_);
    if (due && !view_) {
        auto* view = new PairedDevicesView(coordinator_.get(), announcer_);
        view->setContentsMargins(32, 28, 32, 24);
        auto* scroll = new QScrollArea;
        // The controls it holds take the keyboard; the page itself is no stop of its own.
        scroll->setFocusPolicy(Qt::NoFocus);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(view);
        stack_->addWidget(scroll);
        stack_->setCurrentWidget(scroll);
        view_ = view;
        shown_ = scroll;
    } else if (!due && view_) {
        stack_->setCurrentWidget(standIn_);
        delete shown_.data();
    }
    verifyIfUnknown();
}

} // namespace pelorin
