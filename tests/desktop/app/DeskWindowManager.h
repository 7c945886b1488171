#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace pelorin::test {

// A window manager on a test's display, as a real desktop has one: openbox places and frames the
// desk's windows, gives the keyboard to the window it activates and honours transient sheets. It
// reads its settings from `home` (a folder of the test's), never from the real home, and ends when
// this goes. Running once it has taken over the screen's windows.
class DeskWindowManager {
public:
    DeskWindowManager(const QString& display, const QString& home);
    ~DeskWindowManager();
    DeskWindowManager(const DeskWindowManager&) = delete;
    DeskWindowManager& operator=(const DeskWindowManager&) = delete;

    bool isRunning() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

private:
    std::unique_ptr<QProcess> process_;
    QString error_;
};

} // namespace pelorin::test
