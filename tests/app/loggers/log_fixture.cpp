/*
 * Gives each logging test its own temporary folder, a test clock, fixed package and system details
 * and a captured console. The log environment and the printers are process-wide, so SetUp installs
 * them and TearDown drains pending work before putting them back. Tests call drain before they
 * read files, because writing finishes in the background.
 */
#include "tests/app/loggers/log_fixture.h"

#include <QCoreApplication>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "app/loggers/app_logger.h"
#include "app/loggers/log_environment.h"
#include "app/loggers/log_printer.h"
#include "app/loggers/log_writer.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {

LogFixture::LogFixture() {
    // POSIX counts offsets westwards, so XST-3 is three hours ahead of UTC, without daylight
    // saving: 12:00 UTC is 15:00 local.
    setenv("TZ", "XST-3", 1);
    tzset();
}

void LogFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    MyLogPrinter::resetForTesting();
    LogEnvironment environment;
    environment.clock = &clock;
    environment.supportFolder = [folder = folder()] { return folder; };
    environment.packageInfo = [] {
        return std::optional<platform::PackageInfo>({"Vennari", "vennari", "1.2.3", "45"});
    };
    environment.osVersion = [] { return std::string("TestOS 1"); };
    // Shares its mutex with consoleLines, as lines may arrive while a test reads them.
    environment.consoleLine = [console = _console](std::string_view line) {
        std::lock_guard lock(console->mutex);
        console->lines.emplace_back(line);
    };
    setLogEnvironment(std::move(environment));
    Log::setMinFileLevel(LogLevel::all);
}

void LogFixture::TearDown() {
    // Must come before the reset, so that pending lines still go to this test's folder.
    drain();
    MyLogPrinter::resetForTesting();
    setLogEnvironment({});
    Log::setMinFileLevel(LogLevel::all);
}

void LogFixture::drain() {
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil([] { return MyLogPrinter::allIdle(); }));
    // Housekeeping jobs are not tracked by the printers; let the writer finish them too.
    LogWriter::instance().sync();
    // A second round handles what the finished jobs left for this thread.
    QCoreApplication::processEvents();
    ASSERT_TRUE(waitUntil([] { return MyLogPrinter::allIdle(); }));
}

std::vector<std::string> LogFixture::consoleLines() {
    std::lock_guard lock(_console->mutex);
    return _console->lines;
}

bool LogFixture::consoleHas(const std::string& line) {
    auto lines = consoleLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string LogFixture::folder() const {
    return dir.path().toStdString();
}
std::string LogFixture::path(const std::string& name) const {
    return folder() + "/" + name;
}

std::string LogFixture::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> LogFixture::readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void LogFixture::advance(std::chrono::microseconds step) {
    clock.advance(step);
    QCoreApplication::processEvents();
}

}  // namespace vennari::test
