// SipLogService: finds the newest hourly log file of each kind ("APP_2024_03_05_14",
// "SIP_..."), which the log viewer windows open. It keeps nothing between calls; every lookup
// lists the folders again and reads names and modification times only. Process-wide, created on
// first use; UI thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vennari {

class SipLogService {
public:
    enum class Kind { app, sip };

    struct Environment {
        // The application-support folder; throws when the platform cannot name one.
        std::function<std::string()> supportFolder;
        // An environment variable, empty when unset.
        std::function<std::string(const char*)> variable;
        // A progress line for standard output only, never the log files.
        std::function<void(std::string_view)> console;
    };

    static SipLogService& instance();
    static void setInstanceForTesting(std::unique_ptr<SipLogService> service);
    explicit SipLogService(Environment environment);

    std::optional<std::string> getLatestAppLogFile() const { return latest(Kind::app); }
    std::optional<std::string> getLatestSipLogFile() const { return latest(Kind::sip); }
    std::optional<std::string> latest(Kind kind) const;

    // The application-support folder, or USERPROFILE (or "C:\") when the platform names none.
    // Not created.
    std::string safeApplicationDirectory() const;

    // Whether a base name is an hourly log file of that kind, or of either kind for the export.
    static bool isLogFileName(std::string_view name, std::optional<Kind> kind);

    void console(std::string_view line) const;

private:
    std::vector<std::string> candidates(const std::string& folder, Kind kind) const;
    Environment _environment;
};

}  // namespace vennari
