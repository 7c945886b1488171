#pragma once

#include "desktop/conversation/AssistantPanelStatus.h"

#include <QToolButton>

class QShortcut;

namespace pelorin {

// The window toolbar's "Ask the assistant" button: a dot in the status's colour beside its text,
// the status word in its help and accessibility description, and Ctrl+Shift+K. Pressing it or
// the shortcut asks to open or close the panel; the binder decides which.
class AssistantPanelToolbarButton : public QToolButton {
    Q_OBJECT
public:
    static QKeySequence shortcutKeys();
    // "Ask the assistant (Ctrl+Shift+K) · " and the status word.
    static QString helpText(AssistantPanelStatus status);

    explicit AssistantPanelToolbarButton(QWidget* parent = nullptr);

    void setStatus(AssistantPanelStatus status);
    AssistantPanelStatus status() const { return status_; }
    QShortcut* shortcut() const { return shortcut_; }

signals:
    // The button or its shortcut.
    void toggleRequested();

protected:
    bool event(QEvent* event) override;

private:
    void recolour();

    AssistantPanelStatus status_ = AssistantPanelStatus::checking;
    QShortcut* shortcut_ = nullptr;
};

} // namespace pelorin
