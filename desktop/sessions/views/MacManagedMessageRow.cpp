/*
 * Turns a transcript message into display strings and paints it as one rounded row. make works out
 * the speaker, time and text without touching a widget; setState keeps that result and hands its
 * strings to the three labels. The kept copy serves more than the labels: paintEvent reads its
 * owner flag to choose the background, which is why setState ends by asking for a repaint.
 */
#include "desktop/sessions/views/MacManagedMessageRow.h"

#include "design/DesktopStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr double messageCornerRadius = 10;
constexpr double ownerTintOpacity = 0.08;

} // namespace

QString ManagedMessageRowState::moment(double epochMs, const QLocale& locale, const QTimeZone& zone)
{
    // The cast drops any fraction of a millisecond, and the zone decides which calendar day the
    // moment falls on.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(epochMs), zone);
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Longest pattern first: if the bare weekday went first, "dddd, MMMM d, yyyy" would keep a
    // leading comma. In this order it becomes "MMMM d, yyyy" and, below, "MMM d, yyyy". trimmed()
    // takes off the space left where a weekday stood last.
    format.remove(u"dddd, "_s).remove(u"dddd "_s).remove(u"dddd"_s);
    format.replace(u"MMMM"_s, u"MMM"_s);
    return locale.toString(at.date(), format.trimmed()) + u", "_s + locale.toString(at.time(), QLocale::ShortFormat);
}

ManagedMessageRowState ManagedMessageRowState::make(const ManagedMessage& message, const QLocale& locale,
                                                    const QTimeZone& zone)
{
    // Only the exact role "user" is the owner; any other role, in any letter case, is Zorevu.
    const bool owner = message.role == u"user"_s;
    return {owner, owner ? u"You"_s : u"Zorevu"_s, moment(message.at, locale, zone), message.text};
}

MacManagedMessageRow::MacManagedMessageRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"managed.session.message"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    speaker_ = new PelorinText({}, PelorinTypography::font(12, QFont::DemiBold), PelorinColorRole::textPrimary, this);
    time_ = new PelorinText({}, PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary, this);
    header->addWidget(speaker_, 0, Qt::AlignVCenter);
    header->addWidget(time_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);
    QFont body = PelorinTypography::font(PelorinTypography::role(14, QFont::Normal));
    body.setWeight(QFont::Normal);
    text_ = new PelorinText({}, body, PelorinColorRole::textPrimary, this);
    text_->setWrapping();
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void MacManagedMessageRow::setState(const ManagedMessageRowState& state)
{
    state_ = state;
    speaker_->setText(state.speaker);
    time_->setText(state.time);
    text_->setText(state.text);
    // One element for assistive technologies: who, when, what.
    setAccessibleName(state.speaker + u", "_s + state.time);
    setAccessibleDescription(state.text);
    update();
}

void MacManagedMessageRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    if (state_.owner) {
        fill = PelorinColors::of(this, PelorinColorRole::accent);
        // At 8% alpha the accent is a tint and the surface behind the row shows through; the other
        // branch uses its colour as it stands.
        fill.setAlphaF(float(ownerTintOpacity));
    } else {
        fill = PelorinColors::of(this, PelorinColorRole::raised);
    }
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), messageCornerRadius, messageCornerRadius);
    painter.fillPath(face, fill);
}

void MacManagedMessageRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // paintEvent looks its colour up on each call, so a repaint is enough to follow a new palette
    // or style.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        update();
}

} // namespace pelorin
