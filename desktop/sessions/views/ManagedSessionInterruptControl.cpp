#include "desktop/sessions/views/ManagedSessionInterruptControl.h"

#include "client/core/async/TaskScope.h"
#include "desktop/sessions/MacManagedSessionStore.h"
#include "desktop/sessions/views/ManagedSessionConfirmation.h"

#include <QBoxLayout>
#include <QPushButton>

#include <utility>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The store reports the outcome itself; the control only hands it the confirmed turn.
QCoro::Task<> interruptConfirmedTurn(QPointer<MacManagedSessionStore> store, QString turn)
{
    if (store)
        co_await store->interrupt(std::move(turn));
}

} // namespace

ManagedSessionInterruptControl::State ManagedSessionInterruptControl::State::make(bool idle, bool canInterrupt)
{
    const bool enabled = idle && canInterrupt;
    return {enabled, enabled ? u"Stop the turn Zorevu is working on now"_s
                             : u"Available while Zorevu is working on a turn this computer controls"_s};
}

ManagedSessionInterruptControl::ManagedSessionInterruptControl(MacManagedSessionStore& store, QWidget* parent)
    : QWidget(parent), store_(&store)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(u"Interrupt"_s, this);
    button_->setObjectName(u"managed.session.interrupt"_s);
    row->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, &ManagedSessionInterruptControl::press);
    connect(&store, &MacManagedSessionStore::changed, this, &ManagedSessionInterruptControl::update);
    update();
}

ManagedSessionInterruptControl::~ManagedSessionInterruptControl()
{
    if (dialog_)
        dialog_->disconnect(this);
}

void ManagedSessionInterruptControl::update()
{
    if (!store_)
        return;
    const State state = State::make(store_->idle(), store_->session().canInterrupt());
    button_->setEnabled(state.enabled);
    button_->setToolTip(state.help);
    if (store_->interruptTurn() && !dialog_)
        showDialog();
    else if (!store_->interruptTurn() && dialog_)
        dialog_->close();
}

void ManagedSessionInterruptControl::press()
{
    if (!store_ || !store_->idle() || !store_->session().canInterrupt())
        return;
    const auto& current = store_->session().current();
    // The turn running at the press is the one the owner confirms, whatever runs later.
    if (current && current->turnId)
        store_->setInterruptTurn(*current->turnId);
}

void ManagedSessionInterruptControl::showDialog()
{
    const ManagedSessionConfirmation confirmation{
        u"Interrupt Zorevu’s current turn?"_s,
        u"Zorevu stops the turn it is working on now. Work it has already done stays done."_s,
        u"Interrupt Current Turn"_s, u"Keep Working"_s, u"managed.session.interrupt"_s};
    dialog_ = confirmation.make(
        this,
        [this](bool confirmed) {
            if (!store_)
                return;
            // Cleared before the interrupt starts, so one confirmation sends at most once.
            std::optional<QString> turn = store_->interruptTurn();
            store_->setInterruptTurn(std::nullopt);
            if (confirmed && turn)
                spawn(&interruptConfirmedTurn, store_, *turn);
        },
        [this] {
            if (store_ && store_->interruptTurn())
                store_->setInterruptTurn(std::nullopt);
        });
    dialog_->open();
}

} // namespace pelorin
