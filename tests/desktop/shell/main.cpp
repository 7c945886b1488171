#include "design/PelorinAppStyle.h"

#include <QApplication>

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The offscreen platform says these of every fixed-size or raised window; no news here.
void quietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("does not support propagateSizeHints")) ||
        message.contains(QLatin1String("does not support raise()")))
        return;
    std::fputs(qPrintable(qFormatLogMessage(type, context, message) + QLatin1Char('\n')), stderr);
}

} // namespace

// Widgets need a QApplication; the offscreen platform draws them without a display. The session
// bus leads nowhere, so nothing under test reaches the real desktop by accident.
int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelorin-tests-use-a-private-bus", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    qInstallMessageHandler(quietMessages);
    QApplication app(argc, argv);
    pelorin::PelorinAppStyle::install();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
