#include <QCoreApplication>

#include <gmock/gmock.h>

// The kit posts to the main loop and resumes coroutines from it, so every test needs an
// application object; none of them needs a window.
int main(int argc, char** argv)
{
    // No test may reach the session's real keyring or notification service.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelorin-test-bus");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
