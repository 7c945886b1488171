#pragma once

#include "client/core/async/OncePerTurn.h"
#include "desktop/terminal/views/TerminalWorkspaceViewServices.h"
#include "desktop/terminal/views/TerminalNewSessionSheet.h"
#include "desktop/terminal/views/TerminalWorkspaceViewState.h"

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <map>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace pelorin {

class DesktopEmpty;
class TerminalStateBanner;
class TerminalTabContentView;
class TerminalTabItem;
class TerminalWorkspaceStore;

// The whole terminal workspace on screen: banners, then the empty state or the tab strip, the
// tabs' split panes and the bar of sessions still running in the background; and the two
// questions of the store (the new-session sheet, the end confirmation). It keeps nothing of its
// own: everything is read from the store on each change, and every control calls the store.
class TerminalWorkspaceView : public QWidget {
    Q_OBJECT

public:
    TerminalWorkspaceView(TerminalWorkspaceStore& store, TerminalViewServices services, QWidget* parent = nullptr);
    ~TerminalWorkspaceView() override;

    // True while the terminal is the place in front. Becoming active awaits the store's restore
    // and gives the workspace the keyboard; becoming inactive stops nothing.
    void setActive(bool active);
    bool isActive() const { return active_; }

    // While in front, gives the keyboard to what the owner types into next: the selected tab's
    // focused pane, or without a tab the button that opens one. Called when the workspace comes
    // to the front and when one of its questions closes.
    void takeKeyboard();

    // The store the terminal commands act on while this view is in front.
    TerminalWorkspaceStore& store() const { return store_; }

    // Shows the store as it is now; changes of the store are shown on the next turn.
    void refresh();
    const TerminalWorkspaceViewState& state() const { return state_; }

    // The parts, for the desk's tests and its gallery.
    const std::map<TerminalBannerSlot, TerminalStateBanner*>& banners() const { return banners_; }
    DesktopEmpty* emptyState() const { return empty_; }
    QPushButton* emptyStateButton() const { return emptyButton_; }
    QWidget* tabStrip() const { return strip_; }
    TerminalTabItem* tabItem(const QUuid& tabID) const;
    TerminalTabContentView* tabContent(const QUuid& tabID) const;
    QToolButton* splitMenuButton() const { return split_; }
    QToolButton* newTabButton() const { return newTab_; }
    QWidget* closedSessionsBar() const { return closedBar_; }
    TerminalNewSessionSheet* newSessionSheet() const { return sheet_; }
    QMessageBox* endConfirmation() const { return confirmation_; }

    // The question before a session is ended: "Keep Running" on Return, "Cancel" on Escape.
    static QMessageBox* makeEndConfirmation(const QString& title, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showBanners();
    void showTabs();
    void showClosedSessions();
    void showNewSessionSheet();
    void showEndConfirmation();
    void answerEndConfirmation(QAbstractButton* button);
    // Once the turn's layout and the panes' bindings have run.
    void takeKeyboardLater();

    TerminalWorkspaceStore& store_;
    TerminalViewServices services_;
    bool active_ = false;
    bool activeKnown_ = false;
    TerminalWorkspaceViewState state_;
    OncePerTurn refreshLater_;

    QVBoxLayout* bannerColumn_ = nullptr;
    std::map<TerminalBannerSlot, TerminalStateBanner*> banners_;
    DesktopEmpty* empty_ = nullptr;
    QPushButton* emptyButton_ = nullptr;
    QWidget* strip_ = nullptr;
    QHBoxLayout* stripRow_ = nullptr;
    std::map<QUuid, TerminalTabItem*> tabItems_;
    QToolButton* split_ = nullptr;
    QToolButton* newTab_ = nullptr;
    QWidget* stripDivider_ = nullptr;
    QStackedWidget* contents_ = nullptr;
    QWidget* noTabShown_ = nullptr;
    std::map<QUuid, TerminalTabContentView*> tabContents_;
    QWidget* closedBar_ = nullptr;
    std::vector<TerminalClosedSessionItem> closedShown_;
    QPointer<TerminalNewSessionSheet> sheet_;
    QPointer<QMessageBox> confirmation_;
    bool closingFromStore_ = false;
};

} // namespace pelorin
