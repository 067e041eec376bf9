// The network assessment: the page's template, server and messages, the results' texts, and one
// run of the holder through progress, results, the start-up fallbacks and its failure ends, on a
// fake clock with a fake outside program.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "app/features/network_assessment/bloc/network_assessment_bloc.h"
#include "app/features/network_assessment/domain/assessment_page.h"
#include "app/features/network_assessment/domain/assessment_results.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/qt_wait.h"

namespace vennari::notes {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using vennari::test::runTask;
using vennari::test::waitUntil;

TEST(AssessmentPage, TestServerFollowsTheLocalesCountry) {
    const AssessmentServers servers{"wss://americas.test:8443", "wss://europe.test"};
    // The country after the underscore decides, not the language: es_MX and pt_BR go to the
    // American server, en_GB to the European one. Case doesn't matter, as EN_CA shows. Europe is
    // also the answer when the locale has no country part.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"en_US", "US"},     {"es_MX", "US"},     {"pt_BR", "US"},  {"EN_CA", "US"},
        {"en_GB", "Europe"}, {"de_DE", "Europe"}, {"fr", "Europe"}, {"", "Europe"}};
    for (const auto& [locale, location] : cases) {
        const auto target = selectAssessmentServer(locale, servers);
        EXPECT_EQ(target.location, location) << locale;
        EXPECT_EQ(target.codebase, location == "US" ? servers.americas : servers.europe);
    }
}

TEST(AssessmentPage, SessionIdAndTemplateFilling) {
    // Replaces chance with 0, 7, 14, 21 and so on, taken modulo the range asked for. The draws
    // differ, stay below the range and repeat from run to run.
    int n = 0;
    const auto id = makeAssessmentSessionId([&](int range) { return (n++ * 7) % range; });
    // Thirteen characters: "WFH_", four capital letters, an underscore and four digits. A wrong
    // length stops the test here, before the checks by index read past the end.
    ASSERT_EQ(id.size(), 13u);
    EXPECT_EQ(id.substr(0, 4), "WFH_");
    for (int i = 4; i < 8; ++i)
        EXPECT_TRUE(id[i] >= 'A' && id[i] <= 'Z') << id;
    EXPECT_EQ(id[8], '_');
    for (int i = 9; i < 13; ++i)
        EXPECT_TRUE(id[i] >= '0' && id[i] <= '9') << id;

    // The session token stands in two places, once inside a comment, so filling has to replace
    // each occurrence and not just the first.
    const std::string page =
        "<script>var c={sid:\"__SESSION_ID__\",base:\"__CODEBASE__\",loc:\"__TEST_LOCATION__\","
        "lines:\"__VOIP_LINES__\",rating:__CALL_RATING_PARAMS__};/*__SESSION_ID__*/</script>";
    AssessmentPageValues values;
    values.sessionId = "WFH_ABCD_1234";
    values.target = {"wss://127.0.0.1:7061/assessment", "US"};
    // The test sets just the session and the target, so the "2" lines and the empty rating object
    // are the defaults of AssessmentPageValues.
    EXPECT_EQ(fillAssessmentPage(page, values),
              "<script>var c={sid:\"WFH_ABCD_1234\",base:\"wss://127.0.0.1:7061/assessment\","
              "loc:\"US\",lines:\"2\",rating:{}};/*WFH_ABCD_1234*/</script>");

    // The comment is the user's: it stays data, whatever it holds.
    values.ratingParams = {{"comment", "bad </script><script>alert(1)</script> & \"__CODEBASE__\""},
                           {"feedback_score", 2}};
    // The rating is written into a script block, where a literal closing tag would end the script
    // even inside a string. The tag must therefore be escaped, in a way that JSON still reads back
    // to the same text.
    const auto filled = fillAssessmentPage(page, values);
    EXPECT_EQ(filled.find("</script><script>"), std::string::npos);
    EXPECT_EQ(filled.find("alert(1)</"), std::string::npos);
    // Cuts the rating object out of the page: 7 is the length of "rating:", and the end marker
    // begins at the brace that closes c, so the object keeps its own closing brace.
    const auto start = filled.find("rating:") + 7;
    const auto end = filled.find("};/*");
    EXPECT_EQ(Json::parse(filled.substr(start, end - start)), values.ratingParams);
    // The token inside the comment survives with its quotes escaped. If values were scanned for
    // tokens after being inserted, the user's words would be replaced by the server address.
    EXPECT_NE(filled.find("\\\"__CODEBASE__\\\""), std::string::npos);  // not filled again
}

TEST(AssessmentPage, MessagesDecodeOrDrop) {
    struct Case {
        std::string text;
        // Whether the page posted a string. A message posted as an object is dropped even when its
        // text would decode.
        bool isText;
        bool kept;
        std::string type;
    };
    // An unknown type is kept and left to the receiver. A message is dropped when it is not JSON,
    // not an object, or has a field of the wrong kind: a percent given as text, results that are
    // not an object, or a type that is a number.
    const std::vector<Case> cases = {
        {R"({"type":"debug_log","message":"hello"})", true, true, "debug_log"},
        {R"({"type":"assessment_error","message":"ws","url":"wss://x"})", true, true,
         "assessment_error"},
        {R"({"type":"progress_update","progress":"Checking... 12%"})", true, true,
         "progress_update"},
        {R"({"type":"network_assessment_completed","results":{"a":1}})", true, true,
         "network_assessment_completed"},
        {R"({"type":"something_else"})", true, true, "something_else"},
        {R"({"type":"progress_update","progress":"x"})", false, false, ""},  // posted as object
        {R"(["progress_update"])", true, false, ""},
        {"not json", true, false, ""},
        {R"({"type":"progress_update","percent":"12"})", true, false, ""},
        {R"({"type":"network_assessment_completed","results":"ok"})", true, false, ""},
        {R"({"type":7})", true, false, ""},
    };
    for (const auto& c : cases) {
        const auto decoded = decodeAssessmentMessage(c.text, c.isText);
        EXPECT_EQ(decoded.message.has_value(), c.kept) << c.text;
        if (c.kept) {
            EXPECT_EQ(decoded.type, c.type) << c.text;
        } else {
            // A dropped message has to say why, so that the reason can be logged.
            EXPECT_FALSE(decoded.error.empty()) << c.text;
        }
    }
    // A percent field wins over the figure in the text, and its fraction is cut off: 40.7 gives
    // 40, not 41. With neither there is 0. The value is not capped here, so 140 stays 140; the
    // holder does that when it takes the report in.
    const std::vector<std::pair<ProgressMessage, int>> percents = {
        {{"Checking... 12%", std::nullopt, std::nullopt}, 12},
        {{"Checking... 12%", 40.7, std::nullopt}, 40},
        {{"no figure", std::nullopt, std::nullopt}, 0},
        {{"", 140.0, std::nullopt}, 140},
    };
    for (const auto& [message, percent] : percents)
        EXPECT_EQ(progressPercent(message), percent) << message.progress;
}

TEST(AssessmentResults, RowsAndCopyOfThePagesFigures) {
    // Without figures the table still has its five rows, filled with placeholders, so the view
    // keeps its shape.
    const auto empty = assessmentRows(Json::object());
    ASSERT_EQ(empty.size(), 5u);
    for (const auto& row : empty) {
        // The loss row reads the same for a missing figure as for a loss of zero, unlike the
        // others, which show dashes.
        const std::string expected = row.label == "Call Loss" ? "No Call Loss" : "--";
        EXPECT_EQ(row.inbound.text, expected) << row.label;
        EXPECT_EQ(row.inbound.grade, AssessmentGrade::unknown);
        // A row marked single has one value for both directions, so its outbound cell is left
        // unchecked.
        if (!row.single) {
            EXPECT_EQ(row.outbound.text, expected) << row.label;
        }
    }
    EXPECT_TRUE(empty.back().single);
    // The copied text does tell a missing loss from none: it has dashes here, and a plain 0 in the
    // filled example below.
    EXPECT_EQ(assessmentCsv(Json::object()),
              "Metric,Inbound,Outbound\nCall Jitter (ms),--,--\nCall Loss (%),--,--\n"
              "Call MOS,--,--\nCapacity (Mbps),--,--\nRound Trip Time (ms),--,--\n");

    // Mixes what the page may send: whole numbers, fractions and a number as text, colours in
    // either letter case, a colour of the wrong type and one that stands for no grade.
    const Json results = {{"inbound_jitter_ms", 7.0},
                          {"outbound_jitter_ms", 12.34},
                          {"inbound_packet_loss_pct", 0.26},
                          {"outbound_packet_loss_pct", 0},
                          {"inbound_measurement_score", 4.0},
                          {"outbound_measurement_score", 3.87},
                          {"downstream_capacity_mbps", "100"},
                          {"upstream_capacity_mbps", 95.3},
                          {"round_trip_ms", 48},
                          {"inbound_jitter_color", "#479E47"},
                          {"outbound_jitter_color", "#c49e18"},
                          {"inbound_loss_color", "#BC2525"},
                          {"round_trip_color", 3},
                          {"outbound_loss_color", "#123456"}};
    const auto rows = assessmentRows(results);
    // A fraction of zero is dropped and others are rounded to one place: 7.0 gives "7", 12.34
    // gives "12.3", 0.26 gives "0.3". The grade is read from the colour the page sent, not worked
    // out from the figure.
    EXPECT_EQ(rows[0].inbound, (AssessmentCell{"7 ms", AssessmentGrade::good}));
    EXPECT_EQ(rows[0].outbound, (AssessmentCell{"12.3 ms", AssessmentGrade::fair}));
    EXPECT_EQ(rows[1].inbound, (AssessmentCell{"0.3%", AssessmentGrade::poor}));
    EXPECT_EQ(rows[1].outbound, (AssessmentCell{"No Call Loss", AssessmentGrade::unknown}));
    EXPECT_EQ(rows[2].inbound.text, "4");
    EXPECT_EQ(rows[2].outbound.text, "3.9");
    EXPECT_EQ(rows[3].inbound.text, "100 Mbps");
    // Capacity has its own format: 95.3 is padded to two places, while the text "100" is shown as
    // it came.
    EXPECT_EQ(rows[3].outbound.text, "95.30 Mbps");
    // The colour sent for this row is the number 3, which is ignored and leaves the grade unknown,
    // without losing the figure.
    EXPECT_EQ(rows[4].inbound, (AssessmentCell{"48 ms", AssessmentGrade::unknown}));
    // The copy has the unrounded figures, 12.34 and 0.26 where the table shows 12.3 and 0.3, but
    // capacity keeps its two places. The single round trip value stands under Inbound.
    EXPECT_EQ(assessmentCsv(results),
              "Metric,Inbound,Outbound\nCall Jitter (ms),7,12.34\nCall Loss (%),0.26,0\n"
              "Call MOS,4,3.87\nCapacity (Mbps),100,95.30\nRound Trip Time (ms),48,--\n");
}

// The outside program as the holder sees it: where it is, whether it runs, its start and its
// download, each scripted by the test.
class FakeProgram final : public NativeProgram {
public:
    bool isAvailable = true;
    bool running = false;
    // No value means the program is not installed, which sends the holder on to a download.
    std::optional<std::string> found;
    std::vector<std::string> started;
    bool startFails = false;
    // A test sets path for a download that works or error for one that fails.
    Download downloaded;
    int downloads = 0;
    bool available() const override { return isAvailable; }
    QCoro::Task<bool> isRunning() override { co_return running; }
    std::optional<std::string> find() override { return found; }
    bool exists(const std::string& path) override {
        // An unset optional equals no string, so a program neither found nor downloaded does not
        // exist under any path.
        return path == found || path == downloaded.path;
    }
    Started start(const std::string& path) override {
        // A failing start returns before the path is recorded, so started lists successful starts
        // only.
        if (startFails)
            return {false, 0, "not the pinned program"};
        started.push_back(path);
        return {true, 4242, {}};
    }
    QCoro::Task<Download> download(std::function<void(double)> progress) override {
        ++downloads;
        // Reports half way once before the answer, so the holder gets a progress call while its
        // download is still open.
        progress(0.5);
        Download answer = downloaded;  // QCoro moves from what co_return names
        co_return answer;
    }
};

// The holder over scripted ports, with what it sends out collected in lists. bloc is declared last
// and so destroyed first, while the clock, the program and the lists its ports write to still
// exist.
struct AssessmentRun {
    FakeClock clock;
    FakeProgram program;
    std::vector<std::string> pages;
    std::vector<std::string> scripts;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::string> toasts;
    int closed = 0;
    int disposed = 0;
    std::optional<std::string> viewError;
    std::unique_ptr<NetworkAssessmentBloc> bloc;

    // The null comment in the default rating has a use: it must reach the page as null but be left
    // out of the reported event.
    explicit AssessmentRun(
        Json rating = Json({{"call_id", "call-1"}, {"feedback_score", 2}, {"comment", nullptr}}),
        std::string locale = "en_US") {
        NetworkAssessmentBloc::Ports ports;
        ports.servers = {"wss://americas.test:8443", "wss://europe.test"};
        ports.pageTemplate = [] {
            return std::string(
                "<p>__SESSION_ID__|__CODEBASE__|__TEST_LOCATION__|__CALL_RATING_PARAMS__</p>");
        };
        // Captured by value, because the port is called long after the constructor's parameter is
        // gone.
        ports.userLocale = [locale] { return locale; };
        // The same draw each time makes the session id predictable: 1 is the letter B and the
        // digit 1, so WFH_BBBB_1111.
        ports.draw = [](int) { return 1; };
        // No value means the view opened. The field is read when the view is opened, so a test can
        // let the first try fail and clear it before a retry.
        ports.openView = [this]() -> QCoro::Task<std::optional<std::string>> {
            co_return viewError;
        };
        ports.disposeView = [this] { ++disposed; };
        ports.loadHtml = [this](std::string html) { pages.push_back(std::move(html)); };
        ports.runScript = [this](std::string script) { scripts.push_back(std::move(script)); };
        ports.track = [this](const std::string& event, const Json& properties) {
            events.emplace_back(event, properties);
        };
        ports.toast = [this](const std::string& text) { toasts.push_back(text); };
        ports.closed = [this] { ++closed; };
        ports.native = &program;
        bloc = std::make_unique<NetworkAssessmentBloc>(clock, std::move(ports), std::move(rating));
    }
    const NetworkAssessmentState& state() const { return bloc->state(); }
    // Runs start() to its end and then reports the page as loaded, which no real view does here. A
    // test of a failing view calls start() alone.
    void started() {
        runTask(bloc->start());
        bloc->pageLoaded();
    }
    void progress(const std::string& text, std::optional<double> percent = std::nullopt) {
        Json message = {{"type", "progress_update"}, {"progress", text}};
        // The field is left out when not given, so the holder has to take the percent from the
        // text.
        if (percent)
            message["percent"] = *percent;
        bloc->pageMessage(message.dump(), true);
    }
    void results(const Json& results) {
        bloc->pageMessage(
            Json({{"type", "network_assessment_completed"}, {"results", results}}).dump(), true);
    }
    // Lets the holder's dropped tasks run (they have no real waits here).
    void settle() { QCoreApplication::processEvents(); }
};

// The null entry and the colour are here to be left out: neither may appear in the reported event,
// though both stay in the stored results.
const Json kResults = {{"network_assessment_result", "pass"},
                       {"overall_score", 4.1},
                       {"outbound_jitter_ms", 3.2},
                       {"inbound_jitter_ms", 2.0},
                       {"outbound_measurement_score", 4.2},
                       {"inbound_measurement_score", 4.3},
                       {"round_trip_ms", 41},
                       {"sip_alg_detected", nullptr},
                       {"inbound_jitter_color", "#479e47"}};

TEST(NetworkAssessment, RunsThePageToItsResultsAndReportsThemOnce) {
    AssessmentRun run;
    EXPECT_EQ(run.state().statusText, "Initializing network assessment...");
    run.started();
    ASSERT_EQ(run.pages.size(), 1u);
    EXPECT_EQ(run.pages[0],
              "<p>WFH_BBBB_1111|wss://americas.test:8443|US|"
              "{\"call_id\":\"call-1\",\"feedback_score\":2,\"comment\":null}</p>");
    EXPECT_TRUE(run.state().webViewShown);
    EXPECT_EQ(run.state().statusText, "Running network assessment...");

    run.clock.advance(3s);
    // One poll a second while the page runs, so three seconds give three scripts.
    EXPECT_EQ(run.scripts.size(), 3u);
    EXPECT_EQ(run.scripts[0], NetworkAssessmentBloc::kPollScript);

    // The report raises the highest percent seen but leaves the displayed one at 0, so the two
    // values can differ.
    run.progress("[AUTO-START] starting", 2);
    EXPECT_EQ(run.bloc->maxProgress(), 2);
    EXPECT_EQ(run.state().displayedProgress, 0);  // a notice, not progress
    run.progress("Checking... 12%");
    EXPECT_EQ(run.state().displayedProgress, 12);
    EXPECT_EQ(run.state().statusText, "Assessing...");
    // A figure above the scale is capped at 100. Reaching it starts the capture at once, before
    // the clock moves.
    run.progress("Almost", 140);
    EXPECT_EQ(run.bloc->maxProgress(), 100);
    EXPECT_EQ(run.state().statusText, "Finalizing results...");
    EXPECT_EQ(run.scripts.back(), NetworkAssessmentBloc::kCaptureScript);
    const auto scripts = run.scripts.size();
    run.progress("Done", 100);  // capture runs once
    EXPECT_EQ(run.scripts.size(), scripts);
    // Counts capture scripts apart from the rest, because polls go into the same list and the
    // total would not show which kind ran.
    auto captures = [&] {
        return std::count(run.scripts.begin(), run.scripts.end(),
                          std::string(NetworkAssessmentBloc::kCaptureScript));
    };
    const auto before = captures();
    run.clock.advance(2s);
    // Capturing goes on by itself every two seconds until results arrive; a further report of 100
    // doesn't add to it.
    EXPECT_EQ(captures(), before + 1);

    run.results(kResults);
    // Sent twice on purpose: the poll and the capture may both deliver the same results, and one
    // event must come of it.
    run.results(kResults);
    EXPECT_EQ(run.state().view, AssessmentView::results);
    EXPECT_EQ(run.state().results, kResults);
    EXPECT_EQ(run.state().statusText, "Network assessment complete!");
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].first, "network_assessment_completed");
    // Compared as text, so the order of the properties counts too. overall_score gains the
    // network_assessment_ prefix, while the result, which has it already, is not prefixed twice.
    // Null values are missing altogether: the sip_alg_detected entry and the rating's comment.
    EXPECT_EQ(run.events[0].second.dump(),
              Json({{"network_assessment_result", "pass"},
                    {"network_assessment_overall_score", 4.1},
                    {"network_assessment_outbound_jitter_ms", 3.2},
                    {"network_assessment_inbound_jitter_ms", 2.0},
                    {"network_assessment_outbound_measurement_score", 4.2},
                    {"network_assessment_inbound_measurement_score", 4.3},
                    {"network_assessment_round_trip_ms", 41},
                    {"network_test_run", true},
                    {"call_id", "call-1"},
                    {"feedback_score", 2}})
                  .dump());
    // Nothing polls once the results are in; closing needs no confirmation.
    const auto after = run.scripts.size();
    run.clock.advance(10s);
    EXPECT_EQ(run.scripts.size(), after);
    EXPECT_FALSE(run.bloc->closeNeedsConfirmation());
}

TEST(NetworkAssessment, ResultsWithoutTheMainFiguresAreShownButNotReported) {
    AssessmentRun run;
    run.started();
    // A verdict without jitter, score or round trip figures is enough for the results view but not
    // for an event.
    run.results({{"network_assessment_result", "fail"}});
    EXPECT_EQ(run.state().view, AssessmentView::results);
    EXPECT_TRUE(run.events.empty());
    EXPECT_FALSE(run.bloc->resultsSent());
}

TEST(NetworkAssessment, StuckOrLostProgressEndsInTheErrorViewWithAnErrorEvent) {
    AssessmentRun run;
    run.started();
    // The first report sets 40 % and the other 65 bring nothing new, which the holder takes for a
    // lost connection.
    for (int i = 0; i < 66; ++i)
        run.progress("Testing", 40);
    EXPECT_EQ(run.state().view, AssessmentView::error);
    EXPECT_EQ(run.state().errorText,
              "Network connection lost at 40%. Please check your connection and try again.");
    // One event, although further reports may arrive after the holder has given up.
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].second["network_assessment_error_reason"],
              "Network disconnection during test at 40%");
    // An error event says that no test was completed; the event with results carries true here.
    EXPECT_EQ(run.events[0].second["network_test_run"], false);
    EXPECT_EQ(run.events[0].second["network_assessment_max_progress_percent"], 40);
    EXPECT_FALSE(run.bloc->closeNeedsConfirmation());

    // A step forward in between starts the count again.
    AssessmentRun moving;
    moving.started();
    for (int i = 0; i < 40; ++i)
        moving.progress("Testing", 40);
    // Before this report 40 % was repeated 39 times, and 41 % is repeated 40 times after it.
    // Together that is 79, more than the 65 that ended the first run, so the run survives only
    // because the count starts again.
    moving.progress("Testing", 41);
    for (int i = 0; i < 40; ++i)
        moving.progress("Testing", 41);
    EXPECT_EQ(moving.state().view, AssessmentView::progress);
    EXPECT_TRUE(moving.events.empty());
}

TEST(NetworkAssessment, AFailingStartOpensTheProgramViewWhichSaysItIsNotAvailableHere) {
    AssessmentRun run;
    run.program.isAvailable = false;
    run.started();
    EXPECT_FALSE(run.state().nativeAppAvailable);
    // Ten "taking too long" reports at 0 %, with a normal report between resetting the count.
    for (int i = 0; i < 9; ++i)
        run.progress("Connection is taking too long");
    run.progress("Checking...");
    for (int i = 0; i < 9; ++i)
        run.progress("Connection is taking too long");
    // The switch of views runs in a task, so the loop is given a turn before checking that nothing
    // happened.
    run.settle();
    EXPECT_EQ(run.state().view, AssessmentView::progress);
    run.progress("Connection is taking too long");
    run.settle();
    EXPECT_EQ(run.state().view, AssessmentView::nativeApp);
    EXPECT_EQ(run.state().statusText, "Native app required");
    EXPECT_EQ(run.state().nativeAppMessage,
              "The MyConnection Server app is not available on this system.");
    // The attempt is counted although no program can be started here.
    EXPECT_EQ(run.bloc->restartAttempts(), 1);
    // Where the program can't run the holder stops at the message, without looking for a file to
    // start or download.
    EXPECT_TRUE(run.program.started.empty());
    EXPECT_EQ(run.program.downloads, 0);
    EXPECT_TRUE(run.bloc->closeNeedsConfirmation());
}

TEST(NetworkAssessment, NoProgressTwentySecondsAfterLoadingLooksForTheProgram) {
    AssessmentRun run;
    run.program.found = "C:\\Program Files (x86)\\Visualware\\thebcs.exe";
    run.started();
    // No progress report is sent in these seconds, so the time since loading is what triggers the
    // switch.
    run.clock.advance(20s);
    run.settle();
    ASSERT_EQ(run.program.started.size(), 1u);
    EXPECT_EQ(run.program.started[0], *run.program.found);
    // An installed program is started directly, without a download.
    EXPECT_EQ(run.program.downloads, 0);
    EXPECT_EQ(run.state().nativeAppState, NativeAppState::ready);
    EXPECT_EQ(run.state().nativeAppMessage, "MyConnection Server launched! Restarting test...");
    EXPECT_EQ(run.bloc->restartAttempts(), 0);  // the time-out counts no attempt
    // Two seconds later the page loads again with a new session and the progress view is back.
    run.clock.advance(2s);
    // Pages are counted instead of comparing session ids, because the fixed draw gives the new
    // session the same id.
    EXPECT_EQ(run.pages.size(), 2u);
    EXPECT_EQ(run.state().view, AssessmentView::progress);
    EXPECT_EQ(run.state().statusText, "Restarting network test...");
    EXPECT_EQ(run.state().nativeAppState, NativeAppState::ready);
}

TEST(NetworkAssessment, RedirectsStartTheProgramTwiceAndTheThirdEndsTheAssessment) {
    AssessmentRun run;
    run.program.running = true;  // already running: only the page reloads
    run.started();
    auto redirect = [&] {
        // An assessment_error from the page is what counts as a redirect. The loop then runs so
        // that the holder's check of the program finishes.
        run.bloc->pageMessage(R"({"type":"assessment_error","message":"ws closed"})", true);
        run.settle();
    };
    redirect();
    EXPECT_EQ(run.bloc->restartAttempts(), 1);
    EXPECT_TRUE(run.program.started.empty());
    run.clock.advance(2s);
    EXPECT_EQ(run.pages.size(), 2u);
    // Within 30 s of a start redirects are ignored.
    run.clock.advance(8s);
    // Ten seconds after the first start, well inside the 30, so the count stays at one.
    redirect();
    EXPECT_EQ(run.bloc->restartAttempts(), 1);
    // Now 35 seconds after the start, so the time limit is over and the refusal below can come
    // only from the progress of 6 %.
    run.clock.advance(25s);
    run.bloc->pageLoaded();
    // Past 5 % they are ignored too.
    run.progress("Testing", 6);
    redirect();
    EXPECT_EQ(run.bloc->restartAttempts(), 1);
    run.clock.advance(2s);  // nothing to restart: still the same run
    EXPECT_EQ(run.pages.size(), 2u);

    AssessmentRun again;
    again.program.running = true;
    again.started();
    auto redirectAgain = [&] {
        again.bloc->pageMessage(R"({"type":"assessment_error"})", true);
        again.settle();
        // Goes past both the two seconds before the page reloads and the 30 in which redirects are
        // ignored. The reload is then reported by hand, so the next redirect counts.
        again.clock.advance(31s);
        again.bloc->pageLoaded();
    };
    redirectAgain();
    redirectAgain();
    EXPECT_EQ(again.bloc->restartAttempts(), 2);
    // The third redirect finds both attempts used up, so it starts nothing and ends in failure.
    redirectAgain();
    EXPECT_EQ(again.state().view, AssessmentView::failure);
    ASSERT_FALSE(again.events.empty());
    EXPECT_EQ(again.events.back().second["network_assessment_error_reason"],
              "WebSocket connection failed after 2 restart attempts");
    // Reports the attempts made, so two and not three: the redirect that ended the assessment is
    // not counted.
    EXPECT_EQ(again.events.back().second["network_assessment_restart_attempts"], 2);
}

TEST(NetworkAssessment, AMissingProgramIsDownloadedAndStartedOnInstall) {
    AssessmentRun run;
    // found stays empty and only the download has a path, so the holder can't start anything until
    // it has fetched the file.
    run.program.downloaded.path = "C:\\Users\\ada\\Downloads\\thebcs.exe";
    run.started();
    for (int i = 0; i < 31; ++i)
        run.progress("Starting", 3);  // the first sets the last percent, the next 30 count
    run.settle();
    EXPECT_EQ(run.program.downloads, 1);
    EXPECT_EQ(run.state().view, AssessmentView::nativeApp);
    EXPECT_EQ(run.state().nativeAppState, NativeAppState::downloadComplete);
    EXPECT_EQ(run.state().nativeAppMessage, "Download complete. Click Install to continue.");
    // The fake reported half at most, so the full value comes from the holder when the download
    // ends.
    EXPECT_EQ(run.state().downloadProgress, 1);
    // A finished download is not started by itself; that waits for install().
    EXPECT_TRUE(run.program.started.empty());
    runTask(run.bloc->install());
    ASSERT_EQ(run.program.started.size(), 1u);
    EXPECT_EQ(run.program.started[0], *run.program.downloaded.path);

    // A failed download or start leaves the view with Retry.
    AssessmentRun failing;
    failing.program.downloaded.error = "Download failed with status 404";
    failing.started();
    failing.clock.advance(20s);
    failing.settle();
    EXPECT_EQ(failing.state().nativeAppState, NativeAppState::error);
    // The user gets a plain line here, and the status code from the download's error stays out of
    // it.
    EXPECT_EQ(failing.state().nativeAppMessage, "Download failed. Please try again.");
    failing.program.found = "C:\\Program Files\\Visualware\\thebcs.exe";
    failing.program.startFails = true;
    // Tries again from the error view, now with an installed program whose start fails. Unlike the
    // download's error, the reason for a failed start is shown.
    runTask(failing.bloc->checkAndLaunch());
    EXPECT_EQ(failing.state().nativeAppState, NativeAppState::error);
    EXPECT_EQ(failing.state().nativeAppMessage, "Failed to launch app: not the pinned program");
}

TEST(NetworkAssessment, ResultsThatNeverArriveEndInTheFailureView) {
    AssessmentRun run;
    run.started();
    run.progress("Done", 100);
    // The capture runs every two seconds, so 89 steps make 178 seconds, just short of the limit;
    // the next step reaches 180 and ends the wait.
    for (int i = 0; i < 89; ++i)
        run.clock.advance(2s);
    EXPECT_EQ(run.state().view, AssessmentView::progress);
    run.clock.advance(2s);
    EXPECT_EQ(run.state().view, AssessmentView::failure);
    EXPECT_EQ(run.state().statusText, "Assessment failed");
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].second["network_assessment_error_reason"],
              "Test reached 100% but results were not reported within 180 seconds");
}

TEST(NetworkAssessment, WebViewFailureRetryAndClosing) {
    AssessmentRun run;
    run.viewError = "no display";
    // Started without reporting a loaded page, since the view never opened and no page was handed
    // to it.
    runTask(run.bloc->start());
    EXPECT_EQ(run.state().view, AssessmentView::error);
    EXPECT_EQ(run.state().errorText, "Failed to initialize WebView: no display");
    EXPECT_TRUE(run.pages.empty());
    run.viewError.reset();
    runTask(run.bloc->retry());
    // A retry drops the old view before it opens another, so exactly one disposal is expected.
    EXPECT_EQ(run.disposed, 1);
    EXPECT_EQ(run.state().view, AssessmentView::progress);
    EXPECT_EQ(run.pages.size(), 1u);
    EXPECT_TRUE(run.bloc->closeNeedsConfirmation());
    run.bloc->close();
    EXPECT_EQ(run.closed, 1);
    // Closing twice must tell the owner once, since the overlay may already be gone by the second
    // call.
    run.bloc->close();
    EXPECT_EQ(run.closed, 1);
    // A view that won't open is shown to the user but not reported as a failed assessment.
    EXPECT_TRUE(run.events.empty());
}

TEST(NetworkAssessment, AConnectedCallEndsTheOverlay) {
    AssessmentRun running;
    running.started();
    // The call wins over a running test: the overlay closes without asking, and a toast says why
    // it went away.
    running.bloc->callConnected();
    EXPECT_EQ(running.toasts, std::vector<std::string>{"Network Assessment cancelled"});
    EXPECT_EQ(running.closed, 1);

    AssessmentRun done;
    done.started();
    done.results(kResults);
    // With the results in there is nothing left to cancel, so the overlay closes without a toast.
    done.bloc->callConnected();
    EXPECT_TRUE(done.toasts.empty());
    EXPECT_EQ(done.closed, 1);
}

TEST(NetworkAssessment, MalformedMessagesChangeNothing) {
    AssessmentRun run;
    run.started();
    // A copy taken by value, so the comparison below covers the whole state and not just chosen
    // fields.
    const auto before = run.state();
    // The text would decode to 50 %, but it is marked as not posted as a string, so it must be
    // dropped.
    run.bloc->pageMessage(R"({"type":"progress_update","progress":"x 50%"})", false);
    run.bloc->pageMessage("{", true);
    run.bloc->pageMessage(std::string(500, 'x'), true);
    EXPECT_EQ(run.state(), before);
    // Checked separately because the highest percent is read from the holder, not from the
    // compared state.
    EXPECT_EQ(run.bloc->maxProgress(), 0);
}

}  // namespace
}  // namespace vennari::notes
