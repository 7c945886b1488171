#pragma once

#include "client/models/Host.h"
#include "desktop/projects/ProjectFolderServing.h"
#include "desktop/coordinator/DeskWorkPaneBarSite.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QHBoxLayout;
class QPushButton;

namespace pelorin {

class AddProjectFolderControl;
class Announcer;
class FolderChooser;
class PelorinText;

// The bar across the top of the Work place. Normally: "New session", adding a folder of this
// computer, "All terminals"; while the terminals are in front: "Back to Work" and its caption.
// It follows the coordinator's changes.
class WorkPaneBar : public QWidget {
    Q_OBJECT
public:
    // `localHostID` tells which paired computer is this computer's own, when known.
    WorkPaneBar(DeskWorkPaneBarSite& coordinator, std::function<std::optional<QUuid>()> localHostID,
                QWidget* parent = nullptr);
    ~WorkPaneBar() override;

    // Tests choose folders, hear announcements and answer the folder control their own way; the
    // control starts afresh with them.
    void setFolderServices(std::shared_ptr<FolderChooser> chooser, std::shared_ptr<Announcer> announcer,
                           ProjectFolderServingFactory api);

    QPushButton* backButton() const { return back_; }
    PelorinText* caption() const { return caption_; }
    QPushButton* newSessionButton() const { return newSession_; }
    QPushButton* allTerminalsButton() const { return allTerminals_; }
    // The folder control for this computer's own paired computer; none while there is none.
    AddProjectFolderControl* folderControl() const { return folder_; }
    const std::optional<QUuid>& folderHostID() const { return folderHost_; }

private:
    void render();
    void placeFolderControl(bool shown);
    void startSession();

    DeskWorkPaneBarSite& coordinator_;
    std::function<std::optional<QUuid>()> localHostID_;
    std::shared_ptr<FolderChooser> chooser_;
    std::shared_ptr<Announcer> announcer_;
    // None: the desk's gateway client of the computer.
    ProjectFolderServingFactory api_;
    QHBoxLayout* row_;
    QPushButton* back_;
    PelorinText* caption_;
    QPushButton* newSession_;
    QWidget* folderSlot_;
    QPushButton* allTerminals_;
    AddProjectFolderControl* folder_ = nullptr;
    std::optional<QUuid> folderHost_;
    std::optional<Host> folderHostValue_;
};

} // namespace pelorin
