/*
 * An invisible helper widget that tells one callback whether the owner can see the window it sits
 * in. Being shown or reparented leads it to followCurrentWindow, which listens to the native
 * window and the application; report then combines the two values and passes on changes only. Both
 * the following and the reporting go through the event loop, and forgetWindow cancels reports
 * still waiting there.
 */
#include "desktop/shell/DeskWindowVisibilityReporter.h"

#include <QEvent>
#include <QGuiApplication>

namespace pelorin {

DeskWindowVisibilityReporter::DeskWindowVisibilityReporter(QWidget* content) : QWidget(content)
{
    setObjectName(QStringLiteral("desktop.visibilityReporter"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    lower();
    // Shown with its content, so that it learns its window when the content comes on screen.
    show();
}

DeskWindowVisibilityReporter::~DeskWindowVisibilityReporter()
{
    forgetWindow();
}

// Both must be in view: a minimised window of an active application gives false, while an ordinary
// window of an inactive application gives true, since losing focus does not hide it.
bool DeskWindowVisibilityReporter::visibleToOwner(QWindow::Visibility window, Qt::ApplicationState application)
{
    const bool shown = window != QWindow::Hidden && window != QWindow::Minimized;
    const bool appShown = application != Qt::ApplicationHidden && application != Qt::ApplicationSuspended;
    return shown && appShown;
}

bool DeskWindowVisibilityReporter::event(QEvent* event)
{
    // Shown inside a window for the first time, or moved under another one.
    // Children are shown before their window is, so the window is looked at once the showing is
    // done.
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        const QPointer<DeskWindowVisibilityReporter> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                // Checked when the queued call runs, as things may have changed since: a reporter
                // hidden again is skipped, and so is one already following this window.
                if (self && self->isVisible() && (!self->window_ || self->window_ != self->window()->windowHandle()))
                    self->followCurrentWindow();
            },
            Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

void DeskWindowVisibilityReporter::forgetWindow()
{
    // Reports already on their way for the old window are dropped.
    ++following_;
    QObject::disconnect(windowConnection_);
    QObject::disconnect(applicationConnection_);
    window_ = nullptr;
    // Without a remembered value, the next window's first report goes out even if it equals the
    // last one.
    reported_.reset();
}

void DeskWindowVisibilityReporter::followCurrentWindow()
{
    forgetWindow();
    QWindow* handle = window()->windowHandle();
    // No native window exists yet, so nothing is followed until a later show or parent change.
    if (!handle)
        return;
    window_ = handle;
    // The signals tell only of later changes, so the present values are read first.
    visibility_ = handle->visibility();
    applicationState_ = QGuiApplication::applicationState();
    windowConnection_ = connect(handle, &QWindow::visibilityChanged, this,
                                &DeskWindowVisibilityReporter::windowVisibilityChanged);
    applicationConnection_ = connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                     &DeskWindowVisibilityReporter::applicationStateChanged);
    report();
}

void DeskWindowVisibilityReporter::windowVisibilityChanged(QWindow::Visibility visibility)
{
    visibility_ = visibility;
    report();
}

void DeskWindowVisibilityReporter::applicationStateChanged(Qt::ApplicationState state)
{
    applicationState_ = state;
    report();
}

void DeskWindowVisibilityReporter::report()
{
    if (!window_)
        return;
    const bool visible = visibleToOwner(visibility_, applicationState_);
    // An empty reported_ equals neither true nor false, so the first value passes. Going from
    // windowed to maximised is true both times and reports once.
    if (reported_ == visible)
        return;
    reported_ = visible;
    const QPointer<DeskWindowVisibilityReporter> self(this);
    // If this is 4 and forgetWindow raises the counter to 5 before delivery, the report is
    // dropped.
    const quint64 following = following_;
    QMetaObject::invokeMethod(
        this,
        [self, visible, following] {
            if (self && self->following_ == following && self->changed_)
                self->changed_(visible);
        },
        Qt::QueuedConnection);
}

} // namespace pelorin
