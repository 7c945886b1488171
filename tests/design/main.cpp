#include "design/PelorinAppStyle.h"

#include <QApplication>

#include <gmock/gmock.h>

#include <cstdlib>

// Widgets need a QApplication; the offscreen platform draws them without a display. The session
// bus leads nowhere, so nothing under test reaches the real desktop's portal by accident.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelorin-tests-use-a-private-bus", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    pelorin::PelorinAppStyle::install();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
