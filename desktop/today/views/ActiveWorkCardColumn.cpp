#include "desktop/today/views/ActiveWorkCardColumn.h"

#include "design/PelorinText.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/today/views/ActiveWorkRowCard.h"
#include "desktop/today/views/ActiveWorkSectionView.h"

#include <QBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <utility>

namespace pelorin {

ActiveWorkCardColumn::ActiveWorkCardColumn(ActiveWorkCardCount& count, Wire wire, QWidget* parent)
    : QWidget(parent), count_(count), wire_(std::move(wire))
{
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ActiveWorkCardColumn::setCards(const std::vector<ActiveWorkCardState>& cards)
{
    ActiveWorkBuildBudget budget = ActiveWorkBuildBudget::unlimited();
    setCards(cards, budget);
}

bool ActiveWorkCardColumn::setCards(const std::vector<ActiveWorkCardState>& all, ActiveWorkBuildBudget& budget)
{
    // The same rows in the same order, as at nearly every redraw: each card takes its state.
    const std::vector<ActiveWorkRowCard*>& current = cards_.shown();
    if (current.size() == all.size() &&
        std::equal(current.begin(), current.end(), all.begin(),
                   [](const ActiveWorkRowCard* card, const ActiveWorkCardState& state) {
                       return card->state().rowId == state.rowId;
                   })) {
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (current[i]->setState(all[i]))
                ++count_.updated;
        }
        reach_ = all.size();
        return true;
    }
    // The rows up to the first card the budget cannot build this turn; the budget counts the
    // building, so the cards are built as the rows are walked.
    std::map<QString, ActiveWorkRowCard*> fresh;
    std::size_t reach = 0;
    for (; reach < all.size(); ++reach) {
        const ActiveWorkCardState& state = all[reach];
        if (cards_.contains(state.rowId) || fresh.count(state.rowId))
            continue;
        budget.startAt(*this);
        if (!budget.take())
            break;
        budget.measure(*fresh.emplace(state.rowId, build(state)).first->second, spacing);
    }
    reach_ = reach;
    const bool complete = reach == all.size();
    std::vector<ActiveWorkCardState> part;
    if (!complete)
        part.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(reach));
    const std::vector<ActiveWorkCardState>& cards = complete ? all : part;
    const std::vector<ActiveWorkRowCard*> before = cards_.shown();
    const auto& shown = cards_.show(
        cards, [](const ActiveWorkCardState& card) { return card.rowId; },
        [this](ActiveWorkRowCard& card, const ActiveWorkCardState& state) {
            if (card.setState(state))
                ++count_.updated;
        },
        [&fresh](const ActiveWorkCardState& state) { return fresh.at(state.rowId); });
    // Placing the cards again is a pass over every one of them; only a change of order or
    // membership needs it.
    if (shown != before) {
        placeCards();
        // Those kept stand as they stood: one built out of sight waits for the board to show it
        // (hidden on purpose: a child of a widget not shown would be shown with it).
        for (const auto& [id, card] : fresh)
            card->setVisible(!budget.buildsOutOfSight());
        updateGeometry();
        if (!isVisible())
            placeWhenShown();
    }
    setVisible(!shown.empty());
    return complete;
}

bool ActiveWorkCardColumn::moreCards(const std::vector<ActiveWorkCardState>& all, ActiveWorkBuildBudget& budget)
{
    const std::size_t before = cards_.shown().size();
    for (; reach_ < all.size(); ++reach_) {
        const ActiveWorkCardState& state = all[reach_];
        if (cards_.contains(state.rowId))
            continue;
        budget.startAt(*this);
        if (!budget.take())
            break;
        ActiveWorkRowCard* card = build(state);
        cards_.append(state.rowId, card);
        budget.measure(*card, spacing);
    }
    if (cards_.shown().size() != before) {
        placeCards();
        for (std::size_t i = before; i < cards_.shown().size(); ++i)
            cards_.shown()[i]->setVisible(!budget.buildsOutOfSight());
        updateGeometry();
        if (!isVisible())
            placeWhenShown();
    }
    setVisible(!cards_.shown().empty());
    return reach_ == all.size();
}

bool ActiveWorkCardColumn::showWithin(int top, int bottom, ActiveWorkBuildBudget& budget)
{
    // Placed already where they stand, one under the other: showing them moves nothing.
    for (ActiveWorkRowCard* card : cards_.shown()) {
        if (card->y() >= bottom)
            break;
        if (!card->isHidden() || card->geometry().bottom() < top)
            continue;
        if (!budget.take())
            return false;
        card->show();
    }
    return true;
}

std::vector<ActiveWorkRowCard*> ActiveWorkCardColumn::cardsBelow(int y) const
{
    std::vector<ActiveWorkRowCard*> below;
    for (ActiveWorkRowCard* card : cards_.shown()) {
        if (!card->isHidden() && card->y() >= y)
            below.push_back(card);
    }
    return below;
}

ActiveWorkRowCard* ActiveWorkCardColumn::build(const ActiveWorkCardState& state)
{
    auto* card = new ActiveWorkRowCard(state, this);
    wire_(*card);
    ++count_.built;
    return card;
}

QSize ActiveWorkCardColumn::sizeHint() const
{
    QSize hint(0, 0);
    for (const ActiveWorkRowCard* card : cards_.shown()) {
        const QSize one = card->sizeHint();
        hint = QSize(std::max(hint.width(), one.width()), hint.height() + one.height() + (hint.height() ? spacing : 0));
    }
    return hint;
}

QSize ActiveWorkCardColumn::minimumSizeHint() const
{
    int width = 0;
    for (const ActiveWorkRowCard* card : cards_.shown())
        width = std::max(width, card->minimumSizeHint().width());
    return {width, 0};
}

int ActiveWorkCardColumn::heightForWidth(int width) const
{
    int height = 0;
    for (const ActiveWorkRowCard* card : cards_.shown())
        height += card->heightForWidth(width) + (height ? spacing : 0);
    return height;
}

void ActiveWorkCardColumn::placeWhenShown()
{
    placeWhenShown_ = true;
}

bool ActiveWorkCardColumn::event(QEvent* event)
{
    // A card whose height changed asks its column so, which places the cards again and lets the
    // section know.
    const bool shown = event->type() == QEvent::Show;
    if (event->type() == QEvent::LayoutRequest || (shown && placeWhenShown_)) {
        placeCards();
        updateGeometry();
    }
    if (shown)
        placeWhenShown_ = false;
    return QWidget::event(event);
}

void ActiveWorkCardColumn::resizeEvent(QResizeEvent* event)
{
    if (event->size().width() != event->oldSize().width())
        placeCards();
    QWidget::resizeEvent(event);
}

void ActiveWorkCardColumn::placeCards()
{
    ++count_.placed;
    const int width = this->width();
    int y = 0;
    for (ActiveWorkRowCard* card : cards_.shown()) {
        const int height = card->heightForWidth(width);
        card->setGeometry(0, y, width, height);
        y += height + spacing;
    }
}

} // namespace pelorin
