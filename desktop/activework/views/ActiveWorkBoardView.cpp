#include "desktop/activework/views/ActiveWorkBoardView.h"

namespace pelorin {

class ActiveWorkBoardViewParts {
public:
    ActiveWorkBoardCallbacks callbacks;
    ActiveWorkBoardInputs inputs;
    std::int64_t built = 0;
    std::int64_t updated = 0;
};

ActiveWorkBoardView::ActiveWorkBoardView(ActiveWorkBoardCallbacks callbacks, QWidget* parent)
    : QWidget(parent), parts_(std::make_unique<ActiveWorkBoardViewParts>())
{
    setObjectName(QStringLiteral("work.board"));
    parts_->callbacks = std::move(callbacks);
}

ActiveWorkBoardView::~ActiveWorkBoardView() = default;

void ActiveWorkBoardView::setInputs(const ActiveWorkBoardInputs& inputs)
{
    parts_->inputs = inputs;
}

const ActiveWorkBoardInputs& ActiveWorkBoardView::inputs() const
{
    return parts_->inputs;
}

void ActiveWorkBoardView::setCallbacks(ActiveWorkBoardCallbacks callbacks)
{
    parts_->callbacks = std::move(callbacks);
}

std::int64_t ActiveWorkBoardView::cardsBuilt() const
{
    return parts_->built;
}

std::int64_t ActiveWorkBoardView::cardsUpdated() const
{
    return parts_->updated;
}

} // namespace pelorin
