// GoogleTest main for tests that need Qt: a QGuiApplication on the offscreen platform, so that
// coroutines, timers, sockets and QML views work inside test bodies.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "tests/support/test_env.h"

int main(int argc, char** argv) {
    vennari::test::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
