/*
 * Lays out the sheet as one column, a bar with the Done button above the questions queue, and
 * leaves the closing itself to whoever listens to doneRequested.
 */
#include "desktop/shell/DeskSheetView.h"

#include "design/PelorinActionStyle.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

DeskSheetView::DeskSheetView(QWidget* questionQueue, QWidget* parent) : QWidget(parent), queue_(questionQueue)
{
    setObjectName(QStringLiteral("desk.sheet"));
    setMinimumSize(minimumSheetSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 12, 16, 0);
    bar->addStretch(1);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("desk.sheet.close"));
    // The shortcut clicks the button, so Escape and the mouse reach doneRequested through the
    // single connection below.
    done_->setShortcut(QKeySequence(Qt::Key_Escape));
    pelorinSecondaryAction(done_);
    connect(done_, &QPushButton::clicked, this, &DeskSheetView::doneRequested);
    bar->addWidget(done_);
    column->addLayout(bar);

    // The queue must not be null. Its stretch of 1 gives it the height the bar leaves.
    queue_->setParent(this);
    column->addWidget(queue_, 1);
}

} // namespace pelorin
