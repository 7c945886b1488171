#include "desktop/today/views/TodayPressable.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinColors.h"

#include <QPainter>
#include <QVBoxLayout>

namespace pelorin {

TodayPressable::TodayPressable(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void TodayPressable::setContent(QWidget* content)
{
    delete content_;
    content_ = content;
    content->setParent(this);
    // The button is the one element: its accessible name says what the content shows.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleTreatment(content, AccessibleTreatment::hidden);
    for (QWidget* child : content->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleTreatment(child, AccessibleTreatment::hidden);
    }
    layout()->addWidget(content);
    updateGeometry();
}

QSize TodayPressable::sizeHint() const
{
    return layout()->sizeHint();
}

QSize TodayPressable::minimumSizeHint() const
{
    return layout()->minimumSize();
}

bool TodayPressable::hasHeightForWidth() const
{
    return layout()->hasHeightForWidth();
}

int TodayPressable::heightForWidth(int width) const
{
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : -1;
}

void TodayPressable::paintEvent(QPaintEvent*)
{
    // The content draws the face; keyboard focus gets a ring in the accent.
    if (!hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(PelorinColors::of(this, PelorinColorRole::accent));
    pen.setWidthF(2);
    painter.setPen(pen);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

} // namespace pelorin
