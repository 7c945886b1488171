#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/TaskScope.h"
#include "design/OncePerTurn.h"
#include "desktop/dashboard/views/DashboardScreenModel.h"
#include "desktop/dashboard/views/DashboardView.h"

#include <QObject>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <optional>

namespace pelorin {

class DesktopCoordinator;

// Keeps a DashboardView on the coordinator and its dashboard store: one redraw per turn after any
// change, one every 30 s on the wall clock so ages move on, and the screen's reads and the owner's
// requests through its DashboardScreenModel. A child of the view.
class DashboardViewBinder : public QObject {
    Q_OBJECT
public:
    // The coordinator must outlive the view. `localHostID` answers this computer's own service
    // computer (the shell's cached one).
    DashboardViewBinder(DashboardView& view, DesktopCoordinator& coordinator,
                        std::function<std::optional<QUuid>()> localHostID = {}, MakeDashboardAPI makeAPI = {},
                        QTimeZone zone = QTimeZone::systemTimeZone());

    DashboardScreenModel& model() { return *model_; }
    DashboardViewFacts facts() const;
    // Computes and shows the state now.
    void update();

    // The end-of-day notice's count: shown while present.
    const std::optional<int>& endOfDayCount() const { return endOfDayCount_; }
    void setEndOfDayCount(std::optional<int> count);

    // Whether the get-started card wants showing; none: never.
    std::function<bool()> getStartedWanted;
    // Called with each new unfinished-work reading of the store (not the one present at first).
    std::function<void(const std::optional<WorkUnfinished>&)> unfinishedChanged;

    // Opens a project of the portfolio in the Work place; opens the portfolio.
    void openProject(const QString& project);
    void openProjects();

public slots:
    void scheduleUpdate();

signals:
    // The owner asked for the unfinished-work list.
    void unfinishedRequested();

private:
    void coordinatorChanged();
    void storeChanged();
    QCoro::Task<> tick(CancellationToken token);

    DashboardView& view_;
    DesktopCoordinator& coordinator_;
    std::function<std::optional<QUuid>()> localHostID_;
    QTimeZone zone_;
    DashboardScreenModel* model_;
    std::optional<int> endOfDayCount_;
    std::optional<WorkUnfinished> lastUnfinished_;
    OncePerTurn updates_{this, [this] { update(); }};
    TaskScope<DashboardViewBinder> scope_{this};
};

// The Today content over the coordinator.
DashboardView* makeDashboardView(DesktopCoordinator& coordinator, QWidget* parent,
                                 std::function<std::optional<QUuid>()> localHostID = {});

} // namespace pelorin
