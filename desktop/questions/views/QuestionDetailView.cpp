#include "desktop/questions/views/QuestionDetailView.h"

namespace pelorin {

QuestionDetailView::QuestionDetailView(QuestionWorkspace&, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("question.detail"));
}

} // namespace pelorin
