// The log files behind the developer options: which file each viewer opens, and the seven-day
// export as an outside reader (Python's zipfile) sees it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/features/logging/data/log_export.h"
#include "app/features/logging/data/sip_log_service.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks how log files are chosen for the viewers, how credentials are masked and how the last
// seven days are packed into a zip. LogFolder writes files into a temporary directory with a
// chosen modification time, since that time, and not the date in the name, decides which file is
// newest or recent. The export fixture passes folders, clock and console to the exporter as
// callbacks, so one fixed `now` serves both the files and the export. The archive is read back by
// a separate python3 process, which must therefore be on the path.
struct LogFolder {
    QTemporaryDir dir;
    fs::path path() const { return dir.path().toStdString(); }
    fs::path write(const fs::path& folder, const std::string& name, const std::string& text,
                   std::chrono::system_clock::time_point modified) {
        fs::create_directories(folder);
        const auto file = folder / name;
        // The temporary stream is closed at the end of this statement, so no late flush can
        // overwrite the modification time set next. Binary mode keeps line endings as given.
        std::ofstream(file, std::ios::binary) << text;
        // The file clock may have another epoch and tick than the system clock, so the time is
        // converted first and then cast to the file clock's duration.
        fs::last_write_time(file, std::chrono::time_point_cast<fs::file_time_type::duration>(
                                      fs::file_time_type::clock::from_sys(modified)));
        return file;
    }
};

TEST(SipLogServiceTest, TheNewestMatchingFileOfEachKindWhereverItLies) {
    LogFolder logs;
    const auto now = std::chrono::system_clock::now();
    const auto support = logs.path() / "support";
    const auto local = logs.path() / "local";
    std::map<std::string, std::string> variables = {{"LOCALAPPDATA", local.string()}};
    SipLogService service({[&] { return support.string(); },
                           [&](const char* name) { return variables[name]; },
                           [](std::string_view) {}});
    fs::create_directories(support);
    // The support folder exists but is empty and the local one is not there yet: no file is an
    // ordinary answer, not an error.
    EXPECT_EQ(service.getLatestAppLogFile(), std::nullopt);

    // Nothing in the support folder: the folder under LOCALAPPDATA is searched.
    logs.write(local / "Vennari", "APP_2024_01_01_09", "", now - 3h);
    EXPECT_EQ(service.getLatestAppLogFile(), (local / "Vennari" / "APP_2024_01_01_09").string());

    // The support folder's files win, the newest by time, whatever the names say.
    logs.write(support, "APP_2024_01_02_04", "", now - 2h);
    logs.write(support, "APP_2024_01_02_03", "", now - 1h);
    logs.write(support, "APP_2024_01_02", "", now - 4h);
    // Newest of all, but without a date in its name, so it must not win. The same goes for
    // `old_SIP_2024_01_02_09` below, whose name does not start with the kind.
    logs.write(support, "APP_notes", "", now);
    logs.write(support, "SIP_2024_01_02_03", "", now - 5h);
    logs.write(support, "old_SIP_2024_01_02_09", "", now);
    EXPECT_EQ(service.getLatestAppLogFile(), (support / "APP_2024_01_02_03").string());
    EXPECT_EQ(service.getLatestSipLogFile(), (support / "SIP_2024_01_02_03").string());

    struct Name {
        const char* name;
        // `either` is the answer when no kind is given. That match is looser:
        // `copy_APP_2024_01_02` fails for both kinds but passes here, while `APP_2024_1_02` fails
        // everywhere because its month has one digit.
        bool app, sip, either;
    };
    for (const auto& c : std::vector<Name>{{"APP_2024_01_02", true, false, true},
                                           {"APP_2024_01_02_03", true, false, true},
                                           {"SIP_2024_01_02_03", false, true, true},
                                           {"APP_notes", false, false, false},
                                           {"copy_APP_2024_01_02", false, false, true},
                                           {"APP_2024_1_02", false, false, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SipLogService::isLogFileName(c.name, SipLogService::Kind::app), c.app);
        EXPECT_EQ(SipLogService::isLogFileName(c.name, SipLogService::Kind::sip), c.sip);
        EXPECT_EQ(SipLogService::isLogFileName(c.name, std::nullopt), c.either);
    }
}

// The scheme word stays and everything after it becomes `***`, up to a trailing carriage return,
// which is kept. The header is found in any letter case and also behind a log prefix. A server's
// `WWW-Authenticate` challenge and a header without a value are left unchanged.
TEST(LogExportTest, CredentialsAreMaskedTheRestOfTheLineKept) {
    struct Case {
        const char* line;
        const char* masked;
    };
    for (const auto& c : std::vector<Case>{
             {R"(Authorization: Digest username="1001", realm="x", response="9f2c")",
              "Authorization: Digest ***"},
             {"proxy-authorization: Digest nonce=\"a\", response=\"b\"\r",
              "proxy-authorization: Digest ***\r"},
             {" APP_LOG 09:41 authorization: Bearer eyJ.abc.def",
              " APP_LOG 09:41 authorization: Bearer ***"},
             {"WWW-Authenticate: Digest realm=\"x\", nonce=\"n\"",
              "WWW-Authenticate: Digest realm=\"x\", nonce=\"n\""},
             {"Authorization:", "Authorization:"},
             {"REGISTER sip:example.com SIP/2.0", "REGISTER sip:example.com SIP/2.0"},
         }) {
        EXPECT_EQ(maskCredentials(c.line), c.masked);
    }
}

struct LogExportFixture : ::testing::Test {
    LogFolder logs;
    fs::path support = logs.path() / "support";
    fs::path downloads = logs.path() / "Downloads";
    // Taken once per test and also handed to the exporter as its clock, so a file's age is exact
    // and the boundary cases do not depend on how long the test runs.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    // Without a value it stands for a system where the Downloads folder cannot be found.
    std::optional<std::string> downloadsFolder = downloads.string();
    std::vector<std::string> console;

    // Creates only the support folder. The Downloads folder is left to the exporter, so a
    // successful run also shows that it creates a missing one.
    LogExportResult run() {
        fs::create_directories(support);
        return test::runTask(
            exportSevenDaysLogs({[this] { return support.string(); },
                                 [this] { return downloadsFolder; }, [this] { return now; },
                                 [this](std::string_view line) { console.emplace_back(line); }}));
    }
    // Entry name -> {compress type, text, mode, local date and time}, as Python's zipfile reads
    // the archive.
    nlohmann::json readArchive(const fs::path& archive) {
        // The script checks each entry's checksum through `testzip` before printing, so a damaged
        // archive ends in a nonzero exit code. The upper 16 bits of `external_attr` hold the Unix
        // file mode.
        QProcess python;
        python.start("python3", {"-c", R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    print(json.dumps({i.filename: [i.compress_type, z.read(i).decode(), i.external_attr >> 16,
                                   list(i.date_time)]
                      for i in z.infolist()}))
)",
                                 QString::fromStdString(archive.string())});
        EXPECT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        return nlohmann::json::parse(python.readAllStandardOutput().toStdString());
    }
};

TEST_F(LogExportFixture, TheLastSevenDaysGoIntoADeflatedArchiveWithoutSecrets) {
    // Holds non-ASCII text and has no newline at its end; both must come through the line-by-line
    // masking unchanged.
    const std::string sip =
        "\xe2\x86\x92 REGISTER sip:example.com SIP/2.0\n"
        "Authorization: Digest username=\"1001\", response=\"d41d8cd98f00b204\"\n"
        "\xe2\x86\x90 SIP/2.0 200 OK";
    logs.write(support, "SIP_2024_01_08_10", sip, now - 1h);
    logs.write(support, "APP_2024_01_08_10", std::string(100000, 'x') + "\n", now - 6 * 24h);
    // The window is open at both ends: a file exactly seven days old is left out, and so is one
    // modified exactly at `now`, while six days and one hour are in.
    logs.write(support, "APP_2024_01_01_09", "too old", now - 7 * 24h);  // the boundary
    logs.write(support, "APP_2024_01_08_11", "not yet", now);            // the boundary
    logs.write(support, "notes.txt", "not a log", now - 1h);

    const auto result = run();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.message,
              "Logs for the last 7 days have been downloaded to your Downloads folder.");
    EXPECT_EQ(result.archivePath, (downloads / "logs_7_days.zip").string());
    const auto entries = readArchive(result.archivePath);
    ASSERT_EQ(entries.size(), 2u) << entries.dump();
    EXPECT_EQ(entries["SIP_2024_01_08_10"][0], 8);  // deflated
    EXPECT_EQ(entries["SIP_2024_01_08_10"][1],
              "\xe2\x86\x92 REGISTER sip:example.com SIP/2.0\n"
              "Authorization: Digest ***\n"
              "\xe2\x86\x90 SIP/2.0 200 OK");
    EXPECT_EQ(entries["APP_2024_01_08_10"][1], std::string(100000, 'x') + "\n");
    EXPECT_EQ(int(entries["APP_2024_01_08_10"][2]) & 0170000, 0100000);  // a plain file's mode
    // The archive must not leave its `.part` file behind once it has its final name.
    EXPECT_FALSE(fs::exists(result.archivePath + ".part"));

    // A second export keeps the first archive and takes the next name.
    const auto first = fs::file_size(result.archivePath);
    const auto second = run();
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.archivePath, (downloads / "logs_7_days (2).zip").string());
    // The message names the file only when it differs from the usual `logs_7_days.zip`.
    EXPECT_EQ(second.message,
              "Logs for the last 7 days have been downloaded to your Downloads "
              "folder as logs_7_days (2).zip.");
    EXPECT_EQ(fs::file_size(result.archivePath), first);
}

// The console names each file's modification time and the archive dates each entry, both in
// local time (the archive to the even second below, as the format keeps them).
TEST_F(LogExportFixture, TheConsoleAndTheArchiveGiveTheFilesLocalModificationTimes) {
    // Cut to a whole second, so the expected text does not depend on how fractions are rounded.
    // Three hours back is well inside the seven days.
    const auto modified = std::chrono::floor<std::chrono::seconds>(now - 3h) + 1s;
    logs.write(support, "APP_2024_01_08_10", "one line\n", modified);
    std::time_t seconds = std::chrono::system_clock::to_time_t(modified);
    // Copied at once, because `localtime` returns a pointer to storage that later calls reuse.
    const std::tm local = *std::localtime(&seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);

    const auto result = run();
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_NE(std::find(console.begin(), console.end(),
                        std::string("File: APP_2024_01_08_10, Modified: ") + text),
              console.end());
    const auto entries = readArchive(result.archivePath);
    // `tm_year` counts from 1900 and `tm_mon` from 0. Zip times have two-second steps, so second
    // 37 becomes 37 / 2 * 2 = 36.
    const auto expected =
        nlohmann::json::array({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                               local.tm_min, local.tm_sec / 2 * 2});
    EXPECT_EQ(entries["APP_2024_01_08_10"][3], expected);
}

TEST_F(LogExportFixture, NothingToPackOrNowhereToPutItIsAFailureAndLeavesNoFile) {
    struct Case {
        const char* name;
        bool recentLog;
        bool downloadsKnown;
        const char* message;
    };
    for (const auto& c : std::vector<Case>{
             {"only old logs", false, true, "No log files found for the last 7 days."},
             {"no Downloads folder", true, false,
              "Failed to download logs: Exception: Could not find the Downloads directory."}}) {
        SCOPED_TRACE(c.name);
        // Clears the files of the previous case. An old log is then written in both cases, so the
        // first fails on age and not on an empty folder; in the second a recent log exists, so
        // only the missing Downloads folder can be the cause.
        fs::remove_all(support);
        logs.write(support, "APP_2024_01_01_09", "old", now - 8 * 24h);
        if (c.recentLog)
            logs.write(support, "APP_2024_01_08_09", "new", now - 1h);
        downloadsFolder =
            c.downloadsKnown ? std::optional<std::string>(downloads.string()) : std::nullopt;
        const auto result = run();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(fs::exists(downloads / "logs_7_days.zip"));
    }
}

TEST_F(LogExportFixture, ADownloadsFolderThatCannotBeWrittenIsReportedNotCelebrated) {
    logs.write(support, "APP_2024_01_08_09", "new", now - 1h);
    // A plain file stands where a parent folder is needed, so the Downloads folder cannot be
    // created whatever rights the test runs with.
    const auto blocker = logs.write(logs.path(), "a file", "", now);
    downloadsFolder = (blocker / "Downloads").string();
    const auto result = run();
    EXPECT_FALSE(result.ok);
    // Only the start is compared, as the rest of the message describes the underlying error and
    // may differ between systems.
    EXPECT_EQ(result.message.rfind("Failed to download logs: ", 0), 0u) << result.message;
}

}  // namespace
}  // namespace vennari
