#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>

namespace pelorin {

// An invisible widget inside a window's content that reports, whenever it changes, whether the
// owner can see that window: it is neither hidden nor minimised, and the application is neither
// hidden nor suspended. The first report for a window is always delivered; later ones only on a
// change. Each report is delivered on a later turn of the event loop. It takes no clicks.
class DeskWindowVisibilityReporter : public QWidget {
    Q_OBJECT
public:
    using Changed = std::function<void(bool visible)>;

    explicit DeskWindowVisibilityReporter(QWidget* content);
    ~DeskWindowVisibilityReporter() override;

    // Replacing the callback reports nothing; the next change goes to the new one.
    void setChanged(Changed changed) { changed_ = std::move(changed); }

    // The window it follows, if any.
    QWindow* followedWindow() const { return window_; }
    const std::optional<bool>& reported() const { return reported_; }

    // The window is going away: stop following it, without a report.
    void forgetWindow();

    // Whether a window in this state, in an application in this state, is seen by the owner.
    static bool visibleToOwner(QWindow::Visibility window, Qt::ApplicationState application);

public slots:
    // The two inputs, as the window and the application announce them.
    void windowVisibilityChanged(QWindow::Visibility visibility);
    void applicationStateChanged(Qt::ApplicationState state);

protected:
    bool event(QEvent* event) override;

private:
    void followCurrentWindow();
    void report();

    Changed changed_;
    QPointer<QWindow> window_;
    QMetaObject::Connection windowConnection_;
    QMetaObject::Connection applicationConnection_;
    QWindow::Visibility visibility_ = QWindow::Hidden;
    Qt::ApplicationState applicationState_ = Qt::ApplicationActive;
    std::optional<bool> reported_;
    quint64 following_ = 0;
};

} // namespace pelorin
