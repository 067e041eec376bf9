// Secondary windows as real child processes (tests/secondary_window_probe): the start data
// arrives whole whatever its size, the list follows the windows that are open, and calls get
// their replies or their errors.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>

#include "platform/secondary_windows/secondary_windows.h"
#include "tests/support/qt_wait.h"

namespace vennari::platform {
namespace {

using namespace std::chrono_literals;

// Each test has its own layer, which starts the probe program from the test executable's folder,
// and its own directory for the probes' reports.
struct SecondaryWindowsTest : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<SecondaryWindows> windows = createSecondaryWindows(
        (QCoreApplication::applicationDirPath() + "/secondary_window_probe").toStdString());

    struct Answer {
        std::optional<std::string> reply;
        std::string error;
    };
    // Turns the asynchronous call into a blocking one by running the loop until the callback has
    // filled `answer`. An empty result means that no callback came at all, while a failed call
    // gives an Answer without a reply. The 10 s wait outlasts the call's own 2 s limit, because
    // the callback writes to a local of this function.
    std::optional<Answer> ask(long long id, const std::string& method, const std::string& arg) {
        std::optional<Answer> answer;
        windows->call(id, method, arg, 2s, [&](std::optional<std::string> reply, std::string e) {
            answer = Answer{std::move(reply), std::move(e)};
        });
        EXPECT_FALSE(answer) << "answered inside the call";
        test::waitUntil([&] { return answer.has_value(); }, 10s);
        return answer;
    }
    // The probe's report: id, title, frame, argument size, whether the start file was left.
    QStringList report(const QString& path) {
        // The probe creates the file before it fills it, so existence alone would be too early a
        // sign. After a timeout the list comes back short or empty, and it is up to the caller to
        // check its size.
        test::waitUntil([&] { return QFile(path).size() > 0; }, 10s);
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The probe takes the first line of the argument as its report path, and `more` begins the
    // second line. The padding follows without a line break and only adds length.
    long long open(const QString& report, const std::string& more = {}, size_t padding = 0) {
        WindowStart start;
        start.argument = report.toStdString() + "\n" + more + std::string(padding, 'x');
        start.title = "App Log Viewer - APP_2024_01_02_03";
        return windows->create(start);
    }
    // The layer's processes end with it (the product keeps its layer for the process's life).
    void TearDown() override { windows.reset(); }
};

TEST_F(SecondaryWindowsTest, AStartFarLongerThanOneArgumentArrivesWholeAndItsFileGoes) {
    const QString path = dir.filePath("report");
    // Linux caps one argument at 131,072 bytes.
    const long long id = open(path, "", 300000);
    const auto lines = report(path);
    ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0].toLongLong(), id);
    EXPECT_EQ(lines[1], "App Log Viewer - APP_2024_01_02_03");
    // open() sets no size, so this is the default.
    EXPECT_EQ(lines[2], "800x600");
    // Path, one newline and the padding, counted in UTF-8 bytes because the probe reports the size
    // of a std::string.
    EXPECT_EQ(lines[3].toLongLong(), path.toUtf8().size() + 1 + 300000);
    EXPECT_EQ(lines[4], "0");  // read and removed
}

TEST_F(SecondaryWindowsTest, CallsAreAnsweredByTheWindowsHandlerOrFailWithoutOne) {
    const QString first = dir.filePath("first"), second = dir.filePath("second");
    const long long answering = open(first);
    const long long silent = open(second, "no-handler");
    // Waiting for both reports makes sure that both processes are running before they are called.
    report(first);
    report(second);
    EXPECT_EQ(windows->ids(), (std::vector<long long>{answering, silent}));

    auto reply = ask(answering, "log_level_changed", "WARN");
    ASSERT_TRUE(reply);
    // The probe joins method, argument and caller id with colons; a call from this side carries
    // the id 0.
    EXPECT_EQ(reply->reply, "log_level_changed:WARN:0");

    auto refused = ask(silent, "log_level_changed", "WARN");
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->reply);
    EXPECT_FALSE(refused->error.empty());

    auto unknown = ask(99, "log_level_changed", "WARN");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->reply);
    EXPECT_EQ(unknown->error, "no such window");

    // A window that ends leaves the list.
    ask(answering, "quit", "");
    // The probe sends its reply first and quits on a later loop turn, so the window can still be
    // listed when ask() returns.
    ASSERT_TRUE(test::waitUntil([&] { return windows->ids().size() == 1; }, 10s));
    EXPECT_EQ(windows->ids(), std::vector<long long>{silent});
}

TEST_F(SecondaryWindowsTest, AProgramThatCannotStartLeavesNoWindowListed) {
    // Replaces the fixture's layer. create() is expected to return normally even here; the failed
    // start shows only when the id leaves the list.
    windows = createSecondaryWindows(dir.filePath("no such program").toStdString());
    open(dir.filePath("never"));
    EXPECT_TRUE(test::waitUntil([&] { return windows->ids().empty(); }, 10s));
}

// Without the leading "multi_window", or with a third argument that does not start with "@", the
// result is null and the program can start normally. An "@" promises a start file, so one that
// cannot be read is an error and throws.
TEST(SecondaryWindowHostTest, ArgumentsThatAreNotAWindowsOrNameNoFile) {
    EXPECT_EQ(openSecondaryWindowHost({"vennari://voicemail"}), nullptr);
    EXPECT_EQ(openSecondaryWindowHost({"multi_window", "1", "{\"type\":\"x\"}"}), nullptr);
    EXPECT_THROW(openSecondaryWindowHost({"multi_window", "1", "@/nonexistent/start"}),
                 SecondaryWindowError);
}

}  // namespace
}  // namespace vennari::platform
