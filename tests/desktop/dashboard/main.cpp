#include <QApplication>

#include <gmock/gmock.h>

#include <cstdlib>

// The kit posts to the main loop and resumes coroutines from it, and the Today screen's tests
// draw widgets, so every test runs under an application drawn offscreen.
int main(int argc, char** argv)
{
    // No test may reach the session's real keyring or notification service, or a display.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelorin-test-bus");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
