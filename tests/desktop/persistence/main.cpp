#include <QCoreApplication>

#include <gmock/gmock.h>

// The writer resumes its callers on the main loop and the virtual clock runs it, so every test
// needs an application object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
