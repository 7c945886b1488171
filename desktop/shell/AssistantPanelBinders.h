#pragma once

#include "client/core/async/OncePerTurn.h"

#include <QObject>
#include <QPointer>

namespace pelorin {

class AssistantPanel;
class AssistantPanelToolbarButton;
class DeskShellCoordinator;

// The toolbar button over the shell coordinator: the status on every change (once per turn), and
// its action toggling the panel: closed when open, else opened beside the place shown now.
class AssistantPanelToolbarButtonBinder : public QObject {
    Q_OBJECT
public:
    // Lives as long as the button.
    AssistantPanelToolbarButtonBinder(AssistantPanelToolbarButton& button, DeskShellCoordinator& coordinator);

    void update();

private:
    AssistantPanelToolbarButton& button_;
    QPointer<DeskShellCoordinator> coordinator_;
    OncePerTurn updates_{this, [this] { update(); }};
};

// The panel over the shell coordinator: its status, and its close button and Escape closing it.
class AssistantPanelBinder : public QObject {
    Q_OBJECT
public:
    // Lives as long as the panel.
    AssistantPanelBinder(AssistantPanel& panel, DeskShellCoordinator& coordinator);

    void update();

private:
    AssistantPanel& panel_;
    QPointer<DeskShellCoordinator> coordinator_;
    OncePerTurn updates_{this, [this] { update(); }};
};

} // namespace pelorin
