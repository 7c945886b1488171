#include "desktop/activework/views/ActiveWorkSectionView.h"

#include "design/PelorinText.h"
#include "desktop/activework/views/ActiveWorkRowCard.h"
#include "desktop/support/DeskLinkButton.h"

#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

ActiveWorkCardColumn::ActiveWorkCardColumn(ActiveWorkCardCount& count, Wire wire, QWidget* parent)
    : QWidget(parent), count_(count), wire_(std::move(wire))
{
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
}

void ActiveWorkCardColumn::setCards(const std::vector<ActiveWorkCardState>& cards)
{
    // The same rows in the same order, as at nearly every redraw: each card takes its state.
    const std::vector<ActiveWorkRowCard*>& current = cards_.shown();
    if (current.size() == cards.size() &&
        std::equal(current.begin(), current.end(), cards.begin(),
                   [](const ActiveWorkRowCard* card, const ActiveWorkCardState& state) {
                       return card->state().rowId == state.rowId;
                   })) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            if (current[i]->setState(cards[i]))
                ++count_.updated;
        }
        return;
    }
    const std::vector<ActiveWorkRowCard*> before = cards_.shown();
    const auto& shown = cards_.show(
        cards, [](const ActiveWorkCardState& card) { return card.rowId; },
        [this](ActiveWorkRowCard& card, const ActiveWorkCardState& state) {
            if (card.setState(state))
                ++count_.updated;
        },
        [this](const ActiveWorkCardState& state) {
            auto* card = new ActiveWorkRowCard(state, this);
            wire_(*card);
            ++count_.built;
            return card;
        });
    // Placing the cards again costs a layout pass over every one of them; only a change of order
    // or membership needs it.
    if (shown != before)
        cards_.placeIn(*column_);
    setVisible(!shown.empty());
}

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
    state_ = state;
    column_->setCards(state_.cards);
    empty_->setText(state_.emptyText);
    empty_->setVisible(state_.cards.empty() && !state_.emptyText.isEmpty());
    more_->setText(state_.moreLabel.value_or(QString()));
    more_->setVisible(state_.moreLabel.has_value());
}

} // namespace pelorin
