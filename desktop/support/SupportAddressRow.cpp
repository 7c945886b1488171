/*
 * Lays out a line of text with a copy button beside it and sends the address to the clipboard
 * through the given services. A click runs the static copyAddress, which can also be called
 * without a row.
 */
#include "desktop/support/SupportAddressRow.h"

#include "design/Announcer.h"
#include "design/PelorinText.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/support/SupportLinks.h"

#include <QHBoxLayout>

namespace pelorin {

SupportAddressRow::SupportAddressRow(DesktopServices& services, Announcer& announcer, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    text_ = new PelorinText(QStringLiteral("Or email ") + SupportLinks::supportAddress(),
                            PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textSecondary, this);
    // The text can be selected by mouse or keyboard, so the address can also be copied by hand.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(text_, 0, Qt::AlignVCenter);

    copy_ = new DeskLinkButton(QStringLiteral("Copy"), DeskLinkButton::linkFont(), this);
    copy_->setObjectName(QStringLiteral("startup.copySupportAddress"));
    copy_->setAccessibleName(QStringLiteral("Copy support email address"));
    copy_->setAccessibleDescription(QStringLiteral("Copies the support email address."));
    // The lambda holds references to both arguments, so a click after either has been destroyed
    // would use a dead object.
    connect(copy_, &QPushButton::clicked, this, [&services, &announcer] { copyAddress(services, announcer); });
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void SupportAddressRow::copyAddress(DesktopServices& services, Announcer& announcer)
{
    // One local value feeds both calls, so the announced address is the copied one.
    const QString address = SupportLinks::supportAddress();
    services.copyText(address);
    announcer.announce(QStringLiteral("Copied ") + address + u'.');
}

} // namespace pelorin
