// The UI driver of the end-to-end tests taps an item where the next frame draws it, also when
// the item has only just been made and its positioner has not placed it yet, and taps nothing
// out of the window; an item below the fold of a scrolled page is brought into view first; a
// list's rows are counted, those out of sight too; it tells whether the window's own restore
// runs or has not settled yet, by the application's clock; and an awaited command answers once
// what it asks for holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QQuickItem>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "app/main/ui_test_driver.h"
#include "app/utils/window_manager_helper/window_manager_helper.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/idle_window_control.h"
#include "tests/support/quick_harness.h"

namespace vennari {
namespace {

// Rows a column places below each other once the scene is next polished; a tap names the row.
constexpr const char* kRows = R"(
import QtQuick
Item {
    id: root
    width: 300
    height: 400
    property var rows: []
    property string tapped: ""
    Column {
        objectName: "column"
        y: 100
        Repeater {
            model: root.rows
            delegate: Rectangle {
                id: row
                required property string modelData
                objectName: "row_" + modelData
                width: 200
                height: 40
                TapHandler {
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onTapped: root.tapped = row.objectName
                }
            }
        }
    }
}
)";

// The driver's answers, read from a pipe of the test's own in place of the standard output
// while it lives.
class Answers {
public:
    Answers() {
        EXPECT_EQ(::pipe(_ends), 0);
        ::fcntl(_ends[0], F_SETFL, O_NONBLOCK);
        std::fflush(stdout);
        _standardOutput = ::dup(STDOUT_FILENO);
        ::dup2(_ends[1], STDOUT_FILENO);
    }
    ~Answers() {
        std::fflush(stdout);
        ::dup2(_standardOutput, STDOUT_FILENO);
        ::close(_standardOutput);
        ::close(_ends[0]);
        ::close(_ends[1]);
    }
    // Writes `line` to the driver's pipe `pipe`; its answer, once `lines` whole lines have come.
    std::string to(int pipe, const char* line, int lines = 1) {
        // No expectation here: its message would go into the pipe and be lost.
        const size_t length = std::strlen(line);
        if (::write(pipe, line, length) != qsizetype(length))
            return "<not written>";
        std::string read;
        (void)QTest::qWaitFor(
            [&] {
                char buffer[256];
                for (ssize_t got; (got = ::read(_ends[0], buffer, sizeof buffer)) > 0;)
                    read.append(buffer, size_t(got));
                return std::count(read.begin(), read.end(), '\n') >= lines;
            },
            5000);
        return read;
    }

private:
    int _ends[2] = {-1, -1};
    int _standardOutput = -1;
};

// `text` written as `name` in `folder`: its address, or an empty one when it could not be written.
QUrl qmlIn(const QTemporaryDir& folder, const char* name, const char* text) {
    QFile qml(folder.filePath(name));
    if (!folder.isValid() || !qml.open(QIODevice::WriteOnly) || qml.write(text) < 0)
        return {};
    qml.close();
    return QUrl::fromLocalFile(qml.fileName());
}

// The driver of `harness`'s window as viewer window `window`, started the way the binary starts
// it (the environment set only while it starts): the pipe it reads, open for writing, or -1.
int driverPipe(const QTemporaryDir& folder, test::QuickHarness& harness, long long window) {
    qputenv("VENNARI_UI_TEST_DRIVER", "1");
    qputenv("VENNARI_UI_TEST_WINDOWS", folder.path().toLocal8Bit());
    UiTestDriver::startForWindowIfAsked(harness.view(), window);
    qunsetenv("VENNARI_UI_TEST_DRIVER");
    qunsetenv("VENNARI_UI_TEST_WINDOWS");
    return ::open(folder.filePath("window-" + QString::number(window)).toLocal8Bit().constData(),
                  O_WRONLY | O_NONBLOCK);
}

TEST(UiTestDriver, TapsARowThatHasJustAppearedWhereItIsDrawn) {
    QTemporaryDir folder;
    const QUrl qml = qmlIn(folder, "Rows.qml", kRows);
    ASSERT_FALSE(qml.isEmpty());
    test::QuickHarness harness;
    ASSERT_TRUE(harness.load(qml));

    const int pipe = driverPipe(folder, harness, 7);
    ASSERT_GE(pipe, 0);

    for (const char* verb : {"tap", "menu"}) {
        harness.root()->setProperty("tapped", QString());
        harness.root()->setProperty("rows", QStringList{});
        ASSERT_TRUE(harness.framesDrawn());  // the empty column is drawn
        // The rows come and the command is read before any frame has placed them.
        harness.root()->setProperty("rows", QStringList{"a", "b", "c"});
        const QByteArray line = QByteArray(verb) + " row_c\n";
        ASSERT_EQ(::write(pipe, line.constData(), size_t(line.size())), line.size());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !harness.root()->property("tapped").toString().isEmpty(); }, 5000))
            << verb;
        EXPECT_EQ(harness.root()->property("tapped").toString().toStdString(), "row_c") << verb;
    }

    // Rows slid out of the window, as a closed side menu's are: no tap, and the answer says so.
    harness.root()->setProperty("tapped", QString());
    harness.view().rootObject()->findChild<QQuickItem*>("column")->setX(-400);
    const std::string answered = Answers().to(pipe, "tap row_c\n");
    EXPECT_NE(answered.find("ui none row_c"), std::string::npos) << answered;
    EXPECT_EQ(harness.root()->property("tapped").toString().toStdString(), "");
    ::close(pipe);
}

// A label and a button that the test changes while the driver waits for them.
constexpr const char* kChanging = R"(
import QtQuick
Item {
    id: root
    width: 300
    height: 400
    property string label: "other"
    property bool shown: false
    property int taps: 0
    Text { objectName: "label"; text: root.label }
    Rectangle {
        objectName: "button"
        visible: root.shown
        y: 100
        width: 100
        height: 40
        TapHandler { onTapped: root.taps++ }
    }
}
)";

// An awaited command is answered once what it asks for holds: at once, once the application has
// changed it, or with its last answer at the deadline; a tap goes once, and what comes behind an
// await is answered after it.
TEST(UiTestDriver, AnAwaitedCommandAnswersOnceWhatItAsksForHolds) {
    QTemporaryDir folder;
    const QUrl qml = qmlIn(folder, "Changing.qml", kChanging);
    ASSERT_FALSE(qml.isEmpty());
    test::QuickHarness harness;
    ASSERT_TRUE(harness.load(qml));
    const int pipe = driverPipe(folder, harness, 11);
    ASSERT_GE(pipe, 0);
    QObject* root = harness.root();
    const std::string prefix = "vennari: window 11 ui ";

    struct Case {
        const char* name;
        const char* label;      // before the command
        const char* changedTo;  // by the application 300 ms after it; none: unchanged
        const char* command;
        const char* answer;
        bool waited;  // answered only after the change (or the deadline)
    };
    const Case cases[] = {
        {"already so", "ready", nullptr, "await 5000 text label\ttext label ready\n",
         "text label ready", false},
        {"changed later", "other", "ready", "await 5000 text label\ttext label ready\n",
         "text label ready", true},
        {"never so: the last answer at the deadline", "other", "still other",
         "await 1000 text label\ttext label ready\n", "text label still other", true},
        {"refused without the answer it waits for", "other", nullptr, "await 1000 text label\n",
         "none await", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root->setProperty("label", QString::fromUtf8(c.label));
        bool changed = false;
        if (c.changedTo)
            QTimer::singleShot(300, root, [&] {
                root->setProperty("label", QString::fromUtf8(c.changedTo));
                changed = true;
            });
        const std::string answered = Answers().to(pipe, c.command);
        EXPECT_EQ(answered, prefix + c.answer + "\n");
        EXPECT_EQ(changed, c.waited);
        // No timer of a case left for the next.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !c.changedTo || changed; }, 2000));
    }

    // A tap on a button that shows later goes once, and the text asked behind it is answered
    // after it.
    root->setProperty("label", QStringLiteral("other"));
    QTimer::singleShot(300, root, [&] {
        root->setProperty("shown", true);
        root->setProperty("label", QStringLiteral("shown"));
    });
    Answers answers;
    const std::string both =
        answers.to(pipe, "await 5000 tap button\ttapped button\ntext label\n", 2);
    EXPECT_EQ(both, prefix + "tapped button\n" + prefix + "text label shown\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->property("taps").toInt() > 0; }, 5000));
    EXPECT_EQ(root->property("taps").toInt(), 1);
    ::close(pipe);
}

// A page taller than the window, in a flickable inside another one, with a button at its foot.
constexpr const char* kLongPage = R"(
import QtQuick
Item {
    id: root
    width: 300
    height: 400
    property string tapped: ""
    Flickable {
        objectName: "outer"
        anchors.fill: parent
        contentHeight: 3000
        Flickable {
            objectName: "inner"
            y: 500
            width: 300
            height: 300
            contentHeight: 2000
            Rectangle {
                objectName: "foot"
                y: 1800
                width: 200
                height: 40
                TapHandler { onTapped: root.tapped = "foot" }
            }
        }
    }
}
)";

TEST(UiTestDriver, RevealsAnItemBelowTheFoldSoThatATapReachesIt) {
    QTemporaryDir folder;
    const QUrl qml = qmlIn(folder, "LongPage.qml", kLongPage);
    ASSERT_FALSE(qml.isEmpty());
    test::QuickHarness harness;
    ASSERT_TRUE(harness.load(qml));
    const int pipe = driverPipe(folder, harness, 8);
    ASSERT_GE(pipe, 0);
    const auto command = [&](const char* line) { return Answers().to(pipe, line); };

    // Out of the window at first: no tap.
    EXPECT_NE(command("tap foot\n").find("ui none foot"), std::string::npos);
    EXPECT_NE(command("reveal foot\n").find("ui revealed foot"), std::string::npos);
    auto* foot = harness.view().rootObject()->findChild<QQuickItem*>("foot");
    const QPointF centre = foot->mapToScene(QPointF(foot->width() / 2, foot->height() / 2));
    EXPECT_TRUE(QRectF(0, 0, 300, 400).contains(centre)) << centre.x() << "," << centre.y();
    EXPECT_NE(command("tap foot\n").find("ui tapped foot"), std::string::npos);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return harness.root()->property("tapped") == "foot"; }, 5000));
    EXPECT_NE(command("reveal nothing\n").find("ui none nothing"), std::string::npos);
    ::close(pipe);
}

// A list of many rows, of which the view makes only those in sight, beside an item that is no
// list.
constexpr const char* kLongList = R"(
import QtQuick
Item {
    width: 300
    height: 400
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: 2000
        delegate: Rectangle { width: 300; height: 40 }
    }
    Rectangle { objectName: "plain"; width: 10; height: 10 }
}
)";

TEST(UiTestDriver, CountsTheRowsOfAListAndNothingElse) {
    QTemporaryDir folder;
    const QUrl qml = qmlIn(folder, "LongList.qml", kLongList);
    ASSERT_FALSE(qml.isEmpty());
    test::QuickHarness harness;
    ASSERT_TRUE(harness.load(qml));
    const int pipe = driverPipe(folder, harness, 9);
    ASSERT_GE(pipe, 0);
    const std::string counted = Answers().to(pipe, "count list\n");
    const std::string refused = Answers().to(pipe, "count plain\n");
    ::close(pipe);
    EXPECT_EQ(counted, "vennari: window 9 ui count list 2000\n");
    EXPECT_EQ(refused, "vennari: window 9 ui none plain\n");
}

// A focused field with the kit's resting caret, a shown spinner, a hidden item's animation and
// an item a Behavior grows.
constexpr const char* kBusy = R"(
import QtQuick
import Vennari.Kit
Item {
    width: 300
    height: 200
    TextInput {
        objectName: "field"
        width: 200
        height: 40
        focus: true
        font.pixelSize: 20
        cursorDelegate: RestingCaret {
            blinks: 1
        }
    }
    Rectangle {
        objectName: "spinning"
        y: 60
        width: 20
        height: 20
        RotationAnimator on rotation {
            objectName: "turn"
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
    Item {
        objectName: "hiddenHost"
        visible: false
        NumberAnimation on x {
            objectName: "slide"
            from: 0
            to: 100
            duration: 1000
            loops: Animation.Infinite
        }
    }
    // What grows in by a Behavior, once its height changes after loading.
    Rectangle {
        id: growing
        objectName: "growing"
        y: 100
        width: 20
        height: 0
        Behavior on height {
            NumberAnimation {
                objectName: "grow"
                duration: 100000
            }
        }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: growing.height = 80
    }
}
)";

TEST(UiTestDriver, NamesWhatRunsAtRestAndCountsTheFramesDrawn) {
    QTemporaryDir folder;
    const QUrl qml = qmlIn(folder, "Busy.qml", kBusy);
    ASSERT_FALSE(qml.isEmpty());
    test::QuickHarness harness;
    // What runs at rest is the animations: they run here.
    harness.setAnimated(true);
    ASSERT_TRUE(harness.load(qml));
    harness.view().requestActivate();
    const int pipe = driverPipe(folder, harness, 10);
    ASSERT_GE(pipe, 0);
    ASSERT_TRUE(harness.framesDrawn());
    // While the caret blinks, its animation is named too; the spinner turns, and the hidden
    // item's animation is named hidden.
    const std::string blinking = Answers().to(pipe, "running\n");
    EXPECT_NE(blinking.find("[caretBlink] in field (shown)"), std::string::npos) << blinking;
    EXPECT_NE(blinking.find("[turn] in spinning (shown)"), std::string::npos) << blinking;
    EXPECT_NE(blinking.find("[slide] in hiddenHost (hidden)"), std::string::npos) << blinking;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Answers().to(pipe, "running\n").find("[grow] in growing (shown)") !=
                   std::string::npos;
        },
        10000));
    // Its one blink over, the caret stays lit and is no more named.
    std::string resting;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            resting = Answers().to(pipe, "running\n");
            return resting.find("caretBlink") == std::string::npos;
        },
        10000))
        << resting;
    EXPECT_NE(resting.find("[turn] in spinning (shown)"), std::string::npos) << resting;
    const std::string frames = Answers().to(pipe, "frames\n");
    ::close(pipe);
    EXPECT_EQ(frames.rfind("vennari: window 10 ui frames ", 0), 0u) << frames;
    EXPECT_GT(std::atoll(frames.c_str() + std::strlen("vennari: window 10 ui frames ")), 0)
        << frames;
}

// A window control that takes every request and does nothing with it.
using StillWindow = test::IdleWindowControl;

TEST(UiTestDriver, SaysWhetherTheWindowsOwnRestoreRunsOrHasSettled) {
    QTemporaryDir folder;
    const QUrl qml =
        qmlIn(folder, "Plain.qml", "import QtQuick\nItem { width: 100; height: 100 }\n");
    ASSERT_FALSE(qml.isEmpty());
    test::QuickHarness harness;
    ASSERT_TRUE(harness.load(qml));
    const int pipe = driverPipe(folder, harness, 10);
    ASSERT_GE(pipe, 0);
    const auto restoring = [&] { return Answers().to(pipe, "restoring\n"); };
    const std::string yes = "vennari: window 10 ui restoring yes\n";
    const std::string no = "vennari: window 10 ui restoring no\n";

    StillWindow window;
    FakeClock clock;
    WindowManagerHelper::install(&window, &clock);
    EXPECT_EQ(restoring(), no) << "before any restore";
    auto restore = WindowManagerHelper::restoreWindow();
    EXPECT_EQ(restoring(), yes) << "while the restore runs";
    // The restore's own 100 ms, then its settling to the last millisecond, then past it.
    using std::chrono::milliseconds;
    const std::pair<milliseconds, const std::string*> steps[] = {
        {milliseconds(100), &yes},
        {WindowManagerHelper::kRestoreSettle - milliseconds(1), &yes},
        {milliseconds(1), &no}};
    for (const auto& [step, expected] : steps) {
        clock.advance(step);
        EXPECT_EQ(restoring(), *expected) << "after " << clock.monotonic().count() << " us";
    }
    WindowManagerHelper::install(nullptr, nullptr);
    ::close(pipe);
}

}  // namespace
}  // namespace vennari
