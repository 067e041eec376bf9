// The assistant's export dialog on a real desktop: Xvfb and openbox, and the desktop's file
// chooser portal with its GTK backend (scripts/world/portal) on a session bus of the test's
// own. The export asks the portal to save its page: the desktop's dialog opens with the
// export's title, suggested name and HTML filter (tests/screenshots/assistant_export_dialog.png,
// taken of the X screen, since the dialog is the desktop's own window). A name typed there with
// its folder is the path the export writes to; Escape, which the backend reports as the dialog
// ended another way than by Cancel, answers no path and no error (not a failed dialog, which
// would put the page on the clipboard).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/features/assistant/presentation/export_dialog.h"
#include "platform/file_selector/file_selector.h"
#include "tests/app/main/x11_desktop.h"
#include "tests/support/qt_wait.h"
#include "tests/support/world_scripts.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

const QString kTitle = QStringLiteral("Call Overview · Dana Reyes");
const std::string kSuggested = "call-overview-cdr-post-1-2026-12-18.html";

class ExportDialogOnADesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString missing = test::X11Desktop::missingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/packages.txt)";
        for (const char* program :
             {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk"})
            if (!QFile::exists(program))
                GTEST_SKIP() << program << " is not installed (scripts/packages.txt)";
        QProcessEnvironment env;
        ASSERT_TRUE(desktop.start(env));
        display = env.value("DISPLAY");
        QProcess portal;
        portal.start(test::worldScript("portal"), {"start", world.filePath("portal"), display});
        ASSERT_TRUE(portal.waitForFinished(30000));
        const QByteArray printed = portal.readAllStandardOutput();
        ASSERT_EQ(portal.exitCode(), 0) << portal.readAllStandardError().toStdString();
        for (const QByteArray& line : printed.split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                bus = line.mid(int(sizeof("DBUS_SESSION_BUS_ADDRESS")));
        ASSERT_FALSE(bus.isEmpty()) << printed.constData();
        // The selector speaks to the session bus of this process: the portal's.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        selector = platform::createFileSelector();
    }
    void TearDown() override {
        selector.reset();
        QProcess::execute(test::worldScript("portal"), {"stop", world.filePath("portal")});
        desktop.stop();
    }

    // Opens the export's dialog; `answer` is set once it answers (an error as its text).
    QCoro::Task<> ask() {
        try {
            auto asking = askExportPath(*selector, kTitle.toStdString(), kSuggested, "html");
            answer = co_await std::move(asking);
        } catch (const std::exception& error) {
            failure = error.what();
            answer = std::optional<std::string>();
        }
    }
    // The dialog's window once it is shown, else the empty text.
    QString dialog() {
        QString window;
        test::waitUntil(
            [&] {
                window = desktop.run("xdotool", {"search", "--onlyvisible", "--name", kTitle})
                             .split('\n', Qt::SkipEmptyParts)
                             .value(0);
                return !window.isEmpty();
            },
            15s);
        return window;
    }
    // Keys to the dialog's window, as a person types them (to the focused window: GTK takes
    // no keys sent to a window directly).
    void keys(const QString& window, const QStringList& what, bool asText = false) {
        desktop.run("xdotool", {"windowactivate", "--sync", window});
        desktop.run("xdotool", QStringList{asText ? "type" : "key"} + what);
    }
    bool answered() {
        return test::waitUntil([&] { return answer.has_value(); }, 15s);
    }
    // The whole X screen, where the desktop draws the dialog.
    ::testing::AssertionResult screenshot(const QString& name) {
        const QString folder = qEnvironmentVariable("VENNARI_BINARY_DIR") + "/tests/screenshots";
        QDir().mkpath(folder);
        const QString file = folder + "/" + name + ".png";
        QFile::remove(file);
        // A copy of ffmpeg under a name of its own: an application starting beside this test
        // would take an "ffmpeg" for its own leftover helper and end it.
        const QString ffmpeg = test::privateTool("ffmpeg");
        if (ffmpeg.isEmpty())
            return ::testing::AssertionFailure() << "no copy of ffmpeg";
        QProcess grab;
        grab.setProcessChannelMode(QProcess::MergedChannels);
        grab.start(ffmpeg, {"-loglevel", "error", "-f", "x11grab", "-video_size", "1280x1024", "-i",
                            display, "-frames:v", "1", "-y", file});
        const bool ended = grab.waitForFinished(15000);
        if (QFile::exists(file))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "ffmpeg " << (ended ? "ended with " + std::to_string(grab.exitCode()) : "ran on")
               << " without the picture of " << display.toStdString() << ": "
               << grab.readAll().toStdString();
    }

    QTemporaryDir world;
    test::X11Desktop desktop;
    QString display;
    QByteArray bus;
    std::unique_ptr<platform::FileSelector> selector;
    std::optional<std::optional<std::string>> answer;
    std::string failure;
};

TEST_F(ExportDialogOnADesktop, TheDesktopsDialogSavesWhereTheUserSaysAndCancelsToNoPath) {
    auto first = ask();
    const QString window = dialog();
    ASSERT_FALSE(window.isEmpty()) << "no dialog named " << kTitle.toStdString();
    // The dialog settles (its file list and the name's selection) before it is taken.
    ASSERT_TRUE(desktop.settled(window, 20s)) << "the dialog did not settle";
    EXPECT_TRUE(screenshot("assistant_export_dialog"));
    // A path typed in the name field chooses the folder too.
    QTemporaryDir chosen;
    const QString target = chosen.filePath("dana-reyes.html");
    keys(window, {"ctrl+a"});
    keys(window, {target}, true);
    keys(window, {"Return"});
    ASSERT_TRUE(answered()) << "the dialog did not answer";
    EXPECT_EQ(failure, "");
    EXPECT_EQ(*answer, std::optional<std::string>(target.toStdString()));

    // Opened again, once the first has gone, and dismissed with Escape: no path, and no error
    // either.
    ASSERT_TRUE(test::waitUntil([&] { return !desktop.viewable(window); }, 15s));
    answer.reset();
    auto second = ask();
    const QString again = dialog();
    ASSERT_FALSE(again.isEmpty());
    // The desktop's dialog takes keys once it has settled.
    ASSERT_TRUE(desktop.settled(again, 20s)) << "the dialog did not settle";
    keys(again, {"Escape"});
    ASSERT_TRUE(answered()) << "the dismissed dialog did not answer";
    EXPECT_EQ(failure, "");
    EXPECT_EQ(*answer, std::nullopt);
}

}  // namespace
}  // namespace vennari
