/*
 * Shows one worker with its name, model, billing, on/off switch, ratings and any refusal. The
 * constructor builds the fixed widgets; setLane() fills them from a worker's data and ends in
 * render(), which refreshes just the parts that come from the store. The ratings wrap to the row's
 * width: resizeEvent places them anew through placeRatings(), while heightForWidth() predicts the
 * height of that arrangement before it is made. Both use ratingColumnsAt(), so the height asked
 * for fits the placement that follows.
 */
#include "desktop/routing/views/RoutingLaneRow.h"

#include "client/models/MainModelLabel.h"
#include "design/PelorinChip.h"
#include "design/PelorinColors.h"
#include "design/PelorinSwitch.h"
#include "design/PelorinText.h"
#include "desktop/routing/RoutingPresentation.h"
#include "desktop/routing/RoutingStore.h"
#include "desktop/routing/views/RoutingRatingDots.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// The model on one line, cut in the middle when the row is too narrow for the whole identifier.
class RoutingLaneModelText : public PelorinText {
public:
    RoutingLaneModelText(QWidget* parent)
        : PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary, parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }

    // The small minimum width lets the layout squeeze the model; text() stays whole, and the
    // shortened form is worked out again at each paint.
    QSize minimumSizeHint() const override { return {24, PelorinText::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// An empty result means either that the worker has no rating for the class or that the class is
// unknown.
std::optional<double> laneRowRating(const RoutingLaneRatings& ratings, JobClass klass)
{
    switch (klass) {
    case JobClass::hard: return ratings.hard;
    case JobClass::implementation: return ratings.implementation;
    case JobClass::mechanical: return ratings.mechanical;
    case JobClass::review: return ratings.review;
    case JobClass::longContext: return ratings.longContext;
    case JobClass::ios: return ratings.ios;
    case JobClass::ui: return ratings.ui;
    case JobClass::research: return ratings.research;
    case JobClass::unknown: break;
    }
    return std::nullopt;
}

// The narrowest width of one rating and the space between two; the column arithmetic below and the
// grid must use the same figures.
constexpr int laneRowRatingWidth = 132;
constexpr int laneRowRatingGap = 8;

} // namespace

// A model without a known product name is shown by its raw identifier.
QString RoutingLaneRow::modelText(const std::optional<QString>& model)
{
    if (!model)
        return u"Model not stated"_s;
    return MainModelLabel::product(*model).value_or(*model);
}

RoutingLaneRow::RoutingLaneRow(RoutingStore& store, RoutingLaneOverview lane, QWidget* parent)
    : QWidget(parent), store_(store), lane_(std::move(lane))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    name_ = new PelorinText(QString(), PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary, this);
    header->addWidget(name_, 0, Qt::AlignVCenter);
    model_ = new RoutingLaneModelText(this);
    header->addWidget(model_, 0, Qt::AlignVCenter);
    header->addItem(new QSpacerItem(12, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    switch_ = new PelorinSwitch(this);
    header->addWidget(switch_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    ratingGrid_ = new QGridLayout;
    ratingGrid_->setContentsMargins(0, 0, 0, 0);
    ratingGrid_->setHorizontalSpacing(laneRowRatingGap);
    ratingGrid_->setVerticalSpacing(4);
    ratingGrid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // One widget per class in the order of RoutingPresentation::classes; setLane() pairs the two
    // lists by index.
    for (JobClass klass : RoutingPresentation::classes)
        ratings_.push_back(new RoutingRatingDots(RoutingPresentation::classTitle(klass), std::nullopt, this));
    column->addLayout(ratingGrid_);

    error_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::danger, this);
    error_->setWrapping();
    column->addWidget(error_);

    // The choice goes to the store first and the switch is then set from its answer. Without the
    // blocker, setting it back would emit toggled again and send a second change.
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        store_.setLane(lane_.id, on);
        // A refused flip leaves the switch where the store says it is.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(store_.laneEnabled(lane_));
    });
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Puts the ratings in the grid at a provisional width; resizeEvent corrects it once the row
    // has its real one.
    placeRatings();
    // setLane takes its argument by value, so passing the member hands it a copy that can be moved
    // back into lane_.
    setLane(lane_);
}

void RoutingLaneRow::setLane(RoutingLaneOverview lane)
{
    lane_ = std::move(lane);
    const QString title = RoutingPresentation::laneTitle(lane_.id);
    name_->setText(title);
    name_->setToolTip(plainToolTip(lane_.id));
    model_->setText(modelText(lane_.model));
    model_->setToolTip(plainToolTip(lane_.model.value_or(QString())));

    const QString billingTitle = RoutingPresentation::billingTitle(lane_.billing);
    // The chip is replaced only when its text differs, so repeated updates with the same billing
    // leave it alone.
    if (!billing_ || billing_->text() != billingTitle) {
        auto* chip = new PelorinChip(billingTitle, PelorinChip::Tone::neutral, this);
        if (billing_) {
            // replaceWidget also searches nested layouts, so it finds the chip in the header. It
            // hands back the old layout item, which must be deleted here, separately from the old
            // chip.
            delete layout()->replaceWidget(billing_, chip);
            delete billing_;
        } else {
            // Relies on the header being the column's first item, as minimumSizeHint() does too.
            // Index 2 places the chip after name and model and before the expanding spacer.
            auto* header = static_cast<QHBoxLayout*>(layout()->itemAt(0)->layout());
            header->insertWidget(2, chip, 0, Qt::AlignVCenter);
        }
        billing_ = chip;
    }

    switch_->setObjectName(u"routing.lane."_s + lane_.id + u".enabled"_s);
    switch_->setAccessibleName(u"Use "_s + title);
    error_->setObjectName(u"routing.lane."_s + lane_.id + u".error"_s);

    for (std::size_t i = 0; i < ratings_.size(); ++i)
        ratings_[i]->setRating(laneRowRating(lane_.ratings, RoutingPresentation::classes[i]));
    render();
}

void RoutingLaneRow::render()
{
    {
        // Showing the store's value must not count as the user flipping the switch.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(store_.laneEnabled(lane_));
    }
    switch_->setEnabled(store_.canEdit());
    const auto found = store_.fieldErrors().find(u"laneEnabled."_s + lane_.id);
    const bool hasError = found != store_.fieldErrors().end();
    error_->setText(hasError ? found->second : QString());
    error_->setVisible(hasError);
}

QSize RoutingLaneRow::minimumSizeHint() const
{
    const auto* header = layout() ? layout()->itemAt(0)->layout() : nullptr;
    const int headerWidth = header ? header->minimumSize().width() : 0;
    // As low as it stands with every rating on one line: a column that measures it by its width
    // never finds it taking more than it asked for, which the rows above it would give up.
    return {std::max(headerWidth, laneRowRatingWidth), heightForWidth(QWIDGETSIZE_MAX / 2)};
}

// Takes the height with the present arrangement and adds or removes the rows by which the new one
// differs. Eight ratings now in two rows, asked about a width that holds one column, need eight
// rows, so six row heights are added. A row's height is taken from the first rating.
int RoutingLaneRow::heightForWidth(int width) const
{
    // The ratings are placed anew at the width this row gets: as high as they will stand there,
    // not as they stand now.
    int height = QWidget::heightForWidth(width);
    // Without a layout whose height depends on its width, QWidget answers -1, and the layout's
    // preferred height serves instead.
    if (height < 0)
        height = layout()->totalSizeHint().height();
    const int rowsThen = ratingRows(ratingColumnsAt(width));
    const int rowsNow = ratingRows(ratingColumns_);
    const int rowHeight = ratings_.empty() ? 0 : ratings_.front()->sizeHint().height() + ratingGrid_->verticalSpacing();
    return height + (rowsThen - rowsNow) * rowHeight;
}

int RoutingLaneRow::ratingColumnsAt(int width) const
{
    // One gap is added to the width because n ratings have only n - 1 gaps: at 700 pixels, 708 /
    // 140 gives 5. Eight ratings then need 2 rows, and spreading them over those rows gives 4
    // columns. A width too small for even one rating still gives 1.
    const int fit = std::max(1, (width + laneRowRatingGap) / (laneRowRatingWidth + laneRowRatingGap));
    // Rows as even as the width allows: eight ratings in two rows of four, not six and two.
    const int count = std::max(1, int(ratings_.size()));
    const int rows = (count + fit - 1) / fit;
    return (count + rows - 1) / rows;
}

// Rounds up, so eight ratings in 3 columns take 3 rows. A column count below one is treated as
// one, which avoids dividing by zero.
int RoutingLaneRow::ratingRows(int columns) const
{
    const int count = std::max(1, int(ratings_.size()));
    return (count + std::max(1, columns) - 1) / std::max(1, columns);
}

void RoutingLaneRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeRatings();
}

void RoutingLaneRow::placeRatings()
{
    const int columns = ratingColumnsAt(width());
    // Most resizes keep the column count, and stopping here spares the grid a needless rebuild.
    if (columns == ratingColumns_)
        return;
    ratingColumns_ = columns;
    // All are taken out before any is placed, so old and new positions never mix. Removing a
    // widget from the layout does not delete it.
    for (RoutingRatingDots* dots : ratings_)
        ratingGrid_->removeWidget(dots);
    for (int i = 0; i < int(ratings_.size()); ++i) {
        ratings_[i]->setMinimumWidth(laneRowRatingWidth);
        // Fills row by row: with 4 columns, index 5 lands in row 1, column 1.
        ratingGrid_->addWidget(ratings_[i], i / columns, i % columns, Qt::AlignLeft);
    }
}

} // namespace pelorin
