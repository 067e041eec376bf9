// The developer options' logging settings: what a stored preference restores, what each change
// applies, saves and mirrors into the level file, how the viewers open and how a level change
// reaches the open windows.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/features/logging/bloc/logging_bloc.h"
#include "app/features/logging/data/sip_log_service.h"
#include "tests/platform/preferences/fake_preference_store.h"
#include "tests/platform/secondary_windows/fake_secondary_windows.h"

namespace vennari {
namespace {

namespace fs = std::filesystem;
using L = LoggingLevelEnum;

// A file that is missing or cannot be opened reads as an empty string, since nothing is copied
// from a failed stream. The tests use this to state that no level file was written.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LoggingBlocTest : ::testing::Test {
    QTemporaryDir folder;
    test::FakePreferenceStore store;
    test::FakeSecondaryWindows windows;
    std::vector<std::pair<bool, L>> applied;
    std::vector<std::string> console;
    std::unique_ptr<SipLogService> logs;

    // The lambdas capture this and read the folder when called, so they must not outlive the
    // fixture.
    LoggingBlocTest() {
        logs = std::make_unique<SipLogService>(
            SipLogService::Environment{[this] { return folder.path().toStdString(); },
                                       [](const char*) { return ""; }, [](std::string_view) {}});
    }

    std::unique_ptr<LoggingBloc> make() {
        return std::make_unique<LoggingBloc>(LoggingBloc::Dependencies{
            [this]() -> platform::PreferenceStore* { return &store; },
            [this] { return folder.path().toStdString(); },
            [this](bool enabled, L level) { applied.emplace_back(enabled, level); },
            [this](std::string_view line) { console.emplace_back(line); }, logs.get(), &windows});
    }
    fs::path levelFile() const {
        return fs::path(folder.path().toStdString()) / "current_log_level.txt";
    }
    std::string stored() {
        auto value = platform::getString(store, "logging_settings");
        return value.value_or("<none>");
    }
    bool consoleHas(const std::string& line) const {
        return std::find(console.begin(), console.end(), line) != console.end();
    }
    void writeLog(const std::string& name, const std::string& text) {
        std::ofstream(fs::path(folder.path().toStdString()) / name, std::ios::binary) << text;
    }
};

TEST_F(LoggingBlocTest, AStoredPreferenceRestoresAppliesAndMirrorsTheLevel) {
    struct Case {
        const char* stored;  // nullptr: nothing stored
        LoggingState state;
        bool appliedAndWritten;
        const char* levelFile;
    };
    // Level names are matched exactly: "warn" is unknown and gives NONE, as does a missing level.
    // A null isEnabled counts as off, yet the level beside it is still restored. Text that is not
    // JSON, is not an object or has a value of the wrong type is refused whole, leaving the
    // defaults with nothing applied or written.
    const std::vector<Case> cases = {
        {nullptr, {false, L::ERROR}, false, ""},
        {R"({"isEnabled":true,"loggingLevel":"WARN"})", {true, L::WARN}, true, "WARN"},
        {R"({"isEnabled":true})", {true, L::NONE}, true, "NONE"},
        {R"({"isEnabled":true,"loggingLevel":"warn"})", {true, L::NONE}, true, "NONE"},
        {R"({"isEnabled":null,"loggingLevel":"INFO"})", {false, L::INFO}, true, "INFO"},
        {"not json", {false, L::ERROR}, false, ""},
        {R"([true])", {false, L::ERROR}, false, ""},
        {R"({"isEnabled":"yes"})", {false, L::ERROR}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "nothing stored");
        // The cases share one fixture, so what the last one stored, recorded and wrote is cleared
        // first; a level file left over would make a later case pass or fail wrongly.
        store.entries.clear();
        applied.clear();
        console.clear();
        fs::remove(levelFile());
        if (c.stored)
            store.entries["logging_settings"] = platform::PreferenceValue(std::string(c.stored));
        auto bloc = make();
        EXPECT_EQ(bloc->state(), c.state);
        EXPECT_EQ(applied.size(), c.appliedAndWritten ? 1u : 0u);
        EXPECT_EQ(readFile(levelFile()), c.levelFile);
        // Something was stored but not applied. The first case has nothing stored, so it is not
        // damaged, and no loading error may appear for it.
        const bool damaged = c.stored && !c.appliedAndWritten;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the first console line begins with the prefix; the rest of the message is left open.
        EXPECT_EQ(
            !console.empty() && console.front().rfind("Error loading logging settings: ", 0) == 0,
            damaged);
    }
}

TEST_F(LoggingBlocTest, EveryChangeIsAppliedSavedAndMirrored) {
    auto bloc = make();
    // An event without a value flips the switch; with a value, as in ToggleLoggingEvent{false}
    // below, it sets it. Logging is already off by then, so setting it must leave it off where a
    // flip would turn it on.
    bloc->add(ToggleLoggingEvent{});
    EXPECT_EQ(applied.back(), std::make_pair(true, L::ERROR));
    EXPECT_EQ(stored(), R"({"isEnabled":true,"loggingLevel":"ERROR"})");
    bloc->add(ToggleLoggingEvent{});
    EXPECT_EQ(applied.back(), std::make_pair(false, L::ERROR));
    EXPECT_EQ(stored(), R"({"isEnabled":false,"loggingLevel":"ERROR"})");
    // The level is kept and applied while logging is off (GraphQL logging then stays off).
    bloc->add(SetLoggingLevelEvent{L::INFO});
    EXPECT_EQ(applied.back(), std::make_pair(false, L::INFO));
    EXPECT_EQ(stored(), R"({"isEnabled":false,"loggingLevel":"INFO"})");
    EXPECT_EQ(readFile(levelFile()), "INFO");
    bloc->add(ToggleLoggingEvent{false});
    EXPECT_FALSE(bloc->state().isEnabled);
    EXPECT_TRUE(
        consoleHas("[LogLevelSync][bloc] SetLoggingLevelEvent received=INFO (previous=ERROR)"));
    // A new holder reads back what the last one saved.
    EXPECT_EQ(make()->state(), bloc->state());
}

TEST_F(LoggingBlocTest, ALevelFileThatCannotBeWrittenLeavesThePreferenceSaved) {
    // With a directory of that name in the way the file cannot be opened for writing. The failure
    // must end as a console line and not keep the preference from being saved.
    fs::create_directory(levelFile());  // a folder where the file should be
    auto bloc = make();
    bloc->add(SetLoggingLevelEvent{L::WARN});
    EXPECT_EQ(stored(), R"({"isEnabled":false,"loggingLevel":"WARN"})");
    EXPECT_TRUE(std::any_of(console.begin(), console.end(), [](const std::string& line) {
        return line.rfind("[LogLevelSync][bloc] failed writing level sidecar: ", 0) == 0;
    }));
}

TEST_F(LoggingBlocTest, ALevelChangeIsPushedToEveryOpenWindowAndEachReplyLogged) {
    auto bloc = make();
    // ERROR is already the starting level, and setting it again still broadcasts. With no window
    // open the list is empty and no call is made.
    bloc->add(SetLoggingLevelEvent{L::ERROR});
    EXPECT_TRUE(windows.calls.empty());
    EXPECT_TRUE(consoleHas("[LogLevelSync][bloc] broadcasting level=ERROR to sub-windows=[]"));

    // The fake numbers its windows from 1 in the order they are created, hence the "[1, 2]" below.
    windows.create({});
    windows.create({});
    bloc->add(SetLoggingLevelEvent{L::WARN});
    ASSERT_EQ(windows.calls.size(), 2u);
    for (const auto& call : windows.calls) {
        EXPECT_EQ(call.method, "log_level_changed");
        EXPECT_EQ(call.argument, "WARN");
        EXPECT_EQ(call.timeout, std::chrono::seconds(2));
    }
    EXPECT_TRUE(consoleHas("[LogLevelSync][bloc] broadcasting level=WARN to sub-windows=[1, 2]"));
    // The fake keeps each reply function until the test calls it, so one window can answer and the
    // other fail. A missing value together with an error text is the failed case.
    windows.calls[0].reply(std::string("ok"), {});
    windows.calls[1].reply(std::nullopt, "this window takes no calls");
    EXPECT_TRUE(consoleHas("[LogLevelSync][bloc] window=1 ack=ok"));
    EXPECT_TRUE(
        consoleHas("[LogLevelSync][bloc] window=2 push failed: this window takes no calls"));
    // A reply after the holder is gone writes nothing.
    windows.calls.clear();
    bloc->add(SetLoggingLevelEvent{L::INFO});
    bloc.reset();
    const auto before = console.size();
    windows.calls[0].reply(std::string("ok"), {});
    EXPECT_EQ(console.size(), before);
}

TEST_F(LoggingBlocTest, AViewerOpensOnTheNewestFileOfItsKindWithTheStartOfItsText) {
    auto bloc = make();
    // With an empty folder each event logs its own line and opens nothing.
    bloc->add(OpenSipLogViewerEvent{});
    bloc->add(OpenAppLogViewerEvent{});
    EXPECT_TRUE(windows.windows.empty());
    EXPECT_TRUE(consoleHas("No SIP log file found"));
    EXPECT_TRUE(consoleHas("No app log file found"));

    // 200,000 characters are sent, the beginning of the file; a bad byte reads as U+FFFD.
    std::string text = "\xff" + std::string(199999, 'a') + "TAIL";
    writeLog("APP_2024_01_02_03", text);
    writeLog("SIP_2024_01_02_03", "REGISTER sip:example.com SIP/2.0\n");
    bloc->add(SetLoggingLevelEvent{L::WARN});
    bloc->add(OpenAppLogViewerEvent{});
    bloc->add(OpenSipLogViewerEvent{});
    ASSERT_EQ(windows.windows.size(), 2u);

    // Windows are looked up by their number, not by position: the app viewer was opened first and
    // is 1, the SIP viewer is 2.
    const auto app = nlohmann::ordered_json::parse(windows.windows[1].argument);
    EXPECT_EQ(app["type"], "improved_app_log_viewer");
    const std::string content = app["initialContent"];
    EXPECT_EQ(content.substr(0, 3), "\xef\xbf\xbd");
    EXPECT_EQ(content.size(), 3u + 199999u);
    EXPECT_EQ(app["logLevel"], "WARN");
    EXPECT_EQ(windows.windows[1].title, "App Log Viewer - APP_2024_01_02_03");
    // The order of the keys is part of what is checked. It survives parsing only because
    // ordered_json keeps it; the plain json type would sort them and put filePath first.
    std::vector<std::string> keys;
    for (const auto& [key, value] : app.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "initialContent", "filePath", "logLevel"}));

    const auto sip = nlohmann::ordered_json::parse(windows.windows[2].argument);
    EXPECT_EQ(sip["type"], "improved_log_viewer");
    // The level is sent to the app viewer alone, though WARN was set before both were opened.
    EXPECT_FALSE(sip.contains("logLevel"));
    EXPECT_EQ(fs::path(sip["filePath"].get<std::string>()).filename(), "SIP_2024_01_02_03");
    EXPECT_EQ(windows.windows[2].title, "SIP Log Viewer - SIP_2024_01_02_03");
    EXPECT_TRUE(consoleHas("[LogLevelSync][bloc] opened app viewer window=1 seed level=WARN"));

    // The fake now refuses to create a window. The event must still return normally, with the
    // reason given by the fake ending up in the console line.
    windows.failCreate = true;
    bloc->add(OpenSipLogViewerEvent{});
    EXPECT_TRUE(consoleHas("Error opening SIP log viewer: no window today"));
}

}  // namespace
}  // namespace vennari
