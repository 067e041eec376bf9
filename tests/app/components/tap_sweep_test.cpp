// The harness's tap sweep against overlays made to leak: a floating button, a sheet and a
// dialog over a list of rows, each once with Qt's own tap handler or without a press-taking
// background (the sweep must name the row or backdrop beneath) and once the kit's way (it must
// find nothing). The sweep's taps run in copies of the process: the page's own count of what
// reacted is still zero afterwards.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTextStream>

#include "tests/support/quick_harness.h"
#include "tests/support/tap_sweep.h"

void qml_register_types_Vennari_Kit();

namespace vennari {
namespace {

struct OverlayCase {
    const char* name;
    // Laid over ten rows 56 high, each with the kit's tap handler.
    const char* overlay;
    // What the sweep must name as having reacted beneath; empty: nothing strays.
    const char* stray;
};

void PrintTo(const OverlayCase& c, std::ostream* out) {
    *out << c.name;
}

class TapSweep : public ::testing::TestWithParam<OverlayCase> {
protected:
    void SetUp() override {
        qml_register_types_Vennari_Kit();
        if (!test::tapSweepAvailable())
            GTEST_SKIP() << "no sandbox for the sweep's forks in this kernel";
    }
    QUrl page(const OverlayCase& c) {
        const QString dir =
            qEnvironmentVariable("VENNARI_BINARY_DIR", QDir::currentPath()) + "/tests/tap_sweep";
        QDir().mkpath(dir);
        const QString path = dir + "/" + c.name + ".qml";
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QTextStream out(&file);
        out << R"(import QtQuick
import Vennari.Kit
Rectangle {
    id: root
    property int reactions: 0
    color: "white"
    Column {
        width: parent.width
        Repeater {
            model: 10
            Rectangle {
                required property int index
                objectName: "row" + index
                width: parent.width
                height: 56
                color: index % 2 ? "#eeeeee" : "#dddddd"
                Tap { onTapped: root.reactions++ }
            }
        }
    }
)" << c.overlay
            << "\n}\n";
        return QUrl::fromLocalFile(path);
    }
};

TEST_P(TapSweep, NamesWhatReactsBeneathAnOverlay) {
    const auto& c = GetParam();
    test::QuickHarness harness;
    harness.setSweepTaps(false);  // the sweep is what is tested here
    ASSERT_TRUE(harness.load(page(c), {360, 560}));
    ASSERT_TRUE(harness.framesDrawn(2));

    const QStringList strays = harness.strayTaps();
    if (std::string(c.stray).empty()) {
        EXPECT_TRUE(strays.isEmpty()) << qPrintable(strays.join('\n'));
    } else {
        ASSERT_FALSE(strays.isEmpty());
        EXPECT_TRUE(strays.join('\n').contains(QLatin1String(c.stray)))
            << qPrintable(strays.join('\n'));
    }
    EXPECT_EQ(harness.root()->property("reactions").toInt(), 0)
        << "every tap of the sweep ran in a copy of the process";
}

INSTANTIATE_TEST_SUITE_P(Overlays, TapSweep,
                         ::testing::Values(OverlayCase{"leaky_floating_button",
                                                       R"(Rectangle {
                           objectName: "fab"
                           x: 280; y: 480; width: 56; height: 56; radius: 28; color: "purple"
                           TapHandler { onTapped: root.reactions++ }
                       })",
                                                       "row9"},
                                           OverlayCase{"floating_button", R"(Rectangle {
                           objectName: "fab"
                           x: 280; y: 480; width: 56; height: 56; radius: 28; color: "purple"
                           Tap { onTapped: root.reactions++ }
                       })",
                                                       ""},
                                           OverlayCase{"leaky_sheet",
                                                       R"(Rectangle {
                           objectName: "sheet"
                           y: 200; width: parent.width; height: 360; color: "white"
                           Rectangle {
                               objectName: "day"
                               x: 20; y: 20; width: 40; height: 40; color: "lavender"
                               Tap { onTapped: root.reactions++ }
                           }
                       })",
                                                       "row"},
                                           OverlayCase{"sheet", R"(Rectangle {
                           objectName: "sheet"
                           y: 200; width: parent.width; height: 360; color: "white"
                           Tap {}
                           Rectangle {
                               objectName: "day"
                               x: 20; y: 20; width: 40; height: 40; color: "lavender"
                               Tap { onTapped: root.reactions++ }
                           }
                       })",
                                                       ""},
                                           OverlayCase{"leaky_dialog_card",
                                                       R"(Rectangle {
                           objectName: "backdrop"
                           anchors.fill: parent; color: "black"; opacity: 0.5
                           Tap { onTapped: root.reactions++ }
                       }
                       Rectangle {
                           objectName: "card"
                           anchors.centerIn: parent; width: 280; height: 160; color: "white"
                       })",
                                                       "backdrop"},
                                           OverlayCase{"dialog", R"(Rectangle {
                           objectName: "backdrop"
                           anchors.fill: parent; color: "black"; opacity: 0.5
                           Tap { onTapped: root.reactions++ }
                       }
                       Rectangle {
                           objectName: "card"
                           anchors.centerIn: parent; width: 280; height: 160; color: "white"
                           Tap {}
                       })",
                                                       ""}));

}  // namespace
}  // namespace vennari
