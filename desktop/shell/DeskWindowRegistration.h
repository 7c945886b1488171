#pragma once

#include "desktop/shell/DeskWindowVisibilityReporter.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

class QWidget;

namespace pelorin {

class DeskShellCoordinator;

// Names a desk window to the coordinator: attaches it when the window comes on screen, forwards
// whether the owner can see it, and detaches it when the window closes or its content goes.
// Hiding or minimising never detaches: the desk keeps its live connections for a window that is
// only out of sight.
class DeskWindowRegistration : public QObject {
    Q_OBJECT
public:
    // Made as a child of the content; the coordinator may go first.
    DeskWindowRegistration(QWidget* content, DeskShellCoordinator& coordinator);
    ~DeskWindowRegistration() override;

    const QUuid& windowID() const { return windowID_; }
    bool isAttached() const { return attached_; }
    DeskWindowVisibilityReporter* reporter() const { return reporter_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach();
    void detach();

    QWidget* content_;
    QPointer<QWidget> window_;
    QPointer<DeskShellCoordinator> coordinator_;
    QUuid windowID_ = QUuid::createUuid();
    QPointer<DeskWindowVisibilityReporter> reporter_;
    bool attached_ = false;
    bool closing_ = false;
};

} // namespace pelorin
