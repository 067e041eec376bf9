#include "app/features/logging/data/sip_log_service.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <system_error>
#include <utility>

#include "app/core/state/liveness.h"
#include "app/loggers/app_logger.h"
#include "platform/app_support_dir/app_support_dir.h"

namespace vennari {
namespace {

namespace fs = std::filesystem;

const char* kindName(SipLogService::Kind kind) {
    return kind == SipLogService::Kind::app ? "App" : "SIP";
}

SipLogService::Environment productEnvironment() {
    return {[] { return platform::appSupportDir().path(); },
            [](const char* name) {
                const char* value = std::getenv(name);
                return std::string(value ? value : "");
            },
            [](std::string_view line) {
                std::string text(line);
                text += '\n';
                Log::printWrapped(text);
            }};
}

}  // namespace

SipLogService& SipLogService::instance() {
    return lazyInstance<SipLogService>(
        [] { return std::make_unique<SipLogService>(productEnvironment()); });
}

void SipLogService::setInstanceForTesting(std::unique_ptr<SipLogService> service) {
    instanceSlot<SipLogService>() = std::move(service);
}

SipLogService::SipLogService(Environment environment) : _environment(std::move(environment)) {}

void SipLogService::console(std::string_view line) const {
    if (_environment.console)
        _environment.console(line);
}

bool SipLogService::isLogFileName(std::string_view name, std::optional<Kind> kind) {
    static const std::regex app("APP_\\d{4}_\\d{2}_\\d{2}(_\\d{2})?");
    static const std::regex sip("SIP_\\d{4}_\\d{2}_\\d{2}(_\\d{2})?");
    static const std::regex either("(SIP|APP)_\\d{4}_\\d{2}_\\d{2}(_\\d{2})?");
    const std::string text(name);
    if (!kind)
        return std::regex_search(text, either);
    const bool app_ = *kind == Kind::app;
    return text.rfind(app_ ? "APP_" : "SIP_", 0) == 0 && std::regex_search(text, app_ ? app : sip);
}

std::string SipLogService::safeApplicationDirectory() const {
    try {
        return _environment.supportFolder();
    } catch (const std::exception& e) {
        console(std::string("Error getting application directory: ") + e.what());
    }
    std::string profile = _environment.variable("USERPROFILE");
    return profile.empty() ? std::string("C:\\") : profile;
}

std::vector<std::string> SipLogService::candidates(const std::string& folder, Kind kind) const {
    std::vector<std::string> found;
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return found;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file(error) && isLogFileName(it->path().filename().string(), kind))
            found.push_back(it->path().string());
    }
    return found;
}

std::optional<std::string> SipLogService::latest(Kind kind) const {
    const std::string name = kindName(kind);
    try {
        auto files = candidates(safeApplicationDirectory(), kind);
        if (files.empty()) {
            const fs::path profile = _environment.variable("USERPROFILE");
            const fs::path local = _environment.variable("LOCALAPPDATA");
            for (const fs::path& folder :
                 {profile / "AppData" / "Roaming" / "Vennari", local / "Vennari"}) {
                auto more = candidates(folder.string(), kind);
                files.insert(files.end(), more.begin(), more.end());
            }
        }
        console("Found " + std::to_string(files.size()) + " " + name + " log files");
        if (files.empty())
            return std::nullopt;
        std::vector<std::pair<fs::file_time_type, std::string>> dated;
        for (auto& file : files) {
            std::error_code error;
            auto time = fs::last_write_time(file, error);
            if (!error)
                dated.emplace_back(time, std::move(file));
        }
        if (dated.empty())
            return std::nullopt;
        std::stable_sort(dated.begin(), dated.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        console("Latest " + name + " log file: " + dated.front().second);
        return dated.front().second;
    } catch (const std::exception& e) {
        console("Error getting latest " + name + " log file: " + e.what());
        return std::nullopt;
    }
}

}  // namespace vennari
