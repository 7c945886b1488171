#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace pelorin {

// Closes the assistant panel on Escape. It watches the application's key presses only while the
// panel is on screen in a window, and takes an Escape only when it is meant for the panel: no
// modifier held, no dialog attached to the window, and the keyboard focus inside the panel (or
// nowhere in particular). Any other key goes on unchanged. Main thread.
class AssistantPanelEscapeMonitor : public QObject {
    Q_OBJECT
public:
    // Watches `view`, and lives as long as it.
    AssistantPanelEscapeMonitor(QWidget* view, std::function<void()> close);
    ~AssistantPanelEscapeMonitor() override;

    void setClose(std::function<void()> close) { close_ = std::move(close); }
    bool installed() const { return installed_; }

    // Whether a key press delivered to `receiver` closes the panel shown as `view`.
    static bool closes(const QWidget* view, const QKeyEvent& event, const QObject* receiver);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void install();
    void remove();

    QPointer<QWidget> view_;
    std::function<void()> close_;
    bool installed_ = false;
};

} // namespace pelorin
