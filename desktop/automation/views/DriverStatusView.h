#pragma once

#include "desktop/automation/views/DriverStatusState.h"
#include "desktop/coordinator/DeskAutomationSite.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QVBoxLayout;

namespace pelorin {

class CloudRunsStore;
class DriverCapacityPanel;
class DriverCloudRunsPanel;
class DriverRuntimeStore;
class OncePerTurn;
class PelorinNotice;

// The pane's page without its scroll view: the header, the empty state (hidden unless asked for)
// and a column that takes each computer's views after them, at the pane's margins and width.
struct DriverStatusPage {
    QWidget* widget = nullptr;
    QVBoxLayout* column = nullptr;
    QWidget* empty = nullptr;
    // Where the first computer's views go in `column`.
    static constexpr int firstComputer = 2;
};
DriverStatusPage makeDriverStatusPage(QWidget* parent = nullptr);

// The automation pane: for every paired computer its host controls, capacity and cloud runs, read
// from the coordinator's stores. While it is on screen it is one of the coordinator's open
// automation screens, so every computer is read when it appears and then on the faster cadence.
// Each computer's views belong to the store objects they show: a store the coordinator replaces
// gets new views.
class DriverStatusView : public QWidget {
    Q_OBJECT

public:
    // One computer's host controls over its store, owned by `parent`.
    using MakeControls = std::function<QWidget*(DriverRuntimeStore& store, QWidget* parent)>;

    // The desk must outlive the view or tell it by going first (the view then shows what it last
    // had and registers nothing more).
    DriverStatusView(DeskAutomationSite& coordinator, MakeControls makeControls, QWidget* parent = nullptr);
    ~DriverStatusView() override;

    // The token under which the view is an open automation screen, made once for its life.
    const QUuid& screen() const { return screen_; }
    const DriverStatusPageState& state() const { return state_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Computer {
        QWidget* box = nullptr;
        QVBoxLayout* column = nullptr;
        PelorinNotice* notice = nullptr;
        QPointer<DriverRuntimeStore> driver;
        // A store's views go with it, so these may already be gone.
        QPointer<QWidget> controls;
        QPointer<DriverCapacityPanel> capacity;
        QPointer<CloudRunsStore> cloud;
        QPointer<DriverCloudRunsPanel> cloudRuns;
    };

    static QCoro::Task<> appear(DeskSitePointer<DeskAutomationSite> coordinator, QUuid screen);
    void update();
    void showComputer(Computer& computer, const DriverStatusComputer& shown, DriverRuntimeStore* driver,
                      CloudRunsStore* cloud);
    void dropDriverViews(Computer& computer);
    void dropCloudRunsView(Computer& computer);
    void leaveScreens();

    DeskSitePointer<DeskAutomationSite> coordinator_;
    MakeControls makeControls_;
    const QUuid screen_ = QUuid::createUuid();
    bool onScreen_ = false;
    std::unique_ptr<OncePerTurn> redraw_;
    DriverStatusPageState state_;
    QVBoxLayout* column_ = nullptr;
    QWidget* empty_ = nullptr;
    std::map<QUuid, Computer> computers_;
};

} // namespace pelorin
