/*
 * Builds a title button above a content widget and keeps both in step with one flag, open_. Clicks
 * and outside callers go through setOpen(), which sets the check mark, arrow and visibility
 * together.
 */
#include "desktop/automation/views/DriverDisclosure.h"

#include "design/PelorinTypography.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

DriverDisclosure::DriverDisclosure(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent), toggle_(new QToolButton(this)), content_(content)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    toggle_->setText(title);
    toggle_->setAccessibleName(title);
    toggle_->setFont(PelorinTypography::font(12, QFont::Normal));
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setAutoRaise(true);
    toggle_->setCheckable(true);
    column->addWidget(toggle_, 0, Qt::AlignLeft);
    content_->setParent(this);
    column->addWidget(content_);
    // Listens to clicked, not toggled: setChecked() in setOpen() emits toggled, but never clicked.
    connect(toggle_, &QToolButton::clicked, this, [this] { setOpen(!open_); });
    // Applies the closed look, which open_'s initial value alone does not.
    setOpen(false);
}

void DriverDisclosure::setOpen(bool open)
{
    open_ = open;
    toggle_->setChecked(open);
    toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(open);
}

} // namespace pelorin
