#include "app/features/logging/data/log_export.h"

#include <qcoro/qcorotimer.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "app/features/logging/data/log_archive.h"
#include "app/features/logging/data/sip_log_service.h"
#include "app/loggers/log_time.h"

namespace vennari {
namespace {

namespace fs = std::filesystem;

constexpr auto kSevenDays = std::chrono::seconds(604800);
constexpr size_t kYieldEvery = 4 * 1024 * 1024;
const std::string kArchiveStem = "logs_7_days";

std::string timeText(std::chrono::system_clock::time_point at) {
    const LocalDateTime local = toLocalDateTime(std::chrono::floor<Microseconds>(at));
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.year, local.month,
                  local.day, local.hour, local.minute, local.second);
    return text;
}

std::chrono::system_clock::time_point systemTime(fs::file_time_type at) {
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        fs::file_time_type::clock::to_sys(at));
}

// The first of "logs_7_days.zip", "logs_7_days (2).zip", ... that is not there, with none of
// their temporary files there either.
std::string freeArchivePath(const fs::path& folder) {
    for (int n = 1;; ++n) {
        const std::string name =
            kArchiveStem + (n == 1 ? std::string() : " (" + std::to_string(n) + ")") + ".zip";
        std::error_code error;
        const fs::path path = folder / name;
        if (!fs::exists(path, error) && !fs::exists(path.string() + ".part", error))
            return path.string();
    }
}

struct Kept {
    fs::path path;
    std::chrono::system_clock::time_point modified;
    uint32_t mode;
};

LogExportResult failed(const LogExportEnvironment& environment, const std::string& error) {
    environment.console("Failed to create ZIP archive: " + error);
    return {false, "Failed to download logs: " + error, {}};
}

}  // namespace

QCoro::Task<LogExportResult> exportSevenDaysLogs(LogExportEnvironment environment) {
    std::string archivePath, partPath;
    try {
        const fs::path folder = environment.logFolder();
        const auto now = environment.now();
        const auto weekAgo = now - kSevenDays;
        environment.console("Current date and time: " + timeText(now));
        environment.console("Date and time seven days ago: " + timeText(weekAgo));

        std::vector<Kept> kept;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            std::error_code status;
            if (!it->is_regular_file(status))
                continue;
            const std::string name = it->path().filename().string();
            environment.console("Checking file: " + name);
            if (!SipLogService::isLogFileName(name, std::nullopt)) {
                environment.console("No match for file: " + name);
                continue;
            }
            const auto written = it->last_write_time(status);
            const auto permissions = it->status(status).permissions();
            if (status) {
                environment.console("Error getting file stats for: " + name + " - " +
                                    status.message());
                continue;
            }
            const auto modified = systemTime(written);
            const bool inRange = weekAgo < modified && modified < now;
            environment.console("File: " + name + ", Modified: " + timeText(modified));
            environment.console("File modified date: " + timeText(modified) +
                                ", In date range: " + (inRange ? "true" : "false"));
            if (inRange)
                kept.push_back({it->path(), modified, uint32_t(0100000 | uint32_t(permissions))});
        }
        if (error)
            co_return failed(environment, "the log folder could not be read: " + error.message());
        if (kept.empty()) {
            // An empty archive would read as a successful download of nothing.
            environment.console("No log files found for the last 7 days.");
            co_return LogExportResult{false, "No log files found for the last 7 days.", {}};
        }

        const auto downloads = environment.downloadsFolder();
        if (!downloads || downloads->empty())
            co_return failed(environment, "Exception: Could not find the Downloads directory.");
        std::error_code made;
        fs::create_directories(*downloads, made);  // a failure shows when the archive opens
        archivePath = freeArchivePath(*downloads);
        partPath = archivePath + ".part";

        LogArchive archive;
        archive.open(partPath);
        std::string line;
        for (const auto& file : kept) {
            environment.console("Adding log file: " + file.path.string());
            std::ifstream in(file.path, std::ios::binary);
            if (!in)
                throw std::runtime_error("the log file " + file.path.string() +
                                         " could not be read");
            archive.beginEntry(file.path.filename().string(), file.modified, file.mode);
            size_t sinceYield = 0;
            while (std::getline(in, line)) {
                const bool complete = !in.eof();
                std::string out = maskCredentials(line);
                if (complete)
                    out += '\n';
                if (!archive.write(out))
                    break;
                sinceYield += out.size();
                if (sinceYield >= kYieldEvery) {
                    sinceYield = 0;
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                }
            }
            archive.endEntry();
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
        if (!archive.close())
            throw std::runtime_error(archive.error());
        std::error_code renamed;
        fs::rename(partPath, archivePath, renamed);
        if (renamed)
            throw std::runtime_error("the archive could not be named " + archivePath + ": " +
                                     renamed.message());
        environment.console("ZIP file created at: " + archivePath);
        std::string message =
            "Logs for the last 7 days have been downloaded to your Downloads folder.";
        const std::string name = fs::path(archivePath).filename().string();
        if (name != kArchiveStem + ".zip")
            message.back() = ' ', message += "as " + name + ".";
        co_return LogExportResult{true, message, archivePath};
    } catch (const std::exception& e) {
        if (!partPath.empty()) {
            std::error_code ignored;
            fs::remove(partPath, ignored);
        }
        co_return failed(environment, e.what());
    }
}

}  // namespace vennari
