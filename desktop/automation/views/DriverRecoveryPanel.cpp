/*
 * Shows one checkbox that mirrors a value owned elsewhere and turns clicks into changeRequested.
 * Switching off emits false at once; switching on first opens a window-modal question, whose allow
 * button emits true. The box takes a new value only through setState().
 */
#include "desktop/automation/views/DriverRecoveryPanel.h"

#include "client/models/RecoveryAfterRestarts.h"
#include "design/PelorinText.h"
#include "desktop/automation/views/DriverHostControlsState.h"

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

DriverRecoveryPanel::DriverRecoveryPanel(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    switch_ = new QCheckBox(u"Allow recovery after restarts"_s, this);
    switch_->setObjectName(u"driver.recoveryAfterRestarts"_s);
    switch_->setAccessibleName(switch_->text());
    column->addWidget(switch_);
    // The switch never keeps a value of its own: a click only asks, and the store's value returns.
    connect(switch_, &QCheckBox::clicked, this, [this](bool on) {
        switch_->setChecked(value_);
        if (on)
            confirm();
        else
            emit changeRequested(false);
    });
}

// setChecked() does not emit clicked, so a value arriving from the store never turns into a
// request.
void DriverRecoveryPanel::setState(bool value, bool enabled)
{
    value_ = value;
    switch_->setChecked(value);
    switch_->setEnabled(enabled);
}

void DriverRecoveryPanel::confirm()
{
    // One question at a time. The box deletes itself on close, which empties this guarded pointer
    // and lets the next click ask again.
    if (confirmation_)
        return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(RecoveryAfterRestarts::confirmTitle());
    box->setInformativeText(DriverHostControlsState::recoveryConfirmMessage());
    makePlainText(box);
    allow_ = box->addButton(u"Allow recovery"_s, QMessageBox::ActionRole);
    keepOff_ = box->addButton(u"Don't allow recovery"_s, QMessageBox::RejectRole);
    QPushButton* cancel = box->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    box->setDefaultButton(keepOff_);
    // Two buttons have the reject role, so the one for Escape is named explicitly.
    box->setEscapeButton(cancel);
    connect(allow_, &QPushButton::clicked, this, [this] { emit changeRequested(true); });
    confirmation_ = box;
    box->open();
}

} // namespace pelorin
