#pragma once

#include "desktop/DeskNavigation.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

#include <map>
#include <vector>
#include <memory>

class QButtonGroup;
class QStackedWidget;
class QVBoxLayout;

namespace pelorin {

class Announcer;
class DesktopCoordinator;
class DeskLoginItem;
class DesktopServices;
class OncePerTurn;

// The settings as far as they are built: the coordinator's visible panes as a column of choices
// bound to its settings pane ("settings.pane.<name>"), and beside it the pane's view. Each pane's view is made the first time it is
// chosen and kept, hidden, while another is shown.
class DeskSettingsHost : public QWidget {
    Q_OBJECT

public:
    // What the panes take of the window shell besides the coordinator.
    struct Surroundings {
        // This computer's own service computer, as the shell keeps it.
        std::function<std::optional<QUuid>()> localHostID;
        // The app's one start-at-login item; none in tests.
        DeskLoginItem* loginItem = nullptr;
    };

    // The coordinator must outlive the host.
    DeskSettingsHost(DesktopCoordinator& coordinator, QWidget* parent = nullptr);
    DeskSettingsHost(DesktopCoordinator& coordinator, Surroundings surroundings, QWidget* parent = nullptr);
    ~DeskSettingsHost() override;

    // The pane's title in the list.
    static QString title(DeskSettingsPane pane);
    // The view of the pane shown now.
    QWidget* currentPane() const;

private:
    void update();
    QWidget* makePane(DeskSettingsPane pane);

    QPointer<DesktopCoordinator> coordinator_;
    Surroundings surroundings_;
    std::shared_ptr<DesktopServices> services_;
    std::unique_ptr<Announcer> announcer_;
    std::unique_ptr<OncePerTurn> redraw_;
    QWidget* list_ = nullptr;
    QVBoxLayout* choices_ = nullptr;
    QButtonGroup* group_ = nullptr;
    std::vector<DeskSettingsPane> listed_;
    QStackedWidget* panes_ = nullptr;
    std::map<DeskSettingsPane, QWidget*> made_;
};

} // namespace pelorin
