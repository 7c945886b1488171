#pragma once

#include "client/core/async/TaskScope.h"
#include "design/Announcer.h"
#include "desktop/shell/DeskShellContext.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

class QStackedLayout;

namespace pelorin {

class AppearanceSetting;
class DeskStartup;
class DeskWindowRegistration;
class DesktopRootView;
class DesktopStartupView;
class SystemColorScheme;

// What both desk windows show: the start-up screen until the desk has a coordinator, then the
// root window view (main window) or the Settings place (settings window). Each time it comes on
// screen it prepares the workspace when nothing has started yet, and then has the coordinator
// restore this computer's own connection. The first preparation waits for the start-up screen's
// first frame (for at most firstFrameWait): the coordinator and the desk are built on the main
// thread, and a preparation that ends quickly would otherwise hold the window's first frame back
// until the whole desk is laid out.
class OrdinaryDesktopContent : public QWidget {
    Q_OBJECT
public:
    struct Appearance {
        AppearanceSetting& setting;
        SystemColorScheme& system;
    };

    static constexpr std::chrono::milliseconds firstFrameWait{250};

    OrdinaryDesktopContent(DeskStartup& startup, const DeskShellContext& context, Appearance appearance,
                           bool settings, QWidget* parent = nullptr);
    ~OrdinaryDesktopContent() override;

    bool isSettings() const { return settings_; }
    DesktopStartupView* startupView() const { return startupView_; }
    // Present once the coordinator exists (main window only).
    DesktopRootView* rootView() const { return rootView_; }
    // Present once the coordinator exists (settings window only).
    QWidget* settingsPlace() const { return settingsPlace_; }
    DeskWindowRegistration* settingsRegistration() const { return settingsRegistration_; }

    // The owner's "Try again": prepares again only while blocked.
    void retry();

signals:
    // The desk content replaced the start-up screen.
    void deskShown();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void showDesk();
    void firstFrameShown();
    QCoro::Task<> startupTask(QPointer<DeskStartup> startup);
    QCoro::Task<> retryTask(QPointer<DeskStartup> startup);

    QPointer<DeskStartup> startup_;
    DeskShellContext context_;
    bool settings_;
    std::unique_ptr<Announcer> ownAnnouncer_;
    QStackedLayout* faces_;
    DesktopStartupView* startupView_;
    DesktopRootView* rootView_ = nullptr;
    DesktopRootView* building_ = nullptr;  // until it is whole
    QWidget* settingsPlace_ = nullptr;
    DeskWindowRegistration* settingsRegistration_ = nullptr;
    // Whether a widget of this content has been painted; and the start-up task held back until then.
    bool painted_ = false;
    bool startsAfterFrame_ = false;
    QTimer frameWait_;
    TaskScope<OrdinaryDesktopContent> scope_{this};
};

} // namespace pelorin
