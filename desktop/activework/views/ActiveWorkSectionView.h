#pragma once

#include "design/KeyedWidgets.h"
#include "desktop/activework/ActiveWorkBoardState.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QVBoxLayout;

namespace pelorin {

class ActiveWorkRowCard;
class ActiveWorkTitleBlock;
class DeskLinkButton;
class PelorinText;

// Counts what the board did to its cards: built anew, or given a changed state in place.
struct ActiveWorkCardCount {
    std::int64_t built = 0;
    std::int64_t updated = 0;
};

// The cards of one list of rows, kept by row id: a card of a row seen before takes its new
// state in place.
class ActiveWorkCardColumn : public QWidget {
    Q_OBJECT
public:
    using Wire = std::function<void(ActiveWorkRowCard&)>;

    ActiveWorkCardColumn(ActiveWorkCardCount& count, Wire wire, QWidget* parent = nullptr);

    void setCards(const std::vector<ActiveWorkCardState>& cards);
    const std::vector<ActiveWorkRowCard*>& cards() const { return cards_.shown(); }

private:
    ActiveWorkCardCount& count_;
    Wire wire_;
    QVBoxLayout* column_;
    KeyedWidgets<ActiveWorkRowCard> cards_;
};

// A section of the board: its title block, then its cards or its empty text, and the fold button
// when the section folds.
class ActiveWorkSectionView : public QWidget {
    Q_OBJECT
public:
    ActiveWorkSectionView(const ActiveWorkSectionState& frame, ActiveWorkCardCount& count,
                          ActiveWorkCardColumn::Wire wire, QWidget* parent = nullptr);

    void setState(const ActiveWorkSectionState& state);
    const ActiveWorkSectionState& state() const { return state_; }

    ActiveWorkTitleBlock* titleBlock() const { return title_; }
    ActiveWorkCardColumn* column() const { return column_; }
    const std::vector<ActiveWorkRowCard*>& cards() const;
    PelorinText* emptyText() const { return empty_; }
    DeskLinkButton* moreButton() const { return more_; }
    // The place where rows other than cards go (the running sessions).
    QWidget* extraPlace() const { return extra_; }

signals:
    void moreRequested();

private:
    ActiveWorkSectionState state_;
    ActiveWorkTitleBlock* title_;
    ActiveWorkCardColumn* column_;
    QWidget* extra_;
    PelorinText* empty_;
    DeskLinkButton* more_;
};

} // namespace pelorin
