#include <QCoreApplication>

#include <gtest/gtest.h>

// The kit and the transports resume coroutines from the main loop, so every test needs an
// application object.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
