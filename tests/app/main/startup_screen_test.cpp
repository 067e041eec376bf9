// The main window's start-up page: the splash, the splash saying it waits on the system
// keyring, and the page of a failed start-up with what failed and why, then the page coming back
// for a root view that failed. Screenshots: tests/screenshots/startup_*.png.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "app/main/startup_screen.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Main();

namespace vennari {
namespace {

QString textOf(test::QuickHarness& harness, const char* name) {
    auto* item = harness.find(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QString();
}
bool shows(test::QuickHarness& harness, const char* name) {
    auto* item = harness.find(QString::fromLatin1(name));
    return item && item->isVisible();
}

TEST(StartupScreen, SplashThenTheKeyringWaitThenWhatFailed) {
    qml_register_types_Vennari_Kit();
    qml_register_types_Vennari_Main();
    test::QuickHarness harness;
    harness.view().resize(400, 700);
    harness.view().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&harness.view()));
    StartupScreen screen(&harness.view());
    screen.show();
    ASSERT_NE(harness.root(), nullptr);
    EXPECT_EQ(harness.root()->objectName(), "startupScreen");
    EXPECT_TRUE(shows(harness, "startupSplash"));
    EXPECT_FALSE(shows(harness, "startupWaiting")) << "nothing is said before a wait is noticed";
    // What was drawn after it showed (canvases, spinners) is painted two frames on.
    EXPECT_TRUE(harness.framesDrawn(2));
    harness.screenshot("startup_splash");

    screen.waitingFor(StartupScreen::keyringWait());
    ASSERT_TRUE(shows(harness, "startupWaiting"));
    EXPECT_TRUE(textOf(harness, "startupWaiting").contains("system keyring"));
    harness.screenshot("startup_keyring_wait");
    screen.waitingFor({});
    EXPECT_FALSE(shows(harness, "startupWaiting"));

    screen.failed("The application's local data could not be opened.",
                  "cannot create /home/user/.local/share/Vennari: No space left on device");
    EXPECT_FALSE(shows(harness, "startupSplash"));
    ASSERT_TRUE(shows(harness, "startupFailure"));
    EXPECT_EQ(textOf(harness, "startupFailureTitle"), "Vennari could not start");
    EXPECT_EQ(textOf(harness, "startupFailureWhat"),
              "The application's local data could not be opened.");
    EXPECT_TRUE(textOf(harness, "startupFailureReason").contains("No space left on device"));
    EXPECT_TRUE(shows(harness, "startupClose"));
    harness.screenshot("startup_failure");

    // The root view replaced the page and then failed itself: the page comes back to say so.
    harness.view().setSource(QUrl(QStringLiteral("qrc:/qt/qml/Vennari/Main/NoSuchView.qml")));
    screen.failed("The application's screens could not be loaded.", "NoSuchView.qml: not found");
    ASSERT_NE(harness.root(), nullptr);
    EXPECT_EQ(textOf(harness, "startupFailureWhat"),
              "The application's screens could not be loaded.");

    // "Close" closes the window.
    ASSERT_TRUE(harness.click("startupClose"));
    EXPECT_TRUE(test::waitUntil([&] { return !harness.view().isVisible(); }));
}

}  // namespace
}  // namespace vennari
