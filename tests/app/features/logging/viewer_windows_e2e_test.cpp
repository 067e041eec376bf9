// The real program as the main window's viewer windows: each starts as a further instance (past
// the single-instance gate) on start data far longer than one argument may be, the app viewer
// answers a level push, the SIP viewer takes no calls, and a closed window leaves the list.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/secondary_windows/secondary_windows.h"
#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

struct ViewerWindowsTest : ::testing::Test {
    QTemporaryDir home;
    std::unique_ptr<platform::SecondaryWindows> windows;

    void SetUp() override {
        // The windows inherit this environment: a private home, runtime folder and screen.
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        qputenv("XDG_RUNTIME_DIR", test::makeRuntimeFolder(home.filePath("runtime")).toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        windows = platform::createSecondaryWindows(
            (qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari").toStdString());
    }
    void TearDown() override {
        windows.reset();  // ends the windows it started
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    std::string writeLog(const QString& name, const std::string& text) {
        QFile file(home.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(text.data(), qint64(text.size()));
        return file.fileName().toStdString();
    }
    long long open(const char* type, const std::string& path, bool withLevel) {
        nlohmann::ordered_json argument = {
            {"type", type}, {"initialContent", std::string(200000, 'x')}, {"filePath", path}};
        if (withLevel)
            argument["logLevel"] = "WARN";
        return windows->create({argument.dump(), "Viewer", 800, 600});
    }
    // Asks until the window answers (it starts up first); the last answer.
    std::pair<std::optional<std::string>, std::string> push(long long id) {
        std::pair<std::optional<std::string>, std::string> last;
        test::waitUntil(
            [&] {
                bool done = false;
                windows->call(id, "log_level_changed", "ERROR", 2s,
                              [&](std::optional<std::string> reply, std::string error) {
                                  last = {std::move(reply), std::move(error)};
                                  done = true;
                              });
                test::waitUntil([&] { return done; }, 3s);
                return last.first.has_value() ||
                       last.second.find("takes no calls") != std::string::npos;
            },
            60s);
        return last;
    }
};

TEST_F(ViewerWindowsTest, TheAppViewerAnswersALevelPushAndTheSipViewerTakesNoCalls) {
    const auto app = open("improved_app_log_viewer",
                          writeLog("APP_2025_03_07_14", " 2025-03-07 14:05:09.1, x\n"), true);
    const auto sip =
        open("improved_log_viewer",
             writeLog("SIP_2025_03_07_14", " 2025-03-07 14:05:09.1,  → REGISTER\n"), false);
    EXPECT_EQ(windows->ids(), (std::vector<long long>{app, sip}));

    const auto appReply = push(app);
    EXPECT_EQ(appReply.first, std::optional<std::string>("ok")) << appReply.second;
    const auto sipReply = push(sip);
    EXPECT_FALSE(sipReply.first.has_value());
    EXPECT_NE(sipReply.second.find("takes no calls"), std::string::npos) << sipReply.second;
}

TEST_F(ViewerWindowsTest, AViewerThatStartsAndClosesLeavesTheMainWindowsHelpersRunning) {
    // A helper of the main window's, by one of the names the start-up clean-up looks for.
    const QString helper = home.filePath("ffprobe");
    ASSERT_TRUE(QFile::copy("/bin/sleep", helper));
    QProcess running;
    running.start(helper, {"60"});
    ASSERT_TRUE(running.waitForStarted());

    // The viewer started as the main window starts it, then closed as a user closes it.
    const QString start = home.filePath("viewer.start");
    {
        QFile file(start);
        file.open(QIODevice::WriteOnly);
        nlohmann::ordered_json argument = {
            {"type", "improved_app_log_viewer"},
            {"initialContent", ""},
            {"filePath", writeLog("APP_2025_03_07_14", " 2025-03-07 14:05:09.1, x\n")},
            {"logLevel", "INFO"}};
        file.write(("vennari-window-test-1\nViewer\n800 600\n" + argument.dump()).c_str());
    }
    QProcess viewer;
    viewer.setProcessChannelMode(QProcess::MergedChannels);
    viewer.start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari",
                 {"multi_window", "1", "@" + start});
    ASSERT_TRUE(test::waitUntil(
        [&] {
            viewer.waitForReadyRead(100);
            return viewer.peek(1 << 20).contains("[LogLevelSync][viewer] seeded");
        },
        60s))
        << viewer.readAll().toStdString();
    viewer.terminate();
    ASSERT_TRUE(viewer.waitForFinished(30000));
    EXPECT_FALSE(QFile::exists(start));  // read and removed
    EXPECT_EQ(running.state(), QProcess::Running) << viewer.readAll().toStdString();
    running.kill();
    running.waitForFinished();
}

}  // namespace
}  // namespace vennari
