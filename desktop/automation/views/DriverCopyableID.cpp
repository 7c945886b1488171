/*
 * Builds a row of selectable text and a copy button. The button hands the stored id_ to the
 * desktop services rather than the text on show: caption "Run" with id "r7" reads "Run: r7" and
 * copies "r7". The services are captured by reference and must outlive the widget.
 */
#include "desktop/automation/views/DriverCopyableID.h"

#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QHBoxLayout>

namespace pelorin {

DriverCopyableID::DriverCopyableID(const QString& label, const QString& id, DesktopServices& services, QWidget* parent)
    : QWidget(parent), id_(id)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    text_ = new PelorinText(label + QStringLiteral(": ") + id, PelorinTextRole::mono, PelorinColorRole::textSecondary,
                            this);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setWrapping();
    copy_ = new DeskLinkButton(QStringLiteral("Copy ID"), PelorinTypography::font(12, QFont::Normal), this);
    // The visible text is the same on every such button; the accessible name adds the caption to
    // tell them apart.
    copy_->setAccessibleName(QStringLiteral("Copy ") + label);
    row->addWidget(text_, 1, Qt::AlignBaseline);
    row->addWidget(copy_, 0, Qt::AlignBaseline);
    // The identifier alone, without its caption; the clipboard is the only feedback.
    connect(copy_, &QPushButton::clicked, this, [this, &services] { services.copyText(id_); });
}

} // namespace pelorin
