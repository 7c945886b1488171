#pragma once

#include "desktop/startup/DesktopStartupState.h"

#include <QCoro/QCoroTask>
#include <QObject>

namespace pelorin {

class DeskShellCoordinator;

// The one start-up object of the app as the windows and the application delegate reach it: it
// prepares the workspace, builds the coordinator and says where it stands. The app makes one and
// never replaces it; the coordinator, once made, lives as long as it.
//
// Invariant: coordinator() is present exactly while the state is ready.
class DeskStartup : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual DesktopStartupState state() const = 0;
    virtual DeskShellCoordinator* coordinator() const = 0;

    // Sets preparing, then ends ready with a coordinator or blocked with an issue. Callers call it
    // only from idle (the first start-up) or blocked (the owner's retry). Never throws.
    virtual QCoro::Task<> prepareWorkspace() = 0;

    // Where the desk keeps its state: the folder the start-up screen opens for the owner.
    virtual QString stateFolder() const = 0;

signals:
    // After every change of state() or coordinator().
    void changed();
};

} // namespace pelorin
