#include "desktop/today/views/ActiveWorkBuildBudget.h"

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

namespace {

// How far below the window's top `column` will stand once the board is laid out: the board's own
// place, then everything its columns hold above it. The board is laid out anew only after this
// turn, with what it has just been given.
int topInWindow(const QWidget& column, const QWidget& board)
{
    int top = board.mapTo(board.window(), QPoint(0, 0)).y();
    for (const QWidget* child = &column; child != &board; child = child->parentWidget()) {
        const auto* layout = qobject_cast<const QBoxLayout*>(child->parentWidget()->layout());
        const int index = layout ? layout->indexOf(child) : -1;
        // Anywhere else the child stands where it was last laid out.
        if (index < 0 || layout->direction() != QBoxLayout::TopToBottom) {
            top += child->y();
            continue;
        }
        top += layout->contentsMargins().top();
        for (int i = 0; i < index; ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (!item->isEmpty())
                top += (item->hasHeightForWidth() ? item->heightForWidth(board.width()) : item->sizeHint().height()) +
                       layout->spacing();
        }
    }
    return top;
}

} // namespace

ActiveWorkBuildBudget ActiveWorkBuildBudget::cards(int count)
{
    ActiveWorkBuildBudget budget;
    budget.cards_ = count;
    return budget;
}

ActiveWorkBuildBudget ActiveWorkBuildBudget::fillingWindow(const QWidget& board, int count)
{
    ActiveWorkBuildBudget budget = cards(count);
    budget.board_ = &board;
    return budget;
}

ActiveWorkBuildBudget ActiveWorkBuildBudget::unlimited()
{
    ActiveWorkBuildBudget budget;
    budget.unlimited_ = true;
    return budget;
}

ActiveWorkBuildBudget ActiveWorkBuildBudget::outOfSight() const
{
    ActiveWorkBuildBudget budget = *this;
    budget.outOfSight_ = true;
    return budget;
}

void ActiveWorkBuildBudget::startAt(const QWidget& column)
{
    if (board_ && !height_)
        height_ = board_->window()->height() - topInWindow(column, *board_);
}

bool ActiveWorkBuildBudget::take()
{
    if (height_ && *height_ <= 0)
        return false;
    return unlimited_ || cards_-- > 0;
}

void ActiveWorkBuildBudget::measure(const ActiveWorkRowCard& card, int spacing)
{
    // The card keeps the height it was measured at: placed at that width, it is not measured again.
    if (height_)
        *height_ -= card.heightForWidth(board_->width()) + spacing;
}

} // namespace pelorin
