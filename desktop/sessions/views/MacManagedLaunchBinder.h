#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/TaskScope.h"
#include "desktop/projects/ProjectFolderServing.h"
#include "desktop/sessions/MacManagedLaunchSheet.h"
#include "desktop/sessions/views/MacManagedLaunchViewState.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace pelorin {

class AddProjectFolderControl;
class Announcer;
class FolderChooser;
class MacManagedLaunchView;

// Binds the launch sheet's widgets to what it does: draws the view from the sheet, the launch
// store and the desk after every change (one redraw per turn of the event loop), turns the
// owner's choices into the sheet's actions, keeps the login-check control's 5-second timeline
// while the control is shown, and places a fresh project-folder control for each computer.
class MacManagedLaunchBinder : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        MacManagedLaunchSheet::Desk desk;
        // This computer's own id, as the desk knows it now.
        std::function<std::optional<QUuid>()> localHostID;
        MacManagedLaunchSheet::OnCreated onCreated;
        // Replace the readers the desk would build, when given.
        MacManagedLaunchSheet::MakeAPI api;
        ProjectFolderServingFactory projectFolderAPI;
        // The computer chosen in advance.
        std::optional<QUuid> hostID;
        // Closes the sheet.
        std::function<void()> dismiss;
    };

    // The chooser and the announcer must outlive the view; the binder goes with the view.
    MacManagedLaunchBinder(MacManagedLaunchView& view, Inputs inputs, FolderChooser& chooser, Announcer& announcer);
    ~MacManagedLaunchBinder() override;

    MacManagedLaunchSheet& sheet() const { return *sheet_; }
    // Redraws now.
    void update();
    // Redraws once, at the end of this turn of the event loop.
    void scheduleUpdate();

    // What the view shows of a sheet at `now`, with this computer's id.
    static MacManagedLaunchViewState::Facts facts(const MacManagedLaunchSheet& sheet,
                                                  const std::optional<QUuid>& localHostID, const QDateTime& now);

private:
    QDateTime now() const;
    DriverRuntimeStore* driver() const;
    void placeFolderControl();
    void verify();
    void open();
    void dismiss();
    QCoro::Task<> tick(CancellationToken token);

    MacManagedLaunchView& view_;
    Inputs inputs_;
    FolderChooser& chooser_;
    Announcer& announcer_;
    MacManagedLaunchSheet* sheet_;
    bool updateScheduled_ = false;
    std::optional<qint64> revision_;
    std::optional<QUuid> folderHost_;
    QPointer<AddProjectFolderControl> folder_;
    std::optional<CancellationSource> ticking_;
    TaskScope<MacManagedLaunchBinder> scope_{this};
};

} // namespace pelorin
