#pragma once

#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/connection/views/ConnectionView.h"
#include "desktop/coordinator/DeskSettingsSite.h"
#include "desktop/machines/views/DashboardMachineSections.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QStackedWidget;
class QVBoxLayout;

namespace pelorin {

class Announcer;
class AppearanceSetting;
class DeskLoginItem;
class DesktopServices;
class OncePerTurn;
class PelorinText;

// One row of the settings list: the pane's symbol and title over its subtitle, read as one
// element, checked while its pane is the selection.
class SettingsPlaceRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingsPlaceRow(DeskSettingsPane pane, QWidget* parent = nullptr);

    DeskSettingsPane pane() const { return pane_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

signals:
    // Up (-1) or Down (1) pressed on the row: the list's selection moves by one.
    void stepped(int by);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    DeskSettingsPane pane_;
};

// The settings: the panes offered now (SettingsPanes) as a list bound to the coordinator's selected
// pane, and beside it the shown pane's view. The selection lives in the coordinator, so every place
// over the same coordinator shows the same pane. Each pane's view is made the first time it is shown
// and kept, hidden, while another is shown. The place itself reads nothing and starts no work.
class SettingsPlaceView : public QWidget {
    Q_OBJECT

public:
    static constexpr int listWidth = 220;

    // What the panes take of the app shell besides the coordinator.
    struct Surroundings {
        // This computer's own service computer, as the shell keeps it.
        std::function<std::optional<QUuid>()> localHostID;
        // The app's one start-at-login item; none in tests.
        DeskLoginItem* loginItem = nullptr;
        // The app's one background service; none: the place makes its own, once.
        QPointer<ConnectionLocalService> sharedService;
        // How the place makes its own; absent: one of a desk without an agent to register.
        std::function<std::unique_ptr<ConnectionLocalService>()> makeLocalService;
        // The "Background service" section under the connection content; absent: none.
        std::function<QWidget*(ConnectionLocalService& service, bool fixture, DeskLoginItem* loginItem,
                               QWidget* parent)>
            makeBackgroundServiceView;
        // Screen control and keep-awake of the connection content; absent: this computer's.
        std::function<std::unique_ptr<ConnectionScreenControl>()> makeScreenControl;
        // The app's one appearance setting; none: About offers no appearance choice.
        AppearanceSetting* appearance = nullptr;
        // The desktop's handlers; absent: the system's.
        std::shared_ptr<DesktopServices> services;
        // The computers section of Accounts & usage › Usage; absent: the dashboard's.
        DashboardMachineSectionFactory computers;
    };

    // The coordinator must outlive the place.
    explicit SettingsPlaceView(DeskSettingsSite& coordinator, QWidget* parent = nullptr);
    SettingsPlaceView(DeskSettingsSite& coordinator, Surroundings surroundings, QWidget* parent = nullptr);
    ~SettingsPlaceView() override;

    static QString caseName(DeskSettingsPane pane);
    static QString title(DeskSettingsPane pane);
    static QString symbol(DeskSettingsPane pane);
    static QString subtitle(DeskSettingsPane pane);
    static QString identifier(DeskSettingsPane pane);

    // The rows listed now, in order.
    std::vector<SettingsPlaceRow*> rows() const;
    SettingsPlaceRow* row(DeskSettingsPane pane) const;
    // The pane shown now and its view.
    std::optional<DeskSettingsPane> shownPane() const { return shown_; }
    QWidget* currentPane() const;
    // The service the computers pane works on: the shared one, else the place's own.
    ConnectionLocalService* service() const;

    // Draws what the coordinator says now (otherwise done once per turn after it changes).
    void render();
    // Selects the listed pane `by` rows from `from`, when there is one.
    void step(DeskSettingsPane from, int by);

private:
    QWidget* makePane(DeskSettingsPane pane);

    DeskSitePointer<DeskSettingsSite> coordinator_;
    Surroundings surroundings_;
    std::unique_ptr<ConnectionLocalService> ownService_;
    std::unique_ptr<Announcer> announcer_;
    std::unique_ptr<OncePerTurn> redraw_;
    QWidget* list_ = nullptr;
    QVBoxLayout* choices_ = nullptr;
    QButtonGroup* group_ = nullptr;
    std::vector<DeskSettingsPane> listed_;
    QStackedWidget* panes_ = nullptr;
    std::map<DeskSettingsPane, QWidget*> made_;
    std::optional<DeskSettingsPane> shown_;
};

} // namespace pelorin
