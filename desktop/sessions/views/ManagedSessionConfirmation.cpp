#include "desktop/sessions/views/ManagedSessionConfirmation.h"

#include "design/PelorinText.h"

#include <QMessageBox>
#include <QPushButton>

namespace pelorin {

using namespace Qt::StringLiterals;

QMessageBox* ManagedSessionConfirmation::make(QWidget* control, std::function<void(bool confirmed)> answered,
                                              std::function<void()> closed) const
{
    auto* dialog = new QMessageBox(QMessageBox::Warning, question, question, QMessageBox::NoButton, control->window());
    dialog->setObjectName(identifier + u".confirmation"_s);
    dialog->setInformativeText(explanation);
    makePlainText(dialog);
    QPushButton* confirm = dialog->addButton(confirmLabel, QMessageBox::DestructiveRole);
    confirm->setObjectName(identifier + u".confirm"_s);
    QPushButton* keep = dialog->addButton(keepLabel, QMessageBox::AcceptRole);
    keep->setObjectName(identifier + u".keep"_s);
    QPushButton* cancel = dialog->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    cancel->setObjectName(identifier + u".cancel"_s);
    // Return keeps what the owner has; only the explicit choice acts.
    dialog->setDefaultButton(keep);
    dialog->setEscapeButton(cancel);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QMessageBox::buttonClicked, control,
                     [answered = std::move(answered), confirm](QAbstractButton* clicked) { answered(clicked == confirm); });
    QObject::connect(dialog, &QDialog::finished, control, [closed = std::move(closed)] { closed(); });
    return dialog;
}

} // namespace pelorin
