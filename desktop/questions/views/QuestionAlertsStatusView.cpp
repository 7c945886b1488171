#include "desktop/questions/views/QuestionAlertsStatusView.h"

namespace pelorin {

QuestionAlertsStatusView::QuestionAlertsStatusView(std::optional<QString>, QString identifier, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(identifier);
    hide();
}

} // namespace pelorin
