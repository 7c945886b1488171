#include "desktop/support/DesktopServices.h"

#include "design/PelorinText.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>

namespace pelorin {

bool SystemDesktopServices::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool SystemDesktopServices::showFolder(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool SystemDesktopServices::openTerminal()
{
    // Debian's choice of terminal; the desk's own terminal needs tmux, which may be what is missing.
    // No arguments: nothing of the desk's reaches the shell.
    return QProcess::startDetached(QStringLiteral("x-terminal-emulator"), {}, QDir::homePath());
}

void SystemDesktopServices::copyText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void SystemDesktopServices::showMessage(QWidget* window, const QString& text, const QString& informativeText)
{
    auto* box = new QMessageBox(QMessageBox::Information, QString(), text, QMessageBox::Ok, window);
    box->setInformativeText(informativeText);
    makePlainText(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal and without a nested event loop; nothing waits for the answer.
    box->open();
}

} // namespace pelorin
