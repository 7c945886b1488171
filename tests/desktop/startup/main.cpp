#include <QCoreApplication>

#include <gmock/gmock.h>

// The start-up resumes its coroutines from the main loop, so every test needs an application object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
