/*
 * Turns a set of waiting questions into cards, sorted and cut to a maximum, with a link for the
 * rest. NeedsYouList::setState orders the items, then lets the keyed cards update those whose id
 * is already shown and build the others, and last puts them back into the column. A card stores
 * its item, and a click on either of its buttons sends that stored item out through the list's own
 * signal. A new state that differs only in its time skips the sorting but still refreshes the
 * detail lines.
 */
#include "desktop/today/views/NeedsYouList.h"

#include "design/PelorinActionStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"
#include "design/ShownWidget.h"
#include "desktop/support/DeskLinkButton.h"
#include "desktop/today/views/TodayPressable.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

NeedsYouCard::NeedsYouCard(const NeedsYouItem& item, NeedsYouItem::time_point now, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* words = new QWidget(content);
    auto* column = new QVBoxLayout(words);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    questionButton_ = new TodayPressable(words);
    questionButton_->setAccessibleDescription(u"Opens the question so you can answer it."_s);
    question_ = new PelorinText(QString(), PelorinTypography::font(14, QFont::DemiBold), PelorinColorRole::textPrimary);
    question_->setWrapping();
    questionButton_->setContent(question_);
    // The item is read at the moment of the click, so this connection stays right after setItem
    // gives the card another question.
    connect(questionButton_, &QAbstractButton::clicked, this, [this] { emit openRequested(item_); });
    column->addWidget(questionButton_);
    detail_ = new PelorinText(QString(), PelorinTypography::font(12, QFont::Normal), PelorinColorRole::textSecondary,
                              words);
    detail_->setWrapping();
    column->addWidget(detail_);
    row->addWidget(words, 1, Qt::AlignTop);

    // A fixed place in the row between the words and "Answer": the chip inside can be deleted and
    // made again without disturbing the row's order.
    chipPlace_ = new QWidget(content);
    auto* chipLayout = new QHBoxLayout(chipPlace_);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(chipPlace_, 0, Qt::AlignTop);

    answer_ = new QPushButton(u"Answer"_s, content);
    pelorinSecondaryAction(answer_);
    answer_->setFont(PelorinTypography::font(12, QFont::Medium));
    connect(answer_, &QPushButton::clicked, this, [this] { emit openRequested(item_); });
    row->addWidget(answer_, 0, Qt::AlignTop);

    outer->addWidget(pelorinCard(content, PelorinCardLevel::surface, 12));
    // Comes last because setItem writes to the widgets made above, which are still without text
    // here.
    setItem(item, now);
}

void NeedsYouCard::setItem(const NeedsYouItem& item, NeedsYouItem::time_point now)
{
    // Must be worked out before item_ is overwritten. The second half covers an item with a
    // project while no chip exists, whatever item_ held before. Going from project A to A keeps
    // the chip, A to B replaces it, and A to none deletes it.
    const bool projectChanged = !(item.project == item_.project) || (item.project && !chip_);
    item_ = item;
    setObjectName(u"today.card."_s + item_.id);
    questionButton_->setObjectName(u"today.question."_s + item_.id);
    questionButton_->setAccessibleName(item_.question);
    question_->setText(item_.question);
    detail_->setText(item_.detail(now));
    answer_->setObjectName(u"today.question.answer."_s + item_.id);
    // Each card has its "Answer": the card's question tells a screen reader which one this is.
    answer_->setAccessibleDescription(item_.question);
    if (projectChanged) {
        // Deleting the widget also takes it out of its parent and layout, so no empty entry stays
        // behind. On a card without a chip this deletes null, which does nothing.
        delete chip_;
        chip_ = nullptr;
        if (item_.project) {
            chip_ = new PelorinChip(*item_.project, PelorinChip::Tone::neutral, chipPlace_);
            chipPlace_->layout()->addWidget(chip_);
        }
    }
    // With the place hidden, the row leaves out its 12 pixel spacing too, and the words get the
    // width.
    setShown(chipPlace_, chip_ != nullptr);
}

NeedsYouList::NeedsYouList(QWidget* parent) : QWidget(parent)
{
    setObjectName(u"today.needsYou.list"_s);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    showAll_ = new DeskLinkButton(QString(), DeskLinkButton::linkFont(), this);
    showAll_->setObjectName(u"today.needsYou.showAll"_s);
    connect(showAll_, &QPushButton::clicked, this, &NeedsYouList::showAllRequested);
    column_->addWidget(showAll_, 0, Qt::AlignLeft);
    showAll_->hide();
}

std::vector<NeedsYouCard*> NeedsYouList::cards() const
{
    return cards_.shown();
}

void NeedsYouList::setState(const NeedsYouListState& state)
{
    state_ = state;
    // Sorting is repeated only when the items differ from those last sorted. An empty result is
    // always worked out again, which costs nothing as there is nothing to sort.
    if (shown_.empty() || state_.items != orderedOf_) {
        std::vector<NeedsYouItem> ordered = NeedsYouItem::ordered(state_.items);
        // Cut after sorting, so the cards dropped are the last in display order and not the last
        // in the caller's order.
        if (ordered.size() > maximumCards)
            ordered.resize(maximumCards);
        orderedOf_ = state_.items;
        shown_ = std::move(ordered);
    }
    const std::vector<NeedsYouItem>& ordered = shown_;

    // Runs on every state, even when the sorted items were reused, because the cards' detail lines
    // depend on the time as well.
    cards_.show(
        ordered, [](const NeedsYouItem& item) { return item.id; },
        [this](NeedsYouCard& card, const NeedsYouItem& item) { card.setItem(item, state_.now); },
        [this](const NeedsYouItem& item) {
            auto* card = new NeedsYouCard(item, state_.now, this);
            // Connected once, when the card is made; later items reach the same card through
            // setItem and need no new connection.
            connect(card, &NeedsYouCard::openRequested, this, &NeedsYouList::openRequested);
            return card;
        });
    // The cards in display order, the link last.
    cards_.placeIn(*column_);
    // Counts the full set and not the cards: with 5 items the link stays hidden, with 7 there are
    // five cards and "Show all 7".
    const std::size_t total = state_.items.size();
    showAll_->setText(u"Show all "_s + QString::number(total));
    setShown(showAll_, total > maximumCards);
}

} // namespace pelorin
