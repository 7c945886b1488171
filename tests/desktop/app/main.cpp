#include <QCoreApplication>

#include <gmock/gmock.h>

// The test drives other programs (Xvfb, the app, the gateway double) and needs only an event
// loop of its own.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
