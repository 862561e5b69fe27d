// The media layer's tests run inside a QCoreApplication: what a playback tells comes through
// its bus watch, which the application's event loop runs.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
