#pragma once

#include "design/KeyedWidgets.h"
#include "desktop/today/NeedsYouItem.h"

#include <QWidget>

#include <map>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace pelorin {

class DeskLinkButton;
class PelorinChip;
class PelorinText;
class TodayPressable;

// What the list shows: the waiting questions in any order, and the instant their detail lines
// are measured against.
struct NeedsYouListState {
    std::vector<NeedsYouItem> items;
    NeedsYouItem::time_point now{};

    bool operator==(const NeedsYouListState&) const = default;
};

// One waiting question as a card: the question (a button), its detail line, the project chip
// and "Answer". Both buttons ask to open the card's item.
class NeedsYouCard : public QWidget {
    Q_OBJECT
public:
    NeedsYouCard(const NeedsYouItem& item, NeedsYouItem::time_point now, QWidget* parent = nullptr);

    void setItem(const NeedsYouItem& item, NeedsYouItem::time_point now);
    const NeedsYouItem& item() const { return item_; }

    TodayPressable* questionButton() const { return questionButton_; }
    PelorinText* question() const { return question_; }
    PelorinText* detail() const { return detail_; }
    // Null without a project.
    PelorinChip* chip() const { return chip_; }
    QPushButton* answerButton() const { return answer_; }

signals:
    void openRequested(const pelorin::NeedsYouItem& item);

private:
    NeedsYouItem item_;
    TodayPressable* questionButton_;
    PelorinText* question_;
    PelorinText* detail_;
    QWidget* chipPlace_;
    PelorinChip* chip_ = nullptr;
    QPushButton* answer_;
};

// The waiting questions as cards, at most five in display order, and "Show all N" when there are
// more. Cards are kept by item id and take new items in place. Shows nothing with no items.
class NeedsYouList : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t maximumCards = 5;

    explicit NeedsYouList(QWidget* parent = nullptr);

    void setState(const NeedsYouListState& state);
    const NeedsYouListState& state() const { return state_; }

    // The cards in display order.
    std::vector<NeedsYouCard*> cards() const;
    DeskLinkButton* showAllButton() const { return showAll_; }

signals:
    void openRequested(const pelorin::NeedsYouItem& item);
    void showAllRequested();

private:
    NeedsYouListState state_;
    // The cards shown, in order, of the items last set: only the time moves on between most states.
    std::vector<NeedsYouItem> orderedOf_;
    std::vector<NeedsYouItem> shown_;
    QVBoxLayout* column_;
    KeyedWidgets<NeedsYouCard> cards_;
    DeskLinkButton* showAll_;
};

} // namespace pelorin
