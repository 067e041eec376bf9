// The seven-day log export: the hourly log files of the last seven days, packed into
// "logs_7_days.zip" in the Downloads folder, one deflated entry per file with its modification
// time and mode. Digest and bearer credentials in the logs are masked in the copies. An archive
// already there is kept: the new one takes the next free name ("logs_7_days (2).zip"). The
// archive is written under a temporary name and only renamed once closed, so success is told
// only for a finished, non-empty archive. UI thread; the work yields to the loop between pieces.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "app/loggers/log_redaction.h"

namespace vennari {

struct LogExportResult {
    bool ok = false;
    std::string message;      // the snack bar's text
    std::string archivePath;  // on success
    bool operator==(const LogExportResult&) const = default;
};

struct LogExportEnvironment {
    std::function<std::string()> logFolder;                       // where the log files lie
    std::function<std::optional<std::string>()> downloadsFolder;  // none: the platform has none
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<void(std::string_view)> console;
};

QCoro::Task<LogExportResult> exportSevenDaysLogs(LogExportEnvironment environment);

}  // namespace vennari
