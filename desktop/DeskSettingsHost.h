#pragma once

#include "desktop/DeskNavigation.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

class QListWidget;
class QStackedWidget;

namespace pelorin {

class Announcer;
class DesktopCoordinator;
class DesktopServices;
class OncePerTurn;

// The settings as far as they are built: the coordinator's visible panes in a list bound to its
// settings pane, and beside it the pane's view. Each pane's view is made the first time it is
// chosen and kept, hidden, while another is shown.
class DeskSettingsHost : public QWidget {
    Q_OBJECT

public:
    // The coordinator must outlive the host.
    DeskSettingsHost(DesktopCoordinator& coordinator, QWidget* parent = nullptr);
    ~DeskSettingsHost() override;

    // The pane's title in the list.
    static QString title(DeskSettingsPane pane);
    QListWidget* paneList() const { return list_; }
    // The view of the pane shown now.
    QWidget* currentPane() const;

private:
    void update();
    QWidget* makePane(DeskSettingsPane pane);

    QPointer<DesktopCoordinator> coordinator_;
    std::unique_ptr<DesktopServices> services_;
    std::unique_ptr<Announcer> announcer_;
    std::unique_ptr<OncePerTurn> redraw_;
    QListWidget* list_ = nullptr;
    QStackedWidget* panes_ = nullptr;
    std::map<DeskSettingsPane, QWidget*> made_;
    bool updating_ = false;
};

} // namespace pelorin
