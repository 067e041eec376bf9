// The toast banner's place: under the window's own bar, and below the call badge while one shows
// there, so a toast never covers the badge's Hang up or Accept for its seconds.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTextStream>

#include "app/components/app_toast_controller.h"
#include "app/components/kit_typeface.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();

namespace vennari {
namespace {

class ToastBanner : public ::testing::Test {
protected:
    void SetUp() override {
        qml_register_types_Vennari_Kit();
        useKitTypeface();
        AppToastController::setInstanceForTesting(std::make_unique<AppToastController>(_clock));
    }
    void TearDown() override { AppToastController::setInstanceForTesting(nullptr); }

    // A window laid out as the application's: its bar, then a column whose first row is the
    // call badge, and the banner over the column.
    QUrl page() {
        const QString dir =
            qEnvironmentVariable("VENNARI_BINARY_DIR", QDir::currentPath()) + "/tests/gallery";
        QDir().mkpath(dir);
        const QString path = dir + "/toast_banner_page.qml";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream(&file) << R"(import QtQuick
import Vennari.Kit
Rectangle {
    color: Theme.surfaceMuted
    property alias badgeActive: badge.active
    Column {
        objectName: "pageColumn"
        anchors.fill: parent
        Item { width: parent.width; height: 40 }
        HeaderCallBadge { id: badge; width: parent.width; callerName: "Ada Lovelace" }
        Rectangle { width: parent.width; height: 400; color: Theme.surface }
    }
    AppToastBanner { topInset: 40 }
}
)";
        return QUrl::fromLocalFile(path);
    }
    static QRectF inScene(QQuickItem* item) {
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
    }

    FakeClock _clock;
};

TEST_F(ToastBanner, ShowsBelowTheCallBadgeAndUnderTheBarWithoutOne) {
    test::QuickHarness harness;
    ASSERT_TRUE(harness.load(page(), {390, 600}));
    AppToastController::instance().showToast("Note saved");
    struct Case {
        bool badge;
        qreal top;  // where the toast's card may begin at the highest
    };
    for (const Case c : {Case{true, 96}, Case{false, 40}, Case{true, 96}}) {
        SCOPED_TRACE(c.badge ? "with the badge" : "without it");
        harness.root()->setProperty("badgeActive", c.badge);
        ASSERT_TRUE(harness.framesDrawn());
        auto* card = harness.find("toastCard");
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(card->isVisible());
        const QRectF toast = inScene(card);
        EXPECT_GE(toast.top(), c.top);
        EXPECT_LE(toast.top(), c.top + 12);
        if (c.badge) {
            auto* hangUp = harness.find("callBadge_hangup");
            ASSERT_NE(hangUp, nullptr);
            EXPECT_FALSE(toast.intersects(inScene(hangUp)));
        }
    }
    harness.screenshot("toast_banner_below_call_badge");
}

}  // namespace
}  // namespace vennari
