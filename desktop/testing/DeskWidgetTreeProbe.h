#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace pelorin {

// Test tooling: when the environment names a folder in PELORIN_DESK_PROBE, the app writes there
// what its main window shows, from the start-up screen on: "widgets.json" with every visible
// widget (its class, object name, accessible name, text, whether it is enabled, a check box's tick
// and place, whether it holds the keyboard focus, and what is wrong with how it is laid out, as
// DeskLayoutFaults tells it), the same of each dialog shown over the window ("sheets"), and "window.png", a picture
// of the window with its sheets drawn over it. Both are written once the window has settled after it appears, and again whenever
// what it shows has changed, looked at twice a second. The settings window, once opened, is written
// the same way to the folder's "settings" folder. Each look, changed or not, also writes its number
// to "looks", so a test can wait for the desk to have looked again (on a busy computer it looks
// later) rather than for a guessed time. Before it, "marks" counts the changes of the X property
// `markProperty` on the desk's windows that the desk has handled: the X server queues them behind
// whatever it queued for the desk before (the keys and clicks a test sent), so a look that shows
// a mark shows what those did. Nothing happens without the variable, and only
// the builds that read test settings read it. A field that hides its text is written as masked, with its length.
class DeskWidgetTreeProbe : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variable = "PELORIN_DESK_PROBE";
    static constexpr const char* markProperty = "_PELORIN_PROBE_MARK";

    // The folder the environment names; empty in a build that reads no test settings.
    static QString folderFromEnvironment();

    DeskWidgetTreeProbe(QWidget* window, QString folder);

    // Writes the two files now; false when the folder cannot take them.
    bool write();

    // The visible widgets of a window as JSON text.
    static QByteArray describe(const QWidget* window);

private:
    void look();

    QPointer<QWidget> window_;
    QString folder_;
    QByteArray written_;
    quint64 looks_ = 0;
};

} // namespace pelorin
