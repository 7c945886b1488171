#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace pelorin {

// What the desk asks of the desktop it runs on: open a web page or a mail message in the
// owner's default program, open a folder in the file manager, open a terminal window, put text
// on the clipboard, and show a short message. Tests replace it; the live one is SystemDesktopServices.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // False when nothing could open it; the desk says nothing more then.
    virtual bool openUrl(const QUrl& url) = 0;
    virtual bool showFolder(const QString& path) = 0;
    // A window of the owner's own terminal program, in the home folder. False when none started;
    // a desktop that has none says so.
    virtual bool openTerminal() { return false; }
    // Replaces whatever the clipboard held with this text alone.
    virtual void copyText(const QString& text) = 0;
    // A message over the window with one "OK" button; returns at once.
    virtual void showMessage(QWidget* window, const QString& text, const QString& informativeText) = 0;
};

// The desktop's own handlers: the default browser and mail program, the file manager and the
// system clipboard.
class SystemDesktopServices : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override;
    bool showFolder(const QString& path) override;
    bool openTerminal() override;
    void copyText(const QString& text) override;
    void showMessage(QWidget* window, const QString& text, const QString& informativeText) override;
};

} // namespace pelorin
