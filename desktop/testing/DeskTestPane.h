#pragma once

#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QWidget>

#include <optional>

namespace pelorin {

class DesktopStartupShell;

// Test tooling, read by test builds only: a settings pane a window cannot show yet (the sample
// desk has no paired computer, so its window stays on the landing). A test names the pane in
// PELORIN_TEST_SETTINGS_PANE ("Accounts"); once the desk has its coordinator, the settings host
// opens in a window of its own on that pane, and the widget-tree probe writes it to the "pane"
// folder inside the probe's folder.
class DeskTestPane : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variable = "PELORIN_TEST_SETTINGS_PANE";

    // None in a build without it or without the variable; `probe` is the probe's folder, if any.
    static DeskTestPane* fromEnvironment(const QProcessEnvironment& environment, DesktopStartupShell& startup,
                                         const QString& probe, QObject* parent);

private:
    DeskTestPane(QString pane, DesktopStartupShell& startup, QString probe, QObject* parent);
    void open();

    QString pane_;
    DesktopStartupShell& startup_;
    QString probe_;
    QPointer<QWidget> window_;
};

} // namespace pelorin
