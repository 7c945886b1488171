#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace pelorin {

// Test tooling: when the environment names a folder in PELORIN_DESK_PROBE, the app writes there,
// shortly after the main window first shows the desk and once more a few seconds later, what
// that window shows: "widgets.json" with every visible widget (its class, object name,
// accessible name and text) and "window.png", a picture of the window. Nothing happens without
// the variable.
class DeskWidgetTreeProbe : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variable = "PELORIN_DESK_PROBE";

    DeskWidgetTreeProbe(QWidget* window, QString folder);

    // Writes the two files now; false when the folder cannot take them.
    bool write() const;

    // The visible widgets of a window as JSON text.
    static QByteArray describe(const QWidget* window);

private:
    void scheduleWrite();

    QPointer<QWidget> window_;
    QString folder_;
    bool scheduled_ = false;
};

} // namespace pelorin
