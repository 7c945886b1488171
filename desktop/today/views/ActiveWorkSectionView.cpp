/*
 * Draws one board section as a column: title, cards, room for other rows, empty text and fold
 * button. The constructor builds this frame once. Each setState then stores the new state and
 * hands its cards to the card column, which may stop early when the build budget runs out. In that
 * case false comes back, and moreCards carries on from the stored state in later turns until it
 * returns true.
 */
#include "desktop/today/views/ActiveWorkSectionView.h"

#include "design/PelorinText.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/today/views/ActiveWorkRowCard.h"

#include <QBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace pelorin {

ActiveWorkSectionView::ActiveWorkSectionView(const ActiveWorkSectionState& frame, ActiveWorkCardCount& count,
                                             ActiveWorkCardColumn::Wire wire, QWidget* parent)
    : QWidget(parent), state_(frame)
{
    setObjectName(frame.identifier);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    title_ = new ActiveWorkTitleBlock(frame.title, frame.detail, QString(), this);
    column->addWidget(title_);
    column_ = new ActiveWorkCardColumn(count, std::move(wire), this);
    column->addWidget(column_);
    extra_ = new QWidget(this);
    auto* extra = new QVBoxLayout(extra_);
    extra->setContentsMargins(0, 0, 0, 0);
    extra->setSpacing(8);
    column->addWidget(extra_);
    empty_ = activeWorkLine(frame.emptyText, ActiveWorkTone::secondary, this);
    column->addWidget(empty_);
    more_ = new DeskLinkButton(QString(), DeskLinkButton::linkFont(), this);
    more_->setObjectName(frame.moreIdentifier);
    // A click changes nothing here; whoever listens folds or unfolds by giving a new state.
    connect(more_, &QPushButton::clicked, this, &ActiveWorkSectionView::moreRequested);
    column->addWidget(more_, 0, Qt::AlignLeft);
    more_->hide();
    column_->hide();
}

const std::vector<ActiveWorkRowCard*>& ActiveWorkSectionView::cards() const
{
    return column_->cards();
}

void ActiveWorkSectionView::setState(const ActiveWorkSectionState& state)
{
    ActiveWorkBuildBudget budget = ActiveWorkBuildBudget::unlimited();
    setState(state, budget);
}

// Needs an earlier setState, because it builds from the cards kept in state_. The fold button
// appears only once the column is complete, so it doesn't sit under a half-built list.
bool ActiveWorkSectionView::moreCards(ActiveWorkBuildBudget& budget)
{
    const bool complete = column_->moreCards(state_.cards, budget);
    more_->setVisible(complete && state_.moreLabel.has_value());
    return complete;
}

bool ActiveWorkSectionView::setState(const ActiveWorkSectionState& state, ActiveWorkBuildBudget& budget)
{
    state_ = state;
    const bool complete = column_->setCards(state_.cards, budget);
    empty_->setText(state_.emptyText);
    // Judged by the cards in the state, not by those built so far, so a section still waiting for
    // budget doesn't claim to be empty.
    empty_->setVisible(state_.cards.empty() && !state_.emptyText.isEmpty());
    more_->setText(state_.moreLabel.value_or(QString()));
    more_->setVisible(complete && state_.moreLabel.has_value());
    return complete;
}

} // namespace pelorin
