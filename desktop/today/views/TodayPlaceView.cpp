/*
 * Fills the whole place with the one widget that `make` builds over the coordinator, which becomes
 * the layout's single item, without margins.
 */
#include "desktop/today/views/TodayPlaceView.h"

#include <QVBoxLayout>

namespace pelorin {

using namespace Qt::StringLiterals;

TodayPlaceView::TodayPlaceView(DeskTodaySite& coordinator, const MakeContent& make, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"today"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content_ = make(coordinator, this);
    layout->addWidget(content_);
}

} // namespace pelorin
