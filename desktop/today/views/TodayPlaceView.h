#pragma once

#include <QWidget>

#include <functional>

namespace pelorin {

class DesktopCoordinator;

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
    using MakeContent = std::function<TodayDashboardContent*(DesktopCoordinator&, QWidget* parent)>;

    // `make` builds the content once.
    explicit TodayPlaceView(DesktopCoordinator& coordinator, const MakeContent& make, QWidget* parent = nullptr);

    TodayDashboardContent* content() const { return content_; }

private:
    TodayDashboardContent* content_;
};

} // namespace pelorin
