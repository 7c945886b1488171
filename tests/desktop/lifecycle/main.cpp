#include "desktop/lifecycle/QuitSignalSource.h"

#include <QCoreApplication>

#include <gmock/gmock.h>

#include <cstdlib>

// The quit signals are blocked before any thread exists, as the app does, so that a test can send
// one to this process and read it from a signal source. The session bus leads nowhere.
int main(int argc, char** argv)
{
    pelorin::QuitSignalSource::blockQuitSignals();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelorin-tests-use-a-private-bus", 1);
    QCoreApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
