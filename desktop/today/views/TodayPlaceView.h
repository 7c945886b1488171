#pragma once

#include "desktop/coordinator/DeskTodaySite.h"

#include <QWidget>

#include <functional>

namespace pelorin {

// The content the Today place shows: the dashboard of the coordinator.
class TodayDashboardContent : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// The Today place: the dashboard content over the coordinator, and nothing else.
class TodayPlaceView : public QWidget {
    Q_OBJECT
public:
    using MakeContent = std::function<TodayDashboardContent*(DeskTodaySite&, QWidget* parent)>;

    // `make` builds the content once.
    explicit TodayPlaceView(DeskTodaySite& coordinator, const MakeContent& make, QWidget* parent = nullptr);

    TodayDashboardContent* content() const { return content_; }

private:
    TodayDashboardContent* content_;
};

} // namespace pelorin
