/*
 * Draws a rating as up to three lit dots, or as a dash when there is no rating. The outer widget
 * keeps the rating and the nested Dots reads it back at each paint, so a new value reaches the
 * screen through the repaint that setRating asks for. The drawing and the spoken text both count
 * with filled, so they agree on the number of dots.
 */
#include "desktop/routing/views/RoutingRatingDots.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinAppStyle.h"
#include "design/PelorinColors.h"
#include "design/PelorinText.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace pelorin {

using namespace Qt::StringLiterals;

class RoutingRatingDots::Dots : public QWidget {
public:
    explicit Dots(RoutingRatingDots* owner) : QWidget(owner), owner_(owner)
    {
        // Three dots of 7 with two gaps of 2 make 3 * 7 + 2 * 2 = 25 across. paintEvent steps by
        // the same 7 + 2, so the dots start at 0, 9 and 18.
        setFixedSize(dotCount * dotSize + (dotCount - 1) * 2, dotSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int lit = owner_->rating() ? filled(*owner_->rating()) : 0;
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < dotCount; ++i) {
            const QRectF dot(i * (dotSize + 2), 0, dotSize, dotSize);
            if (i < lit) {
                painter.setBrush(PelorinColors::of(this, PelorinColorRole::textPrimary));
                painter.drawEllipse(dot);
                continue;
            }
            // An empty dot is the separator ringed in the outline of fields, so the three are
            // counted at a glance on any card.
            painter.setBrush(PelorinAppStyle::outlineOf(palette()));
            painter.drawEllipse(dot);
            painter.setBrush(PelorinColors::of(this, PelorinColorRole::separator));
            // Taking 1.25 off each side of the 7 wide dot leaves 4.5 of separator on top of the
            // outline, which shows as a ring 1.25 thick.
            painter.drawEllipse(dot.adjusted(1.25, 1.25, -1.25, -1.25));
        }
    }

private:
    RoutingRatingDots* owner_;
};

int RoutingRatingDots::filled(double rating)
{
    // NaN would pass through round and clamp unchanged, and converting it to int is undefined, so
    // it counts as no dots.
    if (std::isnan(rating))
        return 0;
    // For example 1.4 gives 1 and 2.5 gives 3, while -2 ends at 0 and 9 at 3.
    return int(std::clamp(std::round(rating), 0.0, double(dotCount)));
}

QString RoutingRatingDots::spoken(const QString& title, const std::optional<double>& rating)
{
    if (!rating)
        return title + u": not rated"_s;
    return title + u": "_s + QString::number(filled(*rating)) + u" of 3"_s;
}

RoutingRatingDots::RoutingRatingDots(QString title, std::optional<double> rating, QWidget* parent)
    : QWidget(parent), title_(std::move(title))
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    const QFont font = PelorinTypography::font(11, QFont::Normal);
    line->addWidget(new PelorinText(title_, font, PelorinColorRole::textSecondary, this), 0, Qt::AlignVCenter);
    dash_ = new PelorinText(u"\u2013"_s, font, PelorinColorRole::textSecondary, this);
    line->addWidget(dash_, 0, Qt::AlignVCenter);
    dots_ = new Dots(this);
    line->addWidget(dots_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    setAccessibleTreatment(this, AccessibleTreatment::combined);
    // Comes last because setRating uses the dash and the dots made above.
    setRating(rating);
}

void RoutingRatingDots::setRating(std::optional<double> rating)
{
    rating_ = rating;
    dash_->setVisible(!rating_);
    dots_->setVisible(rating_.has_value());
    dots_->update();
    setAccessibleName(spoken(title_, rating_));
}

} // namespace pelorin
