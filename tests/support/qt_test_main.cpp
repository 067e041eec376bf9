// GoogleTest main for tests that need Qt: a QGuiApplication on the offscreen platform, so that
// coroutines, timers, sockets and QML views work inside test bodies.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "tests/support/live_objects_check.h"
#include "tests/support/suite_set_up_failures.h"
#include "tests/support/test_env.h"

int main(int argc, char** argv) {
    vennari::test::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    vennari::test::failCasesOfFailedSuiteSetUps();
    // As the runner does: a test that hosts the application may show the sign-in screen's web
    // view, whose engine shares its contexts with the window's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QGuiApplication app(argc, argv);
    // What a case queued runs before it is counted, as the loop would run it next: a deferred
    // deletion, or the resumption of a task whose wait ended with the case (a closed connection
    // posts that). A few rounds, as either may queue the next.
    vennari::test::checkLiveObjectsAfterEveryCase([] {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    });
    vennari::test::resetProcessStateBetweenCases();
    return RUN_ALL_TESTS();
}
