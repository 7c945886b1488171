/*
 * Draws projects as a column of clickable cards, each with a thin bar for the share of today's
 * work that is done. ProjectStripView::setEntries updates or builds cards by project id, and each
 * card passes its entry to its texts and works out the bar's value from the entry's counts. A
 * click travels back the other way: the pressable reports to the card, which emits the id of its
 * current entry, and the view passes that on.
 */
#include "desktop/today/views/ProjectStripView.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinCard.h"
#include "design/PelorinColors.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "desktop/today/views/TodayPressable.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

ProjectStripBar::ProjectStripBar(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(6);
    // The bar has no words of its own; the card's button speaks for the whole card through its
    // accessible name.
    setAccessibleTreatment(this, AccessibleTreatment::hidden);
}

void ProjectStripBar::setValue(double value)
{
    // Values outside the range are pulled to its ends, so the painted part can never be wider than
    // the track.
    value_ = std::clamp(value, 0.0, 1.0);
    update();
}

QSize ProjectStripBar::sizeHint() const
{
    return {120, 6};
}

void ProjectStripBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect());
    const double radius = track.height() / 2;
    painter.setBrush(PelorinColors::of(this, PelorinColorRole::chipFill));
    painter.drawRoundedRect(track, radius, radius);
    // At exactly 0 only the track is drawn; the minimum width below would otherwise show progress
    // where there is none.
    if (value_ > 0) {
        QRectF done = track;
        // The filled part is at least as wide as it is high, so its rounded ends keep their shape.
        // On a track of 120 by 6, a value of 0.01 gives 1.2 pixels and is raised to 6, while 0.5
        // gives 60.
        done.setWidth(std::max(track.height(), track.width() * value_));
        painter.setBrush(PelorinColors::of(this, PelorinColorRole::success));
        painter.drawRoundedRect(done, radius, radius);
    }
}

ProjectStripCard::ProjectStripCard(const ProjectStripEntry& entry, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new QWidget(content);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(8);
    name_ = new PelorinText(QString(), PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary, top);
    priority_ = new PelorinText(QString(), PelorinTypography::font(11, QFont::Normal), PelorinColorRole::textSecondary,
                                top);
    topRow->addWidget(name_, 1, Qt::AlignBaseline);
    topRow->addWidget(priority_, 0, Qt::AlignBaseline);
    column->addWidget(top);
    bar_ = new ProjectStripBar(content);
    column->addWidget(bar_);
    meta_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                            content);
    meta_->setWrapping();
    column->addWidget(meta_);

    button_ = new TodayPressable(this);
    button_->setAccessibleDescription(u"Opens the project in Work."_s);
    button_->setContent(pelorinCard(content, PelorinCardLevel::surface, 12));
    // Reads the id when clicked, so a card that has taken a new entry opens that one.
    connect(button_, &QAbstractButton::clicked, this, [this] { emit openRequested(entry_.id); });
    outer->addWidget(button_);
    setEntry(entry);
}

void ProjectStripCard::setEntry(const ProjectStripEntry& entry)
{
    entry_ = entry;
    setObjectName(u"work.projectCard."_s + entry_.id);
    button_->setObjectName(u"work.project."_s + entry_.id);
    name_->setText(entry_.name);
    // The number follows the default locale, so 2.5 may read "2,5". The text is set before the
    // button's accessible name is put together, which reads it back from here.
    priority_->setText(u"Priority "_s + QLocale().toString(entry_.weight));
    // The day's measure is what is still open plus what was done today. With 3 open and 1 done it
    // is 4, and the bar gets 0.25.
    const int measured = entry_.open + entry_.doneToday;
    bar_->setVisible(measured >= 1);
    // The check keeps a project with nothing to measure from dividing by zero; its bar is hidden
    // and keeps its old value. The cast is needed because whole-number division would turn 1 / 4
    // into 0.
    if (measured >= 1)
        bar_->setValue(static_cast<double>(entry_.doneToday) / measured);
    meta_->setText(entry_.meta());
    // Read as one element: the name, the priority and the meta line.
    button_->setAccessibleName(entry_.name + u", "_s + priority_->text() + u", "_s + entry_.meta());
}

ProjectStripView::ProjectStripView(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"work.projects"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
}

void ProjectStripView::setEntries(const std::vector<ProjectStripEntry>& entries)
{
    entries_ = entries;
    cards_.show(
        entries_, [](const ProjectStripEntry& entry) { return entry.id; },
        [](ProjectStripCard& card, const ProjectStripEntry& entry) { card.setEntry(entry); },
        [this](const ProjectStripEntry& entry) {
            auto* card = new ProjectStripCard(entry, this);
            connect(card, &ProjectStripCard::openRequested, this, &ProjectStripView::openRequested);
            return card;
        });
    // Placed again on each call, since the same projects may arrive in another order.
    cards_.placeIn(*column_);
}

} // namespace pelorin
