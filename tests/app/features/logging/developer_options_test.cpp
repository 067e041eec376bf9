// The developer options page and its way in: Ctrl+D on the settings hub lists it; the page
// switches logging and its level, opens the viewers, downloads the logs and tells how that
// went, shows the connections and switches ICE restart. One screenshot per state
// (tests/screenshots/developer_options_*.png, settings_hub_developer.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/features/logging/bloc/logging_bloc.h"
#include "app/features/logging/data/sip_log_service.h"
#include "app/features/logging/presentation/developer_options_face.h"
#include "app/features/settings/presentation/settings_faces.h"
#include "app/features/settings/presentation/settings_scope.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "platform/preferences/preference_store.h"
#include "tests/app/features/settings/settings_world.h"
#include "tests/platform/preferences/fake_preference_store.h"
#include "tests/platform/secondary_windows/fake_secondary_windows.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Drives real QML pages in a test window and checks both what they draw and what they leave in the
// stores, the ports and the fake windows. The fixture installs its LoggingBloc and its ports
// before a page is opened, and a test calls open() itself so that it can first change a file or a
// port. A click or key press goes through the page to the bloc or a port, and the test then polls
// until the outcome shows. The last case does without the fixture and works on the process's
// shared preference store under a temporary data folder. Bloc and ports are process-wide, so they
// are taken away again after use.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Settings();
void qml_register_types_Vennari_Logging();

namespace vennari {
namespace {

using namespace std::chrono_literals;

const QUrl kPage("qrc:/qt/qml/Vennari/Logging/LoggingSettingsPage.qml");
const QUrl kHub("qrc:/qt/qml/Vennari/Settings/SettingsScreen.qml");

// Owns what the page and the bloc reach through bare pointers: the store, the log service, the
// fake windows and the ports. These have to stay alive until TearDown has dismantled the page and
// withdrawn the bloc.
struct DeveloperOptionsTest : ::testing::Test {
    test::SettingsUserWorld world;
    QTemporaryDir support;
    test::FakePreferenceStore store;
    test::FakeSecondaryWindows windows;
    std::unique_ptr<SipLogService> logs;
    std::unique_ptr<test::QuickHarness> harness;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    // Registered by address, so a test can still replace a single function after SetUp, even with
    // the page already open.
    DeveloperOptionsFace::Ports ports;
    bool ice = false;
    std::vector<bool> iceWrites;
    int exports = 0;
    // The first member tells success from failure: the download test swaps in an answer starting
    // with false and expects the message to become an error.
    LogExportResult exportAnswer{true,
                                 "Logs for the last 7 days have been downloaded to your "
                                 "Downloads folder.",
                                 "/tmp/logs_7_days.zip"};
    std::vector<std::string> pushed;

    // Runs once for the suite: the registrations are process-wide and have to be in place before a
    // page that imports these modules is loaded.
    static void SetUpTestSuite() {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Settings();
        qml_register_types_Vennari_Logging();
    }
    void SetUp() override {
        world.setUp();
        // Must exist before the bloc is made, which is given its bare pointer just below. The logs
        // go to the temporary folder, so no real log folder is touched.
        logs = std::make_unique<SipLogService>(
            SipLogService::Environment{[this] { return support.path().toStdString(); },
                                       [](const char*) { return ""; }, [](std::string_view) {}});
        // The installed instance takes the place of the one LoggingBloc::instance() would give, so
        // page and test see the same state. The level callback does nothing here.
        LoggingBloc::setInstanceForTesting(std::make_unique<LoggingBloc>(LoggingBloc::Dependencies{
            [this]() -> platform::PreferenceStore* { return &store; },
            [this] { return support.path().toStdString(); }, [](bool, LoggingLevelEnum) {},
            [](std::string_view) {}, logs.get(), &windows}));
        // One connection is up between two that are down, so the rows test notices when the middle
        // status ends up on a neighbour's row.
        ports.callManagerUp = [] { return false; };
        ports.subscriptionUp = [] { return true; };
        ports.extensionUp = [] { return false; };
        ports.iceRestart = [this] { return ice; };
        // Keeps the history and the current value apart: iceWrites shows how often the page wrote,
        // while ice is what the iceRestart port reads back afterwards.
        ports.setIceRestart = [this](bool value) {
            iceWrites.push_back(value);
            ice = value;
        };
        // Contains no co_await, so once started it runs to its end. The count goes up first, which
        // lets a test see that a click arrived before the page shows its message.
        ports.exportLogs = [this]() -> QCoro::Task<LogExportResult> {
            ++exports;
            LogExportResult answer = exportAnswer;
            co_return answer;
        };
        DeveloperOptionsFace::setPortsForTesting(&ports);
    }
    // Goes from the observer to the observed: the testers watch models reached through the page,
    // and the page uses the ports and the bloc. Withdrawing those two while the page still stood
    // would leave it without what it reads.
    void TearDown() override {
        testers.clear();
        harness.reset();
        DeveloperOptionsFace::setPortsForTesting(nullptr);
        LoggingBloc::setInstanceForTesting(nullptr);
        world.tearDown();
    }
    // The scope is attached to the engine before the view loads, so that it is there for objects
    // the page creates while loading. ASSERT_TRUE returns from this helper alone, not from the
    // test that called it.
    void open(const QUrl& view) {
        SettingsHooks hooks;
        // Navigation is recorded instead of carried out, so a test can compare the route that was
        // asked for.
        hooks.push = [this](const std::string& path) { pushed.push_back(path); };
        hooks.viewBuilt = [](std::string_view) { return true; };
        harness = std::make_unique<test::QuickHarness>();
        SettingsScope::attach(
            harness->engine(),
            std::make_unique<SettingsScope>(*world.user, SettingsServices{}, std::move(hooks)));
        ASSERT_TRUE(harness->load(view, {400, 760}));
    }
    LoggingBloc& bloc() { return LoggingBloc::instance(); }
    DeveloperOptionsFace* face() { return harness->root()->findChild<DeveloperOptionsFace*>(); }
    // False for an item that does not exist as well as for a hidden one. Qt Quick's isVisible()
    // also takes the ancestors into account, so an item inside a hidden parent counts as not
    // shown.
    bool shows(const QString& name) {
        auto* found = harness->find(name);
        return found && found->isVisible();
    }
    // A fresh window may drop its very first click: clicked until the wanted change shows.
    bool clickUntil(const QString& name, const std::function<bool()>& done) {
        // Each poll clicks again, so the condition has to turn true as soon as a click is handled.
        // For a switch, a condition that lagged behind would let the next poll click it back.
        return test::waitUntil([&] {
            harness->click(name);
            return done();
        });
    }
    void shot(const char* name) {
        // Pending events are delivered and two more frames drawn first, so the picture has the
        // state the test has just checked.
        test::drainLoop();
        EXPECT_TRUE(harness->framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }
};

TEST_F(DeveloperOptionsTest, LoggingOffShowsTheSwitchTheDownloadAndTheConnections) {
    open(kPage);
    ASSERT_NE(face(), nullptr);
    // Fatal mode aborts the run on the spot when a model breaks the rules of QAbstractItemModel.
    // The testers stay in the fixture so that they watch until TearDown.
    testers.push_back(std::make_unique<QAbstractItemModelTester>(
        face()->levels(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    testers.push_back(std::make_unique<QAbstractItemModelTester>(
        face()->connections(), QAbstractItemModelTester::FailureReportingMode::Fatal));
    EXPECT_TRUE(shows("enableLoggingSwitch"));
    EXPECT_TRUE(shows("downloadLogsButton"));
    EXPECT_FALSE(shows("loggingLevels"));
    EXPECT_FALSE(shows("viewSipLogsButton"));
    EXPECT_FALSE(shows("viewAppLogsButton"));
    const std::vector<std::pair<QString, QString>> rows = {{"Call Manager", "OFFLINE"},
                                                           {"Subscription Manager", "CONNECTED"},
                                                           {"Browser Extension", "OFFLINE"}};
    // Stops the test here on a wrong count, since the loop below reads three rows.
    ASSERT_EQ(face()->connections()->rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        auto index = face()->connections()->index(i);
        EXPECT_EQ(index.data(ConnectionRowsModel::TitleRole).toString(), rows[size_t(i)].first);
        EXPECT_EQ(index.data(ConnectionRowsModel::StatusRole).toString(), rows[size_t(i)].second);
    }
    // The calls' capture has its processing: nothing said about it.
    EXPECT_FALSE(shows("voiceProcessingProblem"));
    shot("developer_options_off");
}

TEST_F(DeveloperOptionsTest, ACaptureWithoutVoiceProcessingIsSaidUnderTheConnections) {
    // SetUp leaves this port unset, the case in which the page says nothing. It is set before the
    // page opens, so the first reading already finds the problem.
    ports.voiceProcessingProblem = [] {
        return QStringLiteral("the webrtcdsp element is missing");
    };
    open(kPage);
    ASSERT_TRUE(test::waitUntil([&] { return shows("voiceProcessingProblem"); }));
    EXPECT_EQ(harness->find("voiceProcessingProblem")->property("text").toString(),
              "Calls run without echo cancellation: the webrtcdsp element is missing");
    shot("developer_options_no_voice_processing");
}

TEST_F(DeveloperOptionsTest, LoggingOnOffersTheLevelsAndTheViewers) {
    // A viewer needs a log file to open on.
    std::ofstream(support.filePath("SIP_2024_01_02_03").toStdString()) << "REGISTER\n";
    open(kPage);
    ASSERT_TRUE(clickUntil("enableLoggingSwitch", [&] { return bloc().state().isEnabled; }));
    // Compared as exact text, so the order of the keys counts too. No level has been chosen yet,
    // which makes ERROR the level logging starts with.
    EXPECT_EQ(*platform::getString(store, "logging_settings"),
              R"({"isEnabled":true,"loggingLevel":"ERROR"})");
    ASSERT_TRUE(test::waitUntil([&] { return shows("level_ERROR"); }));
    EXPECT_TRUE(harness->find("level_ERROR")->property("selected").toBool());
    EXPECT_FALSE(harness->find("level_INFO")->property("selected").toBool());
    shot("developer_options_on");

    ASSERT_TRUE(clickUntil("level_INFO",
                           [&] { return bloc().state().loggingLevel == LoggingLevelEnum::INFO; }));
    // The bloc's state changes first and the drawn item follows, hence a second wait before the
    // old level is checked for having lost its mark.
    ASSERT_TRUE(test::waitUntil(
        [&] { return harness->find("level_INFO")->property("selected").toBool(); }));
    EXPECT_FALSE(harness->find("level_ERROR")->property("selected").toBool());

    ASSERT_TRUE(clickUntil("viewSipLogsButton", [&] { return !windows.windows.empty(); }));
    // The title ends in the name of the log file written at the start, which shows that the viewer
    // found that very file.
    EXPECT_EQ(windows.windows.begin()->second.title, "SIP Log Viewer - SIP_2024_01_02_03");
    // No app log: that button opens nothing.
    harness->click("viewAppLogsButton");
    EXPECT_EQ(windows.windows.size(), 1u);
}

TEST_F(DeveloperOptionsTest, TheDownloadSaysHowItWentAndIceRestartIsStored) {
    open(kPage);
    // The count rises inside the port, so it is right as soon as a click lands. Testing for
    // exactly 1 also means that a click exporting twice would never satisfy the wait.
    ASSERT_TRUE(clickUntil("downloadLogsButton", [&] { return exports == 1; }));
    ASSERT_TRUE(test::waitUntil([&] { return shows("developerOptionsMessage"); }));
    EXPECT_EQ(face()->message().toStdString(), exportAnswer.message);
    EXPECT_FALSE(face()->messageIsError());
    shot("developer_options_downloaded");
    // The first message has to be gone before the second download; otherwise the next wait for a
    // message would be met by the old one.
    ASSERT_TRUE(
        clickUntil("dismissMessageButton", [&] { return !shows("developerOptionsMessage"); }));

    // The port copies this member on each call, so the change takes effect with the next download.
    exportAnswer = {false, "No log files found for the last 7 days.", {}};
    ASSERT_TRUE(clickUntil("downloadLogsButton", [&] { return exports == 2; }));
    ASSERT_TRUE(test::waitUntil([&] { return shows("developerOptionsMessage"); }));
    EXPECT_TRUE(face()->messageIsError());
    shot("developer_options_download_failed");

    ASSERT_TRUE(clickUntil("iceRestartSwitch", [&] { return !iceWrites.empty(); }));
    // The port starts at false, so the one click that arrives writes true. A second entry would
    // mean that the switch had written twice.
    EXPECT_EQ(iceWrites, std::vector<bool>{true});
    EXPECT_TRUE(face()->iceRestart());
    // A write that fails leaves the switch where it was.
    ports.setIceRestart = [](bool) { throw std::runtime_error("disk full"); };
    // A single click, as a refused write leaves no change to poll for. The value expected next is
    // the true stored by the click before.
    harness->click("iceRestartSwitch");
    EXPECT_TRUE(face()->iceRestart());
}

TEST_F(DeveloperOptionsTest, CtrlDOnTheHubListsTheDeveloperOptions) {
    open(kHub);
    auto* hub = harness->root()->findChild<SettingsHubFace*>();
    ASSERT_NE(hub, nullptr);
    // Looks for the key in the model, not for a drawn row, so it answers at once, whatever the
    // page has painted.
    auto listed = [&] {
        for (int i = 0; i < hub->tiles()->rowCount(); ++i)
            if (hub->tiles()->index(i).data(SettingsRowsModel::KeyRole).toString() == "developer")
                return true;
        return false;
    };
    EXPECT_FALSE(listed());
    // Key presses reach the page's shortcut once the window is active, which the window system may
    // grant a little later.
    harness->view().requestActivate();
    // Ctrl+D toggles, so the state is read right after each press and the loop ends with the first
    // one that takes effect.
    ASSERT_TRUE(test::waitUntil([&] {
        QTest::keyClick(&harness->view(), Qt::Key_D, Qt::ControlModifier);
        return bloc().state().isEnabled;
    }));
    EXPECT_TRUE(listed());
    ASSERT_TRUE(test::waitUntil([&] { return shows("settingsRow_developer"); }));
    shot("settings_hub_developer");
    ASSERT_TRUE(clickUntil("settingsRow_developer", [&] { return !pushed.empty(); }));
    EXPECT_EQ(pushed.back(), "/settings/developer-options");
    // Pressed once, outside the wait: the window is active by now, and a repeated press could
    // switch logging on again.
    QTest::keyClick(&harness->view(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(test::waitUntil([&] { return !bloc().state().isEnabled; }));
    EXPECT_FALSE(listed());
}

// Other parts of the application (the audio settings, the log upload, the subscription notice)
// keep their keys through the process's one store over the preference file, which writes back
// all it holds. A developer setting written beside it was dropped by their next write, and
// came back at its default after a restart.
TEST(DeveloperSettingsKept, LoggingAndIceRestartOutliveAnotherWriteOfThePreferences) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Whatever the checks find, the next cases get their folder and defaults back.
    struct Restore {
        // Read when restore is constructed, so the object has to come before the qputenv below.
        // Its destructor also runs when an ASSERT leaves the test early, and before the temporary
        // folder is removed. A null array means the variable was not set at all, which differs
        // from set but empty.
        QByteArray home = qgetenv("XDG_DATA_HOME");
        ~Restore() {
            LoggingBloc::setInstanceForTesting(nullptr);
            sip::RTCSession::enableAutoIceRestart() = true;
            if (home.isNull())
                qunsetenv("XDG_DATA_HOME");
            else
                qputenv("XDG_DATA_HOME", home);
        }
    } restore;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    // The process has one shared store, so the folder must be switched before it is first opened.
    // The check on audioSettings below notices when that came too late.
    auto* shared = platform::sharedAppPreferences();
    ASSERT_NE(shared, nullptr);
    shared->set("audioSettings", platform::PreferenceValue(std::string("{}")));
    // Opens a new store over the file on each call, so it answers with what has reached the disk,
    // not with what the shared store holds in memory.
    const auto reopened = [](const std::string& key) {
        return platform::openAppPreferences()->get(key);
    };
    ASSERT_TRUE(reopened("audioSettings")) << "the shared store was opened over another folder";

    // Drops an instance that may carry injected dependencies; the next instance() call then works
    // with the application's own store.
    LoggingBloc::setInstanceForTesting(nullptr);
    LoggingBloc::instance().add(ToggleLoggingEvent{true});
    ASSERT_TRUE(test::waitUntil([&] { return reopened(LoggingBloc::kPreferenceKey).has_value(); }));
    // False is the opposite of the default that Restore puts back, so a lost setting could not
    // pass for a kept one.
    storeIceRestart(false);
    EXPECT_FALSE(storedIceRestart());

    // The audio settings keep a new choice.
    shared->set("audioSettings", platform::PreferenceValue(std::string(R"({"outputVolume":0.5})")));
    // Read after the other feature's write: the logging entry has to be in the file still, with
    // its content unchanged.
    const auto logging = reopened(LoggingBloc::kPreferenceKey);
    ASSERT_TRUE(logging);
    EXPECT_EQ(logging->get<std::string>(), R"({"isEnabled":true,"loggingLevel":"ERROR"})");
    EXPECT_EQ(reopened("iceRestart"), platform::PreferenceValue(false));
    EXPECT_FALSE(storedIceRestart());
}

}  // namespace
}  // namespace vennari
