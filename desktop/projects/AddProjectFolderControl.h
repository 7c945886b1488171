#pragma once

#include "client/core/async/TaskScope.h"
#include "client/models/Host.h"
#include "desktop/projects/AddProjectFolderVisibility.h"
#include "desktop/projects/ProjectFolderServing.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;

namespace pelorin {

class AddProjectFolderStore;
class AnnouncesChanges;
class Announcer;
class FolderChooser;
class PelorinSpinner;
class PelorinText;

// The one place where the owner registers a folder of this computer as a project on a computer's
// gateway. It offers its button only on this computer and only on the owner's own connection, as
// the gateway itself reports it; elsewhere it says where to do it instead, or (when quiet) shows
// nothing. After a registration the gateway accepted it announces the outcome and calls back.
class AddProjectFolderControl : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Host host;
        // The placing screen's statement that this computer is the one the desk runs on.
        bool isLocal = false;
        ProjectFolderServingFactory api;
        // Prefix of every object name of the control.
        QString idPrefix;
        // Shows nothing at all unless the button is offered.
        bool quietUnlessOwner = false;
        std::function<void()> onAdded;
    };

    // The chooser and the announcer must outlive the control.
    AddProjectFolderControl(Inputs inputs, FolderChooser& chooser, Announcer& announcer, QWidget* parent = nullptr);
    ~AddProjectFolderControl() override;

    // The computer changed: its access is read afresh, and any outcome still on its way is dropped.
    void setHost(const Host& host);

    AddProjectFolderVisibility visibility() const;
    // Neither a sentence, nor the button row, nor a failure: the control takes no room.
    bool showsNothing() const;
    AddProjectFolderStore& store() const { return *store_; }
    QPushButton* button() const { return button_; }
    PelorinText* errorText() const { return error_; }
    PelorinSpinner* progress() const { return progress_; }
    PelorinText* sentence() const { return sentence_; }

    static QString remoteSentence();
    static QString unavailableSentence();
    static QString deviceConnectionSentence();

    // The button's action: choose a folder and register it.
    void chooseAndAdd();

private:
    void readAccess();
    void render();
    QCoro::Task<> loadAccess(QUuid ticket, Host host);
    QCoro::Task<> register_(QString path, QUuid ticket);

    Inputs inputs_;
    FolderChooser& chooser_;
    Announcer& announcer_;
    AddProjectFolderStore* store_;
    std::unique_ptr<AnnouncesChanges> errorWatch_;
    std::optional<DeviceAccessReceipt> access_;
    bool accessFailed_ = false;
    QUuid generation_ = QUuid::createUuid();

    PelorinText* sentence_;
    QWidget* row_;
    QPushButton* button_;
    PelorinSpinner* progress_;
    PelorinText* error_;
    TaskScope<AddProjectFolderControl> scope_{this};
};

} // namespace pelorin
