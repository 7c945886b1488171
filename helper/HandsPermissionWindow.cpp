#include "helper/HandsPermissionWindow.h"

#include "helper/HandsPermissionOnboarding.h"
#include "helper/HelperBundle.h"

#include <QApplication>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <xcb/xcb.h>

#include <sysexits.h>

#include <cstdlib>

#include <filesystem>
#include <memory>

namespace pelorin {

void revealHelperFolder()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    const QString folder = QString::fromStdString(program.parent_path().string());
    QDBusInterface manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1");
    if (manager.isValid()) {
        const QDBusReply<void> reply =
            manager.call("ShowItems", QStringList{QUrl::fromLocalFile(folder).toString()}, QString());
        if (reply.isValid())
            return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absolutePath()));
}

HandsPermissionOnboarding::Choice presentPermissionAlert(const std::string& message, const std::string& informative)
{
    QMessageBox alert;
    alert.setWindowTitle(QStringLiteral("Quorrel Helper"));
    alert.setText(QString::fromStdString(message));
    alert.setInformativeText(QString::fromStdString(informative));
    QPushButton* done = alert.addButton(QStringLiteral("Done"), QMessageBox::AcceptRole);
    QPushButton* again = alert.addButton(QStringLiteral("Check again"), QMessageBox::ActionRole);
    QPushButton* show = alert.addButton(QStringLiteral("Show Helper in File Manager"), QMessageBox::ActionRole);
    alert.setDefaultButton(done);
    alert.setObjectName(QStringLiteral("hands.permissions.onboarding"));
    alert.exec();
    if (alert.clickedButton() == again)
        return HandsPermissionOnboarding::Choice::checkAgain;
    if (alert.clickedButton() == show)
        return HandsPermissionOnboarding::Choice::showHelper;
    return HandsPermissionOnboarding::Choice::done;
}

X11Permissions checkDisplayPermissions()
{
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(nullptr, nullptr), &xcb_disconnect);
    return X11Permissions::check(connection.get());
}

int runPermissionOnboarding(int argc, char** argv)
{
    // The window belongs on the X display whose facilities it reports; without one there is
    // nowhere to show it.
    {
        const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> probe(
            xcb_connect(nullptr, nullptr), &xcb_disconnect);
        if (xcb_connection_has_error(probe.get()) != 0)
            return EX_UNAVAILABLE;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorrel Helper"));
    HandsPermissionOnboarding(checkDisplayPermissions, presentPermissionAlert, revealHelperFolder).run();
    return 0;
}

} // namespace pelorin
