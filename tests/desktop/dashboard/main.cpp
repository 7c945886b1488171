#include "design/PelorinAppStyle.h"

#include <QApplication>

#include <gmock/gmock.h>

#include <cstdlib>

// The kit posts to the main loop and resumes coroutines from it, so every test needs an
// application object; the views are drawn offscreen, without a display.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // No test may reach the session's real keyring or notification service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelorin-test-bus");
    QApplication app(argc, argv);
    pelorin::PelorinAppStyle::install();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
