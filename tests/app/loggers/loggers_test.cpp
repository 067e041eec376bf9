// The application and SIP loggers with their file printers, on the fake clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>

#include "app/loggers/app_logger.h"
#include "app/loggers/log_buffer.h"
#include "app/loggers/log_environment.h"
#include "app/loggers/log_printer.h"
#include "app/loggers/log_redaction.h"
#include "app/loggers/log_time.h"
#include "app/loggers/sip_logger.h"
#include "platform/live_objects/live_objects.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The fixture's start, 06:59:58 UTC, as local time at UTC+3. The fake clock stands still until a
// test advances it, so what is logged before that carries exactly this stamp, two seconds short of
// the next hour.
const std::string kT0 = "2025-03-04 09:59:58.000";

// The first line expected in a log file. `opened` is the time that file was opened, so it differs
// between the files before and after a rotation, while the process id is that of the test itself.
std::string header(const std::string& kind, const std::string& opened) {
    return "===== " + kind + " LOG | Vennari 1.2.3(45) | linux TestOS 1 | PID " +
           std::to_string(QCoreApplication::applicationPid()) + " | opened " + opened + " =====";
}

class LoggersTest : public test::LogFixture {};

// The whole file is compared, so the order counts: entries logged before the file was open come
// ahead of the line with its path, which is itself an entry. Debug and warning entries look alike
// in the file.
TEST_F(LoggersTest, FirstFileHasHeaderThenEarlyEntriesInOrderThenItsPath) {
    Log::d("Early: one");
    Log::w("Early: two");
    drain();
    const std::string file = path("APP_2025_03_04_09");
    EXPECT_EQ(test::LogFixture::readLines(file),
              (std::vector<std::string>{
                  header("APP", kT0), " " + kT0 + ", Early: one", " " + kT0 + ", Early: two",
                  " " + kT0 + ", APP_LOGApplication Log File Path: " + file}));
    EXPECT_TRUE(consoleHas(" APP_LOG " + kT0 + " Early: one"));
    EXPECT_EQ(MyLogPrinter::activeFilePaths(), std::set<std::string>{file});
}

TEST_F(LoggersTest, WithFilesOffEntriesReachTheConsoleOnlyAndNoFileOpens) {
    // Switched off before the first entry, so that no printer can have opened a file by the time
    // the folder is checked.
    MyLogPrinter::setFilesEnabled(false);
    Log::d("Viewer: one");
    siplog::Log::logger().log(" OPTIONS sip:a.example SIP/2.0");
    drain();
    EXPECT_TRUE(consoleHas(" APP_LOG " + kT0 + " Viewer: one"));
    EXPECT_TRUE(MyLogPrinter::activeFilePaths().empty());
    // is_empty throws for a path that does not exist, so this also needs the folder to be there.
    EXPECT_TRUE(std::filesystem::is_empty(folder()));
}

TEST_F(LoggersTest, FirstEntryOfANewHourMovesToANewFileAndStartsAnUpload) {
    int uploads = 0;
    MyLogPrinter::setRotationListener([&] { ++uploads; });
    Log::d("Before: a");
    drain();
    // 09:59:58 plus 3 s crosses the hour. The clock alone is not what is tested here: the entry
    // logged next is what moves the printer to the new file.
    advance(3s);  // 10:00:01
    Log::d("After: b");
    drain();
    // The count is waited for, so the test does not depend on how soon after the drain the
    // listener is called.
    ASSERT_TRUE(test::waitUntil([&] { return uploads == 1; }));
    auto oldLines = readLines(path("APP_2025_03_04_09"));
    // The path line is still the last one, so neither the new entry nor a word about the rotation
    // went to the old file.
    EXPECT_EQ(oldLines.back(),
              " " + kT0 + ", APP_LOGApplication Log File Path: " + path("APP_2025_03_04_09"));
    EXPECT_EQ(oldLines[1], " " + kT0 + ", Before: a");
    // Just the header and the entry: unlike the first file, a file opened by rotation gets no line
    // with its own path. That path is told on the console, as checked below.
    EXPECT_EQ(readLines(path("APP_2025_03_04_10")),
              (std::vector<std::string>{header("APP", "2025-03-04 10:00:01.000"),
                                        " 2025-03-04 10:00:01.000, After: b"}));
    EXPECT_TRUE(
        consoleHas("APP_LOG Rotating log file from " + kT0 + " to 2025-03-04 10:00:01.000"));
    EXPECT_TRUE(consoleHas("APP_LOG New log file path: " + path("APP_2025_03_04_10")));
    // The listener refers to the local counter, so it is taken away before the counter goes out of
    // scope.
    MyLogPrinter::setRotationListener(nullptr);
}

TEST_F(LoggersTest, RotateAllMovesEveryReadyPrinterWithoutAnUpload) {
    int uploads = 0;
    MyLogPrinter::setRotationListener([&] { ++uploads; });
    Log::d("App: x");
    siplog::Log::logger().log(" REGISTER");
    drain();
    advance(7s);  // 10:00:05
    // No entry is logged after the clock moved, so the new files can come from this call alone,
    // and each holds nothing but its header.
    test::runTask(MyLogPrinter::rotateAllIfNeeded());
    drain();
    EXPECT_EQ(readLines(path("APP_2025_03_04_10")),
              std::vector<std::string>{header("APP", "2025-03-04 10:00:05.000")});
    EXPECT_EQ(readLines(path("SIP_2025_03_04_10")),
              std::vector<std::string>{header("SIP", "2025-03-04 10:00:05.000")});
    // Two spaces follow the comma: one belongs to the entry's format, the other is the first
    // character of the logged text.
    EXPECT_EQ(readLines(path("SIP_2025_03_04_09"))[1], " " + kT0 + ",  REGISTER");
    // Gives a listener call that may be queued on the loop the chance to run, so that the zero
    // below means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(uploads, 0);
    MyLogPrinter::setRotationListener(nullptr);
}

TEST_F(LoggersTest, RetentionDeletesLogFilesOfBothKindsByModificationTime) {
    const auto now = clock.now();
    // Ages count back from the fake clock, not from the real time: 11 days before 2025-03-04 is
    // 2025-02-21, the date in the names of the deleted files.
    auto make = [&](const std::string& name, std::chrono::seconds age) {
        // The stream is a temporary that closes at the end of this statement; the modification
        // time must be set after that, or writing the content would replace it.
        std::ofstream(path(name)) << "old\n";
        fs::last_write_time(path(name), std::chrono::file_clock::from_sys(now - age));
    };
    make("APP_2020_01_01_00", 24h);              // old name, recent file: kept
    make("SIP_2025_02_21_10", 11 * 24h);         // deleted
    make("APP_2025_02_21", 11 * 24h);            // the hour is optional: deleted
    make("notes.txt", 11 * 24h);                 // no log name: kept
    make("backup_APP_2025_02_21_10", 11 * 24h);  // matches, but not a prefix: kept
    Log::d("Start: x");                          // the printer's first use starts the clean-up
    drain();
    EXPECT_TRUE(fs::exists(path("APP_2020_01_01_00")));
    EXPECT_FALSE(fs::exists(path("SIP_2025_02_21_10")));
    EXPECT_FALSE(fs::exists(path("APP_2025_02_21")));
    EXPECT_TRUE(fs::exists(path("notes.txt")));
    EXPECT_TRUE(fs::exists(path("backup_APP_2025_02_21_10")));
    EXPECT_TRUE(consoleHas("MyLogPrinter Deleted Old Log: " + path("SIP_2025_02_21_10")));
    // Lists log files last modified before the given time. Both files expected are at least 24 h
    // old against a limit of 12 h. The file being written now has the disk's real modification
    // time, later than the fake clock, and stays out. Unlike the deletion, the listing takes a log
    // name that is not at the start, hence the backup.
    auto listed = test::runTask(MyLogPrinter::getLogsByDate(folder(), now - 12h));
    // A folder is read in no particular order.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{path("APP_2020_01_01_00"),
                                                path("backup_APP_2025_02_21_10")}));
}

TEST_F(LoggersTest, MinimumFileLevelFollowsTheDeveloperSetting) {
    struct Case {
        const char* setting;
        bool debug, warning, error;
    };
    // "NONE" and an unknown word act like "ERROR": errors still reach the file.
    const Case cases[] = {{"INFO", true, true, true},
                          {"WARN", false, true, true},
                          {"ERROR", false, false, true},
                          {"NONE", false, false, true},
                          {"bogus", false, false, true}};
    int round = 0;
    for (const auto& c : cases) {
        Log::applyDeveloperLoggingLevel(c.setting);
        // All rounds write to the same file at the same stamp, so the number tells one round's
        // entries from those of the rounds before.
        const std::string tag = std::to_string(round++);
        Log::d("Lvl: d" + tag);
        Log::w("Lvl: w" + tag);
        Log::e("Lvl: e" + tag);
        drain();
        const std::string text = readFile(path("APP_2025_03_04_09"));
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(text.find("Lvl: d" + tag + "\n") != std::string::npos, c.debug);
        EXPECT_EQ(text.find("Lvl: w" + tag + "\n") != std::string::npos, c.warning);
        EXPECT_EQ(text.find("Lvl: e" + tag + "\n") != std::string::npos, c.error);
        // The level applies to the file; the console gets all three entries in every round.
        for (const char* kind : {"d", "w", "e"}) {
            EXPECT_TRUE(consoleHas(" APP_LOG " + kT0 + " Lvl: " + kind + tag));
        }
    }
}

TEST_F(LoggersTest, GuardedTextsAndMutedCallsWriteNothingAnywhere) {
    Log::d("Start: ok");
    // The first entry opens the file and brings the header and path line. They must be written
    // before the snapshots below, or they would count as a change.
    drain();
    const auto consoleBefore = consoleLines().size();
    const auto fileBefore = readFile(path("APP_2025_03_04_09"));
    // The guard looks for "logger.cpp" anywhere in the text, so "app_logger.cpp:42" and
    // "sip_logger.cpp:7" are caught as well, at each level.
    Log::d("Crash: at app_logger.cpp:42");
    Log::w("Crash: at sip_logger.cpp:7");
    Log::e("Crash: logger.cpp");
    Log::d("logger.cpp at the start");
    Log::d("Crash: in a.b.logger.cpp");
    Log::p("Muted: anything");
    siplog::Log::logger().dHeader("→ INVITE sip_logger.cpp");
    drain();
    EXPECT_EQ(consoleLines().size(), consoleBefore);
    EXPECT_EQ(readFile(path("APP_2025_03_04_09")), fileBefore);
    // The guarded text was the SIP logger's sole entry, and it did not even open a file.
    EXPECT_FALSE(fs::exists(path("SIP_2025_03_04_09")));
}

TEST_F(LoggersTest, ErrorTextWithCrLfBecomesOneEntryWithALineFeed) {
    Log::e("Call: first\r\nsecond");
    drain();
    // One stamp for both lines: the line feed stays inside the entry. The console, captured line
    // by line, shows the second line bare.
    EXPECT_NE(readFile(path("APP_2025_03_04_09")).find(" " + kT0 + ", Call: first\nsecond\n"),
              std::string::npos);
    EXPECT_TRUE(consoleHas(" APP_LOG " + kT0 + " Call: first"));
    EXPECT_TRUE(consoleHas("second"));
}

TEST_F(LoggersTest, ConsoleCutsLongTextsInto800CharacterPiecesAndFileKeepsItWhole) {
    const std::string prefix = " APP_LOG " + kT0 + " ";
    // Prefix and message make 2000 characters together. The prefix has 33 (9 for the tag, 23 for
    // the stamp, 1 space), so the message has 1967, cut as 767, 800 and 400: the prefix counts
    // towards the first piece.
    const std::string message(2000 - prefix.size(), 'x');
    Log::d(message);
    drain();
    auto lines = consoleLines();
    auto first =
        std::find(lines.begin(), lines.end(), prefix + std::string(800 - prefix.size(), 'x'));
    ASSERT_NE(first, lines.end());
    // Makes sure that the two pieces read below exist.
    ASSERT_LE(first + 3, lines.end());
    EXPECT_EQ(first[1], std::string(800, 'x'));
    EXPECT_EQ(first[2], std::string(400, 'x'));
    EXPECT_NE(readFile(path("APP_2025_03_04_09")).find(", " + message + "\n"), std::string::npos);
}

TEST_F(LoggersTest, AddressesAreLoggedWithoutTheirQuery) {
    Log::d("Auth: redirect https://id.example.com/cb?code=SECRET1&state=s done");
    siplog::Log::logger().log(" GET wss://sip.example.com/ws?token=SECRET2 HTTP/1.1");
    drain();
    const std::string app = readFile(path("APP_2025_03_04_09"));
    const std::string sip = readFile(path("SIP_2025_03_04_09"));
    // The cut runs from the question mark to the next space; the words after the address stay.
    EXPECT_NE(app.find("Auth: redirect https://id.example.com/cb done"), std::string::npos);
    EXPECT_NE(sip.find(" GET wss://sip.example.com/ws HTTP/1.1"), std::string::npos);
    for (const auto& line : consoleLines())
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    EXPECT_EQ(app.find("SECRET"), std::string::npos);
    EXPECT_EQ(sip.find("SECRET"), std::string::npos);
}

TEST(LogRedactionTest, CutsQueryAndFragmentOfEveryAddress) {
    const std::pair<std::string, std::string> cases[] = {
        {"x https://a.b/c?d=1 y", "x https://a.b/c y"},
        {"\"https://a.b/c#access_token=t\"", "\"https://a.b/c\""},
        {"two: http://a/?x=1, http://b/p?y=2", "two: http://a/, http://b/p"},
        {"path only /calls?tab=2", ""},
        {"no query https://a.b/c", ""},
        {"ends https://a.b?", "ends https://a.b"},
        {"Router: a:///b?c", "Router: a:///b"},
        {"://x?y has no scheme", ""},
        {"slashes // and a:/ b?c and a:/", ""},
        {"sip:x/y?z wss:/a?b then ws://c?d", "sip:x/y?z wss:/a?b then ws://c"},
    };
    for (const auto& [in, out] : cases) {
        auto got = withoutAddressQueries(in);
        if (out.empty()) {
            EXPECT_FALSE(got) << in;
        } else {
            // A missing result shows up as a readable mismatch instead of an exception.
            EXPECT_EQ(got.value_or("<none>"), out) << in;
        }
    }
}

TEST(LogRedactionTest, MarksFindTheGuardAndAddressesAtEveryPlace) {
    // The text is looked at sixteen bytes at a time, the last sixteen overlapping: each needle
    // at every offset of texts short and long, beside near misses and other dots and slashes.
    const std::string needles[] = {"logger.cpp", "a://b", "x.logger.cpp/", "ogger.cpp",
                                   "a:/b",       ":/",    "logger.cp",     "a//b:"};
    // The last filler can complete a near miss: ":/" put after the first three characters of
    // "..//::" gives "..//" with a colon inside, "../://::", which does hold "://". The expected
    // marks are therefore searched in the finished text, not taken from the needle.
    const std::string fillers[] = {"Router: call 12 ", "a.b/c", "", "..//::"};
    for (const auto& needle : needles) {
        for (const auto& filler : fillers) {
            for (size_t length = 0; length < 48; ++length) {
                std::string base;
                while (base.size() < length)
                    base += filler.empty() ? std::string("x") : filler;
                base.resize(length);
                for (size_t at = 0; at <= length; ++at) {
                    const std::string text = base.substr(0, at) + needle + base.substr(at);
                    const LogTextMarks marks = logTextMarks(text, "logger.cpp");
                    EXPECT_EQ(marks.guarded, text.find("logger.cpp") != std::string::npos) << text;
                    // The address mark is compared just for texts that are not guarded; for a
                    // guarded one its value is left open.
                    if (!marks.guarded) {
                        EXPECT_EQ(marks.address, text.find("://") != std::string::npos) << text;
                    }
                }
            }
        }
    }
}

TEST_F(LoggersTest, SipMessageIsOneEntryPerLine) {
    const std::string message = "REGISTER sip:a.example SIP/2.0\r\nCSeq: 1 REGISTER\r\n\r\n";
    // One of the two closing CRLFs is removed and another comes with the dashes, so the text
    // splits into four entries: request line, CSeq, an empty line and the dashes. Each gets its
    // own stamp.
    siplog::Log::logger().dHeader("→ " + siplog::Log::removeLastCrLf(message) + "\r\n-----");
    drain();
    const std::string e = " " + kT0 + ",  ";
    EXPECT_EQ(readLines(path("SIP_2025_03_04_09")),
              (std::vector<std::string>{header("SIP", kT0), e + "→ REGISTER sip:a.example SIP/2.0",
                                        e + "CSeq: 1 REGISTER", " " + kT0 + ",  ", e + "-----"}));
    EXPECT_TRUE(consoleHas(" SIP_LOG " + kT0 + "  CSeq: 1 REGISTER"));
    // The SIP printer announces its file in the application log.
    drain();
    EXPECT_NE(readFile(path("APP_2025_03_04_09"))
                  .find("Application Log File Path: " + path("SIP_2025_03_04_09")),
              std::string::npos);
}

TEST(SipLoggerTest, RemoveLastCrLf) {
    using siplog::Log;
    EXPECT_EQ(Log::removeLastCrLf("a\r\n\r\n"), "a\r\n");
    EXPECT_EQ(Log::removeLastCrLf("plain"), "plain");
    // The last CRLF goes wherever it stands, not just at the end of the text; and of two at the
    // end, as above, one stays.
    EXPECT_EQ(Log::removeLastCrLf("a\r\nb"), "ab");
    EXPECT_EQ(Log::removeLastCrLf(""), "");
}

TEST(LogTimeTest, TimestampHasMicrosecondsOnlyWhenNotWholeMilliseconds) {
    // 118000 microseconds are 118 whole milliseconds, so three digits are enough and the stamp has
    // 23 characters. With 118403 or 7 all six digits are written, padded with zeros.
    LocalDateTime t{2025, 3, 4, 9, 15, 2, 118000};
    EXPECT_EQ(logTimestamp(t), "2025-03-04 09:15:02.118");
    EXPECT_EQ(logTimestamp(t).size(), 23u);
    t.microsecond = 118403;
    EXPECT_EQ(logTimestamp(t), "2025-03-04 09:15:02.118403");
    t.microsecond = 7;
    EXPECT_EQ(logTimestamp(t), "2025-03-04 09:15:02.000007");
    EXPECT_EQ(hourSuffix(t), "_2025_03_04_09");
    // The date to the minute is kept from one stamp to the next: every field of it counts.
    const LocalDateTime next[] = {{2025, 3, 4, 9, 16, 0, 1000}, {2025, 3, 4, 10, 16, 59, 999999},
                                  {2025, 3, 5, 10, 16, 59, 0},  {2025, 4, 5, 10, 16, 59, 0},
                                  {2026, 4, 5, 10, 16, 59, 0},  {2026, 4, 5, 10, 16, 7, 10}};
    const char* const texts[] = {"2025-03-04 09:16:00.001", "2025-03-04 10:16:59.999999",
                                 "2025-03-05 10:16:59.000", "2025-04-05 10:16:59.000",
                                 "2026-04-05 10:16:59.000", "2026-04-05 10:16:07.000010"};
    // The order matters: the steps change in turn the minute, hour, day, month, year and, last,
    // the second alone. A part kept wrongly from the stamp before would show at its step.
    for (size_t i = 0; i < std::size(next); ++i)
        EXPECT_EQ(logTimestamp(next[i]), texts[i]);
}

TEST(LogTimeTest, CallStampsAreTheStampsOfTheirLocalTime) {
    // Each call's second is kept per thread: the same second, the next, across the hour and the
    // date, the clock set back, before the epoch, and every millisecond and microsecond triple.
    const int64_t base = int64_t(1741071598) * 1'000'000;  // 06:59:58 UTC
    // From 06:59:58 UTC, 2'118'403 microseconds later is 07:00:00.118403, over the hour. The
    // negative instant is 23:59:58.499999 on the day before the epoch: its second must be rounded
    // down, as rounding towards zero would give a negative fraction.
    std::vector<int64_t> instants = {base,
                                     base + 1,
                                     base + 999'999,
                                     base + 1'000'000,
                                     base + 2'118'403,
                                     base + 2'118'000,
                                     base - 1,
                                     base + int64_t(86'400) * 1'000'000 + 5,
                                     -1'500'001,
                                     base};
    for (int64_t i = 0; i < 1000; ++i) {
        instants.push_back(base + 5'000'000 + i * 1000);
        // As 7 and 1000 share no factor, (i * 7 + 1) % 1000 takes each value from 0 to 999 once: i
        // = 0 gives 1, i = 857 gives 0. The line before covers the milliseconds with a zero
        // triple.
        instants.push_back(base + 5'000'000 + i * 1000 + (i * 7 + 1) % 1000);
    }
    for (const int64_t micros : instants) {
        const WallTime time{Microseconds(micros)};
        const LogInstant instant = logInstant(time);
        EXPECT_EQ(instant.stamp.view(), logTimestamp(toLocalDateTime(time))) << micros;
        EXPECT_EQ(instant.local, toLocalDateTime(time)) << micros;
    }
}

TEST(LogBufferTest, KeepsItsTextThroughGrowthCopiesAndMoves) {
    const LogTimestamp stamp = formatLogTimestamp({2025, 3, 4, 9, 15, 2, 118403});
    LogBuffer buffer;
    std::string expected;
    // Around the first capacity, and one line larger than twice the capacity.
    const size_t sizes[] = {0, 1, 80, 4000, 100, 20'000, 7};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        // Each round uses its own letter, so bytes lost or moved while the buffer grows cannot
        // pass for those of another round.
        const std::string message(sizes[i], char('a' + i));
        const StampedHead head = stampedHead(" APP_LOG ", stamp, " ");
        buffer.appendLine(head, message);
        buffer.append("plain");
        buffer.push_back('|');
        // appendLine ends its line itself; append and push_back add nothing of their own, so the
        // next head follows directly after the bar.
        expected += std::string(head.view()) + message + "\nplain|";
        ASSERT_EQ(buffer.view(), expected) << i;
    }
    LogBuffer copy(buffer);
    LogBuffer moved(std::move(buffer));
    EXPECT_EQ(copy.view(), expected);
    EXPECT_EQ(moved.view(), expected);
    // A buffer that took over another's text must still be usable, and clearing it must leave
    // nothing of the long text behind.
    moved.clear();
    moved.append("x");
    EXPECT_EQ(moved.view(), "x");
    // Assigning a short text over a long one must also shorten the view.
    copy = moved;
    EXPECT_EQ(copy.view(), "x");
}

TEST_F(LoggersTest, EmptyNameWritesLogTwiceInTheHeader) {
    MyLogPrinter& printer = MyLogPrinter::get("");
    printer.write("entry");
    drain();
    // With no name the header falls back to "LOG", which gives "LOG LOG", while the file name
    // starts directly with the underscore of the hour suffix.
    EXPECT_EQ(readLines(path("_2025_03_04_09")).front(), header("LOG", kT0));
}

TEST_F(LoggersTest, FailedWritesAreKeptAndFlushGivesUpAfterTwentyRounds) {
    Log::d("Start: ok");
    drain();
    const std::string file = path("APP_2025_03_04_09");
    // The file has to be gone first, since a folder cannot be made under a name in use.
    fs::remove(file);
    fs::create_directory(file);  // appending to a folder fails
    Log::d("Kept: one");
    ASSERT_TRUE(test::waitUntil([&] {
        return std::ranges::any_of(consoleLines(), [](const std::string& l) {
            return l.find(" Error writing to log file: ") != std::string::npos;
        });
    }));
    // The flag is shared with the coroutine, which takes it as a parameter and so keeps it in its
    // own frame: it stays valid even if an assertion ends the test while the flush still runs.
    auto flushed = std::make_shared<bool>(false);
    auto run = [](std::shared_ptr<bool> done) -> QCoro::Task<> {
        co_await MyLogPrinter::get("APP").flush();
        *done = true;
    }(flushed);
    // Each round waits for the writer thread, then for the retry's delay on the clock: the
    // clock moves in small steps, for as long as the thread takes on a loaded machine.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            advance(10ms);
            return *flushed;
        },
        30s));
    ASSERT_TRUE(test::waitUntil([&] {
        return std::ranges::any_of(consoleLines(), [](const std::string& l) {
            return l.rfind("APP_LOG flush gave up with ", 0) == 0 &&
                   l.ends_with(" chars still pending");
        });
    }));
    // Once the disk works again, nothing was lost.
    fs::remove(file);
    EXPECT_TRUE(test::waitUntil(
        [&] {
            // The retry waits on the fake clock, so it comes due just when the test moves it.
            advance(50ms);
            return MyLogPrinter::allIdle();
        },
        30s));
    EXPECT_NE(readFile(file).find(", Kept: one\n"), std::string::npos);
}

// On the real clock, as outside this file's tests: a write that fails (a test's home, which held
// the log file, removed under the printer) retries on a timer of the printer's, which lives as
// long as the process, as its drain timer does; it is not a timer left behind by what ran.
TEST_F(LoggersTest, AFailedWritesRetryTimerIsTheProcesssOwn) {
    // Drops the printers' state before the environment changes, so that the first entry below
    // starts on the real clock.
    MyLogPrinter::resetForTesting();
    LogEnvironment realClock = logEnvironment();
    realClock.clock = nullptr;
    setLogEnvironment(std::move(realClock));
    Log::d("Start: ok");
    drain();
    // The file's name follows the real hour here, so it is asked for instead of being written out.
    const auto files = MyLogPrinter::activeFilePaths();
    ASSERT_EQ(files.size(), 1u);
    const std::string file = *files.begin();
    // Counted after the first entry is written, so that timers the printer made for it are already
    // included.
    const auto timersBefore = live::count(live::Kind::timer);
    fs::remove(file);
    fs::create_directory(file);
    Log::d("Kept: one");
    ASSERT_TRUE(test::waitUntil([&] {
        return std::ranges::any_of(consoleLines(), [](const std::string& l) {
            return l.find(" Error writing to log file: ") != std::string::npos;
        });
    }));
    // Compared while the folder still blocks the file, before the write can succeed.
    EXPECT_EQ(live::count(live::Kind::timer), timersBefore);
    fs::remove(file);
    ASSERT_TRUE(test::waitUntil([] { return MyLogPrinter::allIdle(); }));
    EXPECT_NE(readFile(file).find(", Kept: one\n"), std::string::npos);
}

TEST_F(LoggersTest, PeriodicCleanupRunsOncePerTenThousandEntries) {
    Log::d("Start: ok");
    drain();
    for (int i = 0; i < 25'000; ++i)
        Log::d("Bulk: entry");
    drain();
    auto lines = consoleLines();
    // 25'000 entries and the few from the start pass 10'000 and 20'000 but do not reach 30'000,
    // hence two.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "APP_LOG Periodic cleanup and log rotation completed"),
              2);
}

TEST_F(LoggersTest, ExitFlushWritesWhatIsStillBuffered) {
    Log::d("Start: ok");
    // Opens the file first, so that what follows tests the exit flush and not the opening.
    drain();
    for (int i = 0; i < 1000; ++i)
        Log::d("Late: " + std::to_string(i));
    flushLogsAtExit();  // no event loop turn in between
    // Read without a drain, which would write the entries itself and hide a flush that left some
    // behind.
    const std::string text = readFile(path("APP_2025_03_04_09"));
    EXPECT_NE(text.find(", Late: 999\n"), std::string::npos);
    EXPECT_NE(text.find(", Late: 0\n"), std::string::npos);
}

}  // namespace
}  // namespace vennari
