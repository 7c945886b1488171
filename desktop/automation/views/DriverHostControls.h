#pragma once

#include "client/core/async/Clock.h"

#include <QWidget>

namespace pelorin {

class Announcer;
class DesktopServices;
class DriverRuntimeStore;

// One computer's automation screen: the header with the driver's mode and live status, the start
// panel, the runs, accounts, agent profiles and sent-operations panels, and the recovery-after-
// restarts switch. It reads nothing when shown; only "Check automation" asks the store to read.
// Made once per store: a different store gets a fresh screen and a fresh start form.
class DriverHostControls : public QWidget {
    Q_OBJECT

public:
    // Everything given must outlive the screen.
    DriverHostControls(DriverRuntimeStore& store, DesktopServices& services, Announcer& announcer, WallClock& clock,
                       QWidget* parent = nullptr);
    ~DriverHostControls() override;

    DriverRuntimeStore& store() const { return store_; }

private:
    DriverRuntimeStore& store_;
};

} // namespace pelorin
