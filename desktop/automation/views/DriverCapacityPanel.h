#pragma once

#include "client/core/async/Clock.h"
#include "design/PelorinCard.h"
#include "desktop/automation/views/DriverStatusState.h"

namespace pelorin {

class CloudRunsStore;
class DriverRuntimeStore;

// One computer's capacity: what it spends today, which workers and accounts it can use and what
// holds work back, from the driver store's last report; a failed read keeps that report, marked.
class DriverCapacityPanel : public PelorinCard {
    Q_OBJECT

public:
    // Shows `state` until told otherwise.
    explicit DriverCapacityPanel(DriverCapacityPanelState state, QWidget* parent = nullptr);
    // Follows the store; `clock` ages a report the computer served from an older reading. Both
    // must outlive the panel.
    DriverCapacityPanel(DriverRuntimeStore& store, WallClock& clock, QWidget* parent = nullptr);

    const DriverCapacityPanelState& state() const { return state_; }
    void setState(DriverCapacityPanelState state);

private:
    void rebuild();

    DriverCapacityPanelState state_;
    bool built_ = false;
};

// One computer's cloud runs as its store last read them; a failed read keeps them, marked.
class DriverCloudRunsPanel : public PelorinCard {
    Q_OBJECT

public:
    explicit DriverCloudRunsPanel(DriverCloudRunsPanelState state, QWidget* parent = nullptr);
    // The store must outlive the panel.
    DriverCloudRunsPanel(CloudRunsStore& store, QWidget* parent = nullptr);

    const DriverCloudRunsPanelState& state() const { return state_; }
    void setState(DriverCloudRunsPanelState state);

private:
    void rebuild();

    DriverCloudRunsPanelState state_;
    bool built_ = false;
};

} // namespace pelorin
