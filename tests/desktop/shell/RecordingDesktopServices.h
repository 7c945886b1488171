/*
 * Requests are recorded in call order in public members that a test reads back. The calls that
 * return a bool report success whatever they are given, so their callers take the success path.
 */
#pragma once

#include "desktop/support/DesktopServices.h"

#include <QStringList>
#include <QUrl>

#include <vector>

namespace pelorin::test {

// Keeps what the desk asked of the desktop, and does none of it.
class RecordingDesktopServices : public DesktopServices {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
    bool showFolder(const QString& path) override
    {
        folders << path;
        return true;
    }
    bool openTerminal() override
    {
        ++terminals;
        return true;
    }
    void copyText(const QString& text) override { copied << text; }
    // "A" with informative text "B" is kept as "A | B"; the parent widget is ignored.
    void showMessage(QWidget*, const QString& text, const QString& informativeText) override
    {
        messages << text + QStringLiteral(" | ") + informativeText;
    }

    std::vector<QUrl> opened;
    QStringList folders;
    QStringList copied;
    QStringList messages;
    int terminals = 0;
};

} // namespace pelorin::test
