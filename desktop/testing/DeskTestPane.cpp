/*
 * Opens a settings window of its own on the pane the environment names, as soon as the start-up
 * has a coordinator. The constructor both connects open() to the start-up's changes and calls it
 * directly, so it does not matter which is ready first. Once window_ is set, further changes open
 * nothing.
 */
#include "desktop/testing/DeskTestPane.h"

#include "design/PelorinScreen.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/settings/views/SettingsPlaceView.h"
#include "desktop/shell/DesktopStartupShell.h"
#include "desktop/testing/DeskWidgetTreeProbe.h"
#include "desktop/coordinator/DesktopCoordinator.h"

#include <QDir>
#include <QVBoxLayout>

namespace pelorin {

DeskTestPane* DeskTestPane::fromEnvironment(const QProcessEnvironment& environment, DesktopStartupShell& startup,
                                            const QString& probe, QObject* parent)
{
#ifdef PELORIN_TEST_SETTINGS
    const QString pane = environment.value(QString::fromLatin1(variable));
    if (pane.isEmpty())
        return nullptr;
    return new DeskTestPane(pane, startup, probe, parent);
#else
    (void)environment;
    (void)startup;
    (void)probe;
    (void)parent;
    return nullptr;
#endif
}

DeskTestPane::DeskTestPane(QString pane, DesktopStartupShell& startup, QString probe, QObject* parent)
    : QObject(parent), pane_(std::move(pane)), startup_(startup), probe_(std::move(probe))
{
    connect(&startup_, &DesktopStartupShell::changed, this, &DeskTestPane::open);
    open();
}

void DeskTestPane::open()
{
    DesktopCoordinator* coordinator = startup_.desktopCoordinator();
    if (window_ || !coordinator)
        return;
    // A name that matches no pane leaves the coordinator's pane as it was, and the window still
    // opens.
    for (const DeskSettingsPane pane : allDeskSettingsPanes) {
        if (rawValue(pane) == pane_)
            coordinator->setSettingsPane(pane);
    }
    auto* window = new QWidget;
    // The window has no parent to delete it, so closing it does; the connection to destroyed below
    // covers the case where this object goes first.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Settings"));
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new SettingsPlaceView(*coordinator, window));
    pelorinScreen(window);
    window->resize(1100, 900);
    window->show();
    window_ = window;
    connect(this, &QObject::destroyed, window, &QObject::deleteLater);
    // The probe gets a subfolder of its own, created first with its parents.
    if (!probe_.isEmpty()) {
        const QString folder = QDir(probe_).filePath(QStringLiteral("pane"));
        QDir().mkpath(folder);
        new DeskWidgetTreeProbe(window, folder);
    }
}

} // namespace pelorin
