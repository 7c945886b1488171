/*
 * Pairs a textless check box with a separate wrapping label and makes the two act as one control.
 * An event filter on both passes clicks from the label to the box and the enabled state from the
 * box to the label.
 */
#include "design/PelorinCheckBox.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>

namespace pelorin {

PelorinCheckBox::PelorinCheckBox(const QString& text, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    box_ = new QCheckBox(this);
    box_->setAccessibleName(text);
    // Top alignment keeps the box beside the first line when the sentence wraps.
    row->addWidget(box_, 0, Qt::AlignTop);
    label_ = new PelorinText(text, PelorinTextRole::body, PelorinColorRole::textPrimary, this);
    label_->setWrapping();
    label_->setCursor(Qt::PointingHandCursor);
    // The box says the sentence; read once.
    setAccessibleTreatment(label_, AccessibleTreatment::hidden);
    label_->installEventFilter(this);
    box_->installEventFilter(this);
    row->addWidget(label_, 1);
}

bool PelorinCheckBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == label_ && event->type() == QEvent::MouseButtonRelease && box_->isEnabled()) {
        const auto* release = static_cast<QMouseEvent*>(event);
        // A release can arrive after the pointer was dragged off the label; that one does not tick
        // the box.
        if (release->button() == Qt::LeftButton && label_->rect().contains(release->position().toPoint())) {
            box_->setFocus(Qt::MouseFocusReason);
            // Emits toggled but not clicked, so code that must notice label clicks has to listen
            // to toggled.
            box_->toggle();
            return true;
        }
    }
    // The label looks as the box is: a box that cannot be ticked shows a dimmed sentence.
    if (watched == box_ && event->type() == QEvent::EnabledChange)
        label_->setEnabled(box_->isEnabled());
    return QWidget::eventFilter(watched, event);
}

} // namespace pelorin
