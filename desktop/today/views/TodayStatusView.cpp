/*
 * Shows the Today status as a headline above one row with the counts and the time of the last
 * check. The constructor builds the labels once, and setState then changes only their texts,
 * colours and visibility, so a new state never rebuilds the layout. Two separate flags turn text
 * to the attention colour: one for the headline, one for a stale check.
 */
#include "desktop/today/views/TodayStatusView.h"

#include "design/DesignAccessibility.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

TodayStatusView::TodayStatusView(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"today.statusBlock"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    headline_ = new PelorinText(QString(), PelorinTypography::font(17, QFont::DemiBold), PelorinColorRole::textPrimary,
                                this);
    headline_->setObjectName(u"today.status"_s);
    headline_->setWrapping();
    setAccessibleTreatment(headline_, AccessibleTreatment::heading);
    column->addWidget(headline_);

    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    counts_ = new PelorinText(QString(), PelorinTypography::font(13, QFont::Normal), PelorinColorRole::textPrimary, line);
    counts_->setObjectName(u"today.counts"_s);
    counts_->setWrapping();
    checked_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                               line);
    checked_->setObjectName(u"today.checked"_s);
    // Maximum keeps this text no wider than its hint. The counts have the row's only stretch, so
    // they take the remaining width and wrap within it.
    checked_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    row->addWidget(counts_, 1, Qt::AlignBaseline);
    // Both texts align on the baseline because their sizes differ, 13 against 12.
    row->addWidget(checked_, 0, Qt::AlignBaseline | Qt::AlignRight);
    column->addWidget(line);
    // Sends the default state through the same path as later ones, so colours and visibility are
    // right before the first update.
    setState(state_);
}

void TodayStatusView::setState(const TodayStatusState& state)
{
    state_ = state;
    headline_->setText(state_.summary.headline);
    headline_->setColorRole(state_.summary.needsAttention ? PelorinColorRole::attention : PelorinColorRole::textPrimary);
    counts_->setText(state_.summary.counts);
    checked_->setText(state_.checked);
    // A hidden widget takes no room in the row, so the counts get the full width when there is no
    // check to report.
    checked_->setVisible(!state_.checked.isEmpty());
    checked_->setColorRole(state_.checkedStale ? PelorinColorRole::attention : PelorinColorRole::textSecondary);
}

} // namespace pelorin
