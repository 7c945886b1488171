#pragma once

#include "design/Announcer.h"
#include "client/core/async/OncePerTurn.h"
#include "desktop/shell/DeskShellContext.h"
#include "desktop/shell/DesktopRootState.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>

class QDialog;
class QHBoxLayout;
class QStackedLayout;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace pelorin {

class AssistantPanelHost;
class DeskPlaceStack;
class DeskShellCoordinator;
class DeskSheetView;
class DeskSidebarView;
class DeskTerminalSurface;
class DeskUnpairedLanding;
class DeskWindowRegistration;
class DesktopNotice;
class DesktopServices;

// The content of every main desk window once the coordinator exists. While no computer is paired
// it shows the unpaired landing; otherwise the split view: the sidebar, and a detail pane with
// the desk's notices, the Work pane bar and the current place, the terminal workspace stacked
// with it, a toolbar, the assistant side panel (a column or a sheet by the split view's width)
// and the questions sheet. Around both faces: the
// phone handoff notice along the top, and the window's registration with the coordinator.
//
// It keeps nothing but its window's identity: everything shown is read from the coordinator
// (DesktopRootState), one update per turn of the event loop after any change, and every control
// calls the coordinator.
class DesktopRootView : public QWidget {
    Q_OBJECT
public:
    // `inTurns`: the view is built a part a turn (the sidebar, the places, the rest) and says
    // `built` once whole; until then it shows nothing and its parts may be missing. With fifty
    // computers, building it whole in one turn held the owner's keys for 25 ms and more.
    enum class Build { atOnce, inTurns };

    DesktopRootView(DeskShellCoordinator& coordinator, const DeskShellContext& context, QWidget* parent = nullptr,
                    Build build = Build::atOnce);
    ~DesktopRootView() override;

    bool isBuilt() const { return parts_.empty(); }

    const DesktopRootState& state() const { return state_; }
    // Computes and shows the state now.
    void update();

    const QUuid& windowID() const;
    DeskWindowRegistration* registration() const { return registration_; }

    // The parts, for the window and for tests.
    QWidget* handoffRow() const { return handoffRow_; }
    DesktopNotice* handoffNotice() const { return handoffNotice_; }
    QWidget* landingFace() const;
    QWidget* splitFace() const { return split_; }
    // None until the landing is first shown.
    DeskUnpairedLanding* landing() const { return landing_; }
    DeskSidebarView* sidebar() const { return sidebar_; }
    QToolBar* toolbar() const { return toolbar_; }
    QToolButton* refreshButton() const { return refresh_; }
    QWidget* storageNotice() const { return storageRow_; }
    QWidget* localServiceNotice() const { return localRow_; }
    QWidget* workPaneBar() const { return paneBar_; }
    QWidget* placeLayer() const;
    // Null for Settings until it is first shown.
    QWidget* placeContent(DeskPlace place) const;
    DeskTerminalSurface* terminalLayer() const { return terminal_; }
    AssistantPanelHost* assistantHost() const { return assistantHost_; }
    QDialog* sheet() const { return sheet_; }
    DeskSheetView* sheetView() const { return sheetView_; }
    // The terminal the terminal commands act on: the one in front, if any.
    DeskTerminalSurface* focusedTerminal() const;
    // Gives the keyboard to what the owner acts on next in the window: the terminal in front, or
    // the first control of the place shown.
    void giveKeyboardToPlace();
    // Gives the keyboard to what the owner acts on next in one of the window's panes: its first
    // control, or the pane itself; in the place for the place's and the terminal's own.
    void giveKeyboardIn(QWidget* pane);
    // The notices of the detail pane that are shown, top to bottom.
    QList<QWidget*> shownNotices() const;

signals:
    // The last part was built (at once: before the constructor returns, so never heard).
    void built();
    // The terminal in front changed: it came forward, went behind, or moved to the other face.
    void focusedTerminalChanged();

protected:
    bool event(QEvent* event) override;

private:
    void scheduleUpdate();
    void recolourSymbols();
    void apply(const DesktopRootState& state);
    void showHandoffNotice(const std::optional<QString>& text);
    void buildNextPart();
    QWidget* buildSplit(const DeskShellContext& context);
    QWidget* buildDetail(const DeskShellContext& context, QWidget* parent);
    void buildPanelAndSheet(const DeskShellContext& context, QHBoxLayout& beside);
    void finish();
    void buildLanding();
    QWidget* shownPlace(DeskPlace place);
    void presentSheet(bool present);

    QPointer<DeskShellCoordinator> coordinator_;
    WallClock& wall_;
    DeskScreens* screens_;
    DesktopServices* services_;
    Build build_;
    std::unique_ptr<Announcer> ownAnnouncer_;
    Announcer* announcer_;
    DesktopRootState state_;
    OncePerTurn updates_{this, [this] { update(); }};
    // The parts still to build, in order.
    std::deque<std::function<void()>> parts_;
    OncePerTurn nextPart_{this, [this] { buildNextPart(); }};
    bool first_ = true;

    QWidget* handoffRow_ = nullptr;
    QToolButton* dismiss_ = nullptr;
    DesktopNotice* handoffNotice_ = nullptr;
    QStackedWidget* faces_ = nullptr;
    DeskUnpairedLanding* landing_ = nullptr;
    QWidget* split_ = nullptr;
    DeskSidebarView* sidebar_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QWidget* storageRow_ = nullptr;
    QWidget* localRow_ = nullptr;
    QWidget* paneBar_ = nullptr;
    QStackedLayout* layers_ = nullptr;
    DeskPlaceStack* places_ = nullptr;
    QWidget* today_ = nullptr;
    QWidget* work_ = nullptr;
    QWidget* settings_ = nullptr;
    DeskTerminalSurface* terminal_ = nullptr;
    AssistantPanelHost* assistantHost_ = nullptr;
    QDialog* sheet_ = nullptr;
    DeskSheetView* sheetView_ = nullptr;
    DeskWindowRegistration* registration_ = nullptr;
};

} // namespace pelorin
