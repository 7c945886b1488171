#include "desktop/sessions/views/ManagedSessionEndControl.h"

#include "client/core/async/TaskScope.h"
#include "desktop/sessions/MacManagedSessionStore.h"
#include "desktop/sessions/views/ManagedSessionConfirmation.h"

#include <QBoxLayout>
#include <QPushButton>

#include <utility>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

QCoro::Task<> endConfirmedSession(QPointer<MacManagedSessionStore> store)
{
    if (store)
        co_await store->end();
}

} // namespace

ManagedSessionEndControl::State ManagedSessionEndControl::State::make(bool idle, bool offersEnd, bool endRequested)
{
    // An open confirmation keeps the control even when ending stops being offered meanwhile.
    return {offersEnd || endRequested, idle && offersEnd};
}

ManagedSessionEndControl::ManagedSessionEndControl(MacManagedSessionStore& store, QWidget* parent)
    : QWidget(parent), store_(&store)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QPushButton(u"End session"_s, this);
    button_->setObjectName(u"managed.session.end"_s);
    button_->setToolTip(u"End this session so you can start another one"_s);
    row->addWidget(button_);
    connect(button_, &QPushButton::clicked, this, &ManagedSessionEndControl::press);
    connect(&store, &MacManagedSessionStore::changed, this, &ManagedSessionEndControl::update);
    update();
}

ManagedSessionEndControl::~ManagedSessionEndControl()
{
    if (dialog_)
        dialog_->disconnect(this);
}

void ManagedSessionEndControl::update()
{
    if (!store_)
        return;
    const State state = State::make(store_->idle(), store_->offersEnd(), store_->endRequested());
    setVisible(state.visible);
    button_->setEnabled(state.enabled);
    if (store_->endRequested() && !dialog_)
        showDialog();
    else if (!store_->endRequested() && dialog_)
        dialog_->close();
}

void ManagedSessionEndControl::press()
{
    if (store_ && store_->idle() && store_->offersEnd())
        store_->setEndRequested(true);
}

void ManagedSessionEndControl::showDialog()
{
    const ManagedSessionConfirmation confirmation{
        u"End this Zorevu session?"_s,
        u"Zorevu can't continue this conversation after it ends, and you can start a new session. The "
        u"conversation stays readable here."_s,
        u"End session"_s, u"Keep session"_s, u"managed.session.end"_s};
    dialog_ = confirmation.make(
        this,
        [this](bool confirmed) {
            if (!store_)
                return;
            const bool requested = store_->endRequested();
            store_->setEndRequested(false);
            if (confirmed && requested)
                spawn(&endConfirmedSession, store_);
        },
        [this] {
            if (store_ && store_->endRequested())
                store_->setEndRequested(false);
        });
    dialog_->open();
}

} // namespace pelorin
