#pragma once

#include "design/RecordingAnnouncer.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/terminal/views/TerminalWorkspaceViewServices.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

#include <QApplication>
#include <QUuid>

#include <optional>

namespace pelorin::test {

// A folder picker that answers what the test set, and remembers where it was opened.
class ScriptedTerminalFolderChooser : public FolderChooser {
public:
    std::optional<QString> answer;
    QStringList startedIn;

    std::optional<QString> chooseFolder(QWidget*) override { return answer; }
    std::optional<QString> chooseFolderFrom(QWidget*, const QString& startFolder, const QString&) override
    {
        startedIn << startFolder;
        return answer;
    }
};

// The desktop around the terminal views: a clipboard, announcements and a folder picker that
// only record.
struct TerminalViewDesktop {
    RecordingDesktopServices desktop;
    RecordingAnnouncer announcer;
    ScriptedTerminalFolderChooser folders;

    TerminalViewServices services() { return {desktop, folders, announcer}; }
};

// Lets queued view updates and posted deletions run.
inline void settleTerminalViews()
{
    for (int round = 0; round < 3; ++round)
        QApplication::processEvents();
}

inline QUuid terminalTestID(int n)
{
    return QUuid::fromString(QStringLiteral("7A3C0000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

} // namespace pelorin::test
